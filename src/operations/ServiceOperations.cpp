#include "ServiceOperations.h"

#include "ProgressPage.h"
#include "SiteRegistration.h"

#include "app/App.h"
#include "platform/CommandLine.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "platform/PortHolders.h"
#include "platform/ProcessRunner.h"
#include "util/Extends_FolderItem.h"
#include "util/Extends_String.h"
#include "util/Sys.h"
#include "wizard/ui/ProgressWheel.h"
#include "wizard/ui/winWizard.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QUrl>

#include <unistd.h>

namespace operations {

namespace {

// The stack's two servers: the process, the name the user knows, the ports it takes and its own
// error log (under the stack folder).
struct Server
{
    QString image;
    QString title;
    QList<quint16> ports;
    QString log;
};

const QList<Server> &stackServers()
{
    static const QList<Server> servers {
        { QStringLiteral("httpd"),
          QStringLiteral("The web server (Apache)"),
          { 80, 443 },
          QStringLiteral("/apache/logs/error.log") },
        { QStringLiteral("mysqld"),
          QStringLiteral("The database server (MariaDB)"),
          { 3306 },
          QStringLiteral("/mysql/data/mysqld.err") },
    };
    return servers;
}

// The servers' error logs from the moment the object is made: what a start or stop wrote there.
class ServerLogs
{
public:
    ServerLogs()
    {
        for (const Server &server : stackServers())
            m_start.insert(server.image, QFileInfo(path(server)).size());
    }

    // The last error line the server wrote since then; "" when none.
    QString errorSince(const Server &server) const
    {
        QFile file(path(server));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        qint64 from = m_start.value(server.image);
        if (file.size() < from) // a new log
            from = 0;
        from = std::max(from, file.size() - 65536);
        file.seek(from);
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        static const QRegularExpression error(
            QStringLiteral(":(emerg|alert|crit|error)\\]|\\[ERROR\\]"));
        for (qsizetype i = lines.size() - 1; i >= 0; --i)
            if (error.match(lines.at(i)).hasMatch())
                return lines.at(i).trimmed().left(300);
        return {};
    }

private:
    static QString path(const Server &server)
    {
        return platform::Paths::stackFolder() + server.log;
    }

