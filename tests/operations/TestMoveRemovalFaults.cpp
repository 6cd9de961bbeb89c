// A move killed (kill -9) after each step of its old site's removal, on the shared stack: the
// server configured without the old site, its database dropped, its record forgotten, its folder
// removed. The move runs in a child program (wfm_roaddriver), then the program starts again.
// Afterwards the new site stands, and the old one is either whole (record, files, rows, account,
// served) or gone altogether, its repository gone along to the new site.
#include "RoadDriver.h"
#include "platform/Paths.h"
#include "support/MariaDb.h"
#include "support/TestEnv.h"
#include "support/WizardTesting.h"
#include "support/stack/StackApp.h"
#include "util/Extends_MySQLCommunityServer.h"
#include "util/SiteJournal.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

using roaddriver::drive;
using roaddriver::Run;
using roaddriver::snapshot;

class TestMoveRemovalFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void moveStoppedInRemoval_data();
    void moveStoppedInRemoval();

private:
    // A site with its database loaded under its own account, registered and served as the
    // program leaves one; its database name.
    QString plantSite(const QString &name, const QString &root);
    // The registry as the program last wrote it.
    OrderedJson writtenSites() const;
    QStringList rowsOf(const QString &database);
    QString documents() const { return m_env->app->Documents; }

    std::unique_ptr<testsupport::WizardTestEnv> m_env;
    std::unique_ptr<testsupport::HelperProcess> m_ownHelper;
    std::unique_ptr<testsupport::MariaDb> m_db;
    QByteArray m_dump;
    QByteArray m_sample;
    QString m_id;
    QStringList m_names; // registered by a row: gone from the registry at its end
    QStringList m_roots; // made by a row (or by its move): removed at its end
};

void TestMoveRemovalFaults::initTestCase()
{
    if (!testsupport::haveStack())
        QSKIP("needs the shared stack");
    m_dump = testsupport::readFile(testsupport::installedBlueprint()
                                   + QStringLiteral("/database.sql"));
    QVERIFY(m_dump.contains("'siteurl','http://wordpress.test'"));
    m_sample = testsupport::readFile(testsupport::stackFolder()
                                     + QStringLiteral("/blueprints/WordPress-6.1/"
                                                      "wp-config-sample.php"));
    QVERIFY(m_sample.contains("database_name_here"));
}

void TestMoveRemovalFaults::init()
{
    m_env = std::make_unique<testsupport::WizardTestEnv>(false);
    QVERIFY(testsupport::readyStack());
    // The moves below run in child programs; the helper serves them as long as this one lives.
    QVERIFY(testsupport::startHelper(*m_env->app, m_ownHelper));
    QVERIFY(testsupport::helperAnswers(*m_env->app));
    m_db = std::make_unique<testsupport::MariaDb>();
    QVERIFY2(m_db->isOpen(), qPrintable(m_db->errorText()));
    m_id = QString::number(QRandomGenerator::global()->bounded(100000, 999999));
}

void TestMoveRemovalFaults::cleanup()
{
    if (m_env) {
        m_env->app->Sites = writtenSites();
        for (const QString &name : std::as_const(m_names)) {
            const std::string key = name.toStdString();
            if (!m_env->app->Sites.contains(key))
                continue;
            m_db->dropAtEnd(
                QString::fromStdString(m_env->app->Sites[key].value("dbName", std::string())));
            m_env->app->Sites.erase(key);
        }
        m_env->app->WritePrefs();
        m_env->app->UpdateServer();
        for (const QString &root : std::as_const(m_roots))
            if (root.startsWith(documents() + QLatin1Char('/')) && !QFileInfo(root).isSymLink())
                QDir(root).removeRecursively();
    }
    m_names.clear();
    m_roots.clear();
    m_db.reset();
    m_env.reset();
}

QStringList TestMoveRemovalFaults::rowsOf(const QString &database)
{
    QStringList out;
    for (const QString &table :
         m_db->rows(QStringLiteral("SELECT TABLE_NAME FROM information_schema.TABLES WHERE "
                                   "TABLE_SCHEMA = '%1' ORDER BY 1")
                        .arg(database)))
        out << m_db->rows(QStringLiteral("CHECKSUM TABLE `%1`.`%2` EXTENDED").arg(database, table));
    return out;
}

