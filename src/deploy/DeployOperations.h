#pragma once

#include "operations/DeployHooks.h"

namespace deploy {

// The export and deploy work of the wizard, installed as the page flow's DeployHooks by
// Deployment::install (from wizard::installWizard). Each entry point says which page or hook
// calls it. None lets an exception out: a tool's numbered error is shown and the page is left
// usable.
class DeployOperations : public operations::DeployHooks
{
public:
    // Page 24 (pgExportFile), pbExport_Action, after it has set fiWPSource, sSiteName and
    // sSiteRoot: checks the source, the export-as domain and the archive path, asks before an
    // existing archive is replaced (and deletes it on Yes), and sets fiWPSite. False keeps the
    // user on page 24.
    bool ValidateSourceToZIP(ui::winWizard &w) override;
    // Pages 24 and 26, pbExport_Action and pbExportNextXfer_Action, when "Customize scrubbing
    // options." is ticked, after scrubBack and scrubNext are set (24/19 export, 26/27 deploy):
    // shows the scrub page, prepares the site for the live server behind the wait window and
    // lists its default scrub items.
    void OpExportScrubOptions(ui::winWizard &w) override;
    // WizardAction on page 19 (pgExporting): prepares the site (unless the scrub page did),
    // packs the site archive at fiWPSite and tells the local PHP runtime ("site_exported").
    void OpExportingWebsite(ui::winWizard &w) override;
    // WizardAction on page 27 (pgXfer): prepares the site (unless the scrub page did), builds
    // the upload folder, runs the transfer through WPDeploy1, deletes the upload folder and
    // tells the local PHP runtime ("site_deployed").
    void OpDirectDeploy(ui::winWizard &w) override;
    // Page 17 (pgExport), radioToServer_Action when the user chooses direct deployment.
    void DirectDeploy(ui::winWizard &w) override;
    // Page 18 (pgExportDetail), chkFetchDetails_Action when the box becomes ticked.
    void FetchServerDetails(ui::winWizard &w) override;
};

} // namespace deploy
