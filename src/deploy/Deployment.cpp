/*
 * Installs the deploy hooks and the credentials receiver, then attaches the deploy control when a
 * wizard is given; control() returns null without one.
 */
#include "Deployment.h"

#include "DeployOperations.h"
#include "InputCredentials.h"
#include "WPDeploy.h"

#include "wizard/ui/winWizard.h"

namespace deploy {

void Deployment::install(ui::winWizard *wizard)
{
    operations::DeployHooks::install(std::make_shared<DeployOperations>());
    InputCredentials::registerReceiver();
    control(wizard);
}

WPDeploy *Deployment::control(ui::winWizard *wizard)
{
    return wizard ? WPDeploy::attach(wizard->WPDeploy1()) : nullptr;
}

} // namespace deploy
