#pragma once

namespace ui {
class winWizard;
}

namespace deploy {

class WPDeploy;

// Hooks the export and deployment subsystem into the wizard window.
//
// The page flow calls install() once from the window's opening work (its Event_Open override):
// it fills the deploy container WPDeploy1 with the deploy control and registers the two
// receivers of XML-RPC notices with App ("InputCredentials" and "WPDeploy"). The rest of the
// subsystem is reached from the page flow's hooks:
//   page 17 radioToServer_Action (user chose direct deploy) -> InputCredentials::DirectDeploy
//   page 18 chkFetchDetails_Action (box became ticked)      -> InputCredentials::FetchServerDetails
//   page 24 pbExport_Action                                 -> ValidateSourceToZIP, then
//                                                              OpExportScrubOptions when its
//                                                              scrub box is ticked
//   page 26 pbExportNextXfer_Action (scrub box ticked)      -> OpExportScrubOptions
//   WizardAction, page 19                                   -> OpExportingWebsite
//   WizardAction, page 27                                   -> OpDirectDeploy
// (ExportOperations.h). The deploy page's Cancel and Next work on WPDeploy1's CancelXfer and
// its Deployed and Cancelled signals directly.
class Deployment
{
public:
    static WPDeploy *install(ui::winWizard *wizard);
    // The wizard's deploy control, attached on first use.
    static WPDeploy *control(ui::winWizard *wizard);
};

} // namespace deploy
