/*
 * Readies an application object on the shared stack: it checks the files the set-up leaves, loads
 * the preferences, points at the stack's folders and database administrator, and then makes sure
 * the privileged helper runs and replies.
 */
#include "StackApp.h"

#include "platform/Paths.h"
#include "support/MariaDb.h"

#include <QFileInfo>

namespace testsupport {

bool readyStack()
{
    // The stack's set-up makes both; a test makes neither, so a stack without them fails here.
    const QString stack = platform::Paths::stackFolder();
    return QFileInfo::exists(stack + QStringLiteral("/all/WrenfieldmoorHelper.key"))
        && QFileInfo::exists(platform::Paths::hostsFile());
}

bool startHelper(App &app, std::unique_ptr<HelperProcess> &own)
{
    // A helper this test already owns, or a running process of that name, counts as started, so
    // none is launched twice.
    if (own || app.GetProcessID(QStringLiteral("WrenfieldmoorHelper")) != 0)
        return true;
    own = std::make_unique<HelperProcess>(QStringLiteral(HELPER_BIN));
    return own->start();
}

bool helperAnswers(App &app)
{
    // A round whose reply went to another program is retried, up to six rounds in all.
    for (int round = 0; round < 6; ++round) {
        if (app.ShellElevated(QStringLiteral("echo hello")) == QLatin1String("hello\n"))
            return true;
    }
    return false;
}

bool openStackApp(std::unique_ptr<App> &app, std::unique_ptr<HelperProcess> &ownHelper)
{
    if (!readyStack())
        return false;
    app = std::make_unique<App>();
    if (!app->LoadData())
        return false;
    app->XAMPPFolder = platform::Paths::stackFolder();
    app->Temporary = app->XAMPPFolder + QStringLiteral("/tmp");
    app->dbUser = QStringLiteral("root");
    app->dbPass = MariaDb::adminPassword();
    return startHelper(*app, ownHelper) && helperAnswers(*app);
}

} // namespace testsupport