OrderedJson TestMoveRemovalFaults::writtenSites() const
{
    const QByteArray text = testsupport::readFile(App::prefsFile());
    const OrderedJson prefs
        = OrderedJson::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    return prefs.is_object() && prefs.contains("sites") && prefs["sites"].is_object()
        ? prefs["sites"]
        : OrderedJson::object();
}

QString TestMoveRemovalFaults::plantSite(const QString &name, const QString &root)
{
    const QString database = m_db->uniqueName(QStringLiteral("wfmmove"));
    const QString password = QStringLiteral("pw") + database;
    m_db->dropAtEnd(database);
    const QString dump
        = m_env->app->Temporary + QStringLiteral("/move-fault-") + m_id + QStringLiteral(".sql");
    const auto dropDump = qScopeGuard([&dump] { QFile::remove(dump); });
    m_roots << root;
    QByteArray config = m_sample;
    config.replace("database_name_here", database.toUtf8())
        .replace("username_here", database.toUtf8())
        .replace("password_here", password.toUtf8())
        .replace("'localhost'", "'127.0.0.1'");
    if (!Extends_MySQLCommunityServer::CreateUserDB(m_db->adminSettings(), database, password)
        || !testsupport::writeFile(dump, m_dump)
        || !Extends_MySQLCommunityServer::ImportSQL(m_db->connection(database, password, database),
                                                    dump)
        || !testsupport::writeFile(root + QStringLiteral("/index.php"), "<?php echo 'front';")
        || !testsupport::writeFile(root + QStringLiteral("/wp-content/themes/t/style.css"),
                                   "/* http://wordpress.test */")
        || !testsupport::writeFile(root + QStringLiteral("/wp-config-sample.php"), m_sample)
        || !testsupport::writeFile(root + QStringLiteral("/wp-config.php"), config)
        // A repository at the root, which the site model leaves out of its copy.
        || !testsupport::writeFile(root + QStringLiteral("/.git/HEAD"), "ref: refs/heads/main\n"))
        return QString();
    // Other programs (the rows' moves) wrote the registry meanwhile.
    m_env->app->Sites = writtenSites();
    OrderedJson record = testsupport::WizardTestEnv::record(name, root, database);
    record["dbPass"] = password.toStdString();
    m_env->app->Sites[name.toStdString()] = record;
    m_names << name;
    m_env->app->WritePrefs();
    if (!m_env->app->UpdateServer() || rowsOf(database).isEmpty())
        return QString();
    return database;
}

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
    const QString vhosts
        = platform::Paths::stackFolder() + QStringLiteral("/apache/conf/extra/httpd-vhosts.conf");
    // The server names a site root with its links resolved.
    const QString websites = QFileInfo(documents()).canonicalFilePath();
    const auto served = [&](const QString &root) {
        const QString real = websites + QLatin1Char('/') + QFileInfo(root).fileName();
        return testsupport::readFile(vhosts).contains(
            QByteArray("DocumentRoot \"" + real.toUtf8() + '"'));
    };

    // The old site as a user has it: registered, served, with a repository at its root.
    const QString oldDb = plantSite(oldName, oldRoot);
    QVERIFY(!oldDb.isEmpty());
    QVERIFY(served(oldRoot));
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
    QVERIFY(served(dest));

    if (kept) {
        // The old site whole: its record, files, rows and account, and the server serves it.
        QCOMPARE(sites[oldName.toStdString()], oldRecord);
        QCOMPARE(snapshot(oldRoot), oldFiles);
        QCOMPARE(rowsOf(oldDb), oldRows);
        QVERIFY(m_db->userExists(oldDb));
        QVERIFY(served(oldRoot));
    } else {
        // Nothing of it: no record, folder, database, account, nor a place in the server; its
        // repository went to the new site.
        if (!ownName)
            QVERIFY(!sites.contains(oldName.toStdString()));
        QVERIFY(!QFileInfo::exists(oldRoot));
        QVERIFY(!m_db->databaseExists(oldDb));
        QVERIFY(!m_db->userExists(oldDb));
        QVERIFY(!served(oldRoot));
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
