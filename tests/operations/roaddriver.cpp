// One site road run headless, for the fault-injection tests: what the wizard's pages would have
// gathered comes as arguments, and every message the user would have seen goes to standard
// output, one a line ("MESSAGE <text>"), then "DONE". With a kill point the program ends itself
// with SIGKILL, as kill -9 would, the first time the road reaches that point:
//   made     - the road's new database exists (export: its dump is written)
//   placing  - the first entries of the site stand in the destination (export: packing began)
//   step:<name> - the road's step of that name (its timing message) has just ended
// "serve" in its place runs the road to its end, the web server reloaded through the helper (as
// "start" does), so that the road's last look finds the site served. With
// "swap:<step>:<decoy>" (reloaded so too) the program is not killed: at the end of that step
// another account (nobody), which may write the folder above the destination, renames the
// destination away (to <destination>.away) and puts a link to the decoy folder at its name.
// "start" runs only the program's start-up (the wizard's opening), which removes what an
// earlier, killed run left, with the stack's web server running (a reload an earlier run owed
// goes through the helper, as the program's does). The roads' own reload is only counted: one
// killed at "step:reload" never reached the helper. Create, import, copy and move first pass the
// wizard's destination check, as the pages' Next buttons do (a folder that exists is overwritten:
// the user says yes); remove takes the registered site of that name away, as page 10 does.
//
//   wfm_roaddriver start
//   wfm_roaddriver create|import|copy|move|export <site name> <source> <destination> [<kill>]
//   wfm_roaddriver remove <site name> [<kill>]
#include "app/Common.h"
#include "server/XAMPP.h"
#include "support/LoopAsAccount.h"
#include "support/MariaDb.h"
#include "support/ScriptedDialogs.h"
#include "support/WizardTesting.h"
#include "util/SiteJournal.h"
#include "wizard/WizardSetup.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLoggingCategory>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <pwd.h>
#include <thread>
#include <unistd.h>

namespace {

// The stack's web server, running: reloaded through the helper.
class RunningXAMPP : public XAMPP
{
public:
    bool IsServerRunning() override { return true; }
};

bool databaseMade(testsupport::MariaDb &db)
{
    for (const SiteJournal::Entry &e : SiteJournal::entries())
        if (e.kind == SiteJournal::Kind::Database && db.databaseExists(e.value))
            return true;
    return false;
}

// A work folder of this process in the stack's temporary folder that holds the file.
bool ownWorkHolds(const QString &kind, const QString &file)
{
    const QString prefix = kind + QLatin1Char('-') + QString::number(::getpid()) + QLatin1Char('-');
    QDirIterator it(App::instance()->Temporary, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.mid(App::instance()->Temporary.size() + 1).startsWith(prefix)
            && (file.isEmpty() || it.fileName() == file))
            return true;
    }
    return false;
}

bool reached(const QString &road, const QString &point, const QString &dest,
             testsupport::MariaDb &db)
{
    if (point == QLatin1String("made"))
        return road == QLatin1String("export")
            ? ownWorkHolds(QStringLiteral("WrenfieldmoorTemp"), QStringLiteral("database.sql"))
            : databaseMade(db);
    if (point == QLatin1String("placing"))
        return road == QLatin1String("export")
            ? ownWorkHolds(QStringLiteral("WrenfieldmoorZip"), QString())
            : QFileInfo(dest).isDir()
                && !QDir(dest)
                        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                        .isEmpty();
    return false;
}

// The road step whose end kills the program.
QString killAfterStep;
// Or the swap done at its end instead: the destination, renamed away, and the link's target.
QByteArray swapDest;
QByteArray swapDecoy;

// Another account that writes the folder above the destination swaps it for a link, once.
void swapAsNobody()
{
    static bool done = false;
    const passwd *pw = ::getpwnam("nobody");
    if (done || !pw)
        return;
    done = true;
    const QByteArray away = swapDest + ".away";
    const testsupport::LoopAsAccount swapper(
        pw->pw_uid, pw->pw_gid,
        [&] {
            return ::rename(swapDest.constData(), away.constData()) == 0
                && ::symlink(swapDecoy.constData(), swapDest.constData()) == 0;
        },
        [] { return true; }, 1);
    std::printf("SWAPPED %s\n", swapper.running() ? "yes" : "no");
    std::fflush(stdout);
}

