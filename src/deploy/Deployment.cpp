#include "Deployment.h"

#include "InputCredentials.h"
#include "WPDeploy.h"

#include "wizard/ui/winWizard.h"

namespace deploy {

WPDeploy *Deployment::install(ui::winWizard *wizard)
{
    InputCredentials::registerReceiver();
    return control(wizard);
}

WPDeploy *Deployment::control(ui::winWizard *wizard)
{
    return wizard ? WPDeploy::attach(wizard->WPDeploy1()) : nullptr;
}

} // namespace deploy
