#pragma once

#include <QString>

namespace ui {
class winWizard;
}

namespace operations {

// A new site from a blueprint, on page 4 (pgCreating): staged from the blueprint (fiWPSource)
// for the full name (sSiteName), placed into the prepared root (fiWPSite), given fresh salts
// and its file-system method, registered, served and announced; then the blueprint's own set-up
// script gets its time to run.
class SiteCreation
{
public:
    explicit SiteCreation(ui::winWizard &wizard);

    void OpCreatingWebsite();

    // How many seconds the operation gives a blueprint.php to disappear (120).
    static int blueprintWaitLimit();
    static void setBlueprintWaitLimit(int waits);

private:
    // Shows why the site could not be made and returns to the create page.
    void stop(const QString &reason);

    ui::winWizard &m_wizard;
};

} // namespace operations
