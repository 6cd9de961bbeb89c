// What a site road of a program that died midway left: the next start removes the databases,
// accounts, folders and files its journal names, keeps what a registered site uses and what a
// running program is still working on, and tells the user once.
#include "SiteFixtures.h"
#include "site/LeftoverRecovery.h"
#include "support/MariaDb.h"
#include "support/ScriptedDialogs.h"
#include "util/Extends_MySQLCommunityServer.h"
#include "util/SiteJournal.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// The id of a process that has ended.
qint64 deadPid()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return qint64(child);
}

bool writeJournal(const QString &file, qint64 pid,
                  const QList<std::pair<QString, QString>> &entries)
{
    QJsonArray items;
    qint64 id = 0;
    for (const auto &[kind, value] : entries)
        items.append(QJsonObject {
            { "id", ++id }, { "kind", kind }, { "value", value }, { "site", "left.test" } });
    return testsupport::writeFile(
        file, QJsonDocument(QJsonObject { { "pid", pid }, { "entries", items } }).toJson());
}

} // namespace

class TestLeftoverRecovery : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void deadRoadIsUndone();
    void runningRoadsAndEmptyJournalsAreLeftAlone();

private:
    std::unique_ptr<testsupport::TempDriveRoot> m_root;
    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<App> m_app;
    std::unique_ptr<testsupport::MariaDb> m_db;
    std::unique_ptr<testsupport::ScriptedDialogs> m_dialogs;
};

void TestLeftoverRecovery::init()
{
    m_root = std::make_unique<testsupport::TempDriveRoot>();
    m_work = std::make_unique<QTemporaryDir>();
    m_app = sitefix::makeApp(m_work->path() + QStringLiteral("/tmp"));
    m_dialogs = std::make_unique<testsupport::ScriptedDialogs>();
}

void TestLeftoverRecovery::cleanup()
{
    m_dialogs.reset();
    m_db.reset();
    m_app.reset();
    m_work.reset();
    m_root.reset();
}

void TestLeftoverRecovery::deadRoadIsUndone()
{
    if (!testsupport::haveStack())
        QSKIP("needs the stack's database server");
    m_db = std::make_unique<testsupport::MariaDb>();
    QVERIFY2(m_db->isOpen(), qPrintable(m_db->errorText()));
    const QSqlDatabase admin = m_db->adminSettings();
    const QString made = m_db->uniqueName(QStringLiteral("wfmleft"));
    const QString registered = m_db->uniqueName(QStringLiteral("wfmkept"));
    const QString never = m_db->uniqueName(QStringLiteral("wfmnever"));
    QVERIFY(Extends_MySQLCommunityServer::CreateUserDB(admin, made, QStringLiteral("pw")));
    QVERIFY(Extends_MySQLCommunityServer::CreateUserDB(admin, registered, QStringLiteral("pw")));

    const QString w = m_work->path();
    const QString halfSite = w + QStringLiteral("/Sites/left.test");
    QVERIFY(sitefix::writeTree(
        halfSite,
        { { "wp-config.php", "<?php define('DB_NAME', 'x');" }, { "wp-content/a.txt", "a" } }));
    const QString partial = w + QStringLiteral("/left.zip.partial");
    QVERIFY(testsupport::writeFile(partial, "half an archive"));
    const QString keptRoot = w + QStringLiteral("/Sites/kept.test");
    QVERIFY(testsupport::writeFile(keptRoot + QStringLiteral("/index.php"), "kept"));
    OrderedJson record = OrderedJson::object();
    record["siteName"] = "kept.test";
    record["sitePath"] = keptRoot.toStdString();
    record["dbName"] = registered.toStdString();
    record["dbUser"] = registered.toStdString();
    m_app->Sites["kept.test"] = record;

    const QString journal = SiteJournal::folder() + QStringLiteral("/%1.json").arg(deadPid());
    QVERIFY(writeJournal(journal, 0,
                         { { "path", halfSite },
                           { "database", made },
                           { "database", never },
                           { "path", partial },
                           { "database", registered },
                           { "path", keptRoot },
                           { "path", w + QStringLiteral("/never-made") } }));

    const QStringList removed = LeftoverRecovery::run();
    QCOMPARE(
        removed,
        QStringList({ QStringLiteral("the file ") + partial, QStringLiteral("the database ") + made,
                      QStringLiteral("the folder ") + halfSite }));
    QVERIFY(!QFileInfo::exists(halfSite));
    QVERIFY(!QFileInfo::exists(partial));
    QVERIFY(!m_db->databaseExists(made));
    QVERIFY(!m_db->userExists(made));
    // A registered site's database and folder stay.
    QVERIFY(m_db->databaseExists(registered));
    QVERIFY(m_db->userExists(registered));
    QVERIFY(QFileInfo::exists(keptRoot + QStringLiteral("/index.php")));
    QVERIFY(!QFileInfo::exists(journal));
    // One message, naming what went.
    QCOMPARE(m_dialogs->messages().size(), 1);
    QVERIFY(m_dialogs->messages().first().contains(QStringLiteral("the database ") + made));
    QCOMPARE(m_dialogs->entries().first().icon, platform::Dialogs::Icon::Note);

    // The next run has nothing left to do, and says nothing.
    QVERIFY(LeftoverRecovery::run().isEmpty());
    QCOMPARE(m_dialogs->messages().size(), 1);
}

void TestLeftoverRecovery::runningRoadsAndEmptyJournalsAreLeftAlone()
{
    const QString w = m_work->path();
    // This program's own road, under way.
    const QString ours = w + QStringLiteral("/Sites/ours.test");
    QVERIFY(testsupport::writeFile(ours + QStringLiteral("/index.php"), "ours"));
    SiteJournal::Claim claim(SiteJournal::Kind::Path, ours, QStringLiteral("ours.test"));
    QVERIFY(claim.isActive());
    const QString ownFile = SiteJournal::folder()
        + QStringLiteral("/%1.json").arg(QCoreApplication::applicationPid());
    QVERIFY(QFileInfo::exists(ownFile));
    // Another program's, still running (the init process never ends).
    const QString theirs = w + QStringLiteral("/Sites/theirs.test");
    QVERIFY(testsupport::writeFile(theirs + QStringLiteral("/index.php"), "theirs"));
    const QString running = SiteJournal::folder() + QStringLiteral("/1.json");
    QVERIFY(writeJournal(running, 1, { { "path", theirs } }));

    QVERIFY(LeftoverRecovery::run().isEmpty());
    QVERIFY(QFileInfo::exists(ours + QStringLiteral("/index.php")));
    QVERIFY(QFileInfo::exists(theirs + QStringLiteral("/index.php")));
    QVERIFY(QFileInfo::exists(running));
    QVERIFY(m_dialogs->messages().isEmpty());

    // A road that ends normally strikes its entries off; an empty journal is no file.
    claim.release();
    QVERIFY(!QFileInfo::exists(ownFile));
    QVERIFY(QFileInfo::exists(ours + QStringLiteral("/index.php")));
}

QTEST_GUILESS_MAIN(TestLeftoverRecovery)
#include "TestLeftoverRecovery.moc"
