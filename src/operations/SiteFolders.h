#pragma once

#include <QString>

#include <memory>
#include <sys/stat.h>

class App;

namespace util {
class HeldRoot;
}

namespace operations {

// Site root folders: making them with the owner, group and mode every site folder gets, and
// deciding whether a folder may be deleted or overwritten as a site root. The registry and the
// root fields are text the user can edit or pick anywhere, so a deletion is refused for any
// folder whose loss would take more than one site with it.
class SiteFolders
{
public:
    // Gives the folder the web owner (App.webOwner), the group "staff" and mode 0755, each as
    // far as this process may change it.
    static void applySiteOwnership(const QString &folder);

    // Makes the folder (and nothing above it), or takes the one there, and holds it from the
    // folder above (util::HeldRoot: neither is reached through a link), with the site ownership
    // given through the held folder. A folder that was there already is taken only when it
    // belongs to root or to this program's account, or when it is the very folder asked (device
    // and inode: the one the user agreed to overwrite), whoever owns it. Null, with the reason in
    // *why, when it cannot be made or taken so: another account's folder at the name stays as it
    // is.
    static std::shared_ptr<util::HeldRoot>
    holdSiteRoot(const QString &folder, const struct stat *asked = nullptr, QString *why = nullptr);
    // holdSiteRoot, without keeping the hold: false when it could not be made or taken.
    static bool createSiteRoot(const QString &folder);

    // The folder with symbolic links of the existing part resolved, cleaned, without a trailing
    // separator (the root stays "/").
    static QString canonical(const QString &path);

    // True when one path is the other or lies inside it (whole components, after canonical()).
    static bool nested(const QString &a, const QString &b);

    // Why the folder must not be emptied or deleted as a site root; "" when it may. Refused: the
    // file-system root and folders directly below it, the home folder and anything holding it,
    // the websites, desktop, stack and data folders and anything holding one of them, and a
    // folder that holds the root of a registered site other than ownSite (a registry key, or "").
    static QString protectedReason(const QString &folder, const QString &ownSite = QString());

    // Deletes a registered site's root folder with everything in it. Refused (nothing deleted,
    // false, the reason in *why) for the folders protectedReason() names and for a folder that
    // does not look like a site root (no wp-config.php, wp-load.php or index.php directly in it,
    // and not empty, or that cannot be listed). A folder that does not exist is nothing to do
    // (true).
    static bool deleteSiteRoot(const QString &folder, const QString &ownSite, QString *why);
    // Why deleteSiteRoot would refuse the folder (a real folder is judged, a link is removed as
    // a link); "" when it would delete it.
    static QString deleteRefusal(const QString &folder, const QString &ownSite);

    // Why an existing real folder does not look like a site's root (no wp-config.php,
    // wp-load.php or index.php directly in it, and not empty), or that it could not be listed;
    // "" when it does, or when it is no real folder.
    static QString notASiteRoot(const QString &folder);

    // What in the folder (a real folder; the folder itself included) this process cannot delete,
    // found before anything is deleted: "<path>: <why>" for the first such entry, "" when all of
    // it can go as far as that can be known. Judged: an entry marked immutable or append-only, a
    // folder the process may not change (read-only file system, access rights), a file system
    // mounted inside it, a folder that cannot be listed.
    static QString deletionBlocker(const QString &folder);

    // How many entries (files, links, folders) the folder still holds, all the way down; 0 when
    // it is gone.
    static qint64 entriesLeft(const QString &folder);
};

} // namespace operations
