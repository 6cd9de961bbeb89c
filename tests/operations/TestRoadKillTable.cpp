// The kill table: each road that makes or takes away a site (create, import, copy, move, remove)
// runs in a child program (wfm_roaddriver) through the wizard's destination check, is killed
// (kill -9) at the end of one of its steps or partway through a long one (staging the files,
// loading the dump, the web server's reload), and the program starts again, with the real helper
// installing the server configuration on the shared stack and reloading its web server, and the
// program's own reading of whether the stack runs. Afterwards the site a road was making is
// either whole (record, folder, database and account, virtual host and hosts line, and the
// running web server answers its name from it) or gone without a trace (none of these, its
// folder neither), the source of a copy or move is whole, and no journal is left. A removal
// killed midway has either taken the site away altogether (the running web server answers its
// name as any name it has no site for) or left it whole. The start's one message names the site,
// not each path it removed.
// A remove refused (the web server refuses the configuration without the site, its database is
// not one the program drops) keeps the site whole and ends on a page and a message that say so.
// A remove whose site's folder cannot go (it does not look like a site's root, something in it
// cannot be deleted) or whose database server is stopped takes the rest of the site away and
// says what it left; the database goes with the next start that finds the server running.
#include "RoadDriver.h"
#include "RoadFixture.h"
#include "operations/SiteAnswer.h"
#include "platform/Paths.h"
#include "support/Curl.h"
#include "support/FileMarks.h"
#include "support/MariaDb.h"
#include "support/TestEnv.h"
#include "util/Extends_FolderItem.h"
#include "util/SiteJournal.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QtTest>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/mount.h>
#include <unistd.h>

using roaddriver::drive;
using roaddriver::Run;
using roaddriver::snapshot;
using roaddriver::vhostsFile;

class TestRoadKillTable : public RoadFixture
{
    Q_OBJECT

public:
    TestRoadKillTable()
        : RoadFixture(QStringLiteral("wfmkill"))
    { }

private slots:
    void roadKilled_data();
    void roadKilled();
    void removeThatCannotFinishKeepsTheSite_data();
    void removeThatCannotFinishKeepsTheSite();
    void removeLeavesWhatCannotGo_data();
    void removeLeavesWhatCannotGo();
    void removeEndsDone();

private:
    // The temporary files of whole-file writes in the folders the program writes so.
    static QStringList writeLeftovers();
    // The server configuration names the site: its virtual host and its hosts line.
    bool served(const QString &name) const;
    // What the running web server answers for the name: the status and the page.
    static QByteArray answerFor(const QString &name);
};

bool TestRoadKillTable::served(const QString &name) const
{
    const QByteArray vhosts = testsupport::readFile(vhostsFile());
    const QByteArray hosts = testsupport::readFile(platform::Paths::hostsFile());
    const bool inVhosts = vhosts.contains(QByteArray("ServerName " + name.toUtf8() + '\n'));
    const bool inHosts = hosts.contains(QByteArray('\t' + name.toUtf8() + '\n'));
    return inVhosts || inHosts;
}

QByteArray TestRoadKillTable::answerFor(const QString &name)
{
    return testsupport::curl(
        testsupport::resolvedToLoopback(name)
            + QStringList { QStringLiteral("-w"), QStringLiteral("\n%{http_code}"),
                            QStringLiteral("http://") + name + QStringLiteral("/") },
        10);
}

