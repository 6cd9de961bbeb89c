// The move, import and remove roads on the shared stack, through the wizard's pages, where they
// touch what the user already has: a site's wp-config.php in an unusual place, a database that
// cannot be dropped, an import that is refused. Each ends with the user's data whole, the
// registry telling the truth, and one box per failure.
#include "../util/Trees.h"
#include "operations/SiteCreation.h"
#include "platform/Paths.h"
#include "platform/ProcessRunner.h"
#include "server/ElevatedChannel.h"
#include "site/StagingFolder.h"
#include "support/HelperChannel.h"
#include "support/MariaDb.h"
#include "support/ScriptedDialogs.h"
#include "support/StagedMark.h"
#include "support/TestEnv.h"
#include "support/WizardTesting.h"
#include "support/stack/StackApp.h"
#include "util/Extends_FolderItem.h"
#include "util/PHPFile.h"
#include "util/RoadSteps.h"

#include <QDirIterator>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTcpServer>
#include <QtTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Every file below root (hidden ones too) and what it holds: a site's tree to compare after a road.
QMap<QString, QByteArray> filesUnder(const QString &root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        files.insert(file, testsupport::readFile(file));
    }
    return files;
}
} // namespace

class TestSiteRoadsStack : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void moveTakesTheConfigAboveTheRoot();
    void configReadAsTheSiteAccount_data();
    void configReadAsTheSiteAccount();
    void moveRefusesAConfigOfAnotherDatabase();
    void moveKeepsAnOldSiteWhoseDatabaseStays();
    void moveKeepsTheOldSiteWhenTheServerRefuses();
    void copyStopsWhenALeftoverStays();
    void copyStopsWhenTheSearchCannotFinish();
    void copyStopsWhenTheConfigListingCannotFinish_data();
    void copyStopsWhenTheConfigListingCannotFinish();
    void moveStopsWhenThePlacedSearchCannotFinish_data();
    void moveStopsWhenThePlacedSearchCannotFinish();
    void removeKeepsASiteWhoseDatabaseStays_data();
    void removeKeepsASiteWhoseDatabaseStays();
    void removeTakesTheOthersWhenOneIsRefused();
    void failedImportRemovesOnlyTheFolderItMade_data();
    void failedImportRemovesOnlyTheFolderItMade();
    void failedReloadOrSiteCheckEndsTheRoad_data();
    void failedReloadOrSiteCheckEndsTheRoad();
    void refusedInstallEndsTheRoad_data();
    void refusedInstallEndsTheRoad();
    void createWhoseSetUpScriptStays();

private:
    // A database and its account (for localhost and 127.0.0.1) holding a wp_options table
    // with the site's address and a marker row.
    void makeDatabase(const QString &name, const QString &address);
    QString markerOf(const QString &db);
    // After a road that stopped: the page for another go, nothing of the new site (its record,
    // its folder, a database, a staged copy), and the old site still registered.
    void onlyTheOldSiteLeft(const QString &newName, const QString &newRoot,
                            const QStringList &databases, const QString &oldName);
    // A site folder: index.php, wp-config-sample.php and a theme below root; wp-config.php
    // naming db at config (a path below the Documents folder).
    void makeSite(const QString &root, const QString &config, const QString &db);
    void registerOld(const QString &name, const QString &root, const QString &db);
    // All three for one site: its database, its folder (wp-config.php at the root), its record.
    void plantSite(const QString &name, const QString &root, const QString &db);
    // Drives the site list's Move (or Copy) to page 12 and presses Next with the new name.
    void move(const QString &oldName, const QString &newLabel, bool copy = false);
    // Drives the site list's Remove on the names and answers its question with Yes.
    void remove(const QStringList &names);
    void remove(const QString &name) { remove(QStringList { name }); }
    // Drives the menu to the import page, chooses archive and types label as the site's name.
    void openImport(const QString &archive, const QString &label);
    // Drives the menu to the create page and creates label from the blueprint folder.
    void create(const QString &blueprint, const QString &label);
    QString unique(const QString &label) const { return label + m_id; }
    // Removes a folder the test made below the websites folder; any other path (an empty one
    // would be the working folder, a link may lead anywhere) is left alone.
    void removeOwn(const QString &path) const;

    std::unique_ptr<testsupport::WizardTestEnv> m_env;
    std::unique_ptr<testsupport::ScriptedDialogs> m_dialogs;
    std::unique_ptr<testsupport::HelperProcess> m_ownHelper;
    std::unique_ptr<testsupport::MariaDb> m_db;
    std::unique_ptr<wizard::WizardWindow> m_w;
    QString m_id;
    QString m_docs;
    QStringList m_names; // registered by a test: removed from the registry at its end
};

void TestSiteRoadsStack::initTestCase()
{
    if (!testsupport::haveStack())
        QSKIP("needs the shared stack");
}

void TestSiteRoadsStack::init()
{
    m_env = std::make_unique<testsupport::WizardTestEnv>(false);
    // The stack's own: a road's reload has Apache take the new configuration, so a new or moved
    // site is served and the road's last look finds it.
    Common::myXAMPP = std::make_shared<XAMPP>();
    QVERIFY(testsupport::readyStack());
    QVERIFY(testsupport::startHelper(*m_env->app, m_ownHelper));
    m_db = std::make_unique<testsupport::MariaDb>();
    QVERIFY(m_db->isOpen());
    m_dialogs = std::make_unique<testsupport::ScriptedDialogs>();
    m_id = QString::number(QRandomGenerator::global()->bounded(100000, 999999));
    m_docs = m_env->app->Documents;
    m_w = std::make_unique<wizard::WizardWindow>();
    m_w->open();
}

void TestSiteRoadsStack::cleanup()
{
    m_w.reset();
    if (m_env) {
        for (const QString &name : std::as_const(m_names)) {
            const std::string key = name.toStdString();
            if (!m_env->app->Sites.contains(key))
                continue;
            const OrderedJson r = m_env->app->Sites[key];
            m_db->dropAtEnd(QString::fromStdString(r.value("dbName", std::string())));
            removeOwn(QString::fromStdString(r.value("sitePath", std::string())));
            m_env->app->Sites.erase(key);
        }
        m_env->app->WritePrefs();
    }
    m_names.clear();
    m_dialogs.reset();
    m_db.reset();
    m_env.reset();
}

void TestSiteRoadsStack::removeOwn(const QString &path) const
{
    const QString docs = QFileInfo(m_docs).canonicalFilePath();
    const QString real = QFileInfo(path).canonicalFilePath();
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || docs.isEmpty() || real.isEmpty()
        || !real.startsWith(docs + QLatin1Char('/')) || QFileInfo(path).isSymLink()) {
        if (!path.isEmpty() && QFileInfo::exists(path))
            qWarning().noquote() << "left alone, not the test's own:" << path;
        return;
    }
    QDir(real).removeRecursively();
}

void TestSiteRoadsStack::cleanupTestCase()
{
    m_ownHelper.reset();
}

void TestSiteRoadsStack::makeDatabase(const QString &name, const QString &address)
{
    QVERIFY(
        m_db->siteDatabase(name, QStringLiteral("pw"),
                           QStringLiteral("(1,'siteurl','http://%2','yes'),(2,'home','http://%2',"
                                          "'yes'),(3,'blog_public','1','yes'),(4,'marker',"
                                          "'rows of %1','no')")
                               .arg(name, address)));
}

void TestSiteRoadsStack::onlyTheOldSiteLeft(const QString &newName, const QString &newRoot,
                                            const QStringList &databases, const QString &oldName)
{
    QCOMPARE(m_w->currentPage(), 12);
    QVERIFY(!m_env->app->Sites.contains(newName.toStdString()));
    QVERIFY(!QFileInfo::exists(newRoot));
    QCOMPARE(m_db->rows(QStringLiteral("SHOW DATABASES")), databases);
    StagingFolder::WaitForRemovals();
    QCOMPARE(
        QDir(m_env->app->Temporary)
            .entryList({ QStringLiteral("WrenfieldmoorTemp*") }, QDir::Dirs | QDir::NoDotAndDotDot),
        QStringList());
    QVERIFY(m_env->app->Sites.contains(oldName.toStdString()));
}

