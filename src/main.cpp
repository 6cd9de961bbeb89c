/*
 * Starts the Qt application, installs the widget dialogs as the platform's dialogs, builds the App
 * and the wizard host, and runs the event loop only when App::Event_Open succeeds. Otherwise rc
 * stays 0. Inside the inner scope, the current site, the wizard window and the XAMPP object go, in
 * that order, before the App.
 */
#include "app/App.h"
#include "app/Common.h"
#include "operations/CurrentSite.h"
#include "platform/widgets/WidgetDialogs.h"
#include "scrub/DumpRewriter.h"
#include "server/XAMPP.h"
#include "wizard/WizardSetup.h"
#include "wizard/WizardWindow.h"

#include <QApplication>

#include <memory>

int main(int argc, char *argv[])
{
    scrub::DumpRewriter::shareAllocatorArena();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Wrenfieldmoor"));
    QApplication::setApplicationVersion(QString::fromLatin1(App::ShortVersionText));

    platform::WidgetDialogs dialogs;
    platform::Dialogs::install(&dialogs);

    int rc = 0;
    {
        App app;
        wizard::installWizard();
        wizard::WizardHost host;
        if (app.Event_Open(host))
            rc = QApplication::exec();
        // The window and the site it works on go while the application object still stands.
        operations::CurrentSite::release();
        delete ui::winWizard::existing();
        Common::myXAMPP.reset();
    }
    // The dialogs object is destroyed on return, so it is uninstalled first.
    platform::Dialogs::install(nullptr);
    return rc;
}
