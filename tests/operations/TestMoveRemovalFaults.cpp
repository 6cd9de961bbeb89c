// A move killed (kill -9) after each step of its old site's removal, on the shared stack: the
// registry naming the new site, the server configured without the old site, its database
// dropped, its record forgotten, its folder removed; and inside the web server's reload. The
// move runs in a child program (wfm_roaddriver), then the program starts again (once more when
// that start is killed too). Afterwards the new site stands and the running web server answers
// its name from it, and the old one is either whole (record, files, rows, account, served) or
// gone altogether, its repository gone along to the new site; the start's one message names each
// site it kept or removed.
#include "RoadDriver.h"
#include "RoadFixture.h"
#include "operations/SiteAnswer.h"
#include "support/MariaDb.h"
#include "util/SiteJournal.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

using roaddriver::drive;
using roaddriver::Run;
using roaddriver::snapshot;

class TestMoveRemovalFaults : public RoadFixture
{
    Q_OBJECT

public:
    TestMoveRemovalFaults()
        : RoadFixture(QStringLiteral("wfmmove"))
    { }

private slots:
    void moveStoppedInRemoval_data();
    void moveStoppedInRemoval();
};

void TestMoveRemovalFaults::moveStoppedInRemoval_data()
{
    QTest::addColumn<QString>("kill"); // where the move is killed
    QTest::addColumn<QString>("startKill"); // where the start after it is killed ("": nowhere)
    QTest::addColumn<bool>("ownName"); // moved under the old site's own name
    QTest::addColumn<bool>("kept"); // the old site is put back whole (else it is gone)
    const auto row = [](const char *name, const char *kill, bool ownName, bool kept,
                        const char *startKill = "") {
        QTest::newRow(name) << QString::fromLatin1(kill) << QString::fromLatin1(startKill)
                            << ownName << kept;
    };
    // The registry names the new site; the server configuration does not yet.
    row("registry written", "step:register", false, true);
    row("server configured without it", "step:install", false, true);
    row("database dropped", "step:drop old database", false, false);
    row("record forgotten", "step:forget old site", false, false);
    row("folder removed", "step:remove old folder", false, false);
    row("inside the reload", "inside:reload", false, false);
    // The new record took the old one's name; the server still serves the old folder.
    row("own name, registry written", "step:register", true, false);
    row("own name, server configured", "step:install", true, false);
    // The start is killed too, between the install it owed and the removal of the old folder
    // (its second entry settled: the move's journal holds the reload, the install and the
    // removal last).
    row("own name, registry written, start killed", "step:register", true, false,
        "step:recover entry#2");
}

