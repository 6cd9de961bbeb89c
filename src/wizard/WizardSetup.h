#pragma once

#include "app/App.h"

#include <memory>

namespace wizard {

class WizardWindow;

// Start-up's view of the wizard window (AppWindow): the suffix labels, the title, showing it.
class WizardAppWindow final : public AppWindow
{
public:
    explicit WizardAppWindow(WizardWindow *window);
    void setSuffixLabels(const QString &dev) override;
    void setTitle(const QString &title) override;
    QString title() const override;
    void show() override;
    WizardWindow *window() const { return m_window; }

private:
    WizardWindow *m_window;
};

// Makes the program's windows the wizard's: installs the feature hooks (WizardFeatures) and the
// deploy library's hooks, then has ui::winWizard::instance() make a WizardWindow (and run its
// Open event).
void installWizard();

// The wizard window, made and opened on first call (through ui::winWizard::instance()).
WizardWindow *wizardWindow();

} // namespace wizard
