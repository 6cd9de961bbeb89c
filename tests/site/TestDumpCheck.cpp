#include "SiteFixtures.h"
#include "site/WPSite.h"
#include "support/MariaDb.h"
#include "support/ScriptedDialogs.h"
#include "util/Extends_MySQLCommunityServer.h"

#include <QDir>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QtTest>

#include <functional>

// A new site's dump is checked when it is staged, before the scrub list is shown, and loaded
// once, when the site is placed. Each dump of the table goes through staging and placement and,
// as the reference, through the whole load into a database of its own on the stack's MariaDB:
// the road ends as the whole load does, with its message; the dump is found broken at staging
// where the table says; and a dump that loads is never refused.
class TestDumpCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void roadEndsAsTheWholeLoad_data();
    void roadEndsAsTheWholeLoad();
    void roadEndsAsTheWholeLoadFromTheFirstByte_data();
    void roadEndsAsTheWholeLoadFromTheFirstByte();
    void roadStopsOnADumpItCannotRead_data();
    void roadStopsOnADumpItCannotRead();

private:
    // The whole load of the dump into a fresh database with its own account: "" or the
    // client's message, the database's name in it as "<db>".
    QString wholeLoad(const QByteArray &dump);
    // Stages and places a site with the dump: the road ends as the whole load does, and the
    // dump is found broken at staging when foundAtStaging.
    void roadEndsAs(const QByteArray &dump, bool loads, bool foundAtStaging);

    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<App> m_app;
    std::unique_ptr<testsupport::MariaDb> m_db;
    std::unique_ptr<testsupport::ScriptedDialogs> m_dialogs;
};

void TestDumpCheck::initTestCase()
{
    if (!testsupport::haveStack())
        QSKIP("needs the stack");
}

void TestDumpCheck::init()
{
    m_work = std::make_unique<QTemporaryDir>();
    m_app = sitefix::makeApp(testsupport::stackFolder() + QStringLiteral("/tmp"));
    m_db = std::make_unique<testsupport::MariaDb>();
    QVERIFY2(m_db->isOpen(), qPrintable(m_db->errorText()));
    m_dialogs = std::make_unique<testsupport::ScriptedDialogs>();
}

void TestDumpCheck::cleanup()
{
    m_dialogs.reset();
    m_db.reset();
    m_app.reset();
    m_work.reset();
}

QString TestDumpCheck::wholeLoad(const QByteArray &dump)
{
    using namespace Extends_MySQLCommunityServer;
    const QString name = m_db->uniqueName(QStringLiteral("wfmchk"));
    const QString password = QStringLiteral("pw") + name;
    if (!CreateUserDB(m_db->adminSettings(), name, password))
        return QStringLiteral("[no database: %1]").arg(GetResult());
    const QString file = m_work->filePath(QStringLiteral("whole.sql"));
    testsupport::writeFile(file, dump);
    const bool loaded = ImportSQL(m_db->connection(name, password, name), file);
    const QString said = GetResult();
    if (loaded && said.isEmpty())
        return QString();
    return said.isEmpty() ? QStringLiteral("The database dump could not be loaded.")
                          : QString(said).replace(name, QStringLiteral("<db>"));
}

