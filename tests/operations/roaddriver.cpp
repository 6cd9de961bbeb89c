// One site road run headless, for the fault-injection tests: what the wizard's pages would have
// gathered comes as arguments, and every message the user would have seen goes to standard
// output, one a line ("MESSAGE <text>"), then "DONE". The program's own service object tells
// whether the stack runs and reloads its web server through the helper. With a kill point the
// program ends itself with SIGKILL, as kill -9 would, the first time the road reaches that point:
//   made     - the road's new database exists (export: its dump is written)
//   placing  - the first entries of the site stand in the destination (export: packing began)
//   step:<name>[#<n>] - the road's step of that name has just ended (the n-th time); "write
//                   file" and "write private file" (the preferences) are the moments a file
//                   written whole has its temporary file complete, before it replaces the file
//   inside:<name> - partway through the step of that name: "stage files" once half of the
//                   source's files are staged, "load" once the new database holds a table,
//                   "reload" once the helper has taken the request to reload the web server. A step
//                   that ends first prints "MISSED <name>" and is killed at its end.
// "serve" in its place runs the road to its end. With "swap:<step>:<decoy>" the program is not
// killed: at the end of that step another account (nobody), which may write the folder above
// the destination, renames the destination away (to <destination>.away) and puts a link to
// the decoy folder at its name.
// "start" runs only the program's start-up (the wizard's opening), which settles what an earlier,
// killed run left; it takes a kill point too (its steps: "recover entry", one for each entry of
// a journal). Create, import, copy and move first pass the wizard's destination check, as the
// pages' Next buttons do (a folder that exists is overwritten: the user says yes); remove takes
// the registered site of that name away, as page 10 does.
//
//   wfm_roaddriver start [<kill>]
//   wfm_roaddriver create|import|copy|move|export <site name> <source> <destination> [<kill>]
//   wfm_roaddriver remove <site name> [<kill>]
#include "app/Common.h"
#include "platform/InstanceLock.h"
#include "server/XAMPP.h"
#include "support/LoopAsAccount.h"
#include "support/MariaDb.h"
#include "support/ScriptedDialogs.h"
#include "support/WizardTesting.h"
#include "util/RoadSteps.h"
#include "util/SiteJournal.h"
#include "wizard/WizardSetup.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <pwd.h>
#include <set>
#include <string>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace {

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

void die()
{
    ::kill(::getpid(), SIGKILL);
}

void say(const char *line)
{
    [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, line, std::strlen(line));
}

// The kill point at a step: its name, and whether it lies inside the step (else at its end).
struct StepKill
{
    QByteArray step;
    int times = 1; // the end of the step that kills
    bool inside = false;
    QString source; // the road's source (stage files)
    std::thread watcher;
    std::atomic<bool> stepEnded { false };
};
StepKill stepKill;