QString TestSiteRoadsStack::markerOf(const QString &db)
{
    const QStringList rows = m_db->rows(
        QStringLiteral("SELECT option_value FROM `%1`.wp_options WHERE option_name = 'marker'")
            .arg(db));
    return rows.isEmpty() ? QString() : rows.first();
}

void TestSiteRoadsStack::makeSite(const QString &root, const QString &config, const QString &db)
{
    QVERIFY(testsupport::writeFile(root + QStringLiteral("/index.php"), "<?php echo 'front';"));
    QVERIFY(testsupport::writeFile(root + QStringLiteral("/wp-config-sample.php"),
                                   "<?php\ndefine( 'DB_NAME', 'database_name_here' );\n"
                                   "define( 'DB_USER', 'username_here' );\n"
                                   "define( 'DB_PASSWORD', 'password_here' );\n"
                                   "define( 'DB_HOST', 'localhost' );\n"
                                   "$table_prefix = 'wp_';\n"));
    QVERIFY(testsupport::writeFile(root + QStringLiteral("/wp-content/themes/t/style.css"),
                                   "/* theme */"));
    QVERIFY(testsupport::writeFile(config,
                                   "<?php\ndefine( 'DB_NAME', '" + db.toUtf8()
                                       + "' );\ndefine( 'DB_USER', '" + db.toUtf8()
                                       + "' );\ndefine( 'DB_PASSWORD', 'pw' );\n"
                                         "define( 'DB_HOST', '127.0.0.1' );\n"
                                         "define( 'SITE_OWN_SETTING', 'kept' );\n"
                                         "$table_prefix = 'wp_';\n"));
}

void TestSiteRoadsStack::registerOld(const QString &name, const QString &root, const QString &db)
{
    OrderedJson r = testsupport::WizardTestEnv::record(name, root, db);
    r["dbPass"] = "pw";
    m_env->app->Sites[name.toStdString()] = r;
    m_names << name;
}

void TestSiteRoadsStack::plantSite(const QString &name, const QString &root, const QString &db)
{
    makeDatabase(db, name);
    makeSite(root, root + QStringLiteral("/wp-config.php"), db);
    registerOld(name, root, db);
}

void TestSiteRoadsStack::move(const QString &oldName, const QString &newLabel, bool copy)
{
    wizard::WizardWindow &w = *m_w;
    w.showPage(3);
    w.showPage(2);
    w.radioRemove()->setChecked(true);
    w.pbSimplyNext()->click();
    for (int r = 0; r < w.listListSites()->rowCount(); ++r)
        if (w.listListSites()->cell(r, 0) == oldName)
            w.listListSites()->setListIndex(r);
    (copy ? w.optCopy() : w.optMove())->setChecked(true);
    w.pbListSitesAction()->click();
    QCOMPARE(w.currentPage(), 12);
    w.txtCopySiteName()->setText(newLabel);
    m_names << newLabel + QStringLiteral(".test");
    w.pbCopyNext()->click();
}

void TestSiteRoadsStack::moveTakesTheConfigAboveTheRoot()
{
    // WordPress reads wp-config.php from the folder above its own when it has none; a folder
    // below holds another site's, which is not this site's.
    const QString oldName = unique(QStringLiteral("wfmabove")) + QStringLiteral(".test");
    const QString holder = m_docs + QStringLiteral("/holder-") + m_id;
    const QString root = holder + QStringLiteral("/public");
    const QString db = unique(QStringLiteral("wfmabove"));
    const QString other = unique(QStringLiteral("wfmother"));
    makeDatabase(db, oldName);
    makeDatabase(other, QStringLiteral("other.test"));
    makeSite(root, holder + QStringLiteral("/wp-config.php"), db);
    QVERIFY(testsupport::writeFile(root + QStringLiteral("/legacy/wp-config.php"),
                                   "<?php\ndefine( 'DB_NAME', '" + other.toUtf8()
                                       + "' );\ndefine( 'DB_USER', '" + other.toUtf8()
                                       + "' );\ndefine( 'DB_PASSWORD', 'pw' );\n"));
    registerOld(oldName, root, db);

    move(oldName, unique(QStringLiteral("wfmmoved")));
    const QString newName = unique(QStringLiteral("wfmmoved")) + QStringLiteral(".test");
    QVERIFY2(m_dialogs->messages().isEmpty(), qPrintable(m_dialogs->messages().join('\n')));
    QCOMPARE(m_w->currentPage(), 14);

    // The new site holds the registered database's rows, with its own settings kept.
    const OrderedJson record = m_env->app->Sites[newName.toStdString()];
    const QString newDb = QString::fromStdString(record.value("dbName", std::string()));
    m_db->dropAtEnd(newDb);
    QCOMPARE(markerOf(newDb), QStringLiteral("rows of ") + db);
    const QString newRoot = QString::fromStdString(record.value("sitePath", std::string()));
    const PHPFile config(newRoot + QStringLiteral("/wp-config.php"));
    QCOMPARE(config.GetDefine(QStringLiteral("DB_NAME")), newDb);
    QCOMPARE(config.GetDefine(QStringLiteral("SITE_OWN_SETTING")), QStringLiteral("kept"));
    // Only then the old site went; the other site's database is untouched.
    QVERIFY(!m_env->app->Sites.contains(oldName.toStdString()));
    QVERIFY(!m_db->databaseExists(db));
    QCOMPARE(markerOf(other), QStringLiteral("rows of ") + other);
    removeOwn(holder);
}

// The web server's account writes into a site it owns while the program runs as root. The
// wp-config.php the copy takes its database account from (the site's own, or the one above its
// root) is read as that account reads it: a link to a file only root may read, naming another
// database, is refused, and nothing of that database or that file reaches the copy. What the
// site's account may read is copied as before, and the file a link leads to is never written.
void TestSiteRoadsStack::configReadAsTheSiteAccount_data()
{
    QTest::addColumn<bool>("above"); // the config stands in the folder above the root
    QTest::addColumn<QString>("target"); // "inside" (conf/real-config.php), "readable", "rootOnly"
    QTest::newRow("own, a link inside the site") << false << "inside";
    QTest::newRow("own, out to a file the site's account may read") << false << "readable";
    QTest::newRow("own, out to a file only root may read") << false << "rootOnly";
    QTest::newRow("above the root, out to a file the site's account may read")
        << true << "readable";
    QTest::newRow("above the root, out to a file only root may read") << true << "rootOnly";
}