void killAtStepEnd(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtDebugMsg && context.category
        && std::strcmp(context.category, "wrenfieldmoor.roads") == 0
        && message.startsWith(killAfterStep + QLatin1Char(' '))) {
        if (swapDest.isEmpty())
            ::kill(::getpid(), SIGKILL);
        swapAsNobody();
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const QStringList args = application.arguments().mid(1);
    const QString road = args.value(0);
    const bool removing = road == QLatin1String("remove");
    if (args.isEmpty() || (road != QLatin1String("start") && args.size() < (removing ? 2 : 4))) {
        std::fputs("usage: wfm_roaddriver start | remove <name> [<kill>] | <road> <name> <source> "
                   "<dest> [<kill>]\n",
                   stderr);
        return 2;
    }
    const QString name = args.value(1);
    const QString source = removing ? QString() : args.value(2);
    const QString dest = removing ? QString() : args.value(3);
    const QString killAt = args.value(removing ? 2 : 4);

    int rc = 0;
    {
        testsupport::WizardTestEnv env(false);
        // "serve", and a swap, run the road to its end with the web server's real reload.
        if (road == QLatin1String("start") || killAt == QLatin1String("serve")
            || killAt.startsWith(QLatin1String("swap:")))
            Common::myXAMPP = std::make_shared<RunningXAMPP>();
        else
            env.installFakeXAMPP()->running = true;
        testsupport::ScriptedDialogs dialogs;
        testsupport::MariaDb db;
        wizard::installWizard();
        wizard::WizardWindow w;
        w.open();

        QTimer watch;
        std::atomic<bool> stopWatching { false };
        std::thread watcher;
        if (killAt.startsWith(QLatin1String("swap:"))) {
            killAfterStep = killAt.section(QLatin1Char(':'), 1, 1);
            swapDest = QFile::encodeName(QDir::cleanPath(dest));
            swapDecoy = QFile::encodeName(killAt.section(QLatin1Char(':'), 2));
            QLoggingCategory::setFilterRules(QStringLiteral("wrenfieldmoor.roads.debug=true"));
            qInstallMessageHandler(killAtStepEnd);
        } else if (killAt.startsWith(QLatin1String("step:"))) {
            // The road's steps announce their end on the timing category.
            killAfterStep = killAt.mid(5);
            QLoggingCategory::setFilterRules(QStringLiteral("wrenfieldmoor.roads.debug=true"));
            qInstallMessageHandler(killAtStepEnd);
        } else if (killAt == QLatin1String("serve")) {
            // No kill: the road runs to its end.
        } else if (!killAt.isEmpty() && road == QLatin1String("export")) {
            // The export's points are files, and the road may pass them without a turn of the
            // event loop (a dump that is written and split at once): they are watched from a
            // thread of their own, as a kill from outside would come.
            watcher = std::thread([&] {
                while (!stopWatching) {
                    if (reached(road, killAt, dest, db))
                        ::kill(::getpid(), SIGKILL);
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
        } else if (!killAt.isEmpty()) {
            watch.setInterval(1);
            QObject::connect(&watch, &QTimer::timeout, [&] {
                if (reached(road, killAt, dest, db))
                    ::kill(::getpid(), SIGKILL);
            });
            watch.start();
        }

        w.sSiteName = name;
        w.fiWPSource = source;
        w.fiWPSite = dest;
        // The registered site whose root is the source (copy, move).
        QString oldName;
        for (const auto &[key, record] : env.app->Sites.items())
            if (!source.isEmpty()
                && platform::Paths::native(
                       QString::fromStdString(record.value("sitePath", std::string())))
                    == source)
                oldName = QString::fromStdString(key);
        // The wizard's destination check, which makes the site's root or empties it.
        bool valid = true;
        if (road == QLatin1String("create") || road == QLatin1String("import")
            || road == QLatin1String("copy") || road == QLatin1String("move")) {
            w.sSiteRoot = dest;
            if (QFileInfo::exists(dest) || QFileInfo(dest).isSymLink())
                dialogs.answerYes();
            valid = w.ValidateSourceToDestination(road == QLatin1String("move") ? oldName
                                                                                : QString());
        }
        if (!valid) {
            // Refused: the check's box says why.
        } else if (road == QLatin1String("create")) {
            w.txtCreateSiteName()->setText(name.section(QLatin1Char('.'), 0, 0));
            w.OpCreatingWebsite();
        } else if (road == QLatin1String("import")) {
            w.OpImportingWebsite();
        } else if (road == QLatin1String("copy") || road == QLatin1String("move")) {
            // The site list as its page shows it, with the source's row chosen.
            w.OpListSitesToCopyRemove();
            for (int row = 0; row < w.listListSites()->rowCount(); ++row)
                if (w.listListSites()->cell(row, 0) == oldName)
                    w.listListSites()->setListIndex(row);
            w.optMove()->setChecked(road == QLatin1String("move"));
            w.OpCopyingWebsite();
        } else if (road == QLatin1String("export")) {
            w.chkPublic()->setChecked(true);
            w.OpExportingWebsite();
        } else if (removing) {
            // The site list in remove mode, with the site's row chosen.
            w.OpListSitesToCopyRemove();
            w.optRemove()->setChecked(true);
            for (int row = 0; row < w.listListSites()->rowCount(); ++row)
                if (w.listListSites()->cell(row, 0) == name)
                    w.listListSites()->setListIndex(row);
            w.OpRemoveSite();
            // What the page ends on: "Done!" or not.
            std::printf("PAGE %s\n", w.infRemovingDone()->isHidden() ? "failed" : "done");
        } else if (road != QLatin1String("start")) {
            rc = 2;
        }
        watch.stop();
        stopWatching = true;
        if (watcher.joinable())
            watcher.join();
        for (const QString &text : dialogs.messages())
            std::printf("MESSAGE %s\n", qPrintable(QString(text).replace(QLatin1Char('\n'), ' ')));
        std::printf("DONE\n");
        std::fflush(stdout);
    }
    return rc;
}
