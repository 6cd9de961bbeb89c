#include "XAMPP.h"

#include "app/App.h"

#include <QUrl>

bool XAMPP::IsServerRunning()
{
    App *app = App::instance();
    if (app->GetProcessID(QStringLiteral("WrenfieldmoorHelper")) == 0)
        return false;
    if (app->GetProcessID(QStringLiteral("mysqld")) == 0)
        return false;
    return app->GetProcessID(QStringLiteral("httpd")) != 0;
}

QString XAMPP::reloadCommand(const App &app)
{
    QString command = QStringLiteral("c:\\xampplite\\xampp_cli reload apache");
    if (!app.last_ui_event.is_null()) {
        const QByteArray json = QByteArray::fromStdString(app.last_ui_event.dump());
        command += QStringLiteral(" & c:\\xampplite\\other\\curl.exe --max-time 5 "
                                  "http://127.0.0.1/blank.php?qj_runtime=")
            + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(json)));
    }
    return command;
}

void XAMPP::Reload()
{
    App *app = App::instance();
    app->ShellElevated(reloadCommand(*app), nullptr, QString());
}