void TestSiteRoadsStack::configReadAsTheSiteAccount()
{
    QFETCH(bool, above);
    QFETCH(QString, target);
    if (::geteuid() != 0)
        QSKIP("the site's account is taken by a program run as root");
    const passwd *web = ::getpwnam("www-data");
    QVERIFY(web && web->pw_uid != 0);

    const QString oldName = unique(QStringLiteral("wfmlinked")) + QStringLiteral(".test");
    const QString holder = m_docs + QStringLiteral("/linked-") + m_id;
    const QString root = holder + QStringLiteral("/public");
    const QString db = unique(QStringLiteral("wfmlinked"));
    const QString decoyDb = unique(QStringLiteral("wfmdecoy"));
    const auto removeHolder = qScopeGuard([&] { removeOwn(holder); });
    makeDatabase(db, oldName);
    makeDatabase(decoyDb, QStringLiteral("decoy.test"));
    const QString config = (above ? holder : root) + QStringLiteral("/wp-config.php");
    makeSite(root, config, db);
    registerOld(oldName, root, db);

    // The decoy: another database's account, in a folder of the test's own.
    QTemporaryDir decoyFolder;
    QVERIFY(::chmod(QFile::encodeName(decoyFolder.path()).constData(), 0755) == 0);
    const QString outside = decoyFolder.path() + QStringLiteral("/shared-config.php");
    const bool rootOnly = target == QLatin1String("rootOnly");
    QByteArray text = testsupport::readFile(config);
    if (rootOnly)
        text = "<?php\ndefine( 'DB_NAME', '" + decoyDb.toUtf8() + "' );\ndefine( 'DB_USER', '"
            + decoyDb.toUtf8()
            + "' );\ndefine( 'DB_PASSWORD', 'pw' );\ndefine( 'DECOY_SECRET', 'root only' );\n"
              "$table_prefix = 'wp_';\n";
    QString linkTo = outside;
    if (target == QLatin1String("inside")) {
        QVERIFY(testsupport::writeFile(root + QStringLiteral("/conf/real-config.php"), text));
        linkTo = QStringLiteral("conf/real-config.php");
    } else {
        QVERIFY(testsupport::writeFile(outside, text));
        QVERIFY(::chmod(QFile::encodeName(outside).constData(), rootOnly ? 0600 : 0644) == 0);
    }
    // The site's account owns its folders and makes the link.
    for (const QString &folder : { holder, root })
        QVERIFY(::chown(QFile::encodeName(folder).constData(), web->pw_uid, web->pw_gid) == 0);
    QVERIFY(QFile::remove(config));
    QVERIFY(QFile::link(linkTo, config));
    QVERIFY(::lchown(QFile::encodeName(config).constData(), web->pw_uid, web->pw_gid) == 0);
    const QByteArray outsideBefore = testsupport::readFile(outside);

    const QString label = unique(QStringLiteral("wfmlinkcopy"));
    const QString newName = label + QStringLiteral(".test");
    const QString newRoot = m_docs + QLatin1Char('/') + newName;
    const auto removeNew = qScopeGuard([&] { removeOwn(newRoot); });
    move(oldName, label, true);
    if (m_env->app->Sites.contains(newName.toStdString()))
        m_db->dropAtEnd(QString::fromStdString(
            m_env->app->Sites[newName.toStdString()].value("dbName", std::string())));
    // The file a link leads out to is the user's: the copy never writes into it.
    QCOMPARE(testsupport::readFile(outside), outsideBefore);

    if (rootOnly) {
        // Nothing of the decoy reached a copy.
        QVERIFY(!testsupport::readFile(newRoot + QStringLiteral("/wp-config.php"))
                     .contains("DECOY_SECRET"));
        QCOMPARE(m_dialogs->messages(),
                 QStringList { QStringLiteral(
                     "Error - Unable to read the site's wp-config.php: it is a link to a file "
                     "that the site's own account may not read.") });
        QCOMPARE(m_w->currentPage(), 12);
        QVERIFY(!m_env->app->Sites.contains(newName.toStdString()));
        QCOMPARE(markerOf(decoyDb), QStringLiteral("rows of ") + decoyDb);
        QVERIFY(!QFileInfo::exists(newRoot + QStringLiteral("/wp-config.php")));
        return;
    }
    QVERIFY2(m_dialogs->messages().isEmpty(), qPrintable(m_dialogs->messages().join('\n')));
    QCOMPARE(m_w->currentPage(), 14);
    const OrderedJson record = m_env->app->Sites[newName.toStdString()];
    const QString newDb = QString::fromStdString(record.value("dbName", std::string()));
    QCOMPARE(markerOf(newDb), QStringLiteral("rows of ") + db);
    const PHPFile copied(newRoot + QStringLiteral("/wp-config.php"));
    QVERIFY(!testsupport::readFile(copied.fiFile).contains("DECOY_SECRET"));
    QCOMPARE(copied.GetDefine(QStringLiteral("DB_NAME")), newDb);
    QCOMPARE(copied.GetDefine(QStringLiteral("SITE_OWN_SETTING")), QStringLiteral("kept"));
    // The source site still runs with its own database.
    QCOMPARE(PHPFile(config).GetDefine(QStringLiteral("DB_NAME")), db);
}

void TestSiteRoadsStack::moveRefusesAConfigOfAnotherDatabase()
{
    // The only wp-config.php below the root names another database than the registered one.
    const QString oldName = unique(QStringLiteral("wfmnested")) + QStringLiteral(".test");
    const QString root = m_docs + QLatin1Char('/') + oldName;
    const QString db = unique(QStringLiteral("wfmnested"));
    const QString other = unique(QStringLiteral("wfmother"));
    makeDatabase(db, oldName);
    makeDatabase(other, QStringLiteral("other.test"));
    makeSite(root, root + QStringLiteral("/legacy/wp-config.php"), other);
    registerOld(oldName, root, db);
    const QMap<QString, QByteArray> before = filesUnder(root);

    move(oldName, unique(QStringLiteral("wfmnestmoved")));
    const QString newName = unique(QStringLiteral("wfmnestmoved")) + QStringLiteral(".test");
    QCOMPARE(m_dialogs->messages().size(), 1);
    QVERIFY2(m_dialogs->messages().first().startsWith(
                 QStringLiteral("Error - The site's wp-config.php (")),
             qPrintable(m_dialogs->messages().first()));
    QVERIFY(!m_dialogs->messages().first().startsWith(QLatin1String("Error - Error - ")));
    QCOMPARE(m_w->currentPage(), 12);
    // Nothing of the old site changed; no new site.
    QVERIFY(m_env->app->Sites.contains(oldName.toStdString()));
    QVERIFY(!m_env->app->Sites.contains(newName.toStdString()));
    QCOMPARE(markerOf(db), QStringLiteral("rows of ") + db);
    QCOMPARE(markerOf(other), QStringLiteral("rows of ") + other);
    for (auto it = before.begin(); it != before.end(); ++it)
        QCOMPARE(testsupport::readFile(it.key()), it.value());
    removeOwn(m_docs + QLatin1Char('/') + newName);
}

void TestSiteRoadsStack::moveKeepsAnOldSiteWhoseDatabaseStays()
{
    // A database name the program may not drop (made elsewhere, with dashes): the old site
    // stays registered with its folder, so its database is not forgotten.
    const QString oldName = unique(QStringLiteral("wfmkeep")) + QStringLiteral(".test");
    const QString root = m_docs + QLatin1Char('/') + oldName;
    const QString db = QStringLiteral("wfm-keep-") + m_id;
    plantSite(oldName, root, db);

    move(oldName, unique(QStringLiteral("wfmkeepmoved")));
    const QString newName = unique(QStringLiteral("wfmkeepmoved")) + QStringLiteral(".test");
    QCOMPARE(m_w->currentPage(), 14);
    const OrderedJson record = m_env->app->Sites[newName.toStdString()];
    const QString newDb = QString::fromStdString(record.value("dbName", std::string()));
    m_db->dropAtEnd(newDb);
    QCOMPARE(markerOf(newDb), QStringLiteral("rows of ") + db);
    // Told once; the old site is whole and still listed.
    QCOMPARE(m_dialogs->messages().size(), 1);
    QVERIFY2(m_dialogs->messages().first().contains(db), qPrintable(m_dialogs->messages().first()));
    QVERIFY(m_env->app->Sites.contains(oldName.toStdString()));
    QVERIFY(QFileInfo::exists(root + QStringLiteral("/wp-config.php")));
    QCOMPARE(markerOf(db), QStringLiteral("rows of ") + db);
    // Both records are on disk.
    const QByteArray prefs = testsupport::readFile(App::prefsFile());
    QVERIFY(prefs.contains(oldName.toUtf8()));
    QVERIFY(prefs.contains(newName.toUtf8()));
}

void TestSiteRoadsStack::moveKeepsTheOldSiteWhenTheServerRefuses()
{
    // A user's vhost the web server refuses: the configuration with the moved site is not
    // installed. Nothing of the old site has gone by then: record, folder and database stay.
    const QString vhosts
        = platform::Paths::stackFolder() + QStringLiteral("/apache/conf/extra/httpd-vhosts.conf");
    const QByteArray refused = "<VirtualHost *:80>\n    NoSuchDirective here\n</VirtualHost>\n";
    const QByteArray was = testsupport::readFile(vhosts);
    QVERIFY(testsupport::writeFile(vhosts, refused + was));
    const auto restore = qScopeGuard([&] {
        const QByteArray now = testsupport::readFile(vhosts);
        if (now.startsWith(refused))
            testsupport::writeFile(vhosts, now.mid(refused.size()));
    });

    const QString oldName = unique(QStringLiteral("wfmrefused")) + QStringLiteral(".test");
    const QString root = m_docs + QLatin1Char('/') + oldName;
    const QString db = QStringLiteral("wfmrefused") + m_id;
    plantSite(oldName, root, db);

    const QString newLabel = unique(QStringLiteral("wfmrefusedmoved"));
    move(oldName, newLabel);
    const QString newName = newLabel + QStringLiteral(".test");
    if (m_env->app->Sites.contains(newName.toStdString()))
        m_db->dropAtEnd(QString::fromStdString(
            m_env->app->Sites[newName.toStdString()].value("dbName", std::string())));
    QCOMPARE(m_dialogs->messages().size(), 1);
    QVERIFY2(m_dialogs->messages().first().startsWith(
                 QLatin1String("Error - The web server configuration was not installed: ")),
             qPrintable(m_dialogs->messages().first()));
    QVERIFY(m_w->infCopyingDone()->isHidden());
    QVERIFY(m_env->app->Sites.contains(oldName.toStdString()));
    QVERIFY(testsupport::readFile(App::prefsFile()).contains(oldName.toUtf8()));
    QVERIFY(QFileInfo::exists(root + QStringLiteral("/wp-config.php")));
    QCOMPARE(markerOf(db), QStringLiteral("rows of ") + db);
    QDir(m_docs + QLatin1Char('/') + newName).removeRecursively();
}

