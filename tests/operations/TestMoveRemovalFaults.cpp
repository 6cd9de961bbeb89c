// A move killed (kill -9) after each step of its old site's removal, on the shared stack: the
// server configured without the old site, its database dropped, its record forgotten, its folder
// removed. The move runs in a child program (wfm_roaddriver), then the program starts again.
// Afterwards the new site stands, and the old one is either whole (record, files, rows, account,
// served) or gone altogether, its repository gone along to the new site.
#include "RoadDriver.h"
#include "RoadFixture.h"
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
    QTest::addColumn<QString>("step"); // the step after which the move is killed
    QTest::addColumn<bool>("ownName"); // moved under the old site's own name
    QTest::addColumn<bool>("kept"); // the old site is put back whole (else it is gone)
    QTest::newRow("server configured without it") << "install" << false << true;
    QTest::newRow("database dropped") << "drop old database" << false << false;
    QTest::newRow("record forgotten") << "forget old site" << false << false;
    QTest::newRow("folder removed") << "remove old folder" << false << false;
    // The new record took the old one's name before the removal began.
    QTest::newRow("own name, server configured") << "install" << true << false;
}

void TestMoveRemovalFaults::moveStoppedInRemoval()
{
    QFETCH(QString, step);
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

    const Run run
        = drive({ QStringLiteral("move"), newName, oldRoot, dest, QStringLiteral("step:") + step });
    QVERIFY2(run.killed,
             qPrintable(QStringLiteral("the move never ended \"%1\":\n%2").arg(step, run.output)));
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

    if (kept) {
        // The old site whole: its record, files, rows and account, and the server serves it.
        QCOMPARE(sites[oldName.toStdString()], oldRecord);
        QCOMPARE(snapshot(oldRoot), oldFiles);
        QCOMPARE(rowsOf(oldDb), oldRows);
        QVERIFY(m_db->userExists(oldDb));
        QVERIFY(servedFrom(oldRoot));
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
    // The user is told once what the start did; a removal that had ended leaves nothing to do.
    if (step == QLatin1String("remove old folder")) {
        QVERIFY2(start.messages.isEmpty(), qPrintable(start.messages.join('\n')));
    } else {
        QCOMPARE(start.messages.size(), 1);
        QVERIFY2(start.messages.first().startsWith(
                     QLatin1String("Wrenfieldmoor was stopped during an earlier site operation")),
                 qPrintable(start.messages.first()));
        QVERIFY2(start.messages.first().contains(oldName), qPrintable(start.messages.first()));
    }
    QCOMPARE(QDir(SiteJournal::folder()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

QTEST_MAIN(TestMoveRemovalFaults)
#include "TestMoveRemovalFaults.moc"
