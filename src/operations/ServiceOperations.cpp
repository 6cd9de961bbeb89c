#include "ServiceOperations.h"

#include "SiteRegistration.h"

#include "app/App.h"
#include "platform/CommandLine.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "platform/ProcessRunner.h"
#include "server/PHPSettings.h"
#include "util/Extends_FolderItem.h"
#include "util/Extends_String.h"
#include "util/Sys.h"
#include "wizard/ui/winWizard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QUrl>

#include <unistd.h>

namespace operations {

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

void ServiceOperations::setStartBusy(bool busy)
{
    ui::winWizard &w = m_wizard;
    if (busy) {
        w.infStartServerDone()->setVisible(false);
        w.pwStartServer()->setVisible(true);
        w.chkStartServer()->setVisible(false);
        w.pbStartServerClose()->setEnabled(false);
        w.pbStartServerNext()->setEnabled(false);
    } else {
        w.pwStartServer()->setVisible(false);
        w.chkStartServer()->setVisible(true);
        w.pbStartServerClose()->setEnabled(true);
        w.pbStartServerNext()->setEnabled(true);
        w.infStartServerDone()->setVisible(true);
    }
}

void ServiceOperations::setStopBusy(bool busy)
{
    ui::winWizard &w = m_wizard;
    if (busy) {
        w.infStopServerDone()->setVisible(false);
        w.pwStopServer()->setVisible(true);
        w.chkStopServer()->setVisible(false);
        w.pbStopServerClose()->setEnabled(false);
        w.pbStopServerNext()->setEnabled(false);
    } else {
        w.pwStopServer()->setVisible(false);
        w.chkStopServer()->setVisible(true);
        w.pbStopServerClose()->setEnabled(true);
        w.pbStopServerNext()->setEnabled(true);
        w.infStopServerDone()->setVisible(true);
    }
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
    setStartBusy(true);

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
            w.ppWiz()->setValue(1);
            return;
        }
    }

    PHPSettings::WritePHPSettings(w.windowTitle());
    app->UpdateServer();
    const QString command = restartCommand();
    bool answered = false;
    const QString reply = app->ShellElevated(command, w.pwStartServer(), QString(), &answered);
    setStartBusy(false);
    showOutcome(w.infStartServerDone(), outcome(reply, answered));
}

QString ServiceOperations::outcome(const QString &reply, bool answered)
{
    if (!answered)
        return QStringLiteral("Error - The privileged helper did not answer.");
    for (const QString &line : reply.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("Error - ")))
            return line;
        if (line.startsWith(QLatin1String("Refused: ")))
            return QStringLiteral("Error - ") + line;
    }
    return {};
}

void ServiceOperations::showOutcome(QLabel *label, const QString &error)
{
    // "Done!" in its place when the helper's servers did what was asked; else what went wrong,
    // on as many lines as it needs.
    if (!label->property("doneGeometry").isValid())
        label->setProperty("doneGeometry", label->geometry());
    const QRect done = label->property("doneGeometry").toRect();
    if (error.isEmpty()) {
        label->setWordWrap(false);
        label->setGeometry(done);
        label->setText(QStringLiteral("Done!"));
    } else {
        label->setWordWrap(true);
        label->setGeometry(done.x(), done.y(), 460, 150);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setText(error);
    }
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
    setStopBusy(true);
    bool answered = false;
    const QString reply = app->ShellElevated(stopCommand(), w.pwStopServer(), QString(), &answered);
    setStopBusy(false);
    showOutcome(w.infStopServerDone(), outcome(reply, answered));
    if (!cleanTemporaryFolder(app->XAMPPFolder + QStringLiteral("/tmp")))
        platform::showMessage(
            QStringLiteral("Error - unable to locate or clean up temporary folder."),
            platform::Dialogs::Icon::Plain);
    app->ShellElevated(QString(), w.pwStopServer(), QStringLiteral("true"));
}

} // namespace operations