void TestSiteRoadsStack::copyStopsWhenALeftoverStays()
{
    // A plug-in checked out from a repository: a copy leaves its .git behind. One that cannot be
    // deleted from the staged copy stops the copy before anything of the new site is made: one
    // message, the copy page again, no record, folder or database, nothing staged left (the mark
    // is lifted while the message is on screen), and the old site as it was.
    const QString oldName = unique(QStringLiteral("wfmrepo")) + QStringLiteral(".test");
    const QString root = m_docs + QLatin1Char('/') + oldName;
    const QString db = QStringLiteral("wfmrepo") + m_id;
    plantSite(oldName, root, db);
    const QString repository = QStringLiteral("wp-content/plugins/p/.git/config");
    QVERIFY(testsupport::writeFile(root + QLatin1Char('/') + repository, "[core]\n"));
    const QStringList databases = m_db->rows(QStringLiteral("SHOW DATABASES"));
    // Past the purge the copy's dump is scrubbed: a copy that went on would place the file once
    // it can be moved again.
    testsupport::StagedMark::arm(m_env->app->Temporary, repository, "purge", "scrub dump");
    const auto disarm = qScopeGuard([] { testsupport::StagedMark::disarm(); });
    m_dialogs->whileTelling([] { testsupport::StagedMark::lift(); });

    const QString newLabel = unique(QStringLiteral("wfmrepocopy"));
    move(oldName, newLabel, true);
    const QString newName = newLabel + QStringLiteral(".test");
    const auto removeNew = qScopeGuard([&] {
        if (m_env->app->Sites.contains(newName.toStdString()))
            m_db->dropAtEnd(QString::fromStdString(
                m_env->app->Sites[newName.toStdString()].value("dbName", std::string())));
        removeOwn(m_docs + QLatin1Char('/') + newName);
    });
    QVERIFY(testsupport::StagedMark::marked());
    QCOMPARE(m_dialogs->messages().size(), 1);
    QVERIFY2(m_dialogs->messages().first().startsWith(QLatin1String(
                 "Error - Unable to remove the development files from the staged site: ")),
             qPrintable(m_dialogs->messages().first()));
    QVERIFY(!testsupport::readFile(App::prefsFile()).contains(newName.toUtf8()));
    onlyTheOldSiteLeft(newName, m_docs + QLatin1Char('/') + newName, databases, oldName);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(QFileInfo::exists(root + QLatin1Char('/') + repository));
    QCOMPARE(markerOf(db), QStringLiteral("rows of ") + db);
}

void TestSiteRoadsStack::copyStopsWhenTheSearchCannotFinish()
{
    // A site whose wp-config.php lies in a sub-folder, listed after a chain of folders deeper
    // than a search holds open; while the search is at its bottom, another account moves a
    // folder of the chain elsewhere. The search cannot vouch for the rest of the site, so it is
    // no site without wp-config.php: the copy stops and says why, rather than copying the site
    // without its database.
    const QString oldName = unique(QStringLiteral("wfmdeep")) + QStringLiteral(".test");
    const QString root = m_docs + QLatin1Char('/') + oldName;
    const QString db = QStringLiteral("wfmdeep") + m_id;
    makeDatabase(db, oldName);
    makeSite(root, root + QStringLiteral("/wp/wp-config.php"), db);
    registerOld(oldName, root, db);
    QVERIFY(trees::makeDeep(
        root + QStringLiteral("/a"), 300, [](int level) { return 'd' + std::to_string(level); },
        false));
    QString bottom = root + QStringLiteral("/a");
    for (int level = 1; level <= 300; ++level)
        bottom += QStringLiteral("/d%1").arg(level);
    const QString tenth = bottom.section(QLatin1Char('/'), 0, -291);
    QVERIFY(tenth.endsWith(QLatin1String("/d10")));
    QTemporaryDir away;
    bool moved = false;
    trees::WhenOpened whenOpened(bottom, [&] {
        moved = ::rename(QFile::encodeName(tenth).constData(),
                         QFile::encodeName(away.path() + QStringLiteral("/d10")).constData())
            == 0;
    });
    if (!whenOpened.watching())
        QSKIP("fanotify is not open to this test");
    const QStringList databases = m_db->rows(QStringLiteral("SHOW DATABASES"));

    const QString newLabel = unique(QStringLiteral("wfmdeepcopy"));
    move(oldName, newLabel, true);
    const QString newName = newLabel + QStringLiteral(".test");
    const auto removeNew = qScopeGuard([&] {
        if (m_env->app->Sites.contains(newName.toStdString()))
            m_db->dropAtEnd(QString::fromStdString(
                m_env->app->Sites[newName.toStdString()].value("dbName", std::string())));
        removeOwn(m_docs + QLatin1Char('/') + newName);
        removeOwn(root);
    });
    QVERIFY(whenOpened.ran() && moved);
    // One box, the reason cut where the program cuts it.
    const QString said = QStringLiteral("Error - Unable to find the site's wp-config.php: the "
                                        "search could not finish: ")
        + tenth + QStringLiteral(" was moved while it was searched.");
    QCOMPARE(m_dialogs->messages(), QStringList { said.left(263) });
    onlyTheOldSiteLeft(newName, m_docs + QLatin1Char('/') + newName, databases, oldName);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(markerOf(db), QStringLiteral("rows of ") + db);
}

// The copy takes the site's wp-config.php from its root, else from the folder above. A folder
// among them that is there but cannot be listed may hold the site's own: the one found next is
// another site's, whose database the copy would take. The copy stops with why, as when a
// search cannot finish, and nothing of it stays.
void TestSiteRoadsStack::copyStopsWhenTheConfigListingCannotFinish_data()
{
    QTest::addColumn<bool>("inRoot"); // the site's own wp-config.php: in the root, else above it
    QTest::newRow("site root") << true;
    QTest::newRow("folder above the root") << false;
}

void TestSiteRoadsStack::copyStopsWhenTheConfigListingCannotFinish()
{
    QFETCH(bool, inRoot);
    {
        trees::DenyFirstOpen probe(m_docs);
        if (!probe.watching())
            QSKIP("fanotify is not open to this test");
    }
    const QString oldName = unique(QStringLiteral("wfmunlisted")) + QStringLiteral(".test");
    const QString holder = m_docs + QStringLiteral("/unlisted-") + m_id;
    const QString root = holder + QStringLiteral("/public");
    const QString db = unique(QStringLiteral("wfmunlisted"));
    const QString other = unique(QStringLiteral("wfmnotits"));
    makeDatabase(db, oldName);
    makeDatabase(other, QStringLiteral("other.test"));
    // Another site's wp-config.php where the search goes next.
    makeSite(root,
             (inRoot ? holder : root + QStringLiteral("/legacy"))
                 + QStringLiteral("/wp-config.php"),
             other);
    QVERIFY(testsupport::writeFile(
        (inRoot ? root : holder) + QStringLiteral("/wp-config.php"),
        "<?php\ndefine( 'DB_NAME', '" + db.toUtf8() + "' );\ndefine( 'DB_USER', '" + db.toUtf8()
            + "' );\ndefine( 'DB_PASSWORD', 'pw' );\ndefine( 'DB_HOST', '127.0.0.1' );\n"
              "$table_prefix = 'wp_';\n"));
    registerOld(oldName, root, db);
    const QStringList databases = m_db->rows(QStringLiteral("SHOW DATABASES"));
    // Refused once the wizard's destination check is done, as a file system may refuse it, to
    // root too.
    const QString denied = inRoot ? root : holder;
    const trees::DenyAtStep deny("destination", true, [&] { return denied; });

    const QString newLabel = unique(QStringLiteral("wfmunlistedcopy"));
    const QString newName = newLabel + QStringLiteral(".test");
    const auto removeNew = qScopeGuard([&] {
        if (m_env->app->Sites.contains(newName.toStdString()))
            m_db->dropAtEnd(QString::fromStdString(
                m_env->app->Sites[newName.toStdString()].value("dbName", std::string())));
        removeOwn(m_docs + QLatin1Char('/') + newName);
        removeOwn(holder);
    });
    move(oldName, newLabel, true);
    QVERIFY(deny.denied());
    // One box, the reason cut where the program cuts it.
    const QString said = QStringLiteral("Error - Unable to find the site's wp-config.php: the "
                                        "search could not finish: ")
        + denied + QStringLiteral(" could not be read (Operation not permitted).");
    QCOMPARE(m_dialogs->messages(), QStringList { said.left(263) });
    onlyTheOldSiteLeft(newName, m_docs + QLatin1Char('/') + newName, databases, oldName);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(markerOf(db), QStringLiteral("rows of ") + db);
    QCOMPARE(markerOf(other), QStringLiteral("rows of ") + other);
}