void TestMoveRemovalFaults::moveStoppedInRemoval()
{
    QFETCH(QString, kill);
    QFETCH(QString, startKill);
    QFETCH(bool, ownName);
    QFETCH(bool, kept);
    const QString oldName = QStringLiteral("old") + m_id + QStringLiteral(".test");
    const QString newName = ownName ? oldName : QStringLiteral("moved") + m_id + ".test";
    const QString oldRoot = documents() + QLatin1Char('/') + oldName;
    const QString dest = documents() + QStringLiteral("/new") + m_id + QStringLiteral(".test");
    m_names << newName;
    m_roots << dest;

    // The old site as a user has it: registered, served, with a repository at its root (which
    // the site model leaves out of its copy).
    const QString oldDb = plantSite(oldName, oldRoot, Serving::Configured,
                                    { { QStringLiteral(".git/HEAD"), "ref: refs/heads/main\n" } });
    QVERIFY(!oldDb.isEmpty());
    QVERIFY(servedFrom(oldRoot));
    const OrderedJson oldRecord = writtenSites()[oldName.toStdString()];
    const QStringList oldFiles = snapshot(oldRoot);
    const QStringList oldRows = rowsOf(oldDb);

    const Run run = drive({ QStringLiteral("move"), newName, oldRoot, dest, kill });
    QVERIFY2(
        run.killed && !run.output.contains(QLatin1String("MISSED")),
        qPrintable(QStringLiteral("the move never reached \"%1\":\n%2").arg(kill, run.output)));
    if (!startKill.isEmpty()) {
        const Run stopped = drive({ QStringLiteral("start"), startKill });
        QVERIFY2(stopped.killed, qPrintable(stopped.output));
    }
    const Run start = drive({ QStringLiteral("start") });
    QVERIFY2(start.done, qPrintable(start.output));
    const OrderedJson sites = writtenSites();

    // The new site stands, served, in every case.
    QVERIFY(sites.contains(newName.toStdString()));
    const OrderedJson &record = sites[newName.toStdString()];
    QCOMPARE(QString::fromStdString(record.value("sitePath", std::string())), dest);
    const QString newDb = QString::fromStdString(record.value("dbName", std::string()));
    m_db->dropAtEnd(newDb);
    QVERIFY(newDb != oldDb);
    QVERIFY(m_db->databaseExists(newDb));
    QVERIFY(QFileInfo(dest + QStringLiteral("/wp-config.php")).isFile());
    QVERIFY(servedFrom(dest));
    // The running web server answers its name from it.
    const QString answer = operations::SiteAnswer::problem(newName, dest);
    QVERIFY2(answer.isEmpty(), qPrintable(answer));

    if (kept) {
        // The old site whole: its record, files, rows and account, and the server serves it.
        QCOMPARE(sites[oldName.toStdString()], oldRecord);
        QCOMPARE(snapshot(oldRoot), oldFiles);
        QCOMPARE(rowsOf(oldDb), oldRows);
        QVERIFY(m_db->userExists(oldDb));
        QVERIFY(servedFrom(oldRoot));
        const QString oldAnswer = operations::SiteAnswer::problem(oldName, oldRoot);
        QVERIFY2(oldAnswer.isEmpty(), qPrintable(oldAnswer));
    } else {
        // Nothing of it: no record, folder, database, account, nor a place in the server; its
        // repository went to the new site.
        if (!ownName)
            QVERIFY(!sites.contains(oldName.toStdString()));
        QVERIFY(!QFileInfo::exists(oldRoot));
        QVERIFY(!m_db->databaseExists(oldDb));
        QVERIFY(!m_db->userExists(oldDb));
        QVERIFY(!servedFrom(oldRoot));
        QVERIFY(QFileInfo(dest + QStringLiteral("/.git/HEAD")).isFile());
    }
    // The user is told once what the start did, naming each site it kept or removed; a removal
    // that had ended leaves nothing to do.
    if (kill == QLatin1String("step:remove old folder") || kill == QLatin1String("inside:reload")) {
        QVERIFY2(start.messages.isEmpty(), qPrintable(start.messages.join('\n')));
    } else if (startKill.isEmpty()) {
        QCOMPARE(start.messages.size(), 1);
        const QString said = start.messages.first();
        QVERIFY2(said.startsWith(
                     QLatin1String("Wrenfieldmoor was stopped during an earlier site operation")),
                 qPrintable(said));
        QVERIFY2(said.contains(oldName), qPrintable(said));
        if (kept)
            QVERIFY2(said.contains(QStringLiteral("the site ") + newName
                                   + QStringLiteral(" it was being moved to is kept")),
                     qPrintable(said));
        else if (ownName)
            QVERIFY2(said.contains(QStringLiteral("The site ") + oldName
                                   + QStringLiteral(" is moved: it is kept in its new folder")),
                     qPrintable(said));
        else
            QVERIFY2(said.contains(QStringLiteral("The site ") + oldName
                                   + QStringLiteral(" is moved to ") + newName),
                     qPrintable(said));
    }
    QCOMPARE(QDir(SiteJournal::folder()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

QTEST_MAIN(TestMoveRemovalFaults)
#include "TestMoveRemovalFaults.moc"
