#include "WizardSetup.h"

#include "WizardFeatures.h"
#include "WizardWindow.h"

#include "app/Common.h"
#include "deploy/Deployment.h"
#include "server/XAMPP.h"
#include "wizard/ui/FileTypes.h"

#include <QApplication>

namespace wizard {

WizardAppWindow::WizardAppWindow(WizardWindow *window)
    : m_window(window)
{ }

void WizardAppWindow::setSuffixLabels(const QString &dev)
{
    m_window->setLocalSiteSuffix(dev);
}

void WizardAppWindow::setTitle(const QString &title)
{
    m_window->setWindowTitle(title);
}

QString WizardAppWindow::title() const
{
    return m_window->windowTitle();
}

void WizardAppWindow::show()
{
    m_window->show();
}

void WizardHost::setQuitOnLastWindowClosed(bool on)
{
    QApplication::setQuitOnLastWindowClosed(on);
}

void WizardHost::createServiceObject()
{
    Common::myXAMPP = std::make_shared<XAMPP>();
}

AppWindow *WizardHost::wizardWindow()
{
    if (!m_window)
        m_window = std::make_unique<WizardAppWindow>(wizard::wizardWindow());
    return m_window.get();
}

void installWizard()
{
    ui::FileTypes::_Initialize();
    // The features and the deploy library reach the wizard through the page flow's hooks; they
    // are installed before the window is made, since its Open event already uses them.
    operations::FeatureHooks::install(std::make_shared<WizardFeatures>());
    // The deploy library installs its operations as the deploy hooks and registers its notice
    // receivers.
    deploy::Deployment::install(nullptr);
    ui::winWizard::setFactory([] { return new WizardWindow; });
}

WizardWindow *wizardWindow()
{
    return qobject_cast<WizardWindow *>(ui::winWizard::instance());
}

} // namespace wizard