// Once placed, the site is searched for its wp-config.php and, for a page cache that names its
// folder, for that folder. A folder of the site that refuses its open leaves such a search
// unfinished, which is no site without them: the move stops with why, as when the files cannot
// be placed. The new site goes, and the old one stays as it was.
void TestSiteRoadsStack::moveStopsWhenThePlacedSearchCannotFinish_data()
{
    QTest::addColumn<QString>("config"); // where the site's wp-config.php stands below its root
    QTest::addColumn<QString>("sought");
    // Listed after wp-content: the search goes through wp-content first.
    QTest::newRow("wp-config.php") << "wp-site/wp-config.php"
                                   << "wp-config.php";
    QTest::newRow("page cache's folder") << "wp-config.php"
                                         << "wp-super-cache";
}

void TestSiteRoadsStack::moveStopsWhenThePlacedSearchCannotFinish()
{
    QFETCH(QString, config);
    QFETCH(QString, sought);
    {
        trees::DenyFirstOpen probe(m_docs);
        if (!probe.watching())
            QSKIP("fanotify is not open to this test");
    }
    const QString oldName = unique(QStringLiteral("wfmplaced")) + QStringLiteral(".test");
    const QString root = m_docs + QLatin1Char('/') + oldName;
    const QString db = QStringLiteral("wfmplaced") + m_id;
    makeDatabase(db, oldName);
    makeSite(root, root + QLatin1Char('/') + config, db);
    registerOld(oldName, root, db);
    QVERIFY(testsupport::writeFile(root + QStringLiteral("/wp-content/locked/x.txt"), "x"));
    QVERIFY(testsupport::writeFile(
        root + QStringLiteral("/wp-content/plugins/wp-super-cache/wp-cache.php"), "<?php"));
    QFile configFile(root + QLatin1Char('/') + config);
    QVERIFY(configFile.open(QIODevice::Append));
    configFile.write("define( 'WPCACHEHOME', '" + QFile::encodeName(root)
                     + "/wp-content/plugins/wp-super-cache/' );\n");
    configFile.close();
    const QMap<QString, QByteArray> before = filesUnder(root);
    const QStringList databases = m_db->rows(QStringLiteral("SHOW DATABASES"));
    // A folder of the staged copy refuses its first open from the moment the staged files begin
    // to be placed, as a file system may refuse it, to root too.
    const QString temporary = m_env->app->Temporary;
    trees::DenyAtStep deny("place files", false, [&] {
        return trees::stagedFolder(temporary, QStringLiteral("wp-content/locked"));
    });

    const QString newLabel = unique(QStringLiteral("wfmplacedmoved"));
    const QString newName = newLabel + QStringLiteral(".test");
    const QString newRoot = m_docs + QLatin1Char('/') + newName;
    const auto removeNew = qScopeGuard([&] {
        if (m_env->app->Sites.contains(newName.toStdString()))
            m_db->dropAtEnd(QString::fromStdString(
                m_env->app->Sites[newName.toStdString()].value("dbName", std::string())));
        removeOwn(newRoot);
        removeOwn(root);
    });
    move(oldName, newLabel);
    QVERIFY(deny.denied());
    // One box, the reason cut where the program cuts it.
    const QString said = QStringLiteral("Error - Unable to find ") + sought
        + QStringLiteral(" in the placed site: the search could not finish: ") + newRoot
        + QStringLiteral("/wp-content/locked could not be read (Operation not permitted).");
    QCOMPARE(m_dialogs->messages(), QStringList { said.left(263) });
    deny.disarm();
    onlyTheOldSiteLeft(newName, newRoot, databases, oldName);
    if (QTest::currentTestFailed())
        return;
    // The old site as it was: its record, its files, its database.
    for (auto it = before.begin(); it != before.end(); ++it)
        QCOMPARE(testsupport::readFile(it.key()), it.value());
    QCOMPARE(markerOf(db), QStringLiteral("rows of ") + db);
}

void TestSiteRoadsStack::remove(const QStringList &names)
{
    wizard::WizardWindow &w = *m_w;
    w.showPage(3);
    w.showPage(2);
    w.radioRemove()->setChecked(true);
    w.pbSimplyNext()->click();
    w.optRemove()->setChecked(true);
    for (int r = 0; r < w.listListSites()->rowCount(); ++r)
        if (names.contains(w.listListSites()->cell(r, 0)))
            w.listListSites()->setRowSelected(r, true);
    m_dialogs->answerYes();
    w.pbListSitesAction()->click();
}

void TestSiteRoadsStack::create(const QString &blueprint, const QString &label)
{
    wizard::WizardWindow &w = *m_w;
    w.showPage(3);
    w.showPage(2);
    w.radioCreate()->setChecked(true);
    w.pbSimplyNext()->click();
    w.cmbVersions()->setEditText(QFileInfo(blueprint).fileName());
    w.txtCreateSiteName()->setText(label);
    w.pbCreateSite()->click();
}

void TestSiteRoadsStack::openImport(const QString &archive, const QString &label)
{
    wizard::WizardWindow &w = *m_w;
    w.showPage(3);
    w.showPage(2);
    testsupport::chooseImport(w, *m_dialogs, archive, label);
}

void TestSiteRoadsStack::removeKeepsASiteWhoseDatabaseStays_data()
{
    QTest::addColumn<bool>("shared"); // another site's record names the database too
    QTest::newRow("a database Wrenfieldmoor does not drop") << false;
    QTest::newRow("the database of another site too") << true;
}

void TestSiteRoadsStack::removeKeepsASiteWhoseDatabaseStays()
{
    // Refused up front: nothing of the site goes, no step is ticked, and the page says why.
    QFETCH(bool, shared);
    const QString name = unique(QStringLiteral("wfmrm")) + QStringLiteral(".test");
    const QString root = m_docs + QLatin1Char('/') + name;
    const QString db
        = shared ? unique(QStringLiteral("wfmrmshared")) : QStringLiteral("wfm-rm-") + m_id;
    plantSite(name, root, db);
    const QString other = unique(QStringLiteral("wfmrmother")) + QStringLiteral(".test");
    if (shared) {
        makeSite(m_docs + QLatin1Char('/') + other,
                 m_docs + QLatin1Char('/') + other + QStringLiteral("/wp-config.php"), db);
        registerOld(other, m_docs + QLatin1Char('/') + other, db);
    }

    remove(name);
    QCOMPARE(m_dialogs->messages().size(), 1);
    const QString said = m_dialogs->messages().first();
    QVERIFY2(
        said.startsWith(
            QStringLiteral("Error - The site %1 was not removed: its database %2 ").arg(name, db)),
        qPrintable(said));
    QVERIFY2(
        said.endsWith(QLatin1String(". Its record, folder and database are kept as they were.")),
        qPrintable(said));
    if (shared)
        QVERIFY2(said.contains(QStringLiteral("is also the database of the site ") + other),
                 qPrintable(said));
    wizard::WizardWindow &w = *m_w;
    for (const QCheckBox *tick : { w.chkRemoving1(), w.chkRemoving2(), w.chkRemoving3() })
        QVERIFY(tick->isHidden());
    QVERIFY(!w.infRemovingDone()->isHidden());
    QCOMPARE(w.infRemovingDone()->text(), said);
    QVERIFY(m_env->app->Sites.contains(name.toStdString()));
    QVERIFY(QFileInfo::exists(root + QStringLiteral("/wp-config.php")));
    QCOMPARE(markerOf(db), QStringLiteral("rows of ") + db);
    QVERIFY(m_db->userExists(db));
}

