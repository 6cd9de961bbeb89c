#pragma once

namespace ui {
class winWizard;
}

namespace deploy {

class WPDeploy;

// Hooks the export and deployment subsystem into the wizard window.
//
// wizard::installWizard calls install() once at start-up, before the wizard window is made: it
// installs DeployOperations as the page flow's DeployHooks and registers the credentials
// dialog as the receiver of "InputCredentials" notices. The deploy control fills the container
// WPDeploy1 (and registers itself for "WPDeploy" notices) when a hook first needs it, or when
// install() is given the window. The subsystem is reached from the page flow's hooks:
//   page 17 radioToServer_Action (user chose direct deploy) -> InputCredentials::DirectDeploy
//   page 18 chkFetchDetails_Action (box became ticked)      -> InputCredentials::FetchServerDetails
//   page 24 pbExport_Action                                 -> ValidateSourceToZIP, then
//                                                              OpExportScrubOptions when its
//                                                              scrub box is ticked
//   page 26 pbExportNextXfer_Action (scrub box ticked)      -> OpExportScrubOptions
//   WizardAction, page 19                                   -> OpExportingWebsite
//   WizardAction, page 27                                   -> OpDirectDeploy
// (DeployOperations.h). The deploy page's Cancel and Next work on WPDeploy1's CancelXfer and
// its Deployed and Cancelled signals directly.
class Deployment
{
public:
    static void install(ui::winWizard *wizard = nullptr);
    // The wizard's deploy control, attached on first use.
    static WPDeploy *control(ui::winWizard *wizard);
};

} // namespace deploy
