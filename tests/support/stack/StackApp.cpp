#include "StackApp.h"

#include "platform/Paths.h"
#include "server/PHPSettings.h"
#include "support/MariaDb.h"
#include "support/TestEnv.h"

#include <QFileInfo>

namespace testsupport {

bool readyStack()
{
    const QString stack = platform::Paths::stackFolder();
    if (!QFileInfo::exists(stack + QStringLiteral("/all/WrenfieldmoorHelper.key"))
        && !writeChannelKey(stack))
        return false;
    return QFileInfo::exists(platform::Paths::hostsFile())
        || writeFile(platform::Paths::hostsFile(), "127.0.0.1\tlocalhost\n");
}

bool startHelper(App &app, std::unique_ptr<HelperProcess> &own)
{
    // The PHP files every install copies, as the services' start leaves them.
    const QString temp = app.tempFolder();
    if (!QFileInfo::exists(temp + QStringLiteral("/prepend.php"))
        || !QFileInfo::exists(temp + QStringLiteral("/shares_support.php")))
        PHPSettings::WritePHPSettings(QStringLiteral("Wrenfieldmoor"));
    if (own || app.GetProcessID(QStringLiteral("WrenfieldmoorHelper")) != 0)
        return true;
    own = std::make_unique<HelperProcess>(QStringLiteral(HELPER_BIN));
    return own->start();
}

bool helperAnswers(App &app)
{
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
