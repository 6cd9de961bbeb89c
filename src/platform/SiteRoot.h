#pragma once

#include <QString>

// Which folders may be a site's root: served by the web server as a site's DocumentRoot and
// granted to every client in a Directory group. One rule for the wizard, which refuses a root
// before anything is made there, for the server files the program writes, and for the privileged
// helper, which installs only roots that pass it. Every side judges the folder with its links
// resolved, so a root reached through a link is judged where it really is.
namespace platform::SiteRoot {

// The program's own folders, with their links resolved.
struct Places
{
    QString driveRoot;
    QString stack; // <drive root>/xampplite; its htdocs may hold sites
    QString sharedData; // <drive root>/ProgramData
};

// The places of this machine (the drive root of Paths), links resolved.
Places here();
// The places of a stack folder whose path has its links resolved already.
Places ofStack(const QString &canonicalStack);

// The path absolute and cleaned, with every link of the part that exists resolved; the part
// that does not exist yet stays as written. "/" for the file system's root.
QString canonical(const QString &path);

// "" when the folder (absolute, links resolved) may be a site's root; otherwise why not, to be
// shown as "... cannot be a site root: <why>." Refused are:
// - a path with a character the web server's configuration would read as more than a name: a
//   double quote, a backslash, a control character, the wildcards "*", "?", "[" and "]", and
//   "${" (a variable of the configuration);
// - the file system's root and the system's own folders (/bin, /boot, /dev, /etc, /lib*,
//   /proc, /run, /sbin, /sys, /usr, /var/lib, /var/log, /var/spool) with what lies in them,
//   except removable media below /run/media and a user's folders below /usr/local that are not
//   its program folders (bin, etc, include, lib*, libexec, sbin, share, ...);
// - the stack folder and what lies in it, but for its htdocs and what lies there; the shared data
//   folder and what lies in it; and any folder that holds the drive root.
QString refusal(const QString &canonicalFolder, const Places &where);

} // namespace platform::SiteRoot
