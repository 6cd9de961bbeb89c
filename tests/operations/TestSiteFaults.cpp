// The fault-injection table. Each road (create, import, copy, move, export) runs in a child
// program (wfm_roaddriver), through the wizard's destination check where it has one (which makes
// the site's folder, or empties one that exists once the user agrees), and is stopped midway by
// a full disk at its destination, a dump that
// fails to load or to be written, or kill -9 at two points (and, into a folder that exists and
// is empty, while the site's first entries stand in it); then the program starts again. An
// import also meets a hostile archive: one whose listing understates an entry's size, and one
// whose dump asks the client for a local file.
// Afterwards the source site is as it was (files and rows), nothing new is registered, on the
// database server (databases and accounts), in the virtual hosts or the hosts file, or on disk,
// and the user saw one message: the road's error, or the start's note of what it removed.
#include "RoadDriver.h"
#include "platform/Paths.h"
#include "support/MariaDb.h"
#include "support/SmallDisk.h"
#include "support/TestEnv.h"
#include "support/WizardTesting.h"
#include "util/Extends_MySQLCommunityServer.h"
#include "util/SiteJournal.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

#include <cstring>

namespace {

using Files = QMap<QString, QByteArray>;

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                  QDir::Name);
}

using roaddriver::drive;
using roaddriver::rowsOf;
using roaddriver::Run;
using roaddriver::serverState;
using roaddriver::snapshot;

} // namespace

class TestSiteFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void roadStoppedMidway_data();
    void roadStoppedMidway();
    void exportEndsBeforeItsPackingFolderIsGone_data();
    void exportEndsBeforeItsPackingFolderIsGone();

private:
    void writeSite(const QString &root, const QByteArray &dump) const;
    QStringList sourceRows() { return rowsOf(*m_db, m_sourceDb); }
    QString documents() const { return m_env->app->Documents; }

    std::unique_ptr<testsupport::TempDriveRoot> m_root;
    std::unique_ptr<testsupport::WizardTestEnv> m_env;
    std::unique_ptr<testsupport::MariaDb> m_db;
    QByteArray m_dump;
    QByteArray m_bulk;
    QByteArray m_sample; // the stack's wp-config-sample.php
    QString m_work; // blueprints, archives and disks
    QString m_source; // the registered site copied, moved and exported
    QString m_sourceDb;
    int m_case = 0;
};

void TestSiteFaults::initTestCase()
{
    if (!testsupport::haveStack())
        QSKIP("needs the shared stack");
    QVERIFY(roaddriver::readWordPress(m_dump, m_sample));
    m_db = std::make_unique<testsupport::MariaDb>();
    QVERIFY2(m_db->isOpen(), qPrintable(m_db->errorText()));

    // A drive root of this test's own: data folder, registry, stack folders, hosts file.
    m_root = std::make_unique<testsupport::TempDriveRoot>();
    m_env = std::make_unique<testsupport::WizardTestEnv>(false);
    m_work = platform::Paths::driveRoot() + QStringLiteral("/work");
    QVERIFY(QDir().mkpath(m_work));

    // Site files too large for the small disks, and too random to pack small.
    m_bulk = QByteArray(3 << 20, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(m_bulk.data()),
                                          m_bulk.size() / 4);

    // The blueprint and the archive: a good one, and one whose dump does not load.
    const QString blueprints = platform::Paths::stackFolder() + QStringLiteral("/blueprints");
    writeSite(blueprints + QStringLiteral("/Tiny"), m_dump);
    writeSite(blueprints + QStringLiteral("/Broken"), "THIS IS NOT SQL;\n");
    // The hostile dump reads a file of this test's own; the client must not send it.
    const QString decoy = m_work + QStringLiteral("/decoy.txt");
    QVERIFY(testsupport::writeFile(decoy, "wfm-decoy-line\n"));
    writeSite(blueprints + QStringLiteral("/Local"),
              m_dump + "CREATE TABLE wfm_loot (line TEXT);\nLOAD DATA LOCAL INFILE '"
                  + decoy.toUtf8() + "' INTO TABLE wfm_loot;\n");
    for (const char *name : { "Tiny", "Broken", "Local" }) {
        QProcess zip;
        zip.setWorkingDirectory(blueprints + QLatin1Char('/') + QLatin1String(name));
        zip.start(QStringLiteral("zip"),
                  { QStringLiteral("-q"), QStringLiteral("-r"),
                    m_work + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".zip"),
                    QStringLiteral(".") });
        QVERIFY(zip.waitForFinished(120000) && zip.exitCode() == 0);
    }
    QVERIFY(
        QFile::copy(m_work + QStringLiteral("/Tiny.zip"), m_work + QStringLiteral("/Lying.zip")));
    QVERIFY(testsupport::declareEntrySize(m_work + QStringLiteral("/Lying.zip"),
                                          "wp-content/uploads/bulk.bin", 1000));

    // The registered source site, with its database loaded under its own account.
    m_sourceDb = m_db->uniqueName(QStringLiteral("wfmfsrc"));
    const QString password = QStringLiteral("pw") + m_sourceDb;
    QVERIFY(
        Extends_MySQLCommunityServer::CreateUserDB(m_db->adminSettings(), m_sourceDb, password));
    const QString dumpFile = m_work + QStringLiteral("/source.sql");
    QVERIFY(testsupport::writeFile(dumpFile, m_dump));
    QVERIFY2(Extends_MySQLCommunityServer::ImportSQL(
                 m_db->connection(m_sourceDb, password, m_sourceDb), dumpFile),
             qPrintable(Extends_MySQLCommunityServer::GetResult()));
    m_source = documents() + QStringLiteral("/source.test");
    writeSite(m_source, QByteArray());
    QFile::remove(m_source + QStringLiteral("/database.sql"));
    QByteArray config = testsupport::readFile(m_source + QStringLiteral("/wp-config-sample.php"));
    config.replace("database_name_here", m_sourceDb.toUtf8())
        .replace("username_here", m_sourceDb.toUtf8())
        .replace("password_here", password.toUtf8())
        .replace("'localhost'", "'127.0.0.1'");
    QVERIFY(testsupport::writeFile(m_source + QStringLiteral("/wp-config.php"), config));
    m_env->app->Sites["source.test"]
        = testsupport::WizardTestEnv::record(QStringLiteral("source.test"), m_source, m_sourceDb);
    m_env->app->WritePrefs();
    QVERIFY(!sourceRows().isEmpty());
}

