/*
 * Integration tests that drive WPSite against a running stack. initTestCase loads the App once,
 * starts its helper and makes a per-run folder under the login's Sites folder. Each test stages a
 * site from a blueprint or archive, moves it into that folder and checks the result through
 * MariaDB, wp-config.php, file modes, the runtime log and HTTP. init and cleanup give every test a
 * fresh MariaDb connection and scripted dialogs that must stay silent. Serving a site needs serve,
 * then fetch, then unserve, which empties the App's site list again for the next test.
 */
#include "SiteFixtures.h"
#include "server/XAMPP.h"
#include "site/RuntimeAction.h"
#include "site/SitePermissions.h"
#include "site/WPSite.h"
#include "support/Curl.h"
#include "support/HelperChannel.h"
#include "support/MariaDb.h"
#include "support/ScriptedDialogs.h"
#include "support/stack/StackApp.h"
#include "util/Extends_MySQLCommunityServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QtTest>

#include <grp.h>
#include <sys/stat.h>

// Real WordPress on the stack: the blueprint (archive and folder) staged, placed under a new
// name and served by Apache for that name; the notices reaching the runtime; and a site packed
// into a site archive, staged again and placed under another name, files and rows unchanged.
class TestWPSiteWordPress : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void placeBlueprint_data();
    void placeBlueprint();
    void runtimeNotices();
    void packAndRestage();

private:
    struct Placed
    {
        std::unique_ptr<WPSite> site;
        QString name;
        QString root;
    };
    // Creates a site from a blueprint as the create operation does, without serving it.
    Placed create(const QString &blueprint, const QString &name);
    QByteArray fetch(const QString &host, const QString &page = QStringLiteral("/"));
    bool serve(const QString &name, const QString &root, const WPSite &site);
    void unserve();
    QString option(const WPSite &site, const QString &name);
    QByteArray dumpOf(const QString &database);
    QString newName(const QString &kind) const;

    std::unique_ptr<App> m_app;
    std::unique_ptr<testsupport::HelperProcess> m_ownHelper;
    std::unique_ptr<testsupport::MariaDb> m_db;
    std::unique_ptr<testsupport::ScriptedDialogs> m_dialogs;
    QString m_stack;
    QString m_sites;
    QString m_id;
};

void TestWPSiteWordPress::initTestCase()
{
    if (!testsupport::haveStack())
        QSKIP("needs the stack");
    m_stack = testsupport::stackFolder();
    QVERIFY(testsupport::readyStack());
    m_app = sitefix::makeApp(m_stack + QStringLiteral("/tmp"));
    QVERIFY(m_app->LoadData());
    QVERIFY(testsupport::startHelper(*m_app, m_ownHelper));
    QVERIFY(testsupport::helperAnswers(*m_app));
    // bounded(100000, 999999) yields 100000 to 999998, so m_id always has six digits; names from
    // newName whose kinds have equal length therefore have equal length, which packAndRestage
    // relies on.
    m_id = QString::number(QRandomGenerator::global()->bounded(100000, 999999));
    m_sites = platform::Paths::driveRoot() + QStringLiteral("/Users/")
        + platform::Paths::loginName() + QStringLiteral("/Sites/wfm-wp-") + m_id;
    QVERIFY(QDir().mkpath(m_sites));
}

void TestWPSiteWordPress::cleanupTestCase()
{
    // m_app is null when initTestCase skipped or failed before making it, so unserve runs only for
    // a loaded App.
    if (m_app)
        unserve();
    // m_sites stays empty when the stack was missing, so no folder is removed then.
    if (!m_sites.isEmpty())
        QDir(m_sites).removeRecursively();
    m_ownHelper.reset();
    m_app.reset();
}

void TestWPSiteWordPress::init()
{
    m_db = std::make_unique<testsupport::MariaDb>();
    QVERIFY(m_db->isOpen());
    m_dialogs = std::make_unique<testsupport::ScriptedDialogs>();
}

