/*
 * Checks whether the stack's processes run and reloads Apache through the privileged helper,
 * reading its reply for a failure.
 */
#include "XAMPP.h"

#include "app/App.h"

#include <QUrl>

bool XAMPP::IsServerRunning()
{
    App *app = App::instance();
    // True only when the helper, mysqld and httpd each report a nonzero process ID.
    if (app->GetProcessID(QStringLiteral("WrenfieldmoorHelper")) == 0)
        return false;
    if (app->GetProcessID(QStringLiteral("mysqld")) == 0)
        return false;
    return app->GetProcessID(QStringLiteral("httpd")) != 0;
}

namespace {
const QString ReloadStep = QStringLiteral("c:\\xampplite\\xampp_cli reload apache");
} // namespace

QString XAMPP::reloadCommand(const App &app)
{
    QString command = ReloadStep;
    // When there is a last UI event, it follows the reload as percent-encoded JSON sent to the
    // local blank.php, with curl given at most 5 seconds.
    if (!app.last_ui_event.is_null()) {
        const QByteArray json = QByteArray::fromStdString(app.last_ui_event.dump());
        command += QStringLiteral(" & c:\\xampplite\\other\\curl.exe --max-time 5 "
                                  "http://127.0.0.1/blank.php?qj_runtime=")
            + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(json)));
    }
    return command;
}

QString XAMPP::reloadFailure(const QString &reply)
{
    QStringList said;
    for (const QString &raw : reply.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        // The whole command was refused: nothing of it ran.
        if (line.startsWith(QLatin1String("Refused: ")))
            return line;
        if (line.startsWith(QLatin1String("Error - "))) {
            // The helper notes each step that failed after what the step printed; the reload is
            // the first step.
            if (!line.startsWith(QStringLiteral("Error - \"") + ReloadStep + QLatin1Char('"')))
                return QString();
            return said.isEmpty() ? line : said.join(QLatin1Char('\n'));
        }
        said << line;
    }
    return QString();
}

QString XAMPP::Reload()
{
    App *app = App::instance();
    // An empty result means the reload went through.
    return reloadFailure(app->ShellElevated(reloadCommand(*app), nullptr, QString()));
}
