#pragma once

#include <QString>

#include <memory>

namespace ui {
class winWizard;
}

namespace util {
class HeldRoot;
}

namespace operations {

// The check every create, copy, move and import passes before its operation runs: the staged
// source (fiWPSource) exists, the full site name (sSiteName) is free and a usable domain name,
// and the typed root (sSiteRoot) can be the new site's root. It prepares that root: fiWPSite is
// set from it, a missing folder is created, an existing one is emptied once the user agrees.
// The root is held from here on (util::HeldRoot): the road that follows reaches it through the
// hold, never through its path, to its end.
class DestinationValidation
{
public:
    explicit DestinationValidation(ui::winWizard &wizard);

    // sOldName is the registered name of the site being moved ("" for create, copy and import):
    // a move may keep its own name. True: the source exists, the name is free, the root exists
    // and is empty. False: the user has been told why, or declined to overwrite.
    bool ValidateSourceToDestination(const QString &sOldName);

    // The root the last validation created (it did not exist before); "" when it made none.
    // It stands in the journal until forgotten (a start after a stop removes it while it holds
    // no files). An operation that fails removes that folder again, and only that one.
    static QString madeRoot();
    static void forgetMadeRoot();
    // The road of the last validation will not run (the user went back, checks again, or
    // quits): the root it made goes while it is still the folder made and holds nothing, as a
    // start after a stop would remove it; then it is forgotten.
    static void abandonMadeRoot();
    // Removes the root the last validation made when it is rootFolder (a failed road's
    // destination), and forgets it. A root that is no longer at its place (another account moved
    // it and put something else there) is emptied through its hold and left where it is now:
    // nothing at its path is touched.
    static void dropMadeRoot(const QString &rootFolder, const QString &siteName);
    // Empties the held root where it is now, through its hold, and nothing a link in it leads
    // to: what a road placed in a root it made and then lost to another account (the folder
    // itself, moved away by that account, and the entry at its path are left alone).
    static void emptyHeldRoot(const util::HeldRoot &held);

    // The root the last validation made or emptied, held (SiteFolders::holdSiteRoot), when it is
    // rootFolder; null otherwise. Kept until the next validation, or until the road is abandoned
    // or fails.
    static std::shared_ptr<util::HeldRoot> heldRoot(const QString &rootFolder);

private:
    bool refuse(const QString &message);

    ui::winWizard &m_wizard;
};

} // namespace operations