void TestWPSiteWordPress::cleanup()
{
    // Any message the code under test showed fails the test, and the messages are joined into the
    // failure text.
    QVERIFY2(m_dialogs->messages().isEmpty(), qPrintable(m_dialogs->messages().join('\n')));
    m_dialogs.reset();
    m_db.reset();
}

QString TestWPSiteWordPress::newName(const QString &kind) const
{
    // For example, kind "zip" and m_id 482913 give "wfmzip482913.test".
    return QStringLiteral("wfm") + kind + m_id + QStringLiteral(".test");
}

TestWPSiteWordPress::Placed TestWPSiteWordPress::create(const QString &blueprint,
                                                        const QString &name)
{
    Placed p;
    p.name = name;
    p.root = m_sites + QLatin1Char('/') + name;
    // The create page's check makes the root before the site is staged.
    QDir().mkpath(p.root);
    p.site = std::make_unique<WPSite>(blueprint, name, p.root, false, false);
    // The database is registered for dropping before the failure check, since a failed staging may
    // already have created it.
    if (!p.site->DB_NAME().isEmpty())
        m_db->dropAtEnd(p.site->DB_NAME());
    // On failure the site is returned unmoved; callers check Failed() and report Error.
    if (p.site->Failed())
        return p;
    // Move comes first, so the salts and FS_METHOD are written into the wp-config.php at the new
    // root.
    p.site->Move(p.root);
    p.site->RandomizeSalts();
    p.site->phpFileWPConfig->SetDefine(QStringLiteral("FS_METHOD"), QStringLiteral("direct"));
    return p;
}

QByteArray TestWPSiteWordPress::fetch(const QString &host, const QString &page)
{
    return testsupport::fetchPage(host, page, 30);
}

bool TestWPSiteWordPress::serve(const QString &name, const QString &root, const WPSite &site)
{
    // As the create operation registers a site: its record, the server sections, a reload.
    m_app->Sites[name.toStdString()]
        = OrderedJson { { "siteName", name.toStdString() },
                        { "sitePath", root.toStdString() },
                        { "ipAddress", "127.0.0.1" },
                        { "dbName", site.DB_NAME().toStdString() },
                        { "dbUser", site.DB_USER().toStdString() },
                        { "dbPass", site.DB_PASSWORD().toStdString() } };
    m_app->UpdateServer();
    m_app->last_ui_event = RuntimeAction::SiteCreated(name);
    XAMPP().Reload();
    // The result is true only when Apache's vhosts file names the site after the reload; another
    // program on the stack may have rewritten the list in between, and then it is false.
    return testsupport::readFile(m_stack + QStringLiteral("/apache/conf/extra/httpd-vhosts.conf"))
        .contains(QByteArray("ServerName " + name.toUtf8()));
}

void TestWPSiteWordPress::unserve()
{
    // The whole list is replaced, so every site this program registered is dropped, not just the
    // last one.
    m_app->Sites = OrderedJson::object();
    m_app->last_ui_event = OrderedJson();
    m_app->UpdateServer();
    XAMPP().Reload();
}

QString TestWPSiteWordPress::option(const WPSite &site, const QString &name)
{
    return m_db->wordPressOption(site.DB_USER(), site.DB_PASSWORD(), site.DB_NAME(), name);
}

QByteArray TestWPSiteWordPress::dumpOf(const QString &database)
{
    // One INSERT per row, no comments and rows in primary-key order make two dumps comparable byte
    // for byte.
    return sitefix::run(QStringLiteral("mysqldump"),
                        testsupport::MariaDb::adminClientOptions()
                            + QStringList { QStringLiteral("-h127.0.0.1"),
                                            QStringLiteral("--skip-extended-insert"),
                                            QStringLiteral("--skip-comments"),
                                            QStringLiteral("--order-by-primary"), database })
        .output;
}

void TestWPSiteWordPress::placeBlueprint_data()
{
    QTest::addColumn<QString>("blueprint");
    QTest::newRow("archive") << QStringLiteral("WordPress-6.1.zip");
    QTest::newRow("folder") << QStringLiteral("WordPress-6.1");
}