void TestDumpCheck::roadEndsAsTheWholeLoad_data()
{
    QTest::addColumn<QByteArray>("tail"); // after a small WordPress dump
    QTest::addColumn<bool>("loads"); // the whole load takes it
    QTest::addColumn<bool>("foundAtStaging"); // a dump that does not load is found at staging

    const QByteArray table = "CREATE TABLE t (id INT PRIMARY KEY, s VARCHAR(3)) ENGINE=InnoDB;\n";
    QTest::newRow("rows of plain values") << table
            + "INSERT INTO t VALUES (1,'a\\'b'),(2,NULL),(3,_binary 'x');\n"
              "INSERT INTO t (id, s) VALUES (4,'d');\n"
                                          << true << false;
    // The outline's rows need rows it leaves out: it fails, the whole load decides.
    QTest::newRow("rows that need rows left out")
        << QByteArray("CREATE TABLE p (id INT PRIMARY KEY) ENGINE=InnoDB;\n"
                      "CREATE TABLE c (id INT PRIMARY KEY, p INT, FOREIGN KEY (p) REFERENCES "
                      "p (id)) ENGINE=InnoDB;\n"
                      "INSERT INTO p VALUES (1),(2);\nINSERT INTO c VALUES (1,2);\n")
        << true << false;
    // The client sends a last statement without ";" as it is; the outline keeps it.
    QTest::newRow("a last row without ;")
        << table + "INSERT INTO t VALUES (1,'a');\nINSERT INTO t VALUES (2,'b')" << true << false;
    QTest::newRow("a last row without ; that the server refuses") << table
            + "INSERT INTO t VALUES (1,'abcdef')\n" << false << true;
    QTest::newRow("a table that is not there")
        << QByteArray("INSERT INTO nowhere VALUES (1);\n") << false << true;
    QTest::newRow("a first row the server refuses")
        << table + "INSERT INTO t VALUES (1,'abcdef');\n"
        << false << true;
    QTest::newRow("a broken row among good ones")
        << table + "INSERT INTO t VALUES (1,'a'),(2 'b');\n"
        << false << true;
    QTest::newRow("a routine under a delimiter given in quotes") << table
            + "DELIMITER ';;'\nCREATE PROCEDURE p() BEGIN SELECT 1; END;;\nDELIMITER ;\n"
              "INSERT INTO t VALUES (1,'a');\nINSERT INTO t VALUES (2,'abcdef');\n"
                                                                 << false << false;
    // The client reads its own commands as it sends statements: the outline leaves out no row
    // the client reads inside another statement, nor one it sends with another.
    const QByteArray first = table + "INSERT INTO t VALUES (1,'a');\n";
    QTest::newRow("a delimiter command after lines of comments") << first
            + "--\n-- Triggers\n--\nDELIMITER $$\nINSERT INTO t VALUES (2,'b');\n"
              "INSERT INTO t VALUES (3,'abcdef');\n$$\nDELIMITER ;\n"
                                                                 << false << true;
    QTest::newRow("a delimiter command after a comment without a blank") << first
            + "--x\nDELIMITER $$\nINSERT INTO t VALUES (2,'b');\n"
              "INSERT INTO t VALUES (3,'abcdef');\n$$\nDELIMITER ;\n" << false
                                                                         << true;
    QTest::newRow("a delimiter command ended by the delimiter") << first
            + "/* c */ DELIMITER $$;\nINSERT INTO t VALUES (2,'b');\n"
              "INSERT INTO t VALUES (3,'abcdef');\n$$\nDELIMITER ;\n"
                                                                << false << true;
    QTest::newRow("\\d inside a statement") << first
            + "SET @a = 1 \\d ;;\n, @b = 2;;\nINSERT INTO t VALUES (2,'b');\n"
              "INSERT INTO t VALUES (3,'abcdef');;\n\\d ;\n"
                                            << false << true;
    QTest::newRow("\\d after a statement on its line") << table
            + "INSERT INTO t VALUES (1,'a'); \\d ;;\nINSERT INTO t VALUES (2,'b');\n"
              "INSERT INTO t VALUES (3,'abcdef');;\n\\d ;\n"
                                                       << false << true;
    QTest::newRow("\\d first on a line, a statement after it") << first
            + "\\d ;; INSERT INTO t VALUES (2,'b');\nINSERT INTO t VALUES (3,'abcdef');;\n"
              "\\d ;\n" << false << true;
    QTest::newRow("a routine under \\d") << first
            + "\\d ;;\nCREATE PROCEDURE p() BEGIN SELECT 1; END;;\n\\d ;\n"
              "INSERT INTO t VALUES (2,'b');\n"
                                         << true << false;
    QTest::newRow("a client command") << table + "\\! echo hello\nINSERT INTO t VALUES (1,'a');\n"
                                      << false << true;
    // Left for placement to find: a later row of the same table.
    QTest::newRow("a later row the server refuses")
        << table + "INSERT INTO t VALUES (1,'abc');\nINSERT INTO t VALUES (2,'abcdef');\n"
        << false << false;
    QTest::newRow("a later row with a key already there")
        << table + "INSERT INTO t VALUES (1,'abc');\nINSERT INTO t VALUES (1,'def');\n"
        << false << false;
}