void TestSiteFaults::cleanupTestCase()
{
    m_env.reset();
    m_root.reset();
    m_db.reset();
}

void TestSiteFaults::writeSite(const QString &root, const QByteArray &dump) const
{
    Files files { { "index.php", "<?php echo 'front';" },
                  { "wp-content/themes/t/style.css", "/* http://wordpress.test */" },
                  { "wp-content/uploads/bulk.bin", m_bulk } };
    if (!dump.isEmpty())
        files.insert(QStringLiteral("database.sql"), dump);
    for (auto it = files.begin(); it != files.end(); ++it)
        QVERIFY(testsupport::writeFile(root + QLatin1Char('/') + it.key(), it.value()));
    QVERIFY(testsupport::writeFile(root + QStringLiteral("/wp-config-sample.php"), m_sample));
}

void TestSiteFaults::roadStoppedMidway_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<QString>(
        "fault"); // disk, dump, made, placing, existing; lying, local (import)
    for (const char *road : { "create", "import", "copy", "move", "export" })
        for (const char *fault : { "disk", "dump", "made", "placing", "existing" }) {
            // An export places no site into a folder.
            if (std::strcmp(fault, "existing") == 0 && std::strcmp(road, "export") == 0)
                continue;
            QTest::addRow("%s, %s", road, fault)
                << QString::fromLatin1(road) << QString::fromLatin1(fault);
        }
    QTest::addRow("import, lying") << QStringLiteral("import") << QStringLiteral("lying");
    QTest::addRow("import, local") << QStringLiteral("import") << QStringLiteral("local");
}

