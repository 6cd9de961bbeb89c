#include "app/App.h"
#include "app/Common.h"
#include "operations/CurrentSite.h"
#include "platform/widgets/WidgetDialogs.h"
#include "server/XAMPP.h"
#include "wizard/WizardSetup.h"
#include "wizard/WizardWindow.h"

#include <QApplication>

#include <memory>

namespace {

class Host final : public AppHost
{
public:
    void setQuitOnLastWindowClosed(bool on) override
    {
        QApplication::setQuitOnLastWindowClosed(on);
    }
    void createServiceObject() override { Common::myXAMPP = std::make_shared<XAMPP>(); }
    AppWindow *wizardWindow() override
    {
        // The first reference makes the wizard and runs its Open event, which chooses the
        // first page (the main menu when the helper, MySQL and Apache run).
        if (!m_window)
            m_window = std::make_unique<wizard::WizardAppWindow>(wizard::wizardWindow());
        return m_window.get();
    }

private:
    std::unique_ptr<wizard::WizardAppWindow> m_window;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Wrenfieldmoor"));
    QApplication::setApplicationVersion(QString::fromLatin1(App::ShortVersionText));

    platform::WidgetDialogs dialogs;
    platform::Dialogs::install(&dialogs);

    int rc = 0;
    {
        App app;
        wizard::installWizard();
        Host host;
        if (app.Event_Open(host))
            rc = QApplication::exec();
        // The window and the site it works on go while the application object still stands.
        operations::CurrentSite::release();
        delete ui::winWizard::existing();
        Common::myXAMPP.reset();
    }
    platform::Dialogs::install(nullptr);
    return rc;
}
