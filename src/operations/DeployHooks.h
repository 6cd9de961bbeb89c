#pragma once

#include <memory>

namespace ui {
class winWizard;
}

namespace operations {

// Where export and remote deployment meet the wizard. The page flow stages an export or a
// deployment and calls these at the points where that work begins; the deploy library installs
// its implementation once at start-up (DeployHooks::install, from wizard::installWizard),
// before the wizard window is made. Until then the export and deploy pages can be visited, and
// the default object tells the user that the work itself is not available.
class DeployHooks
{
public:
    virtual ~DeployHooks() = default;

    static DeployHooks &current();
    static void install(std::shared_ptr<DeployHooks> hooks);

    // Checks the staged export (fiWPSource, sSiteName, sSiteRoot) and prepares its target
    // archive, setting fiWPSite; false keeps the user on the export-file page (every refusal
    // has been shown).
    virtual bool ValidateSourceToZIP(ui::winWizard &w);
    // The export and deploy scrub-option step: shows the scrub page with the staged site's
    // scrub items.
    virtual void OpExportScrubOptions(ui::winWizard &w);
    // Entry operations of page 19 (export) and page 27 (direct deployment).
    virtual void OpExportingWebsite(ui::winWizard &w);
    virtual void OpDirectDeploy(ui::winWizard &w);
    // The live-site credentials dialog, for a direct deployment and for fetching the live
    // server's details. Either chooses the archive option again, or unticks the fetch box, when
    // the live site cannot be used.
    virtual void DirectDeploy(ui::winWizard &w);
    virtual void FetchServerDetails(ui::winWizard &w);

protected:
    // Tells the user that export and deployment are not part of this build.
    static void notAvailable();
};

} // namespace operations
