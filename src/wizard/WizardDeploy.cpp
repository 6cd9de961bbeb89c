/*
 * Both hooks forward to the deploy library's single InputCredentials instance; the wizard argument
 * is not used.
 */
#include "WizardDeploy.h"

#include "deploy/InputCredentials.h"

namespace wizard {

void WizardDeploy::DirectDeploy(ui::winWizard &)
{
    deploy::InputCredentials::instance()->DirectDeploy();
}

void WizardDeploy::FetchServerDetails(ui::winWizard &)
{
    deploy::InputCredentials::instance()->FetchServerDetails();
}

} // namespace wizard