void TestSiteRoadsStack::removeTakesTheOthersWhenOneIsRefused()
{
    // Two sites chosen, one refused: the other goes whole, the refused one stays whole, and the
    // page says only what is true (the steps done, no "Done!", the refusal in its place).
    const QString kept = unique(QStringLiteral("wfmrmkept")) + QStringLiteral(".test");
    const QString keptRoot = m_docs + QLatin1Char('/') + kept;
    const QString keptDb = QStringLiteral("wfm-rmkept-") + m_id;
    plantSite(kept, keptRoot, keptDb);
    const QString gone = unique(QStringLiteral("wfmrmgone")) + QStringLiteral(".test");
    const QString goneRoot = m_docs + QLatin1Char('/') + gone;
    const QString goneDb = unique(QStringLiteral("wfmrmgone"));
    plantSite(gone, goneRoot, goneDb);
    QVERIFY(m_env->app->UpdateServer());
    m_env->app->WritePrefs();
    m_dialogs->clear();

    remove({ kept, gone });
    QCOMPARE(m_dialogs->messages(),
             QStringList(QStringLiteral("Error - The site %1 was not removed: its database %2 is "
                                        "not one Wrenfieldmoor drops: only a site's own database "
                                        "and user can be removed. Its record, folder and database "
                                        "are kept as they were.")
                             .arg(kept, keptDb)));
    wizard::WizardWindow &w = *m_w;
    QVERIFY(!w.chkRemoving1()->isHidden());
    QVERIFY(!w.chkRemoving2()->isHidden());
    QVERIFY(w.chkRemoving3()->isHidden());
    QCOMPARE(w.infRemovingDone()->text(), m_dialogs->messages().first());
    const QByteArray prefs = testsupport::readFile(App::prefsFile());
    QVERIFY(!prefs.contains(gone.toUtf8()));
    QVERIFY(!QFileInfo::exists(goneRoot));
    QVERIFY(!m_db->databaseExists(goneDb));
    QVERIFY(!m_db->userExists(goneDb));
    QVERIFY(prefs.contains(kept.toUtf8()));
    QVERIFY(QFileInfo::exists(keptRoot + QStringLiteral("/wp-config.php")));
    QCOMPARE(markerOf(keptDb), QStringLiteral("rows of ") + keptDb);
}

void TestSiteRoadsStack::failedImportRemovesOnlyTheFolderItMade_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("rootExisted");
    QTest::addColumn<QString>("message"); // the start of the one box
    const QString noDump = QStringLiteral("Error - Unable to locate database in the site archive.");
    QTest::newRow("refused, new folder") << "no dump" << false << noDump;
    QTest::newRow("refused, folder that was there") << "no dump" << true << noDump;
    QTest::newRow("dump that fails to load")
        << "bad dump" << false << QStringLiteral("Error - ERROR 1064 (42000) at line 1: ");
    // Staging's check takes the dump; its whole load at placement does not.
    QTest::newRow("dump whose later row fails to load")
        << "later row" << false << QStringLiteral("Error - ERROR 1062 (23000) at line ");
    QTest::newRow("archive that does not unpack")
        << "corrupt" << false << QStringLiteral("Error - ");
}

void TestSiteRoadsStack::failedImportRemovesOnlyTheFolderItMade()
{
    QFETCH(QString, kind);
    QFETCH(bool, rootExisted);
    QFETCH(QString, message);
    const QString work = m_docs + QStringLiteral("/archives-") + m_id;
    const QString folder = work + QStringLiteral("/bad");
    QVERIFY(testsupport::writeFile(folder + QStringLiteral("/index.php"), "<?php"));
    QVERIFY(testsupport::writeFile(folder + QStringLiteral("/wp-config.php"),
                                   "<?php\ndefine( 'DB_NAME', 'x' );\n$table_prefix = 'wp_';\n"));
    // A table of the test's own, to find whatever of the dump stays on the server.
    const QByteArray table = "wfm_left_" + m_id.toLatin1();
    if (kind == QLatin1String("bad dump"))
        QVERIFY(testsupport::writeFile(folder + QStringLiteral("/database.sql"),
                                       "CREATE TABLE broken (;\n"));
    if (kind == QLatin1String("later row"))
        QVERIFY(testsupport::writeFile(folder + QStringLiteral("/database.sql"),
                                       "CREATE TABLE " + table
                                           + " (id INT PRIMARY KEY);\n"
                                             "INSERT INTO "
                                           + table
                                           + " VALUES (1);\n"
                                             "INSERT INTO "
                                           + table + " VALUES (1);\n"));
    const QString archive = work + QStringLiteral("/bad.zip");
    Extends_FolderItem::Zip(folder, archive);
    QVERIFY(QFileInfo::exists(archive));
    if (kind == QLatin1String("corrupt"))
        QVERIFY(testsupport::writeFile(archive, "PK\x03\x04 broken"));

    const QString label = unique(QStringLiteral("wfmimpfail"));
    const QString root = m_docs + QLatin1Char('/') + label + QStringLiteral(".test");
    if (rootExisted)
        QVERIFY(testsupport::writeFile(root + QStringLiteral("/old.txt"), "was here"));

    wizard::WizardWindow &w = *m_w;
    openImport(archive, label);
    QCOMPARE(w.currentPage(), 20);
    m_dialogs->clear();
    if (rootExisted)
        m_dialogs->answerYes();
    m_names << label + QStringLiteral(".test");
    w.pbImportNext()->click();

    // One box, one prefix.
    QCOMPARE(m_dialogs->messages().size(), 1);
    QVERIFY2(m_dialogs->messages().first().startsWith(message),
             qPrintable(m_dialogs->messages().first()));
    QVERIFY(!m_dialogs->messages().first().startsWith(QLatin1String("Error - Error - ")));
    QCOMPARE(w.currentPage(), 20);
    QVERIFY(!m_env->app->Sites.contains(QString(label + QStringLiteral(".test")).toStdString()));
    QCOMPARE(m_db->rows(QStringLiteral("SELECT COUNT(*) FROM information_schema.tables WHERE "
                                       "table_name = '%1'")
                            .arg(QLatin1String(table))),
             QStringList { QStringLiteral("0") });
    // A folder the import made goes with it; one that was there stays (emptied, as agreed).
    QCOMPARE(QFileInfo::exists(root), rootExisted);
    removeOwn(root);
    removeOwn(work);
}

void TestSiteRoadsStack::failedReloadOrSiteCheckEndsTheRoad_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<QString>("fault");
    for (const char *road : { "create", "copy", "move", "import", "remove" })
        QTest::newRow(qPrintable(QStringLiteral("%1, reload").arg(QLatin1String(road))))
            << QString::fromLatin1(road) << QStringLiteral("reload");
    for (const char *road : { "create", "copy", "move", "import" })
        QTest::newRow(qPrintable(QStringLiteral("%1, site check").arg(QLatin1String(road))))
            << QString::fromLatin1(road) << QStringLiteral("site check");
}