void TestDumpCheck::roadEndsAsTheWholeLoad()
{
    QFETCH(QByteArray, tail);
    QFETCH(bool, loads);
    QFETCH(bool, foundAtStaging);
    roadEndsAs(sitefix::tinyDump(QStringLiteral("wordpress.test"), QStringLiteral("/srv/www"))
                   + tail,
               loads, foundAtStaging);
}

void TestDumpCheck::roadEndsAsTheWholeLoadFromTheFirstByte_data()
{
    QTest::addColumn<QByteArray>("head"); // before a small WordPress dump
    QTest::addColumn<bool>("loads");
    QTest::addColumn<bool>("foundAtStaging");
    // The client skips a byte order mark first in the dump: a delimiter command right after it
    // is one, before any ";".
    const QByteArray mark = "\xEF\xBB\xBF";
    const QByteArray table = "CREATE TABLE t (id INT PRIMARY KEY, s VARCHAR(3)) ENGINE=InnoDB$$\n"
                             "INSERT INTO t VALUES (1,'a')$$\n";
    QTest::newRow("a routine under a delimiter command after a byte order mark") << mark
            + "DELIMITER $$\n" + table
            + "CREATE PROCEDURE p() BEGIN SELECT 1; END$$\nDELIMITER ;\n" << true << false;
    // Statements sent together up to "$$": the outline leaves none of them out.
    QTest::newRow("statements sent together after a byte order mark")
        << mark + "DELIMITER $$\n" + table
            + "INSERT INTO t VALUES (2,'b');\nINSERT INTO t VALUES (3,'c');\n"
              "INSERT INTO t VALUES (4,'abcdef');\n$$\nDELIMITER ;\n"
        << false << true;
}

void TestDumpCheck::roadEndsAsTheWholeLoadFromTheFirstByte()
{
    QFETCH(QByteArray, head);
    QFETCH(bool, loads);
    QFETCH(bool, foundAtStaging);
    roadEndsAs(
        head + sitefix::tinyDump(QStringLiteral("wordpress.test"), QStringLiteral("/srv/www")),
        loads, foundAtStaging);
}

void TestDumpCheck::roadEndsAs(const QByteArray &dump, bool loads, bool foundAtStaging)
{
    const QString reference = wholeLoad(dump);
    QCOMPARE(reference.isEmpty(), loads);

    const QString tree = m_work->filePath(QStringLiteral("tree"));
    QVERIFY(sitefix::writeTree(tree,
                               { { "index.php", "<?php echo 'front';" },
                                 { "wp-config-sample.php", sitefix::configSample() },
                                 { "database.sql", dump } }));
    const QString name
        = QStringLiteral("chk%1.test").arg(QRandomGenerator::global()->bounded(1000000));
    const QString dest = m_work->filePath(QStringLiteral("sites/") + name);
    WPSite site(tree, name, dest, false, false);
    if (!site.DB_NAME().isEmpty())
        m_db->dropAtEnd(site.DB_NAME());
    QCOMPARE(site.Failed(), foundAtStaging);
    if (!site.Failed()) {
        QVERIFY2(m_dialogs->messages().isEmpty(), qPrintable(m_dialogs->messages().join('\n')));
        site.Move(dest);
    }
    QCOMPARE(site.Failed(), !loads);
    if (loads) {
        QVERIFY2(m_dialogs->messages().isEmpty(), qPrintable(m_dialogs->messages().join('\n')));
        QCOMPARE(
            m_db->rows(QStringLiteral("SELECT COUNT(*) FROM `%1`.wp_options").arg(site.DB_NAME())),
            QStringList { QStringLiteral("4") });
        return;
    }
    // One box, the whole load's own words.
    const QString said = QString(reference).replace(QStringLiteral("<db>"), site.DB_NAME());
    QCOMPARE(m_dialogs->messages(), QStringList { QStringLiteral("Error - ") + said.left(255) });
    QCOMPARE(site.Error, QStringLiteral("Unable to load the database dump: ") + said);
    QVERIFY(!m_db->databaseExists(site.DB_NAME()));
}