void TestSiteFaults::roadStoppedMidway()
{
    QFETCH(QString, road);
    QFETCH(QString, fault);
    // Into a folder that exists and is empty: killed while the site's first entries stand in
    // it (the next start must not leave a wp-config.php naming the database it drops).
    const bool existing = fault == QLatin1String("existing");
    const bool killed
        = existing || fault == QLatin1String("made") || fault == QLatin1String("placing");
    const bool exporting = road == QLatin1String("export");
    const QString name = QStringLiteral("fault%1.test").arg(++m_case);

    // The destination: on a small disk of its own, or in the websites folder.
    std::unique_ptr<testsupport::SmallDisk> disk;
    QString dest = exporting
        ? QString(m_work + QStringLiteral("/out/") + name + QStringLiteral(".zip"))
        : QString(documents() + QLatin1Char('/') + name);
    if (fault == QLatin1String("disk")) {
        disk = std::make_unique<testsupport::SmallDisk>(
            m_work + QStringLiteral("/disk%1").arg(m_case), 1 << 20);
        if (!disk->isMounted())
            QSKIP(qPrintable(disk->reason()));
        dest = disk->path() + QLatin1Char('/')
            + (exporting ? QString(name + QStringLiteral(".zip")) : name);
    }
    QDir().mkpath(m_work + QStringLiteral("/out"));
    if (existing)
        QVERIFY(QDir().mkpath(dest));

    // The source, and a dump that will not load (create, import) or not be written (the others:
    // the source's own account may not read its tables for a while).
    const bool brokenDump = fault == QLatin1String("dump");
    QString source;
    const QString blueprints = platform::Paths::stackFolder() + QStringLiteral("/blueprints");
    if (road == QLatin1String("create"))
        source = blueprints + QLatin1String(brokenDump ? "/Broken" : "/Tiny");
    else if (road == QLatin1String("import"))
        source = m_work + QLatin1Char('/')
            + (fault == QLatin1String("lying")       ? QStringLiteral("Lying.zip")
                   : fault == QLatin1String("local") ? QStringLiteral("Local.zip")
                   : brokenDump                      ? QStringLiteral("Broken.zip")
                                                     : QStringLiteral("Tiny.zip"));
    else
        source = m_source;
    const auto grants = [&](const char *verb) {
        for (const char *host : { "localhost", "127.0.0.1" })
            QVERIFY(m_db->exec(QStringLiteral("%1 ALL PRIVILEGES ON `%2`.* %3 '%2'@'%4'")
                                   .arg(QLatin1String(verb), m_sourceDb,
                                        QLatin1String(verb[0] == 'G' ? "TO" : "FROM"),
                                        QLatin1String(host))));
    };
    const bool revoke
        = brokenDump && road != QLatin1String("create") && road != QLatin1String("import");

    // What must be the same afterwards.
    const QStringList server = serverState(*m_db);
    const QStringList sourceFiles = snapshot(source);
    const QStringList rows = sourceRows();
    const QByteArray prefs = testsupport::readFile(App::prefsFile());
    const QByteArray hosts = testsupport::readFile(platform::Paths::hostsFile());
    const QString vhosts = roaddriver::vhostsFile();
    const QByteArray vhostsText = testsupport::readFile(vhosts);
    const QStringList temporary = entriesOf(m_env->app->Temporary);
    const QStringList websites = entriesOf(documents());
    const QStringList outFolder = entriesOf(m_work + QStringLiteral("/out"));

    if (revoke)
        grants("REVOKE");
    QStringList args { road, name, source, dest };
    if (killed)
        args << (fault == QLatin1String("existing") ? QStringLiteral("placing") : fault);
    const Run run = drive(args);
    if (revoke)
        grants("GRANT");

    if (killed) {
        QVERIFY2(run.killed,
                 qPrintable(
                     QStringLiteral("the road never reached \"%1\":\n%2").arg(fault, run.output)));
        // The dead road left its journal behind, naming what it made.
        if (!exporting)
            QVERIFY(!entriesOf(SiteJournal::folder()).isEmpty());
    } else {
        QVERIFY2(run.done, qPrintable(run.output));
        // A dump that does not load is reported once: by the site model, not again by the road.
        QVERIFY2(run.messages.size() == 1, qPrintable(run.messages.join('\n')));
        QVERIFY2(run.messages.first().startsWith(QLatin1String("Error - ")),
                 qPrintable(run.messages.first()));
        // The hostile archives are refused for what they are.
        const QString why = fault == QLatin1String("lying") ? QStringLiteral("its listing gives")
            : fault == QLatin1String("local")               ? QStringLiteral("ERROR 4166")
                                                            : QString();
        QVERIFY2(run.messages.first().contains(why), qPrintable(run.messages.first()));
    }

    // The next start.
    const Run start = drive({ QStringLiteral("start") });
    QVERIFY2(start.done, qPrintable(start.output));
    if (killed && !exporting) {
        QCOMPARE(start.messages.size(), 1);
        QVERIFY2(start.messages.first().startsWith(
                     QLatin1String("Wrenfieldmoor was stopped during an earlier site operation")),
                 qPrintable(start.messages.first()));
    } else {
        QVERIFY2(start.messages.isEmpty(), qPrintable(start.messages.join('\n')));
    }

    // Nothing new anywhere, the source as it was.
    QCOMPARE(serverState(*m_db), server);
    QCOMPARE(snapshot(source), sourceFiles);
    QCOMPARE(sourceRows(), rows);
    QCOMPARE(testsupport::readFile(App::prefsFile()), prefs);
    QCOMPARE(testsupport::readFile(platform::Paths::hostsFile()), hosts);
    QCOMPARE(testsupport::readFile(vhosts), vhostsText);
    QCOMPARE(entriesOf(m_env->app->Temporary).join(' '), temporary.join(' '));
    QCOMPARE(entriesOf(documents()).join(' '), websites.join(' '));
    QCOMPARE(entriesOf(m_work + QStringLiteral("/out")).join(' '), outFolder.join(' '));
    if (existing)
        QCOMPARE(entriesOf(dest), QStringList());
    else
        QVERIFY(!QFileInfo::exists(dest));
    if (disk)
        QCOMPARE(entriesOf(disk->path()), QStringList());
    QCOMPARE(entriesOf(SiteJournal::folder()).join(' '), QString());
}