void TestSiteRoadsStack::failedReloadOrSiteCheckEndsTheRoad()
{
    // A reload: Apache cannot take the road's configuration, since it holds a port that
    // something else holds, which the configuration check does not see. The graceful reload ends
    // the server, and the restart after it cannot start it either. A site check: the new site's
    // front page answers with a server error. Either way the road says so once, in the user's
    // words (the control command's for a reload), never "Done!" nor the closing page. A create,
    // copy, move or import has then registered its new site (a move has taken the old site
    // away): it ends on its progress page, whose Next leads to the main menu, never to the form
    // that would make or move the site again.
    QFETCH(QString, road);
    QFETCH(QString, fault);
    const bool reload = fault == QLatin1String("reload");
    const QByteArray front = reload ? QByteArray("<?php echo 'front';")
                                    : QByteArray("<?php http_response_code(500); echo 'broken';");
    const QString stack = platform::Paths::stackFolder();
    const QString conf = stack + QStringLiteral("/apache/conf/httpd.conf");
    const QByteArray confText = testsupport::readFile(conf);
    QVERIFY(!confText.isEmpty());
    QTcpServer holder;
    const auto restore = qScopeGuard([&] {
        if (!reload)
            return;
        testsupport::writeFile(conf, confText);
        holder.close();
        platform::ProcessRunner start(stack + QStringLiteral("/xampp_cli"),
                                      { QStringLiteral("start"), QStringLiteral("apache") });
        start.setTimeout(120000);
        start.runBlocking();
    });
    if (reload) {
        QVERIFY(holder.listen(QHostAddress::LocalHost));
        QVERIFY(testsupport::writeFile(
            conf,
            confText + "\nListen 127.0.0.1:" + QByteArray::number(holder.serverPort()) + "\n"));
    }

    wizard::WizardWindow &w = *m_w;
    const QString oldName = unique(QStringLiteral("wfmreload")) + QStringLiteral(".test");
    const QString oldRoot = m_docs + QLatin1Char('/') + oldName;
    const QString db = unique(QStringLiteral("wfmreload"));
    const QString label = unique(QStringLiteral("wfmreloadnew"));
    const QString newName = label + QStringLiteral(".test");
    const QString work = m_docs + QStringLiteral("/reload-") + m_id;
    const QString blueprint = stack + QStringLiteral("/blueprints/wfmreload") + m_id;
    const auto removeWork = qScopeGuard([&] {
        removeOwn(work);
        QDir(blueprint).removeRecursively();
    });
    if (road != QLatin1String("create") && road != QLatin1String("import")) {
        plantSite(oldName, oldRoot, db);
        QVERIFY(testsupport::writeFile(oldRoot + QStringLiteral("/index.php"), front));
    }
    m_dialogs->clear();
    int progressPage = 0;
    QLabel *done = nullptr;
    QCheckBox *secondTick = nullptr;
    QCheckBox *lastTick = nullptr;
    QPushButton *next = nullptr;
    if (road == QLatin1String("create")) {
        QVERIFY(testsupport::writeFile(blueprint + QStringLiteral("/index.php"), front));
        QVERIFY(testsupport::writeFile(blueprint + QStringLiteral("/wp-config-sample.php"),
                                       "<?php\ndefine( 'DB_NAME', 'database_name_here' );\n"
                                       "$table_prefix = 'wp_';\n"));
        m_names << newName;
        create(blueprint, label);
        progressPage = 4;
        done = w.infCreatingDone();
        secondTick = w.chkCreating2();
        lastTick = w.chkCreating3();
        next = w.pbCreatingNext();
    } else if (road == QLatin1String("copy") || road == QLatin1String("move")) {
        move(oldName, label, road == QLatin1String("copy"));
        progressPage = 14;
        done = w.infCopyingDone();
        secondTick = w.chkCopying2();
        lastTick = w.chkCopying3();
        next = w.pbCopyingNext();
    } else if (road == QLatin1String("import")) {
        makeSite(work + QStringLiteral("/site"), work + QStringLiteral("/site/wp-config.php"),
                 QStringLiteral("x"));
        QVERIFY(testsupport::writeFile(work + QStringLiteral("/site/index.php"), front));
        QVERIFY(testsupport::writeFile(work + QStringLiteral("/site/database.sql"),
                                       "CREATE TABLE wp_options (option_id int, option_name "
                                       "varchar(191), option_value longtext, autoload "
                                       "varchar(20));\n"));
        const QString archive = work + QStringLiteral("/site.zip");
        Extends_FolderItem::Zip(work + QStringLiteral("/site"), archive);
        QVERIFY(QFileInfo::exists(archive));
        openImport(archive, label);
        w.chkImportScrubOptions()->setChecked(false);
        m_names << newName;
        w.pbImportNext()->click();
        progressPage = 21;
        done = w.infImportingDone();
        secondTick = w.chkImport2();
        lastTick = w.chkImport3();
        next = w.pbImportResultNext();
    } else {
        remove(oldName);
        done = w.infRemovingDone();
    }
    if (m_env->app->Sites.contains(newName.toStdString()))
        m_db->dropAtEnd(QString::fromStdString(
            m_env->app->Sites[newName.toStdString()].value("dbName", std::string())));

    const QStringList messages = m_dialogs->messages();
    QCOMPARE(messages.size(), 1);
    if (reload) {
        QVERIFY2(messages.first().startsWith(
                     QLatin1String("Error - The web server did not take the new configuration: ")),
                 qPrintable(messages.first()));
        // The restart's own reason, not the generic "does not answer" of a later look.
        QVERIFY2(messages.first().contains(QLatin1String("Apache did not start")),
                 qPrintable(messages.first()));
    } else {
        QVERIFY2(messages.first().startsWith(QStringLiteral("Error - The site http://%1/ does not "
                                                            "answer: the web server answered 500")
                                                 .arg(newName)),
                 qPrintable(messages.first()));
    }
    // Never "Done!": the box's reason stands on the page in its place, once the box is closed.
    QVERIFY(!done->isHidden());
    QCOMPARE(done->text(), messages.first());
    if (road == QLatin1String("remove")) {
        removeOwn(m_docs + QLatin1Char('/') + newName);
        return;
    }
    // The site is made and registered by then: the road ends on its progress page, steps 1 and
    // 2 ticked, whose Next leads to the main menu, never to the closing page nor back to the
    // form that would make the site again (and refuse its name).
    QVERIFY(lastTick->isHidden());
    QCOMPARE(w.currentPage(), progressPage);
    QVERIFY(!secondTick->isHidden());
    QVERIFY(next->isEnabled());
    QVERIFY(m_env->app->Sites.contains(newName.toStdString()));
    QVERIFY(testsupport::readFile(App::prefsFile()).contains(newName.toUtf8()));
    QVERIFY(
        QFileInfo::exists(m_docs + QLatin1Char('/') + newName + QStringLiteral("/wp-config.php")));
    const QString newDb = QString::fromStdString(
        m_env->app->Sites[newName.toStdString()].value("dbName", std::string()));
    QVERIFY(!newDb.isEmpty());
    QCOMPARE(m_db->rows(QStringLiteral("SHOW DATABASES LIKE '%1'").arg(newDb)).size(), 1);
    if (road == QLatin1String("move")) {
        // The registry and the machine say the move was made.
        QVERIFY(!m_env->app->Sites.contains(oldName.toStdString()));
        QVERIFY(!testsupport::readFile(App::prefsFile()).contains(oldName.toUtf8()));
        QVERIFY2(!QFileInfo::exists(oldRoot), qPrintable(oldRoot));
        QVERIFY(m_db->rows(QStringLiteral("SHOW DATABASES LIKE '%1'").arg(db)).isEmpty());
    } else if (road == QLatin1String("copy")) {
        // The old site keeps everything.
        QVERIFY(m_env->app->Sites.contains(oldName.toStdString()));
        QVERIFY(QFileInfo::exists(oldRoot + QStringLiteral("/wp-config.php")));
        QCOMPARE(markerOf(db), QStringLiteral("rows of ") + db);
    }
    m_dialogs->clear();
    next->click();
    QCOMPARE(w.currentPage(), 2);
    QVERIFY(m_dialogs->messages().isEmpty());
    removeOwn(m_docs + QLatin1Char('/') + newName);
}

void TestSiteRoadsStack::refusedInstallEndsTheRoad_data()
{
    QTest::addColumn<QString>("road");
    for (const char *road : { "create", "copy", "move", "import" })
        QTest::newRow(road) << QString::fromLatin1(road);
}

