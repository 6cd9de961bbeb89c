#pragma once

#include <QString>

namespace ui {
class winWizard;
}

namespace operations {

// The check every create, copy, move and import passes before its operation runs: the staged
// source (fiWPSource) exists, the full site name (sSiteName) is free and a usable domain name,
// and the typed root (sSiteRoot) can be the new site's root. It prepares that root: fiWPSite is
// set from it, a missing folder is created, an existing one is emptied once the user agrees.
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
    // destination), and forgets it.
    static void dropMadeRoot(const QString &rootFolder, const QString &siteName);

private:
    bool refuse(const QString &message);

    ui::winWizard &m_wizard;
};

} // namespace operations