void TestRoadKillTable::roadKilled_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<QString>("step"); // the step at whose end (or inside which) it is killed
    QTest::addColumn<bool>("overwrite"); // the destination is a folder of the user's
    QTest::addColumn<bool>("whole"); // the new site stands whole (else it is gone)
    const auto row = [](const char *road, const char *step, bool whole, bool overwrite = false) {
        QTest::addRow("%s, %s%s", road, step, overwrite ? ", overwrite" : "")
            << QString::fromLatin1(road) << QString::fromLatin1(step) << overwrite << whole;
    };
    // "destination" is the wizard's check, which makes the root; "install" ends once the
    // server configuration names the new site, before the registry does; "reload" once the
    // running web server took it; "inside:reload" while the helper reloads it.
    for (const char *step : { "destination", "site folder", "place files", "database account",
                              "load", "permissions", "install" })
        row("create", step, false);
    row("create", "reload", true);
    row("create", "destination", false, true);
    row("create", "place files", false, true);
    for (const char *step : { "destination", "place files", "load", "permissions", "install" })
        row("import", step, false);
    row("import", "reload", true);
    for (const char *step :
         { "destination", "stage files", "place files", "load", "permissions", "install" })
        row("copy", step, false);
    row("copy", "reload", true);
    // Into a folder of the user's: the files placed there go, named once by the site.
    row("copy", "place files", false, true);
    // Partway through the long steps.
    row("copy", "inside:stage files", false);
    row("copy", "inside:reload", true);
    // A move's later steps take its old site away (TestMoveRemovalFaults).
    for (const char *step : { "destination", "place files", "load", "permissions" })
        row("move", step, false);
    row("move", "inside:load", false);
    // A removal: the server configured without the site, its record forgotten, its folder
    // removed, its database dropped ("whole": the site is kept).
    row("remove", "install", true);
    for (const char *step : { "forget sites", "remove folder", "drop database" })
        row("remove", step, false);
    // Inside a whole-file write, its temporary file complete: the server configuration's (in
    // the data folder) and the registry's, which holds the sites' database passwords.
    row("remove", "write file", true);
    row("remove", "write private file", false);
}

QStringList TestRoadKillTable::writeLeftovers()
{
    // Where the program writes files whole: its data folder's "temp" and "data", and the user
    // preferences' folder. A temporary file is named ".<file>.<six letters or digits>".
    static const QRegularExpression temporary(QStringLiteral("^\\..+\\.[A-Za-z0-9]{6}$"));
    QStringList out;
    const QStringList folders
        = { platform::Paths::sharedPreferences() + QStringLiteral("/.wrenfieldmoor/temp"),
            platform::Paths::sharedPreferences() + QStringLiteral("/.wrenfieldmoor/data"),
            App::prefsFolder() };
    for (const QString &folder : folders)
        for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
            if (temporary.match(name).hasMatch())
                out << folder + QLatin1Char('/') + name;
    return out;
}