    QHash<QString, qint64> m_start;
};

bool isFailureLine(const QString &line)
{
    return line.startsWith(QLatin1String("Error - "))
        || line.startsWith(QLatin1String("Refused: "));
}

// A step as it runs here: its program with the stack's folder and its arguments.
QString shownStep(const QString &step)
{
    const auto translated = platform::CommandLine::translateStep(step);
    if (!translated)
        return step;
    QStringList words { translated->program };
    for (const QString &argument : translated->arguments)
        words << (argument.contains(QLatin1Char(' '))
                      ? QLatin1Char('"') + argument + QLatin1Char('"')
                      : argument);
    return words.join(QLatin1Char(' '));
}

// The reply's line for the first step that failed or was refused, its command line shown as it
// runs here; "" when every step went through.
QString failedStep(const QString &reply)
{
    for (const QString &line : reply.split(QLatin1Char('\n'))) {
        if (!isFailureLine(line))
            continue;
        QString shown = line.trimmed();
        // The quoted step of the line, then any Windows path left elsewhere in it.
        static const QRegularExpression quoted(QStringLiteral("\"([^\"]*)\""));
        QRegularExpressionMatch m = quoted.match(shown);
        if (m.hasMatch()
            && platform::CommandLine::isWindowsPath(
                platform::CommandLine::words(m.captured(1)).value(0)))
            shown.replace(m.capturedStart(1), m.capturedLength(1), shownStep(m.captured(1)));
        static const QRegularExpression windowsPath(QStringLiteral("\\b[A-Za-z]:\\\\[^\\s\"&]*"));
        for (m = windowsPath.match(shown); m.hasMatch(); m = windowsPath.match(shown))
            shown.replace(m.capturedStart(), m.capturedLength(),
                          platform::CommandLine::mapPath(m.captured()));
        return shown;
    }
    return {};
}

// What the programs of the failed step printed before it failed (the servers' own words, such as
// Apache's reason for not starting), on one line; "" when nothing failed or nothing was said.
QString serverWords(const QString &reply)
{
    QStringList words;
    for (const QString &line : reply.split(QLatin1Char('\n'))) {
        if (isFailureLine(line))
            return words.mid(0, 4).join(QLatin1Char(' ')).left(600);
        if (!line.trimmed().isEmpty())
            words << line.trimmed();
    }
    return {};
}

// Why the stack is not as asked (servers up after a start, down after a stop); "" when it is
// and the reply names no failure.
QString problem(const QString &reply, bool answered, bool wantUp, const ServerLogs &logs)
{
    if (!answered)
        return QStringLiteral("Error - The privileged helper did not answer.");
    const QString failed = failedStep(reply);
    App *app = App::instance();
    QStringList parts;
    bool wordsUsed = false;
    for (const Server &server : stackServers()) {
        if (!app || (app->GetProcessID(server.image) != 0) == wantUp)
            continue;
        QString text = server.title
            + (wantUp ? QStringLiteral(" did not start") : QStringLiteral(" did not stop"));
        QStringList held;
        if (wantUp) {
            for (const quint16 port : server.ports) {
                QStringList holders;
                for (const auto &holder : platform::PortHolders::listening(port))
                    holders << platform::PortHolders::describe(holder);
                if (!holders.isEmpty())
                    held << QStringLiteral("port %1 is in use by another program, %2")
                                .arg(port)
                                .arg(holders.join(QStringLiteral(", ")));
            }
        }
        if (!held.isEmpty()) {
            text += QStringLiteral(": ") + held.join(QStringLiteral("; "))
                + QStringLiteral(". Free the port (close that program or stop its service) and "
                                 "start the services again.");
        } else {
            QString why = wordsUsed ? QString() : serverWords(reply);
            if (why.isEmpty())
                why = logs.errorSince(server);
            else
                wordsUsed = true;
            text += why.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + why;
        }
        parts << text;
    }
    // The failed step's line without its "Error - ", which the message as a whole begins with.
    const QString step = failed.startsWith(QLatin1String("Error - ")) ? failed.mid(8) : failed;
    if (!step.isEmpty())
        parts << step;
    return parts.isEmpty() ? QString() : QStringLiteral("Error - ") + parts.join(QLatin1Char('\n'));
}

} // namespace

ServiceOperations::ServiceOperations(ui::winWizard &wizard)
    : m_wizard(wizard)
{ }

QString ServiceOperations::staleFilesCommand()
{
    return QStringLiteral("del c:\\ProgramData\\.wrenfieldmoor\\temp\\*.in & "
                          "del c:\\ProgramData\\.wrenfieldmoor\\temp\\*.out");
}

QString ServiceOperations::helperProgram()
{
    return QStringLiteral("c:\\xampplite\\all\\WrenfieldmoorHelper.exe");
}

QString ServiceOperations::restartCommand()
{
    const OrderedJson notice
        = SiteRegistration::runtimeAction(QStringLiteral("start_services"), {}, false);
    const QString json = QString::fromStdString(notice.dump());
    return QStringLiteral("c:\\xampplite\\xampp_cli restart xampp ")
        + QStringLiteral(" & c:\\xampplite\\other\\curl.exe --max-time 5 "
                         "http://127.0.0.1/blank.php?qj_runtime=")
        + QString::fromLatin1(QUrl::toPercentEncoding(json));
}

QString ServiceOperations::stopCommand()
{
    return QStringLiteral("c:\\xampplite\\xampp_cli stop xampp");
}

namespace {

struct ProgressControls
{
    ui::ProgressWheel *wheel;
    QCheckBox *tick;
    QLabel *result;
    QPushButton *close;
    QPushButton *next;
};

void setBusy(const ProgressControls &c)
{
    c.result->setVisible(false);
    c.wheel->setVisible(true);
    c.tick->setVisible(false);
    c.close->setEnabled(false);
    c.next->setEnabled(false);
}

void setEnded(const ProgressControls &c, bool done)
{
    c.wheel->setVisible(false);
    c.tick->setVisible(done);
    c.close->setEnabled(true);
    // After a failure too: Next then leads back to the start-services page, to try again.
    c.next->setEnabled(true);
    c.result->setVisible(true);
}

} // namespace

void ServiceOperations::setStartBusy()
{
    ui::winWizard &w = m_wizard;
    setBusy({ w.pwStartServer(), w.chkStartServer(), w.infStartServerDone(), w.pbStartServerClose(),
              w.pbStartServerNext() });
}

void ServiceOperations::endStart(const QString &problem)
{
    ui::winWizard &w = m_wizard;
    setEnded({ w.pwStartServer(), w.chkStartServer(), w.infStartServerDone(),
               w.pbStartServerClose(), w.pbStartServerNext() },
             problem.isEmpty());
    showOutcome(w.infStartServerDone(), problem);
}

void ServiceOperations::setStopBusy()
{
    ui::winWizard &w = m_wizard;
    setBusy({ w.pwStopServer(), w.chkStopServer(), w.infStopServerDone(), w.pbStopServerClose(),
              w.pbStopServerNext() });
}

void ServiceOperations::endStop(const QString &problem)
{
    ui::winWizard &w = m_wizard;
    setEnded({ w.pwStopServer(), w.chkStopServer(), w.infStopServerDone(), w.pbStopServerClose(),
               w.pbStopServerNext() },
             problem.isEmpty());
    showOutcome(w.infStopServerDone(), problem);
}

void ServiceOperations::launchHelper(const QString &program)
{
    // The helper needs root rights. A program that has them starts it directly; otherwise the
    // desktop's authorisation agent is asked to (pkexec), as Windows would ask for elevation.
    QString exe = program;
    QStringList args;
    if (::geteuid() != 0) {
        const QString pkexec = platform::ProcessRunner::findProgram(QStringLiteral("pkexec"));
        if (!pkexec.isEmpty()) {
            args = { QStringLiteral("env"),
                     QStringLiteral("WRENFIELDMOOR_DRIVE_C=") + platform::Paths::driveRoot(),
                     QStringLiteral("WRENFIELDMOOR_HOSTS_FILE=") + platform::Paths::hostsFile(),
                     program };
            exe = pkexec;
        }
    }
    QProcess process;
    process.setProgram(exe);
    process.setArguments(args);
    process.setStandardInputFile(QProcess::nullDevice());
    // The helper keeps its log beside itself, as the stack's setup starts it.
    const QString log
        = QFileInfo(program).absolutePath() + QStringLiteral("/WrenfieldmoorHelper.log");
    QFile logFile(log);
    if (logFile.open(QIODevice::Append)) {
        logFile.close();
        process.setStandardOutputFile(log, QIODevice::Append);
        process.setStandardErrorFile(log, QIODevice::Append);
    } else {
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
    }
    qint64 pid = 0;
    if (process.startDetached(&pid) && pid > 0 && exe == program) {
        // The stack's setup finds a running helper by this file and starts no second one.
        QFile pidFile(QFileInfo(program).absolutePath()
                      + QStringLiteral("/WrenfieldmoorHelper.pid"));
        if (pidFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
            pidFile.write(QByteArray::number(pid) + '\n');
    }
}

void ServiceOperations::OpStartServices()
{
    ui::winWizard &w = m_wizard;
    App *app = App::instance();
    // Busy from the start: a page shown again keeps its earlier Next enabled otherwise, and the
    // user could leave while the helper is still being probed.
    setStartBusy();

    if (app->GetProcessID(QStringLiteral("WrenfieldmoorHelper")) == 0) {
        // Requests and replies left over from an earlier helper would be answered or read out of
        // turn.
        const auto steps = platform::CommandLine::translate(staleFilesCommand());
        if (steps)
            platform::CommandLine::run(*steps, 10000, platform::CommandLine::Wait::Blocking);
        const auto helper = platform::CommandLine::translateStep(helperProgram());
        if (helper)
            launchHelper(helper->program);
        if (app->ShellElevated(QStringLiteral("echo hello"), nullptr, QString()).isEmpty()) {
            // Page 1 again, for another try, and the user knows why.
            w.ppWiz()->setValue(1);
            platform::showStop(QStringLiteral("Error - The privileged helper did not answer, so "
                                              "the services were not started. Click Next to try "
                                              "again."));
            return;
        }
    }

    // The services start with the server files as they are; files that were not installed (the
    // box says why) keep the step from being done. The install writes the PHP files it copies.
    const bool installed = app->UpdateServer();
    const QString command = restartCommand();
    const ServerLogs logs;
    bool answered = false;
    const QString reply = app->ShellElevated(command, w.pwStartServer(), QString(), &answered);
    QString failure = problem(reply, answered, true, logs);
    if (failure.isEmpty() && !installed)
        failure = QStringLiteral("Error - The web server configuration was not installed.");
    endStart(failure);
}

QString ServiceOperations::outcome(const QString &reply, bool answered)
{
    if (!answered)
        return QStringLiteral("Error - The privileged helper did not answer.");
    const QString line = failedStep(reply);
    if (line.isEmpty())
        return {};
    return line.startsWith(QLatin1String("Error - ")) ? line : QStringLiteral("Error - ") + line;
}

void ServiceOperations::showOutcome(QLabel *label, const QString &error)
{
    // "Done!" in its place when the helper's servers did what was asked; else what went wrong.
    ProgressPage::showResult(label, error);
}

bool ServiceOperations::cleanTemporaryFolder(const QString &folder)
{
    const QFileInfo info(folder);
    if (!info.isDir() || !info.isReadable())
        return false;
    QDir dir(folder);
    const QFileInfoList items
        = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                            QDir::Name | QDir::IgnoreCase);
    for (qsizetype i = items.size() - 1; i >= 0; --i) {
        const QFileInfo &item = items.at(i);
        const QString extension
            = Extends_String::GetRightMost(item.fileName(), QStringLiteral("."));
        if (extension.compare(QLatin1String("tmp"), Qt::CaseInsensitive) == 0) {
            bool ok;
            if (item.isDir() && !item.isSymLink())
                ok = Extends_FolderItem::DeleteFolder(item.filePath());
            else
                ok = QFile::remove(item.filePath());
            if (!ok)
                return false;
        }
        Sys::Yield();
    }
    return true;
}

void ServiceOperations::OpStopServices()
{
    ui::winWizard &w = m_wizard;
    App *app = App::instance();
    setStopBusy();
    const ServerLogs logs;
    bool answered = false;
    const QString reply = app->ShellElevated(stopCommand(), w.pwStopServer(), QString(), &answered);
    endStop(problem(reply, answered, false, logs));
    if (!cleanTemporaryFolder(app->XAMPPFolder + QStringLiteral("/tmp")))
        platform::showMessage(
            QStringLiteral("Error - unable to locate or clean up temporary folder."),
            platform::Dialogs::Icon::Plain);
    app->ShellElevated(QString(), w.pwStopServer(), QStringLiteral("true"));
}

} // namespace operations
