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

// What start-up needs of the GUI side as the program runs: the application's quit rule, the
// service object that drives the stack, and the wizard window, made on first reference.
class WizardHost final : public AppHost
{
public:
    void setQuitOnLastWindowClosed(bool on) override;
    void createServiceObject() override;
    // The first reference makes the wizard and runs its Open event, which chooses the first
    // page (the main menu when the helper, MySQL and Apache run).
    AppWindow *wizardWindow() override;

private:
    std::unique_ptr<WizardAppWindow> m_window;
};

// Makes the program's windows the wizard's: installs the feature hooks (WizardFeatures) and the
// deploy library's hooks, then has ui::winWizard::instance() make a WizardWindow (and run its
// Open event).
void installWizard();

// The wizard window, made and opened on first call (through ui::winWizard::instance()).
WizardWindow *wizardWindow();

} // namespace wizard
