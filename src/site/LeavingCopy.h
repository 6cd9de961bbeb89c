#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The staged copy of a site, and the one place that decides what its links become: for a site
// that leaves the machine (an export or a deployment) and for a copy of a local site (the copy
// and move roads).
//
// The program may run as root while other accounts write into the site (the web server writes
// wp-content), so nothing of the site is read through a path: every folder is held open and
// every entry is opened from it without following a link. A folder swapped for a link while the
// copy runs is met as that link, and judged as one.
//
// Links:
//  - a link that leads inside the site, however it is spelled (with "..", absolute into the
//    site folder), stays a link, spelled relative to its own place (Extends_FolderItem::
//    LinkStaysInside holds for it), so the archive, the import and the copy keep it;
//  - a link that leads out of the site: for a site that leaves, it brings what it leads to,
//    read by a child process with the rights of the site folder's owner (or the web server's
//    account when root owns the folder), never root's; what that account cannot read is left
//    out and named. A local copy keeps it as the link it is, as spelled.
class LeavingCopy
{
public:
    enum class LinksOut {
        Brought, // what the link leads to comes in its stead (the site leaves the machine)
        Kept, // the link stays as spelled (a copy on this machine)
    };

    // Copies the contents of the site folder into dest, an empty folder of the program's own,
    // except a ".git" folder at the top. False when the copy could not be made (error says
    // why); leftOut gets the paths, relative to the site folder, of the links left out.
    static bool copy(const QString &site, const QString &dest, QStringList *leftOut, QString *error,
                     LinksOut linksOut = LinksOut::Brought);

    // Copies one file of the site (file: its path below the site folder, as a search found it)
    // to dest, a new file in a folder of the program's own. A file reached through a link, on
    // its way or itself one, is read with the rights of the account above, wherever the link
    // leads. False when it could not be read so (error says why, in the user's words).
    static bool copyFile(const QString &site, const QString &file, const QString &dest,
                         QString *error);
    // Reads one file of the site into text, by the same rule as copyFile.
    static bool readFile(const QString &site, const QString &file, QByteArray *text,
                         QString *error);
};
