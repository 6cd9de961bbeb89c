/*
 * Holds one process-wide DeployHooks object; current() makes a default one on first use unless
 * install has put another in place. The default methods tell the user export and deployment are
 * unavailable. They then leave the pages usable: the archive option is chosen again, the fetch box
 * unticked, and the export and transfer pages' onward buttons enabled.
 */
#include "DeployHooks.h"

#include "platform/Dialogs.h"
#include "wizard/ui/winWizard.h"

namespace operations {

namespace {
std::shared_ptr<DeployHooks> s_deploy;
} // namespace

DeployHooks &DeployHooks::current()
{
    if (!s_deploy)
        s_deploy = std::make_shared<DeployHooks>();
    return *s_deploy;
}

void DeployHooks::install(std::shared_ptr<DeployHooks> hooks)
{
    // Installing nullptr makes the next current() create a fresh default object.
    s_deploy = std::move(hooks);
}

void DeployHooks::notAvailable()
{
    platform::showMessage(
        QStringLiteral("Export and deployment are not available in this version of Wrenfieldmoor."),
        platform::Dialogs::Icon::Stop);
}

bool DeployHooks::ValidateSourceToZIP(ui::winWizard &)
{
    notAvailable();
    return false;
}

void DeployHooks::OpExportScrubOptions(ui::winWizard &)
{
    notAvailable();
}

void DeployHooks::OpExportingWebsite(ui::winWizard &w)
{
    // Leave the user a way on: the page's Close and Next.
    w.pbExportClose()->setEnabled(true);
    w.pbExportDone()->setEnabled(true);
}

void DeployHooks::OpDirectDeploy(ui::winWizard &w)
{
    w.WPDeploy1()->setCancelXfer(true);
    w.pbXferCancel()->setEnabled(false);
    w.pbXferNext()->setEnabled(true);
}

void DeployHooks::DirectDeploy(ui::winWizard &w)
{
    notAvailable();
    w.radioToZIP()->setChecked(true);
}

void DeployHooks::FetchServerDetails(ui::winWizard &w)
{
    notAvailable();
    w.chkFetchDetails()->setChecked(false);
}

} // namespace operations