qsizetype filesBelow(const QString &folder)
{
    qsizetype n = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

// The last entry of this process's journal of the kind.
QString lastClaimed(SiteJournal::Kind kind)
{
    QString value;
    for (const SiteJournal::Entry &e : SiteJournal::entries())
        if (e.kind == kind)
            value = e.value;
    return value;
}

// Watches the step from a thread of its own, as a kill from outside would come, until the point
// inside it is reached.
void watchInside()
{
    StepKill &k = stepKill;
    std::function<bool()> reachedInside;
    if (k.step == "stage files") {
        const QString staging = lastClaimed(SiteJournal::Kind::Work);
        const qsizetype half = std::max<qsizetype>(1, filesBelow(k.source) / 2);
        reachedInside = [staging, half] { return filesBelow(staging) >= half; };
    } else if (k.step == "load") {
        const QString database = lastClaimed(SiteJournal::Kind::Database);
        reachedInside = [database] {
            thread_local testsupport::MariaDb db;
            return !db.rows(QStringLiteral("SELECT TABLE_NAME FROM information_schema.TABLES "
                                           "WHERE TABLE_SCHEMA = '%1'")
                                .arg(database))
                        .isEmpty();
        };
    } else if (k.step == "reload") {
        // Once the helper has taken the request (a ".in" file of the channel made, and gone) and
        // before its reply is read: the helper is reloading the web server. The helper takes a
        // request within moments, which a look at the folder now and then misses on a busy
        // machine; the folder's events wait in their queue until they are read.
        const QByteArray channel = QFile::encodeName(App::instance()->tempFolder());
        const int events = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (events < 0
            || ::inotify_add_watch(events, channel.constData(),
                                   IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM)
                < 0) {
            say("MISSED the channel cannot be watched\n");
            die();
        }
        auto made = std::make_shared<std::set<std::string>>();
        reachedInside = [events, made] {
            alignas(inotify_event) char buffer[4096];
            for (;;) {
                const ssize_t n = ::read(events, buffer, sizeof buffer);
                if (n <= 0)
                    return false;
                for (ssize_t at = 0; at < n;) {
                    const auto *e = reinterpret_cast<const inotify_event *>(buffer + at);
                    at += ssize_t(sizeof(inotify_event) + e->len);
                    const std::string name = e->len ? e->name : "";
                    if (name.size() < 3 || name.compare(name.size() - 3, 3, ".in") != 0)
                        continue;
                    if (e->mask & (IN_CREATE | IN_MOVED_TO))
                        made->insert(name);
                    else if (made->count(name))
                        return true;
                }
            }
        };
    } else {
        say("MISSED no point inside this step\n");
        die();
    }
    k.watcher = std::thread([reachedInside] {
        while (!stepKill.stepEnded) {
            if (reachedInside())
                die();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
}

// Or, instead of a kill, the swap done at the end of a step: the destination, renamed away,
// and the link's target.
QByteArray swapStep;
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

void atStep(const char *name, bool ending)
{
    if (!swapStep.isEmpty()) {
        if (ending && swapStep == name)
            swapAsNobody();
        return;
    }
    StepKill &k = stepKill;
    if (k.step != name)
        return;
    if (!ending) {
        if (k.inside && !k.watcher.joinable())
            watchInside();
        return;
    }
    if (k.inside) {
        k.stepEnded = true;
        say("MISSED ");
        say(name);
        say("\n");
    }
    if (--k.times <= 0)
        die();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const QStringList args = application.arguments().mid(1);
    const QString road = args.value(0);
    const bool removing = road == QLatin1String("remove");
    const bool starting = road == QLatin1String("start");
    if (args.isEmpty() || (!starting && args.size() < (removing ? 2 : 4))) {
        std::fputs("usage: wfm_roaddriver start [<kill>] | remove <name> [<kill>] | "
                   "<road> <name> <source> <dest> [<kill>]\n",
                   stderr);
        return 2;
    }
    const QString name = starting ? QString() : args.value(1);
    const QString source = removing || starting ? QString() : args.value(2);
    const QString dest = removing || starting ? QString() : args.value(3);
    const QString killAt = args.value(starting ? 1 : removing ? 2 : 4);

    int rc = 0;
    {
        testsupport::WizardTestEnv env(false);
        Common::myXAMPP = std::make_shared<XAMPP>();
        // One program at a time on the stack, as the program's own start-up takes it.
        env.app->Instance = std::make_unique<platform::InstanceLock>();
        if (!env.app->Instance->tryLock()) {
            std::fputs("another program holds the stack's lock\n", stderr);
            return 2;
        }
        if (killAt.startsWith(QLatin1String("swap:"))) {
            swapStep = killAt.section(QLatin1Char(':'), 1, 1).toUtf8();
            swapDest = QFile::encodeName(QDir::cleanPath(dest));
            swapDecoy = QFile::encodeName(killAt.section(QLatin1Char(':'), 2));
            util::RoadStep::setWatcher(atStep);
        }
        testsupport::ScriptedDialogs dialogs;
        testsupport::MariaDb db;
        if (killAt.startsWith(QLatin1String("step:"))
            || killAt.startsWith(QLatin1String("inside:"))) {
            stepKill.inside = killAt.startsWith(QLatin1String("inside:"));
            const QString point = killAt.section(QLatin1Char(':'), 1);
            stepKill.step = point.section(QLatin1Char('#'), 0, 0).toUtf8();
            stepKill.times = qMax(1, point.section(QLatin1Char('#'), 1).toInt());
            stepKill.source = source;
            util::RoadStep::setWatcher(atStep);
        }
        wizard::installWizard();
        wizard::WizardWindow w;
        w.open();

        QTimer watch;
        std::atomic<bool> stopWatching { false };
        std::thread watcher;
        // (A kill at a step comes from the steps themselves, as they begin and end; "serve"
        // and a swap kill nothing.)
        const bool atFiles = !killAt.isEmpty() && stepKill.step.isEmpty() && swapStep.isEmpty()
            && killAt != QLatin1String("serve");
        if (atFiles && road == QLatin1String("export")) {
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
        } else if (atFiles) {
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
            // What the page ends on: "Done!" or not, the steps it ticked, and what stands in
            // the place of "Done!".
            const bool done = !w.infRemovingDone()->isHidden()
                && w.infRemovingDone()->text() == QLatin1String("Done!");
            std::printf("PAGE %s\n", done ? "done" : "failed");
            int ticks = 0;
            for (const QCheckBox *tick : { w.chkRemoving1(), w.chkRemoving2(), w.chkRemoving3() })
                ticks += tick->isHidden() ? 0 : 1;
            std::printf("TICKS %d\n", ticks);
            std::printf("RESULT %s\n",
                        w.infRemovingDone()->isHidden()
                            ? ""
                            : qPrintable(w.infRemovingDone()->text().replace(QLatin1Char('\n'),
                                                                             QLatin1Char(' '))));
        } else if (road != QLatin1String("start")) {
            rc = 2;
        }
        watch.stop();
        stopWatching = true;
        if (watcher.joinable())
            watcher.join();
        util::RoadStep::setWatcher(nullptr);
        stepKill.stepEnded = true;
        if (stepKill.watcher.joinable())
            stepKill.watcher.join();
        for (const QString &text : dialogs.messages())
            std::printf("MESSAGE %s\n", qPrintable(QString(text).replace(QLatin1Char('\n'), ' ')));
        std::printf("DONE\n");
        std::fflush(stdout);
    }
    return rc;
}