void TestSiteFaults::exportEndsBeforeItsPackingFolderIsGone_data()
{
    QTest::addColumn<bool>("killed"); // at the end of "place archive", else the road ends
    QTest::newRow("killed once the archive is placed") << true;
    QTest::newRow("quits once the road is done") << false;
}

void TestSiteFaults::exportEndsBeforeItsPackingFolderIsGone()
{
    QFETCH(bool, killed);
    // Enough files that their removal outlasts the program when it ends right away.
    const QString many = m_source + QStringLiteral("/wp-content/uploads/many");
    const auto dropMany = qScopeGuard([&] { QDir(many).removeRecursively(); });
    for (int i = 0; i < 2000; ++i)
        QVERIFY(testsupport::writeFile(many + QStringLiteral("/%1/f%2.txt").arg(i % 20).arg(i),
                                       QByteArray::number(i)));
    const QString name = QStringLiteral("packed%1.test").arg(++m_case);
    QDir().mkpath(m_work + QStringLiteral("/out"));
    const QString archive = m_work + QStringLiteral("/out/") + name + QStringLiteral(".zip");
    const QStringList temporary = entriesOf(m_env->app->Temporary);

    QStringList args { QStringLiteral("export"), name, m_source, archive };
    if (killed)
        args << QStringLiteral("step:place archive");
    const Run run = drive(args);
    // Killed at the step's end, or done and ended of itself.
    QVERIFY2(killed ? run.killed : run.done && !run.killed, qPrintable(run.output));
    QVERIFY2(run.messages.isEmpty(), qPrintable(run.messages.join('\n')));
    if (killed) {
        // The program ended while its packing folder was still going.
        const QStringList packing
            = entriesOf(m_env->app->Temporary)
                  .filter(QRegularExpression(QStringLiteral("^WrenfieldmoorZip-")));
        QCOMPARE(packing.size(), 1);
    }

    // The archive is whole: every file of the site and the dump's parts.
    QProcess unzip;
    unzip.setProcessChannelMode(QProcess::MergedChannels);
    unzip.start(QStringLiteral("unzip"), { QStringLiteral("-tq"), archive });
    QVERIFY(unzip.waitForFinished(120000));
    QVERIFY2(unzip.exitCode() == 0, unzip.readAll().constData());
    unzip.start(QStringLiteral("unzip"), { QStringLiteral("-Z1"), archive });
    QVERIFY(unzip.waitForFinished(120000));
    const QByteArray listed = unzip.readAll();
    const QString top = name + QLatin1Char('/');
    for (const QString &entry : { QStringLiteral("index.php"), QStringLiteral("database1.sql"),
                                  QStringLiteral("wp-content/uploads/bulk.bin"),
                                  QStringLiteral("wp-content/uploads/many/19/f1999.txt") })
        QVERIFY2(listed.contains((top + entry + QLatin1Char('\n')).toUtf8()),
                 qPrintable(top + entry + QStringLiteral(" not in:\n")
                            + QString::fromUtf8(listed.left(2000))));

    // The next start takes what is left away, without a word.
    const Run start = drive({ QStringLiteral("start") });
    QVERIFY2(start.done, qPrintable(start.output));
    QVERIFY2(start.messages.isEmpty(), qPrintable(start.messages.join('\n')));
    QCOMPARE(entriesOf(m_env->app->Temporary).join(' '), temporary.join(' '));
    QCOMPARE(entriesOf(SiteJournal::folder()).join(' '), QString());
    QVERIFY(QFile::remove(archive));
}

QTEST_MAIN(TestSiteFaults)
#include "TestSiteFaults.moc"
