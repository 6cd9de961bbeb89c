#pragma once

#include "operations/DeployHooks.h"

namespace wizard {

// The live-site credentials dialog of the deploy library (deploy::InputCredentials) behind the
// page flow's deploy hooks. The export and direct deploy operations stay the hooks' own until
// the deploy library provides them: override ValidateSourceToZIP, OpExportScrubOptions,
// OpExportingWebsite and OpDirectDeploy here, calling the deploy library's operations.
class WizardDeploy final : public operations::DeployHooks
{
public:
    void DirectDeploy(ui::winWizard &w) override;
    void FetchServerDetails(ui::winWizard &w) override;
};

} // namespace wizard
