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
    // others taken away everywhere, and, when the web server runs under an account other than
    // the web owner, wp-content and everything below it in the server's group with group write
    // (folders set-group-ID so new files stay in it). The site folder is taken as given; below
    // it every folder is held open as listed and worked on through its descriptor
    // (util::TreeWalker), so an account that writes into the site and swaps a folder for a link
    // meanwhile leads the walk nowhere. Links are never followed.
    static void PrepareForWebServer(const QString &root);
    // The same for the site folder held open (a road's root, util::HeldRoot): reached through
    // that descriptor only.
    static void PrepareForWebServer(int root);

    // The account the stack's Apache serves sites as, and its group.
    static QString WebServerUser();
    static QString WebServerGroup();
};
