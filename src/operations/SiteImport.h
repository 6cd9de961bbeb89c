#pragma once

#include <QString>

namespace ui {
class winWizard;
}

namespace operations {

// Importing a site archive (fiWPSource) as a new site (sSiteName) in the prepared root
// (fiWPSite), on page 21 (pgImporting), and the scrub-option step that builds the site first so
// the user can edit its scrub list.
class SiteImport
{
public:
    explicit SiteImport(ui::winWizard &wizard);

    void OpImportingWebsite();
    void OpScrubOptions();

private:
    // Records the "site_preimport" notice, which the site model completes and sends once it
    // has found the site root, and builds the site. "" when built, else why not.
    QString build();
    // Once the site is built (or failed to be): the notice is not left for a later site build
    // to find and send again.
    void forgetPreimport();
    // Tells the user why the import stopped (once: not again when the site model showed it),
    // lets the site go and removes the root folder when this import's validation made it.
    void stop(const QString &reason);

    ui::winWizard &m_wizard;
};

} // namespace operations