void TestWPSiteWordPress::placeBlueprint()
{
    QFETCH(QString, blueprint);
    const QString name = newName(blueprint.endsWith(QLatin1String(".zip")) ? QStringLiteral("zip")
                                                                           : QStringLiteral("dir"));
    // The stack's WordPress with content (the shipped blueprint has no database).
    Placed p = create(QFileInfo(testsupport::installedBlueprint()).path() + u'/' + blueprint, name);
    WPSite &site = *p.site;
    QVERIFY2(!site.Failed(), qPrintable(site.Error));
    QCOMPARE(site.Folder, p.root);
    // Once the site has moved, no temporary staging location is left.
    QVERIFY(site.fiTemp().isEmpty());
    // The dump was loaded and not left behind in the served root.
    QVERIFY(!QFileInfo::exists(p.root + QStringLiteral("/database.sql")));
    QVERIFY(QFileInfo::exists(p.root + QStringLiteral("/wp-includes/version.php")));

    // The database holds the rewritten dump.
    QCOMPARE(option(site, QStringLiteral("siteurl")), QStringLiteral("http://") + name);
    QCOMPARE(option(site, QStringLiteral("home")), QStringLiteral("http://") + name);
    QCOMPARE(option(site, QStringLiteral("blog_public")), QStringLiteral("0"));
    const QByteArray dump = dumpOf(site.DB_NAME());
    // The blueprint's host name and source path must not survive anywhere in the rewritten rows.
    QVERIFY(!dump.contains("wordpress.test"));
    QVERIFY(!dump.contains("/srv/blueprint"));
    QVERIFY(dump.contains(QByteArray(p.root.toUtf8() + "/wp-content/themes/")));

    // wp-config.php: the new account, new salts, direct file access.
    const QByteArray config = testsupport::readFile(p.root + QStringLiteral("/wp-config.php"));
    QVERIFY(!config.contains("put your unique phrase here"));
    QCOMPARE(site.phpFileWPConfig->GetDefine(QStringLiteral("FS_METHOD")),
             QStringLiteral("direct"));
    QCOMPARE(site.phpFileWPConfig->GetDefine(QStringLiteral("AUTH_KEY")).size(), 65);
    QVERIFY(site.DB_NAME().startsWith(QLatin1String("wfm")));

    // Every serialized value of the site reads back in PHP.
    const sitefix::Ran check = sitefix::run(
        QStringLiteral("php"),
        { QStringLiteral("-r"),
          QStringLiteral("$db = new mysqli('127.0.0.1', $argv[1], $argv[2], $argv[3]);"
                         "$n = 0; $bad = [];"
                         "foreach (['wp_options' => 'option_value', 'wp_usermeta' => 'meta_value',"
                         "          'wp_postmeta' => 'meta_value'] as $t => $c) {"
                         "  $r = $db->query(\"SELECT $c FROM $t\");"
                         "  while ($row = $r->fetch_row()) {"
                         "    $v = $row[0];"
                         "    if (!is_string($v) || !preg_match('/^(a|O|s|i|b):/', $v)) continue;"
                         "    $n++; if (@unserialize($v) === false && $v !== 'b:0;') $bad[] = $v;"
                         "  }"
                         "}"
                         "echo json_encode(['serialized' => $n, 'bad' => $bad]);"),
          QStringLiteral("--"), site.DB_USER(), site.DB_PASSWORD(), site.DB_NAME() });
    const QJsonObject report = QJsonDocument::fromJson(check.output).object();
    // Requiring more than five serialized values keeps the check from passing on an empty or
    // failed query.
    QVERIFY2(report.value(QStringLiteral("serialized")).toInt() > 5, check.output.constData());
    QVERIFY2(report.value(QStringLiteral("bad")).toArray().isEmpty(), check.output.constData());

    // The web server reads the site and may write its wp-content.
    const QString server = SitePermissions::WebServerUser();
    // The group checks apply only when Apache runs as an account other than the one owning the
    // files.
    if (server != m_app->webOwner) {
        struct stat st;
        QVERIFY(::stat(QFile::encodeName(p.root + QStringLiteral("/wp-content")).constData(), &st)
                == 0);
        QVERIFY(st.st_mode & S_IWGRP);
        QCOMPARE(QString::fromLocal8Bit(::getgrgid(st.st_gid)->gr_name),
                 SitePermissions::WebServerGroup());
    }

    // Served for its new name. The server's site list and the helper's channel are shared by
    // every test program on the stack: one running at the same moment may rewrite the list or
    // take the reply, so registering gets a few rounds.
    QByteArray page;
    // The loop runs at most six rounds and stops as soon as the page shows the site's title.
    for (int round = 0; round < 6 && !page.contains("My WordPress Website"); ++round) {
        if (serve(name, p.root, site))
            page = fetch(name);
    }
    QVERIFY2(page.contains("<title>My WordPress Website</title>"), page.left(2000).constData());
    QVERIFY(page.contains(
        QByteArray("http://" + name.toUtf8() + "/wp-content/themes/twentytwentyone/")));
    QVERIFY(page.contains("WordPress 6.1"));
    // Reached only when every check passed; otherwise cleanupTestCase's unserve clears the list.
    unserve();
}

