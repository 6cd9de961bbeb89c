#pragma once

#include <QString>

// Owner, group and modes of what the site model makes. Folders and files made for sites get
// the web owner (App.webOwner) and the group "staff" where this process may change them (it
// runs as root, or as that owner and a member of "staff"); otherwise they stay as made.
//
// A placed site must work in the browser: the stack's Apache runs as the web owner, or as the
// account named in its httpd.conf (www-data) when the web owner is root. The site then has to
// be readable by that account and its wp-content writable (uploads, plug-in installs with
// FS_METHOD "direct").
class SitePermissions
{
public:
    // The item alone: owner and group as above.
    static void SetOwnerAndGroup(const QString &path);

    // The whole placed site: owner and group as above, every folder at least rwxr-xr-x and every
    // file at least rw-r--r-- (execute bits and stricter ones for the owner are kept), write for
    // others and for the group taken away everywhere, and, when the web server runs under an
    // account other than the web owner, wp-content and everything below it in the server's group
    // with group write (folders set-group-ID so new files stay in it): no group but the web
    // server's writes a site file. The site's secrets, every wp-config.php and a dump a road has
    // in the site folder (database.sql), are read by the owner and the web server's group only
    // (rw-r-----). A file with other names whose owner is none of root, this process's account
    // and the web server's is left exactly as it is: its other names may lie outside the site,
    // where the web server's account linked another account's file from. The site folder is
    // taken as given; below it every folder is held open as listed and worked on through its
    // descriptor (util::TreeWalker), so an account that writes into the site and swaps a folder
    // for a link meanwhile leads the walk nowhere. Links are never followed. Any depth. "" when
    // the whole site was seen; otherwise what could not be (a folder that could not be read, one
    // moved meanwhile), for the user: the rest is done, that part may be as it came.
    static QString PrepareForWebServer(const QString &root);
    // The same for the site folder held open (a road's root, util::HeldRoot): reached through
    // that descriptor only.
    static QString PrepareForWebServer(int root);

    // The dump a road has put into the site folder (database.sql), which waits there until it is
    // loaded: read by the owner and the web server's group only, as PrepareForWebServer leaves
    // it. Reached through the held site folder, never through a link.
    static void KeepDumpSecret(const QString &root);

    // The account the stack's Apache serves sites as, and its group.
    static QString WebServerUser();
    static QString WebServerGroup();
};