void TestSiteRoadsStack::refusedInstallEndsTheRoad()
{
    // A user's vhost the web server refuses: the helper installs none of the road's files. The
    // road says so once, in the user's words, never "Done!" nor the closing page; the new site is
    // not registered and nothing made for it stays (its database, the folder the road made); the
    // old site of a copy or move keeps everything.
    QFETCH(QString, road);
    const QString stack = platform::Paths::stackFolder();
    const QString vhosts = stack + QStringLiteral("/apache/conf/extra/httpd-vhosts.conf");
    const QByteArray refused = "<VirtualHost *:80>\n    NoSuchDirective here\n</VirtualHost>\n";

    wizard::WizardWindow &w = *m_w;
    const QString oldName = unique(QStringLiteral("wfmrefold")) + QStringLiteral(".test");
    const QString oldRoot = m_docs + QLatin1Char('/') + oldName;
    const QString oldDb = unique(QStringLiteral("wfmrefold"));
    const QString label = unique(QStringLiteral("wfmrefnew"));
    const QString newName = label + QStringLiteral(".test");
    const QString newRoot = m_docs + QLatin1Char('/') + newName;
    const QString work = m_docs + QStringLiteral("/refused-") + m_id;
    const QString blueprint = stack + QStringLiteral("/blueprints/wfmrefused") + m_id;
    const auto removeWork = qScopeGuard([&] {
        removeOwn(work);
        removeOwn(newRoot);
        QDir(blueprint).removeRecursively();
    });
    if (road == QLatin1String("copy") || road == QLatin1String("move")) {
        plantSite(oldName, oldRoot, oldDb);
        QVERIFY(m_env->app->UpdateServer());
        m_env->app->WritePrefs();
    }
    QString archive;
    if (road == QLatin1String("import")) {
        makeSite(work + QStringLiteral("/site"), work + QStringLiteral("/site/wp-config.php"),
                 QStringLiteral("x"));
        QVERIFY(testsupport::writeFile(work + QStringLiteral("/site/database.sql"),
                                       "CREATE TABLE wp_options (option_id int, option_name "
                                       "varchar(191), option_value longtext, autoload "
                                       "varchar(20));\n"));
        archive = work + QStringLiteral("/site.zip");
        Extends_FolderItem::Zip(work + QStringLiteral("/site"), archive);
        QVERIFY(QFileInfo::exists(archive));
    }
    if (road == QLatin1String("create")) {
        QVERIFY(testsupport::writeFile(blueprint + QStringLiteral("/index.php"), "<?php echo 1;"));
        QVERIFY(testsupport::writeFile(blueprint + QStringLiteral("/wp-config-sample.php"),
                                       "<?php\ndefine( 'DB_NAME', 'database_name_here' );\n"
                                       "$table_prefix = 'wp_';\n"));
    }
    const QString databases = QStringLiteral("SHOW DATABASES");
    const QStringList databasesBefore = m_db->rows(databases);

    const QByteArray was = testsupport::readFile(vhosts);
    QVERIFY(testsupport::writeFile(vhosts, refused + was));
    const auto restore = qScopeGuard([&] {
        const QByteArray now = testsupport::readFile(vhosts);
        if (now.startsWith(refused))
            testsupport::writeFile(vhosts, now.mid(refused.size()));
    });
    m_dialogs->clear();
    m_names << newName;
    int form = 0;
    QLabel *done = nullptr;
    QCheckBox *lastTick = nullptr;
    if (road == QLatin1String("create")) {
        create(blueprint, label);
        form = 3;
        done = w.infCreatingDone();
        lastTick = w.chkCreating3();
    } else if (road == QLatin1String("copy") || road == QLatin1String("move")) {
        move(oldName, label, road == QLatin1String("copy"));
        form = 12;
        done = w.infCopyingDone();
        lastTick = w.chkCopying3();
    } else {
        openImport(archive, label);
        w.chkImportScrubOptions()->setChecked(false);
        w.pbImportNext()->click();
        form = 20;
        done = w.infImportingDone();
        lastTick = w.chkImport3();
    }

    const QStringList messages = m_dialogs->messages();
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.first().startsWith(
                 QLatin1String("Error - The web server configuration was not installed: ")),
             qPrintable(messages.first()));
    // Which file and why, not the helper's command line.
    QVERIFY2(messages.first().contains(QLatin1String("httpd-vhosts.conf"))
                 || messages.first().contains(QLatin1String("virtual hosts")),
             qPrintable(messages.first()));
    QVERIFY2(!messages.first().contains(QLatin1String("(in \""))
                 && !messages.first().contains(QLatin1String("c:\\")),
             qPrintable(messages.first()));
    // Apache's whole reason, on however many lines it gave it: the line and the directive.
    QVERIFY2(messages.first().contains(QLatin1String("Syntax error on line 2"))
                 && messages.first().contains(QLatin1String("Invalid command 'NoSuchDirective'"))
                 && messages.first().endsWith(QLatin1String("server configuration).")),
             qPrintable(messages.first()));
    QVERIFY(done->isHidden());
    QVERIFY(lastTick->isHidden());
    // The road's form again, for another try: its Next never reaches the closing page.
    QCOMPARE(w.currentPage(), form);

    QVERIFY(!m_env->app->Sites.contains(newName.toStdString()));
    QVERIFY(!testsupport::readFile(App::prefsFile()).contains(newName.toUtf8()));
    QVERIFY2(!QFileInfo::exists(newRoot), qPrintable(newRoot));
    QCOMPARE(m_db->rows(databases), databasesBefore);
    if (road == QLatin1String("copy") || road == QLatin1String("move")) {
        QVERIFY(m_env->app->Sites.contains(oldName.toStdString()));
        QVERIFY(testsupport::readFile(App::prefsFile()).contains(oldName.toUtf8()));
        QVERIFY(QFileInfo::exists(oldRoot + QStringLiteral("/wp-config.php")));
        QCOMPARE(markerOf(oldDb), QStringLiteral("rows of ") + oldDb);
    }
}

void TestSiteRoadsStack::createWhoseSetUpScriptStays()
{
    // The blueprint's set-up script cannot be removed from the new site's folder (a folder of
    // that name, which no runtime removes either): the site stands, registered and served, and
    // the road says once that the script stays; it ends on its progress page without "Done!",
    // and its Next leads to the main menu, never to the page that says the configuration is
    // complete.
    const QString stack = platform::Paths::stackFolder();
    const QString blueprint = stack + QStringLiteral("/blueprints/wfmscript") + m_id;
    const QString label = unique(QStringLiteral("wfmscript"));
    const QString newName = label + QStringLiteral(".test");
    const QString newRoot = m_docs + QLatin1Char('/') + newName;
    const auto removeWork = qScopeGuard([&] {
        QDir(blueprint).removeRecursively();
        removeOwn(newRoot);
    });
    QVERIFY(testsupport::writeFile(blueprint + QStringLiteral("/index.php"), "<?php echo 1;"));
    QVERIFY(testsupport::writeFile(blueprint + QStringLiteral("/wp-config-sample.php"),
                                   "<?php\ndefine( 'DB_NAME', 'database_name_here' );\n"
                                   "$table_prefix = 'wp_';\n"));
    QVERIFY(testsupport::writeFile(blueprint + QStringLiteral("/blueprint.php/keep.txt"), "x"));
    operations::SiteCreation::setBlueprintWaitLimit(1);
    const auto restoreLimit
        = qScopeGuard([] { operations::SiteCreation::setBlueprintWaitLimit(120); });

    wizard::WizardWindow &w = *m_w;
    m_dialogs->clear();
    m_names << newName;
    create(blueprint, label);
    if (m_env->app->Sites.contains(newName.toStdString()))
        m_db->dropAtEnd(QString::fromStdString(
            m_env->app->Sites[newName.toStdString()].value("dbName", std::string())));

    const QStringList messages = m_dialogs->messages();
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.first().startsWith(QLatin1String("Error - The blueprint's set-up script ")),
             qPrintable(messages.first()));
    QCOMPARE(w.currentPage(), 4);
    QVERIFY(w.infCreatingDone()->isHidden());
    QVERIFY(w.chkCreating3()->isHidden());
    QVERIFY(m_env->app->Sites.contains(newName.toStdString()));
    QVERIFY(QFileInfo::exists(newRoot + QStringLiteral("/wp-config.php")));
    QVERIFY(w.pbCreatingNext()->isEnabled());
    m_dialogs->clear();
    w.pbCreatingNext()->click();
    QCOMPARE(w.currentPage(), 2);
    QVERIFY(m_dialogs->messages().isEmpty());
}

QTEST_MAIN(TestSiteRoadsStack)
#include "TestSiteRoadsStack.moc"