void TestWPSiteWordPress::runtimeNotices()
{
    const QString log = testsupport::runtimeLog();
    // Only the bytes appended after this size are read, so earlier notices are ignored.
    const qint64 before = QFileInfo(log).size();
    const QString name = newName(QStringLiteral("imp"));
    const QString root = m_sites + QLatin1Char('/') + name;
    const QString archive = testsupport::installedBlueprint() + QStringLiteral(".zip");
    QVERIFY(QDir().mkpath(root));

    // The import operation records the notice; staging completes and sends it.
    m_app->last_ui_event = RuntimeAction::SitePreimport(name, root);
    WPSite site(archive, name, root, false, false);
    m_db->dropAtEnd(site.DB_NAME());
    QVERIFY2(!site.Failed(), qPrintable(site.Error));
    site.DoAction(RuntimeAction::SiteImported(name, archive));
    // Cleared so later work is not tied to this import.
    m_app->last_ui_event = OrderedJson();

    const QList<QByteArray> lines = testsupport::readFile(log).mid(before).split('\n');
    QList<QJsonObject> mine;
    for (const QByteArray &line : lines) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        // Other programs write to the same log, so only notices whose first info entry is this
        // name count.
        if (o.value(QStringLiteral("info")).toArray().at(0).toString() == name)
            mine << o;
    }
    // Exactly two: the preimport one carrying name, root, the staged folder and the archive, then
    // the imported one.
    QCOMPARE(mine.size(), 2);
    QCOMPARE(mine.at(0).value(QStringLiteral("action")).toString(),
             QStringLiteral("site_preimport"));
    QCOMPARE(mine.at(0).value(QStringLiteral("info")).toArray(),
             QJsonArray({ name, root, site.Folder, archive }));
    // Compact JSON fixes key order and spacing, so the imported notice is compared whole.
    QCOMPARE(QJsonDocument(mine.at(1)).toJson(QJsonDocument::Compact),
             QByteArray(R"({"action":"site_imported","info":[")") + name.toUtf8() + "\",\""
                 + archive.toUtf8() + "\"]}");
    // The record stays where the import operation left it.
}