namespace {

// Runs an action once, as a step of the placement road ends (the road's own step messages).
struct AtStepEnd
{
    static inline QByteArray step;
    static inline std::function<void()> action;
    static inline QtMessageHandler previous = nullptr;
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (action && qstrcmp(context.category, "wrenfieldmoor.roads") == 0
            && text.toUtf8().startsWith(QByteArray(step + ' '))) {
            const auto run = std::exchange(action, nullptr);
            run();
        }
        if (type != QtDebugMsg && previous)
            previous(type, context, text);
    }
};

} // namespace

void TestDumpCheck::roadStopsOnADumpItCannotRead_data()
{
    // step: the road's step after which the placed dump changes; what: into what; said: the
    // road's one message, %1 for the placed dump. The dump's rewrite reads it first, the load
    // after it.
    QTest::addColumn<QByteArray>("step");
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("said");
    const QString scrub = QStringLiteral("Error - ScrubSQL unable to MigrateSQL");
    const QString load = QStringLiteral("Error - The database dump was not loaded: %1");
    QTest::newRow("gone after the database account")
        << QByteArray("database account") << QStringLiteral("gone") << scrub;
    QTest::newRow("a folder in its place after the database account")
        << QByteArray("database account") << QStringLiteral("folder") << scrub;
    QTest::newRow("gone after its rewrite")
        << QByteArray("scrub dump") << QStringLiteral("gone")
        << load + QStringLiteral(" cannot be read (No such file or directory).");
    QTest::newRow("a folder in its place after its rewrite")
        << QByteArray("scrub dump") << QStringLiteral("folder")
        << load + QStringLiteral(" is not a plain file.");
}

// A placed dump that cannot be read by the time it is rewritten or loaded stops the road with
// one message: no site with an empty database, nothing of it left.
void TestDumpCheck::roadStopsOnADumpItCannotRead()
{
    QFETCH(QByteArray, step);
    QFETCH(QString, what);
    QFETCH(QString, said);
    const QByteArray dump
        = sitefix::tinyDump(QStringLiteral("wordpress.test"), QStringLiteral("/srv/www"));
    const QString tree = m_work->filePath(QStringLiteral("tree"));
    QVERIFY(sitefix::writeTree(tree,
                               { { "index.php", "<?php echo 'front';" },
                                 { "wp-config-sample.php", sitefix::configSample() },
                                 { "database.sql", dump } }));
    const QString name
        = QStringLiteral("unr%1.test").arg(QRandomGenerator::global()->bounded(1000000));
    const QString dest = m_work->filePath(QStringLiteral("sites/") + name);
    WPSite site(tree, name, dest, false, false);
    if (!site.DB_NAME().isEmpty())
        m_db->dropAtEnd(site.DB_NAME());
    QVERIFY(!site.Failed());

    const QString placed = dest + QStringLiteral("/database.sql");
    AtStepEnd::step = step;
    AtStepEnd::action = [&] {
        QFile::remove(placed);
        if (what == QLatin1String("folder"))
            QDir().mkdir(placed);
    };
    QLoggingCategory::setFilterRules(QStringLiteral("wrenfieldmoor.roads.debug=true"));
    AtStepEnd::previous = qInstallMessageHandler(AtStepEnd::handler);
    const auto restore = qScopeGuard([] {
        qInstallMessageHandler(AtStepEnd::previous);
        QLoggingCategory::setFilterRules(QString());
        AtStepEnd::action = nullptr;
    });
    site.Move(dest);
    QVERIFY(!AtStepEnd::action);

    QVERIFY(site.Failed());
    QCOMPARE(m_dialogs->messages(), QStringList { said.arg(placed).left(255) });
    QVERIFY(!m_db->databaseExists(site.DB_NAME()));
    QVERIFY(!QFileInfo::exists(dest + QStringLiteral("/index.php")));
}

QTEST_GUILESS_MAIN(TestDumpCheck)
#include "TestDumpCheck.moc"