void TestRoadKillTable::roadKilled()
{
    QFETCH(QString, road);
    QFETCH(QString, step);
    QFETCH(bool, overwrite);
    QFETCH(bool, whole);
    const bool removing = road == QLatin1String("remove");
    const QString name = QStringLiteral("kill") + m_id + QStringLiteral(".test");
    const QString dest = documents() + QLatin1Char('/') + name;
    m_names << name;
    m_roots << dest;

    // The source: a blueprint (create), its archive (import), or a registered site.
    QString source;
    QString oldName;
    QString oldDb;
    if (road == QLatin1String("create") || road == QLatin1String("import")) {
        source = m_work->filePath(QStringLiteral("Tiny"));
        QVERIFY(testsupport::writeFile(source + QStringLiteral("/index.php"), "<?php echo 1;"));
        QVERIFY(testsupport::writeFile(source + QStringLiteral("/wp-content/themes/t/style.css"),
                                       "/* http://wordpress.test */"));
        QVERIFY(testsupport::writeFile(source + QStringLiteral("/wp-config-sample.php"), m_sample));
        QVERIFY(testsupport::writeFile(source + QStringLiteral("/database.sql"), m_dump));
        if (road == QLatin1String("import")) {
            const QString archive = m_work->filePath(QStringLiteral("Tiny.zip"));
            QVERIFY(Extends_FolderItem::Zip(source, archive).isEmpty()
                    || QFileInfo::exists(archive));
            QVERIFY(QFileInfo::exists(archive));
            source = archive;
        }
    } else {
        oldName = removing ? name : QStringLiteral("old") + m_id + QStringLiteral(".test");
        source = removing ? dest : documents() + QLatin1Char('/') + oldName;
        // With enough files that staging them takes a while, thirty at the top.
        QMap<QString, QByteArray> files;
        for (int i = 0; i < 30; ++i)
            files.insert(QStringLiteral("top-%1.txt").arg(i), "top");
        for (int i = 0; i < 1500; ++i)
            files.insert(QStringLiteral("wp-content/uploads/%1/f%2.txt").arg(i / 100).arg(i),
                         QByteArray(2048, 'u'));
        oldDb = plantSite(oldName, source, Serving::Reloaded, removing ? decltype(files)() : files);
        QVERIFY(!oldDb.isEmpty());
        QVERIFY(served(oldName));
    }
    if (overwrite)
        QVERIFY(testsupport::writeFile(dest + QStringLiteral("/mine.txt"), "the user's"));

    // What must be the same afterwards, for a site that is gone or kept.
    const OrderedJson sitesBefore = writtenSites();
    const QStringList server = serverState();
    const QStringList sourceFiles = snapshot(source);
    const QStringList sourceRows = oldDb.isEmpty() ? QStringList() : rowsOf(oldDb);

    const QString kill = step.contains(QLatin1Char(':')) ? step : QStringLiteral("step:") + step;
    const Run run = drive(removing ? QStringList { road, name, kill }
                                   : QStringList { road, name, source, dest, kill });
    QVERIFY2(
        run.killed && !run.output.contains(QLatin1String("MISSED")),
        qPrintable(QStringLiteral("the road never reached \"%1\":\n%2").arg(step, run.output)));
    if (step.startsWith(QLatin1String("write ")))
        QVERIFY2(!writeLeftovers().isEmpty(), qPrintable(run.output));
    const Run start = drive({ QStringLiteral("start") });
    QVERIFY2(start.done, qPrintable(start.output));
    const OrderedJson sites = writtenSites();
    const std::string key = name.toStdString();
    // Nothing of a write stopped midway stays: it may hold the registry's passwords.
    QCOMPARE(writeLeftovers(), QStringList());

    if (removing && whole) {
        // The site whole: record, files, rows, account, and the server serves it.
        QCOMPARE(sites, sitesBefore);
        QCOMPARE(snapshot(dest), sourceFiles);
        QCOMPARE(rowsOf(oldDb), sourceRows);
        QVERIFY(m_db->userExists(oldDb));
        QVERIFY(served(name));
        QVERIFY(servedFrom(dest));
        const QString answer = operations::SiteAnswer::problem(name, dest);
        QVERIFY2(answer.isEmpty(), qPrintable(answer));
    } else if (removing) {
        // Nothing of it: record, folder, database, account, virtual host, hosts line.
        QVERIFY(!sites.contains(key));
        QVERIFY(!QFileInfo::exists(dest));
        QVERIFY(!m_db->databaseExists(oldDb));
        QVERIFY(!m_db->userExists(oldDb));
        QVERIFY(!served(name));
        // The running web server let it go: it answers its name as any name it has no site for.
        const QByteArray none = answerFor(QStringLiteral("none") + m_id + QStringLiteral(".test"));
        QVERIFY(!none.isEmpty());
        QCOMPARE(answerFor(name), none);
    } else if (whole) {
        QVERIFY(sites.contains(key));
        const OrderedJson &record = sites[key];
        QCOMPARE(QString::fromStdString(record.value("sitePath", std::string())), dest);
        const QString newDb = QString::fromStdString(record.value("dbName", std::string()));
        m_db->dropAtEnd(newDb);
        QVERIFY(m_db->databaseExists(newDb));
        QVERIFY(m_db->userExists(newDb));
        QVERIFY(!rowsOf(newDb).isEmpty());
        QVERIFY(QFileInfo(dest + QStringLiteral("/wp-config.php")).isFile());
        QVERIFY(served(name));
        QVERIFY(servedFrom(dest));
        // The running web server took it: the road's reload, or the start's when the road was
        // stopped before the helper had it.
        const QString answer = operations::SiteAnswer::problem(name, dest);
        QVERIFY2(answer.isEmpty(), qPrintable(answer));
    } else {
        // Gone without a trace: a folder the road made goes, a folder of the user's stays
        // (emptied, as the user agreed).
        QCOMPARE(sites, sitesBefore);
        QCOMPARE(serverState(), server);
        QVERIFY2(!served(name), qPrintable(QString::fromUtf8(testsupport::readFile(vhostsFile()))));
        if (overwrite)
            QCOMPARE(QDir(dest).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                     QStringList());
        else
            QVERIFY2(!QFileInfo::exists(dest) && !QFileInfo(dest).isSymLink(),
                     qPrintable(snapshot(dest).join(' ')));
    }
    // The source of a copy or move is whole, and the running web server answers its name.
    if (!removing && !oldDb.isEmpty()) {
        QCOMPARE(snapshot(source), sourceFiles);
        QCOMPARE(rowsOf(oldDb), sourceRows);
        QVERIFY(sites.contains(oldName.toStdString()));
        QVERIFY(served(oldName));
        const QString answer = operations::SiteAnswer::problem(oldName, source);
        QVERIFY2(answer.isEmpty(), qPrintable(answer));
    }
    // The start said once what it did, when it did anything; a site that stands was left as
    // the road made it, a folder of the user's as the user agreed, and a removal that had ended
    // left nothing to do: without a word.
    const bool quiet = (whole && !removing) || (overwrite && step == QLatin1String("destination"))
        || (removing && step == QLatin1String("drop database"));
    if (quiet) {
        QVERIFY2(start.messages.isEmpty(), qPrintable(start.messages.join('\n')));
    } else {
        QCOMPARE(start.messages.size(), 1);
        QVERIFY2(start.messages.first().startsWith(
                     QLatin1String("Wrenfieldmoor was stopped during an earlier site operation")),
                 qPrintable(start.messages.first()));
        QVERIFY2(start.messages.first().contains(name), qPrintable(start.messages.first()));
        // The site's folder by itself at most, never each thing below it.
        QVERIFY2(!start.messages.first().contains(dest + QLatin1Char('/')),
                 qPrintable(start.messages.first()));
    }
    QCOMPARE(QDir(SiteJournal::folder()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestRoadKillTable::removeThatCannotFinishKeepsTheSite_data()
{
    QTest::addColumn<QString>("cause"); // server, folder
    QTest::addColumn<QStringList>("said"); // the messages' beginnings
    // A user's vhost the web server refuses: the configuration without the site is not
    // installed.
    QTest::newRow("the web server refuses the configuration")
        << "server"
        << QStringList { "Error - The web server configuration was not installed: ",
                         "Error - The site @name was not removed: the web server configuration "
                         "without it was not installed. Its record, folder and database are kept "
                         "as they were, and the web server still serves it." };
    // A database that is not a site's own (made elsewhere, with dashes in its name).
    QTest::newRow("a database Wrenfieldmoor does not drop")
        << "database"
        << QStringList { "Error - The site @name was not removed: its database @db is not one "
                         "Wrenfieldmoor drops: only a site's own database and user can be "
                         "removed. Its record, folder and database are kept as they were." };
}

void TestRoadKillTable::removeThatCannotFinishKeepsTheSite()
{
    QFETCH(QString, cause);
    QFETCH(QStringList, said);
    const QString name = QStringLiteral("kept") + m_id + QStringLiteral(".test");
    const QString root = documents() + QLatin1Char('/') + name;
    QString db = plantSite(name, root, Serving::Reloaded);
    QVERIFY(!db.isEmpty());
    if (cause == QLatin1String("database")) {
        // The record names a database the program did not make.
        const QString foreign = QStringLiteral("wfm-kept-") + m_id;
        QVERIFY(m_db->siteDatabase(foreign, QStringLiteral("pw"),
                                   QStringLiteral("(1,'marker','rows','no')")));
        m_db->dropAtEnd(foreign);
        OrderedJson sites = writtenSites();
        sites[name.toStdString()]["dbName"] = foreign.toStdString();
        m_env->app->Sites = sites;
        m_env->app->WritePrefs();
        db = foreign;
    }
    const QByteArray refused = "<VirtualHost *:80>\n    NoSuchDirective here\n</VirtualHost>\n";
    const auto restore = qScopeGuard([&] {
        const QByteArray now = testsupport::readFile(vhostsFile());
        if (now.startsWith(refused))
            testsupport::writeFile(vhostsFile(), now.mid(refused.size()));
    });
    const QByteArray servedText = testsupport::readFile(vhostsFile());
    if (cause == QLatin1String("server")) {
        QVERIFY(testsupport::writeFile(vhostsFile(), refused + servedText));
    }
    const OrderedJson sitesBefore = writtenSites();
    const QStringList files = snapshot(root);
    const QStringList rows = rowsOf(db);

    const Run run = drive({ QStringLiteral("remove"), name });
    QVERIFY2(run.done, qPrintable(run.output));
    // The page does not say "Done!" and ticks no step, and the messages say what is true; the
    // last stays on the page.
    QVERIFY2(run.output.contains(QLatin1String("PAGE failed")), qPrintable(run.output));
    QVERIFY2(run.output.contains(QLatin1String("TICKS 0\n")), qPrintable(run.output));
    QCOMPARE(run.messages.size(), said.size());
    QVERIFY2(run.output.contains(QStringLiteral("RESULT ") + run.messages.last() + '\n'),
             qPrintable(run.output));
    for (qsizetype i = 0; i < said.size(); ++i) {
        const QString text = QString(said.at(i))
                                 .replace(QStringLiteral("@name"), name)
                                 .replace(QStringLiteral("@root"), root)
                                 .replace(QStringLiteral("@db"), db);
        QVERIFY2(run.messages.at(i).startsWith(text),
                 qPrintable(run.messages.at(i) + QStringLiteral("\n") + text));
    }
    // Nothing of it went, and the server still serves it.
    QCOMPARE(writtenSites(), sitesBefore);
    QCOMPARE(snapshot(root), files);
    QCOMPARE(rowsOf(db), rows);
    QVERIFY(m_db->userExists(db));
    QVERIFY(served(name));
    QVERIFY(servedFrom(root));
    QVERIFY(testsupport::readFile(vhostsFile()).endsWith(servedText));
    QCOMPARE(QDir(SiteJournal::folder()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

namespace {

bool xampp(const QString &verb, const QString &server)
{
    QProcess cli;
    cli.start(platform::Paths::stackFolder() + QStringLiteral("/xampp_cli"), { verb, server });
    return cli.waitForFinished(180000) && cli.exitStatus() == QProcess::NormalExit
        && cli.exitCode() == 0;
}

} // namespace

void TestRoadKillTable::removeLeavesWhatCannotGo_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("said"); // the one message, and the page's words
    QTest::newRow("a root that does not look like a website's")
        << "not a root"
        << "Error - The site @name was removed, but its folder @root was kept: it does not look "
           "like a website's root folder.";
    QTest::newRow("an immutable file")
        << "immutable"
        << "Error - The site @name was removed, but its folder @root was kept whole, for "
           "@root/wp-content/themes/t/style.css: it is marked immutable.";
    QTest::newRow("a read-only mount")
        << "read-only"
        << "Error - The site @name was removed, but its folder @root was kept whole, for "
           "@root/wp-content: it lies on a read-only file system.";
    QTest::newRow("the database server stopped")
        << "database"
        << "Error - The site @name was removed, but its database @db could not be dropped now (";
}

void TestRoadKillTable::removeLeavesWhatCannotGo()
{
    // Nothing must never go here: the site's record goes, and with it the server's virtual host
    // and hosts line. What cannot go is found before anything goes and stays whole, and the
    // page and one message say so, never "Done!".
    QFETCH(QString, cause);
    QFETCH(QString, said);
    const QString name = QStringLiteral("left") + m_id + QStringLiteral(".test");
    const QString root = documents() + QLatin1Char('/') + name;
    const QString db = plantSite(name, root, Serving::Reloaded);
    QVERIFY(!db.isEmpty());
    const QString style = root + QStringLiteral("/wp-content/themes/t/style.css");
    const QString content = root + QStringLiteral("/wp-content");
    bool mounted = false;
    bool stopped = false;
    const auto restore = qScopeGuard([&] {
        if (cause == QLatin1String("immutable"))
            testsupport::markFile(style, FS_IMMUTABLE_FL, false);
        if (mounted)
            ::umount2(QFile::encodeName(content).constData(), MNT_DETACH);
        if (stopped)
            xampp(QStringLiteral("start"), QStringLiteral("mysql"));
    });
    if (cause == QLatin1String("not a root")) {
        QVERIFY(QFile::remove(root + QStringLiteral("/index.php")));
        QVERIFY(QFile::remove(root + QStringLiteral("/wp-config.php")));
    } else if (cause == QLatin1String("immutable")) {
        if (!testsupport::markFile(style, FS_IMMUTABLE_FL, true))
            QSKIP("the file system or this account keeps no immutable mark");
    } else if (cause == QLatin1String("read-only")) {
        if (!testsupport::ownMountNamespace())
            QSKIP("needs root and a mount namespace of the test's own");
        const QByteArray at = QFile::encodeName(content);
        QCOMPARE(::mount(at.constData(), at.constData(), nullptr, MS_BIND, nullptr), 0);
        mounted = true;
        QCOMPARE(
            ::mount(nullptr, at.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr),
            0);
    }
    const QStringList files = snapshot(root);
    if (cause == QLatin1String("database")) {
        stopped = true;
        QVERIFY(xampp(QStringLiteral("stop"), QStringLiteral("mysql")));
    }

    const Run run = drive({ QStringLiteral("remove"), name });
    QVERIFY2(run.done, qPrintable(run.output));
    const QString text = QString(said)
                             .replace(QStringLiteral("@name"), name)
                             .replace(QStringLiteral("@root"), root)
                             .replace(QStringLiteral("@db"), db);
    QCOMPARE(run.messages.size(), 1);
    QVERIFY2(run.messages.first().startsWith(text),
             qPrintable(run.messages.first() + QStringLiteral("\n") + text));
    // Steps 1 and 2 were done, and what stands in the place of "Done!" says what was left.
    QVERIFY2(run.output.contains(QLatin1String("PAGE failed")), qPrintable(run.output));
    QVERIFY2(run.output.contains(QLatin1String("TICKS 2\n")), qPrintable(run.output));
    QVERIFY2(run.output.contains(QStringLiteral("RESULT ") + run.messages.first() + '\n'),
             qPrintable(run.output));
    QVERIFY(!writtenSites().contains(name.toStdString()));
    QVERIFY(!served(name));
    QVERIFY(!servedFrom(root));

    if (cause != QLatin1String("database")) {
        // The folder whole; the database and its account gone; nothing owed.
        QCOMPARE(snapshot(root), files);
        QVERIFY(!m_db->databaseExists(db));
        QVERIFY(!m_db->userExists(db));
        QCOMPARE(QDir(SiteJournal::folder()).entryList(QDir::Files | QDir::Hidden), QStringList());
        return;
    }
    QVERIFY2(
        run.messages.first().endsWith(QLatin1String(
            "): Wrenfieldmoor drops it when it next starts with the database server running.")),
        qPrintable(run.messages.first()));
    QVERIFY(!QFileInfo::exists(root));
    // The drop is owed, written down; the next start with the server running makes it and says
    // so.
    QCOMPARE(QDir(SiteJournal::folder()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    QVERIFY(xampp(QStringLiteral("start"), QStringLiteral("mysql")));
    stopped = false;
    QSqlDatabase admin = m_db->admin();
    admin.close();
    QVERIFY(admin.open());
    QVERIFY(m_db->databaseExists(db));
    const Run start = drive({ QStringLiteral("start") });
    QVERIFY2(start.done, qPrintable(start.output));
    QCOMPARE(start.messages,
             QStringList { QStringLiteral("The database %1 of the removed site %2 is dropped now: "
                                          "it could not be dropped when the site was removed.")
                               .arg(db, name) });
    QVERIFY(!m_db->databaseExists(db));
    QVERIFY(!m_db->userExists(db));
    QCOMPARE(QDir(SiteJournal::folder()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestRoadKillTable::removeEndsDone()
{
    // Nothing in the way: the whole site goes, every step is ticked, "Done!", not a word.
    const QString name = QStringLiteral("done") + m_id + QStringLiteral(".test");
    const QString root = documents() + QLatin1Char('/') + name;
    const QString db = plantSite(name, root, Serving::Reloaded);
    QVERIFY(!db.isEmpty());
    const Run run = drive({ QStringLiteral("remove"), name });
    QVERIFY2(run.done, qPrintable(run.output));
    QVERIFY2(run.messages.isEmpty(), qPrintable(run.messages.join('\n')));
    QVERIFY2(run.output.contains(QLatin1String("PAGE done\nTICKS 3\nRESULT Done!\n")),
             qPrintable(run.output));
    QVERIFY(!writtenSites().contains(name.toStdString()));
    QVERIFY(!QFileInfo::exists(root));
    QVERIFY(!m_db->databaseExists(db));
    QVERIFY(!m_db->userExists(db));
    QVERIFY(!served(name));
    QCOMPARE(QDir(SiteJournal::folder()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

QTEST_MAIN(TestRoadKillTable)
#include "TestRoadKillTable.moc"