void TestWPSiteWordPress::packAndRestage()
{
    // Names and folders of equal length, so rows compare byte for byte once renamed.
    const QString nameA = newName(QStringLiteral("rta"));
    const QString nameB = newName(QStringLiteral("rtb"));
    Placed a = create(testsupport::installedBlueprint(), nameA);
    QVERIFY2(!a.site->Failed(), qPrintable(a.site->Error));

    // Export, as the export operation does: stage the local site, dump its database into the
    // staged root, default scrub list, pack.
    const QString target
        = m_sites + QStringLiteral("/out/") + nameA + QStringLiteral(".backup.zip");
    // The export stages from a.root and writes target here, outside any site root.
    QVERIFY(QDir().mkpath(m_sites + QStringLiteral("/out")));
    {
        // The block ends the export WPSite and the admin connection before the archive is read and
        // imported.
        WPSite out(a.root, nameA, target, true, false);
        QVERIFY2(!out.Failed(), qPrintable(out.Error));
        testsupport::MariaDb db;
        QSqlDatabase source = db.adminSettings(a.site->DB_NAME());
        // The dump goes into the staged copy, not into a.root, so the placed site's files stay
        // unchanged.
        QVERIFY(Extends_MySQLCommunityServer::ExportSQL(
            source, out.Folder + QStringLiteral("/database.sql")));
        out.AddScrubDefaults(QString());
        QVERIFY(out.Error.isEmpty());
        out.Zip(target);
        QVERIFY2(!out.Failed(), qPrintable(out.Error));
    }
    // unzip -Z1 lists one entry name per line.
    const sitefix::Ran names
        = sitefix::run(QStringLiteral("unzip"), { QStringLiteral("-Z1"), target });
    QCOMPARE(names.code, 0);
    const QString top = nameA + QStringLiteral(".backup/");
    for (const QByteArray &entry : names.output.split('\n'))
        if (!entry.isEmpty())
            QVERIFY2(entry.startsWith(top.toUtf8()), entry.constData());
    // Inside the archive the dump is named database1.sql, never database.sql.
    QVERIFY(names.output.contains((top + QStringLiteral("database1.sql\n")).toUtf8()));
    QVERIFY(!names.output.contains((top + QStringLiteral("database.sql\n")).toUtf8()));

    // Import it under another name.
    const QString rootB = m_sites + QLatin1Char('/') + nameB;
    QVERIFY(QDir().mkpath(rootB));
    WPSite b(target, nameB, rootB, false, false);
    m_db->dropAtEnd(b.DB_NAME());
    // An import that left an Error while still not reporting Failed() is rejected too.
    QVERIFY2(!b.Failed() && b.Error.isEmpty(), qPrintable(b.Error));
    b.Move(rootB);
    QVERIFY2(!b.Failed(), qPrintable(b.Error));

    // Same files (wp-config.php apart from the new account).
    QMap<QString, QByteArray> filesA = sitefix::snapshot(a.root);
    QMap<QString, QByteArray> filesB = sitefix::snapshot(rootB);
    // Only the three account lines may differ between the two wp-config.php files; every other
    // line must match.
    const auto withoutAccount = [](QByteArray config) {
        QList<QByteArray> kept;
        for (const QByteArray &line : config.split('\n'))
            if (!line.contains("'DB_NAME'") && !line.contains("'DB_USER'")
                && !line.contains("'DB_PASSWORD'"))
                kept << line;
        return kept.join('\n');
    };
    // take removes wp-config.php from both maps, so the remaining files are compared whole.
    QCOMPARE(withoutAccount(filesB.take(QStringLiteral("wp-config.php"))),
             withoutAccount(filesA.take(QStringLiteral("wp-config.php"))));
    // Comparing keys first gives a readable failure when a file is missing or extra.
    QCOMPARE(filesB.keys(), filesA.keys());
    QVERIFY(filesB == filesA);

    // Same rows, under the new name and folder.
    QByteArray rowsA = dumpOf(a.site->DB_NAME());
    const QByteArray rowsB = dumpOf(b.DB_NAME());
    // Without this the renames below could do nothing and still compare equal.
    QVERIFY(rowsA.contains(nameA.toUtf8()));
    // Equal lengths keep the serialized s:N: counts valid: "wfmrta482913.test" and
    // "wfmrtb482913.test" both have 17 characters, and both roots are m_sites, a slash and the
    // name.
    rowsA.replace(nameA.toUtf8(), nameB.toUtf8());
    rowsA.replace(a.root.toUtf8(), rootB.toUtf8());
    // This guards against two empty or failed dumps comparing equal.
    QVERIFY(rowsB.contains("INSERT INTO `wp_options`"));
    QVERIFY(rowsA == rowsB);
}

// The tests run without a GUI application object.
QTEST_GUILESS_MAIN(TestWPSiteWordPress)
#include "TestWPSiteWordPress.moc"
