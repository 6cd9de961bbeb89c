#include "../util/Trees.h"
#include "SiteFixtures.h"
#include "site/LeavingCopy.h"
#include "site/StagingFolder.h"
#include "site/WPSite.h"
#include "support/LoopAsAccount.h"
#include "support/ScriptedDialogs.h"
#include "util/PHPFile.h"
#include "util/RoadSteps.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Staging without a database: roots, layouts, wp-config.php and its settings, the staging
// folders of several sites, and archives that cannot be staged.
class TestWPSiteStaging : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void roots_data();
    void roots();
    void gitFolderNotStaged();
    void duplicatorLayout();
    void configFromSampleAndSalts();
    void unsafeTablePrefix();
    void databaseNames_data();
    void databaseNames();
    void deployLeftover();
    void configOnly();
    void configOnlyThroughALink_data();
    void configOnlyThroughALink();
    void configOfACopiedSite_data();
    void configOfACopiedSite();
    void linksOfACopiedSite_data();
    void linksOfACopiedSite();
    void folderSwappedWhileCopied_data();
    void folderSwappedWhileCopied();
    void broughtFolderMovedMidway();
    void stagedCopyIsTheProgramsOwn_data();
    void stagedCopyIsTheProgramsOwn();
    void noConfigAtAll();
    void refusedArchives_data();
    void refusedArchives();
    void stagedSearchThatCannotFinish_data();
    void stagedSearchThatCannotFinish();
    void stagedListingThatCannotFinish_data();
    void stagedListingThatCannotFinish();
    void eachSiteStagesApart();
    void namesTakenInAdvanceStopNoRoad();

private:
    QString source(const QString &name) const { return m_work->path() + QLatin1Char('/') + name; }
    QStringList stagingFolders() const;
    // Reads constants of a wp-config.php through PHP itself.
    QString phpReads(const QString &config, const QString &expression) const;
    // The web server's account, which may write into a site folder while the program (root)
    // works on it; null when the test does not run as root or the account is missing.
    static const passwd *webAccount();
    // Lets every account through the test's own folder, as a site's parents do.
    bool openWork() const;
    // A site "tree" of the web server's account whose file name is a link to target ({site},
    // {outside}, or relative), with conf/real-config.php (and with the sample, the
    // wp-config-sample.php) beside, and "outside/shared-config.php", a config with a secret
    // line that root alone may read when rootOnly. Returns the config the files hold.
    QByteArray linkedConfig(const QString &name, const QString &target, bool rootOnly,
                            bool withSample);
    // Stages a site of the files (a dump for each .sql, the sample for wp-config-sample.php),
    // while the folder of the staged copy at denied refuses an open once the step named comes
    // ("<" at its begin, else at its end), after through opens of it went through: the staging
    // fails with the search's message for sought, and leaves no staging folder.
    void stagingStopsWhenDenied(const QStringList &files, bool clean, const QString &step,
                                const QString &denied, int through, const QString &sought);

    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<QTemporaryDir> m_temporary;
    std::unique_ptr<App> m_app;
    std::unique_ptr<testsupport::ScriptedDialogs> m_dialogs;
};

void TestWPSiteStaging::init()
{
    m_work = std::make_unique<QTemporaryDir>();
    m_temporary = std::make_unique<QTemporaryDir>();
    m_app = sitefix::makeApp(m_temporary->path());
    m_dialogs = std::make_unique<testsupport::ScriptedDialogs>();
}

void TestWPSiteStaging::cleanup()
{
    m_dialogs.reset();
    m_app.reset();
    m_temporary.reset();
    m_work.reset();
}

QStringList TestWPSiteStaging::stagingFolders() const
{
    return QDir(m_temporary->path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

QString TestWPSiteStaging::phpReads(const QString &config, const QString &expression) const
{
    // ABSPATH names a folder with an empty wp-settings.php, which the config requires last.
    const QString abs = m_work->path() + QStringLiteral("/abs/");
    testsupport::writeFile(abs + QStringLiteral("wp-settings.php"), "<?php\n");
    const sitefix::Ran r
        = sitefix::run(QStringLiteral("php"),
                       { QStringLiteral("-r"),
                         QStringLiteral("define('ABSPATH', $argv[1]); include $argv[2]; echo ")
                             + expression + QLatin1Char(';'),
                         QStringLiteral("--"), abs, config });
    return r.code == 0 ? QString::fromUtf8(r.output) : QStringLiteral("[php failed] ") + r.output;
}

const passwd *TestWPSiteStaging::webAccount()
{
    if (::geteuid() != 0)
        return nullptr;
    const passwd *pw = ::getpwnam("www-data");
    return pw && pw->pw_uid != 0 ? pw : nullptr;
}

bool TestWPSiteStaging::openWork() const
{
    return ::chmod(QFile::encodeName(m_work->path()).constData(), 0755) == 0;
}

void TestWPSiteStaging::roots_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("archive"); // "" stages the folder itself
    QTest::addColumn<QString>("root"); // relative to the staging folder; "-" = no root
    QTest::newRow("archive with one top folder")
        << QStringList { "blog/index.php", "blog/wp-config-sample.php", "blog/wp-content/a.css" }
        << "site.zip"
        << "blog";
    QTest::newRow("archive with index.php at its top")
        << QStringList { "index.php", "wp-config-sample.php" } << "site.zip"
        << "";
    QTest::newRow("upper-case .ZIP")
        << QStringList { "index.php", "wp-config-sample.php" } << "SITE.ZIP"
        << "";
    QTest::newRow("static site, index.html only")
        << QStringList { "www/index.html", "www/wp-config-sample.php" } << ""
        << "www";
    QTest::newRow("index.shtml") << QStringList { "index.shtml", "wp-config-sample.php" } << ""
                                 << "";
    QTest::newRow("index.php is looked for first, at any depth")
        << QStringList { "index.html", "wp/index.php", "wp/wp-config-sample.php" } << ""
        << "wp";
    QTest::newRow("no index file")
        << QStringList { "readme.txt", "wp-config-sample.php" } << "site.zip"
        << "-";
}

void TestWPSiteStaging::roots()
{
    QFETCH(QStringList, files);
    QFETCH(QString, archive);
    QFETCH(QString, root);
    const QString tree = source(QStringLiteral("tree"));
    QMap<QString, QByteArray> content;
    for (const QString &f : files)
        content.insert(
            f, f.endsWith(QLatin1String("sample.php")) ? sitefix::configSample() : f.toUtf8());
    QVERIFY(sitefix::writeTree(tree, content));
    QString from = tree;
    if (!archive.isEmpty()) {
        from = source(archive);
        QVERIFY(sitefix::zipContents(tree, from));
    }

    WPSite site(from, QStringLiteral("blog.test"), source(QStringLiteral("dest")), true, false);
    if (root == QLatin1String("-")) {
        QVERIFY(site.Failed());
        QCOMPARE(site.Error,
                 QStringLiteral("Unable to locate main index.php, index.htm, "
                                "index.html, or index.shtml in the site archive."));
        QVERIFY(site.Folder.isEmpty());
        QVERIFY(stagingFolders().isEmpty());
        return;
    }
    QVERIFY2(!site.Failed(), qPrintable(site.Error));
    QVERIFY(QFileInfo(site.fiTemp()).fileName().startsWith(QLatin1String("WrenfieldmoorTemp-")));
    QCOMPARE(QFileInfo(site.fiTemp()).absolutePath(),
             QFileInfo(m_temporary->path()).absoluteFilePath());
    QCOMPARE(site.Folder, root.isEmpty() ? site.fiTemp() : site.fiTemp() + QLatin1Char('/') + root);
    QCOMPARE(site.fiWPConfig(), site.Folder + QStringLiteral("/wp-config.php"));
    QVERIFY(QFileInfo::exists(site.Folder + QStringLiteral("/wp-config-sample.php")));
    QVERIFY(
        QRegularExpression(QStringLiteral("^blogDB[a-z0-9]{5}$")).match(site.DB_NAME()).hasMatch());
}

void TestWPSiteStaging::gitFolderNotStaged()
{
    const QString tree = source(QStringLiteral("tree"));
    QVERIFY(sitefix::writeTree(tree,
                               { { "index.php", "<?php" },
                                 { "wp-config-sample.php", sitefix::configSample() },
                                 { ".git/HEAD", "ref" },
                                 { "wp-content/plugins/p/.git/HEAD", "ref" } }));
    WPSite site(tree, QStringLiteral("blog.test"), source(QStringLiteral("dest")), true, false);
    QVERIFY2(!site.Failed(), qPrintable(site.Error));
    QVERIFY(!QFileInfo::exists(site.Folder + QStringLiteral("/.git")));
    // Only the site's own repository stays behind; a plug-in's is part of the plug-in.
    QVERIFY(QFileInfo::exists(site.Folder + QStringLiteral("/wp-content/plugins/p/.git/HEAD")));
}

void TestWPSiteStaging::duplicatorLayout()
{
    const QString tree = source(QStringLiteral("tree"));
    const QByteArray dump
        = sitefix::tinyDump(QStringLiteral("dup.example"), QStringLiteral("/srv/dup"));
    QVERIFY(sitefix::writeTree(tree,
                               { { "pkg/index.php", "<?php" },
                                 { "pkg/DUP-WP-CONFIG-arc__5f1.TXT", sitefix::configSample() },
                                 { "pkg/dup-installer/main.installer.php", "<?php" },
                                 { "pkg/dup-installer/dup-database__5f1.sql", dump } }));
    QVERIFY(sitefix::zipContents(tree, source(QStringLiteral("dup.zip"))));
    WPSite site(source(QStringLiteral("dup.zip")), QStringLiteral("dup.test"),
                source(QStringLiteral("dest")), true, false);
    QVERIFY2(!site.Failed(), qPrintable(site.Error));
    QCOMPARE(QDir(site.Folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
             QStringList({ "database.sql", "index.php", "wp-config.php" }));
    QCOMPARE(testsupport::readFile(site.Folder + QStringLiteral("/database.sql")), dump);
    QVERIFY(site.DB_NAME().startsWith(QLatin1String("dupDB")));
}

void TestWPSiteStaging::configFromSampleAndSalts()
{
    const QString tree = source(QStringLiteral("tree"));
    QVERIFY(sitefix::writeTree(
        tree, { { "index.php", "<?php" }, { "wp-config-sample.php", sitefix::configSample() } }));
    WPSite site(tree, QStringLiteral("my-site.test"), source(QStringLiteral("dest")), true, false);
    QVERIFY2(!site.Failed(), qPrintable(site.Error));
    const QString config = site.Folder + QStringLiteral("/wp-config.php");
    QCOMPARE(site.fiWPConfig(), config);
    QCOMPARE(testsupport::readFile(site.Folder + QStringLiteral("/wp-config-sample.php")),
             sitefix::configSample());

    const QStringList db
        = phpReads(config, QStringLiteral("DB_NAME,'|',DB_USER,'|',DB_PASSWORD,'|',DB_HOST"))
              .split(QLatin1Char('|'));
    QCOMPARE(db.size(), 4);
    QCOMPARE(db.at(0), site.DB_NAME());
    QCOMPARE(db.at(1), db.at(0));
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9]{10}$")).match(db.at(2)).hasMatch());
    QCOMPARE(db.at(2), site.DB_PASSWORD());
    QCOMPARE(db.at(3), QStringLiteral("127.0.0.1"));
    QCOMPARE(site.table_prefix(), QStringLiteral("wp_"));

    site.RandomizeSalts();
    const QStringList names { "AUTH_KEY",  "SECURE_AUTH_KEY",  "LOGGED_IN_KEY",  "NONCE_KEY",
                              "AUTH_SALT", "SECURE_AUTH_SALT", "LOGGED_IN_SALT", "NONCE_SALT" };
    const QStringList salts
        = phpReads(config,
                   QStringLiteral("implode(\"\\n\", [%1])").arg(names.join(QLatin1Char(','))))
              .split(QLatin1Char('\n'));
    QCOMPARE(salts.size(), 8);
    static const QRegularExpression alphabet(
        QStringLiteral("^[0-9A-Za-z\\-+$@~*^!_.,|#<>\\[\\]{}:;]{65}$"));
    for (const QString &salt : salts)
        QVERIFY2(alphabet.match(salt).hasMatch(), qPrintable(salt));
    QCOMPARE(QSet<QString>(salts.begin(), salts.end()).size(), 8);
    QVERIFY(!testsupport::readFile(config).contains("put your unique phrase here"));

    // A config that lacks some of them gets them inserted.
    QVERIFY(testsupport::writeFile(config,
                                   "<?php\ndefine('DB_NAME', 'x');\n"
                                   "define( 'WP_DEBUG', false );\n"));
    site.phpFileWPConfig->Read();
    site.RandomizeSalts();
    QCOMPARE(phpReads(config, QStringLiteral("strlen(NONCE_SALT) + strlen(AUTH_KEY)")),
             QStringLiteral("130"));
}

void TestWPSiteStaging::unsafeTablePrefix()
{
    const QString tree = source(QStringLiteral("tree"));
    QByteArray config = sitefix::configSample();
    config.replace("$table_prefix = 'wp_';", "$table_prefix = 'wp_options; DROP TABLE x; -- ';");
    QVERIFY(sitefix::writeTree(tree, { { "index.php", "<?php" }, { "wp-config.php", config } }));
    WPSite site(tree, QStringLiteral("p.test"), source(QStringLiteral("dest")), true, false);
    QCOMPARE(site.table_prefix(), QStringLiteral("wp_options; DROP TABLE x; -- "));
    // Refused before any statement is made.
    QVERIFY(!site.setBlog_public(false));
    QVERIFY2(site.Error.startsWith(QLatin1String("The table prefix")), qPrintable(site.Error));
}

void TestWPSiteStaging::databaseNames_data()
{
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("dashes go") << "my-site.test"
                               << "mysite";
    QTest::newRow("cut to eight") << "averyverylongname.test"
                                  << "averyver";
    QTest::newRow("foreign domain: its last label") << "blog.example.com"
                                                    << "com";
    QTest::newRow("sub-domain of the suffix") << "shop.blog.test"
                                              << "blog";
    QTest::newRow("suffix in capitals") << "Shop.TEST"
                                        << "shop";
    QTest::newRow("letters and digits only") << "bü_cher9.test"
                                             << "bcher9";
}

void TestWPSiteStaging::databaseNames()
{
    QFETCH(QString, domain);
    QFETCH(QString, prefix);
    const QString tree = source(QStringLiteral("tree"));
    QVERIFY(sitefix::writeTree(
        tree, { { "index.php", "<?php" }, { "wp-config-sample.php", sitefix::configSample() } }));
    WPSite site(tree, domain, source(QStringLiteral("dest")), true, false);
    QVERIFY2(!site.Failed(), qPrintable(site.Error));
    QVERIFY2(QRegularExpression(QStringLiteral("^%1DB[a-z0-9]{5}$").arg(prefix))
                 .match(site.DB_NAME())
                 .hasMatch(),
             qPrintable(site.DB_NAME()));
    QCOMPARE(site.DB_USER(), site.DB_NAME());
}

void TestWPSiteStaging::deployLeftover()
{
    const QString tree = source(QStringLiteral("tree"));
    QVERIFY(sitefix::writeTree(tree,
                               { { "index.php", "<?php" },
                                 { "wp-config-sample.php", sitefix::configSample() },
                                 { "wp-content/qj-deploy/part1.sql", "x" } }));
    {
        WPSite copy(tree, QStringLiteral("c.test"), source(QStringLiteral("dest")), true, false);
        QVERIFY(QFileInfo::exists(copy.Folder + QStringLiteral("/wp-content/qj-deploy")));
    }
    WPSite blueprint(tree, QStringLiteral("b.test"), source(QStringLiteral("dest")), false, false);
    QVERIFY(!QFileInfo::exists(blueprint.Folder + QStringLiteral("/wp-content/qj-deploy")));
    // A site without a dump is staged all the same; the note is no failure.
    QVERIFY(!blueprint.Failed());
    QCOMPARE(blueprint.Error, QStringLiteral("Unable to locate database in the site archive."));
    QVERIFY(!blueprint.myScrubSQL);
}

void TestWPSiteStaging::configOnly()
{
    const QString tree = source(QStringLiteral("tree"));
    QByteArray config = sitefix::configSample();
    config.replace("database_name_here", "live_db");
    QVERIFY(sitefix::writeTree(
        tree,
        { { "index.php", "<?php" }, { "wp-config.php", config }, { "wp-content/a.css", "a" } }));
    WPSite site(tree, QStringLiteral("live.com"), source(QStringLiteral("up.zip")), true, true);
    QVERIFY2(!site.Failed(), qPrintable(site.Error));
    QCOMPARE(site.Folder, site.fiTemp());
    QCOMPARE(QDir(site.Folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList { "wp-config.php" });
    QCOMPARE(site.DB_NAME(), QStringLiteral("live_db"));

    QFile::remove(tree + QStringLiteral("/wp-config.php"));
    WPSite none(tree, QStringLiteral("live.com"), source(QStringLiteral("up.zip")), true, true);
    QVERIFY(none.Failed());
    QCOMPARE(none.Error, QStringLiteral("Unable to locate wp-config.php file."));
    QVERIFY(!none.phpFileWPConfig);
    QCOMPARE(none.DB_NAME(), QString());
}

QByteArray TestWPSiteStaging::linkedConfig(const QString &name, const QString &target,
                                           bool rootOnly, bool withSample)
{
    const passwd *web = webAccount();
    const QString tree = source(QStringLiteral("tree"));
    const QString outside = source(QStringLiteral("outside"));
    QByteArray config = sitefix::configSample();
    config.replace("database_name_here", "live_db");
    QMap<QString, QByteArray> files { { QStringLiteral("index.php"), "<?php" },
                                      { QStringLiteral("conf/real-config.php"), config } };
    if (withSample)
        files.insert(QStringLiteral("wp-config-sample.php"), sitefix::configSample());
    const QString shared = outside + QStringLiteral("/shared-config.php");
    if (!openWork() || !sitefix::writeTree(tree, files)
        || !testsupport::writeFile(shared, config + "// SECRET\n")
        || ::chmod(QFile::encodeName(outside).constData(), 0755) != 0
        || ::chmod(QFile::encodeName(shared).constData(), rootOnly ? 0600 : 0644) != 0
        || (web && ::chown(QFile::encodeName(tree).constData(), web->pw_uid, web->pw_gid) != 0))
        return QByteArray();
    QFile::remove(tree + u'/' + name);
    if (!QFile::link(QString(target)
                         .replace(QLatin1String("{site}"), tree)
                         .replace(QLatin1String("{outside}"), outside),
                     tree + u'/' + name))
        return QByteArray();
    return config;
}

// The site's wp-config.php is read for a database-only deployment: through a link, it is read
// with the rights of the site's own account, never root's.
void TestWPSiteStaging::configOnlyThroughALink_data()
{
    QTest::addColumn<QString>("target"); // {site}, {outside}: the site folder, a folder outside
    QTest::addColumn<bool>("rootOnly"); // the file linked to may be read by root alone
    QTest::addColumn<bool>("staged");
    QTest::newRow("inside the site") << "{site}/conf/real-config.php" << false << true;
    QTest::newRow("inside, relative") << "conf/real-config.php" << false << true;
    QTest::newRow("out, to a file the site's account may read")
        << "{outside}/shared-config.php" << false << true;
    QTest::newRow("out, to a file only root may read")
        << "{outside}/shared-config.php" << true << false;
}

void TestWPSiteStaging::configOnlyThroughALink()
{
    QFETCH(QString, target);
    QFETCH(bool, rootOnly);
    QFETCH(bool, staged);
    const passwd *web = webAccount();
    if (target.startsWith(QLatin1String("{outside}")) && !web)
        QSKIP("the site's own account is taken by a program run as root");
    const QString tree = source(QStringLiteral("tree"));
    QVERIFY(!linkedConfig(QStringLiteral("wp-config.php"), target, rootOnly, false).isEmpty());

    WPSite site(tree, QStringLiteral("live.com"), source(QStringLiteral("up.zip")), true, true);
    if (staged) {
        QVERIFY2(!site.Failed(), qPrintable(site.Error));
        QVERIFY(!QFileInfo(site.Folder + QStringLiteral("/wp-config.php")).isSymLink());
        QCOMPARE(site.DB_NAME(), QStringLiteral("live_db"));
        return;
    }
    QVERIFY(site.Failed());
    QCOMPARE(site.Error,
             QStringLiteral("Unable to read the site's wp-config.php: it is a link to a file that "
                            "the site's own account may not read."));
    // Nothing staged: the road stops with that message.
    QVERIFY(site.Folder.isEmpty());
    QVERIFY(stagingFolders().isEmpty());
    QCOMPARE(site.DB_NAME(), QString());
}

// A copy of a local site keeps its links, but the wp-config.php (or the sample it is made from)
// that staging reads and rewrites is never one leading out: it becomes a file of the copy's own,
// read with the rights of the site's own account, and what it led to is left as it was.
void TestWPSiteStaging::configOfACopiedSite_data()
{
    QTest::addColumn<QString>("name"); // the link: wp-config.php or wp-config-sample.php
    QTest::addColumn<QString>("target"); // {site}, {outside}
    QTest::addColumn<bool>("rootOnly"); // the file linked to may be read by root alone
    QTest::addColumn<bool>("link"); // the copy keeps a link (one inside the site)
    QTest::newRow("inside the site") << "wp-config.php"
                                     << "conf/real-config.php" << false << true;
    QTest::newRow("out, to a file the site's account may read")
        << "wp-config.php"
        << "{outside}/shared-config.php" << false << false;
    QTest::newRow("out, to a file only root may read")
        << "wp-config.php"
        << "{outside}/shared-config.php" << true << false;
    QTest::newRow("the sample, out to a file only root may read")
        << "wp-config-sample.php"
        << "{outside}/shared-config.php" << true << false;
}

void TestWPSiteStaging::configOfACopiedSite()
{
    QFETCH(QString, name);
    QFETCH(QString, target);
    QFETCH(bool, rootOnly);
    QFETCH(bool, link);
    const passwd *web = webAccount();
    if (target.startsWith(QLatin1String("{outside}")) && !web)
        QSKIP("the site's own account is taken by a program run as root");
    const QString tree = source(QStringLiteral("tree"));
    const QString shared = source(QStringLiteral("outside/shared-config.php"));
    const QByteArray config = linkedConfig(name, target, rootOnly, true);
    QVERIFY(!config.isEmpty());

    WPSite site(tree, QStringLiteral("blog.test"), source(QStringLiteral("dest")), true, false);
    QCOMPARE(testsupport::readFile(shared), config + "// SECRET\n");
    if (rootOnly) {
        QVERIFY(site.Failed());
        QCOMPARE(site.Error,
                 QStringLiteral("Unable to read the site's %1: it is a link to a file that the "
                                "site's own account may not read.")
                     .arg(name));
        QVERIFY(site.Folder.isEmpty());
        QVERIFY(stagingFolders().isEmpty());
        return;
    }
    QVERIFY2(!site.Failed() || site.Error.contains(QLatin1String("locate database")),
             qPrintable(site.Error));
    const QString staged = site.Folder + QStringLiteral("/wp-config.php");
    QCOMPARE(QFileInfo(staged).isSymLink(), link);
    QCOMPARE(site.DB_NAME(), PHPFile(staged).GetDefine(QStringLiteral("DB_NAME")));
    QVERIFY(site.DB_NAME() != QLatin1String("live_db"));
    QCOMPARE(testsupport::readFile(tree + QStringLiteral("/conf/real-config.php")), config);
}

// A copy of a local site (the copy and move roads stage it so) keeps the site's links as links:
// one that stays inside the site leads into the copy, spelled relative to its place; one that
// leads out keeps its target and nothing of what it leads to is read.
void TestWPSiteStaging::linksOfACopiedSite_data()
{
    QTest::addColumn<QString>("link"); // below the site folder
    QTest::addColumn<QString>("target"); // {site}, {outside}
    QTest::addColumn<QString>("kept"); // {outside}: the target of the copy's link
    QTest::newRow("inside, relative") << "wp-content/themes/t/media"
                                      << "../../media"
                                      << "../../media";
    QTest::newRow("inside, absolute") << "wp-content/abs"
                                      << "{site}/media"
                                      << "../media";
    QTest::newRow("inside, to a file") << "wp-content/pic.txt"
                                       << "{site}/media/pic.txt"
                                       << "../media/pic.txt";
    QTest::newRow("out, to a folder") << "wp-content/out"
                                      << "{outside}"
                                      << "{outside}";
    QTest::newRow("out, relative") << "wp-content/up"
                                   << "../../outside"
                                   << "../../outside";
    QTest::newRow("out, to nothing") << "wp-content/gone"
                                     << "{outside}/gone"
                                     << "{outside}/gone";
}

void TestWPSiteStaging::linksOfACopiedSite()
{
    QFETCH(QString, link);
    QFETCH(QString, target);
    QFETCH(QString, kept);
    const QString tree = source(QStringLiteral("tree"));
    const QString outside = source(QStringLiteral("outside"));
    QVERIFY(sitefix::writeTree(tree,
                               { { "index.php", "<?php" },
                                 { "wp-config-sample.php", sitefix::configSample() },
                                 { "media/pic.txt", "media" },
                                 { "wp-content/themes/t/style.css", "/* t */" } }));
    QVERIFY(testsupport::writeFile(outside + QStringLiteral("/outside.txt"), "outside"));
    const auto spelled = [&](QString text) {
        return text.replace(QLatin1String("{site}"), tree)
            .replace(QLatin1String("{outside}"), outside);
    };
    QVERIFY(QFile::link(spelled(target), tree + u'/' + link));

    WPSite site(tree, QStringLiteral("blog.test"), source(QStringLiteral("dest")), true, false);
    QVERIFY2(!site.Failed() || site.Error.contains(QLatin1String("locate database")),
             qPrintable(site.Error));
    const QString copied = site.Folder + u'/' + link;
    QVERIFY(QFileInfo(copied).isSymLink());
    char buffer[4096];
    const ssize_t n = ::readlink(QFile::encodeName(copied).constData(), buffer, sizeof buffer);
    QVERIFY(n > 0);
    QCOMPARE(QString::fromUtf8(buffer, n), spelled(kept));
    // What a link leads to is never copied in its stead.
    QDirIterator it(site.fiTemp(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo file(it.next());
        QVERIFY2(file.isSymLink() || file.fileName() != QLatin1String("outside.txt"),
                 qPrintable(file.filePath()));
    }
}

// The web server's account may write into the site folder while root copies it. It swaps a
// folder of the site for a link to a folder only root may read, and back, again and again:
// nothing of that folder reaches the copy, and the copy is made all the same.
void TestWPSiteStaging::folderSwappedWhileCopied_data()
{
    QTest::addColumn<int>("pauseMicroseconds"); // between two swaps
    // Every other look at the folder meets the other one.
    QTest::newRow("as fast as it can") << 0;
    // Whole runs of files are read through one and the same swap.
    QTest::newRow("every five milliseconds") << 5000;
}

void TestWPSiteStaging::folderSwappedWhileCopied()
{
    QFETCH(int, pauseMicroseconds);
    const passwd *web = webAccount();
    if (!web)
        QSKIP("the web server's account is taken by a child of a test run as root");
    const uid_t uid = web->pw_uid;
    const gid_t gid = web->pw_gid;
    QVERIFY(openWork());

    constexpr int Files = 300;
    const QString tree = source(QStringLiteral("tree"));
    const QString content = tree + QStringLiteral("/wp-content");
    const QString swap = content + QStringLiteral("/uploads");
    const QString vault = source(QStringLiteral("vault")); // root's own
    QVERIFY(sitefix::writeTree(
        tree, { { "index.php", "<?php" }, { "wp-config-sample.php", sitefix::configSample() } }));
    for (int i = 0; i < Files; ++i) {
        const QString file = QStringLiteral("/f%1").arg(i, 3, 10, QLatin1Char('0'));
        QVERIFY(testsupport::writeFile(vault + file, "SECRET " + file.toUtf8()));
        QVERIFY(::chmod(QFile::encodeName(vault + file).constData(), 0400) == 0);
        QVERIFY(testsupport::writeFile(swap + file, "plain"));
    }
    QVERIFY(::chmod(QFile::encodeName(vault).constData(), 0700) == 0);
    QVERIFY(::chown(QFile::encodeName(content).constData(), uid, gid) == 0);
    QVERIFY(::chown(QFile::encodeName(swap).constData(), uid, gid) == 0);

    // The attacker: a child that takes the web server's account and exchanges, a bounded
    // number of times, the folder and a link to the vault, whose files have the same names: the
    // folder's path never goes missing, it only leads elsewhere. It says when it has swapped
    // once.
    const QByteArray real = QFile::encodeName(swap);
    const QByteArray evil = QFile::encodeName(content + QStringLiteral("/evil"));
    const QByteArray secret = QFile::encodeName(vault);
    const testsupport::LoopAsAccount attacker(
        uid, gid, [&] { return ::symlink(secret.constData(), evil.constData()) == 0; },
        [&] {
            if (::renameat2(AT_FDCWD, real.constData(), AT_FDCWD, evil.constData(), RENAME_EXCHANGE)
                != 0)
                return false;
            if (pauseMicroseconds > 0)
                ::usleep(useconds_t(pauseMicroseconds));
            return true;
        },
        10'000'000);
    QVERIFY2(attacker.running(),
             "the web server's account could not swap the folder in wp-content");

    QStringList leaked;
    QStringList failed;
    for (int round = 0; round < 5 && leaked.isEmpty(); ++round) {
        WPSite site(tree, QStringLiteral("copy.test"), source(QStringLiteral("dest")), true, false);
        if (site.Folder.isEmpty()) {
            failed << site.Error;
            continue;
        }
        const QString staged = site.fiTemp();
        leaked << testsupport::filesStartingWith(staged, "SECRET");
    }
    QVERIFY2(leaked.isEmpty(), qPrintable(leaked.mid(0, 5).join(u'\n')));
    // Nor does the swapping keep the site from being copied.
    QVERIFY2(failed.isEmpty(), qPrintable(failed.join(u'\n')));
}

// A site whose folders others may write (0777 folders of an older site, wp-content 2775 of the
// web server's group, files of the group's and everyone's) stages into a copy that no account
// but the program's own may write: root works on the staged copy by path afterwards.
void TestWPSiteStaging::stagedCopyIsTheProgramsOwn_data()
{
    QTest::addColumn<QString>("dest");
    QTest::newRow("a copy on this machine") << "dest";
    QTest::newRow("an export, a link out brought in") << "out.zip";
}

void TestWPSiteStaging::stagedCopyIsTheProgramsOwn()
{
    QFETCH(QString, dest);
    const passwd *web = webAccount();
    if (!web)
        QSKIP("the web server's group is given by a test run as root");
    QVERIFY(openWork());
    const QString tree = source(QStringLiteral("tree"));
    const QString outside = source(QStringLiteral("outside"));
    QVERIFY(sitefix::writeTree(tree,
                               { { "index.php", "<?php" },
                                 { "wp-config-sample.php", sitefix::configSample() },
                                 { "old/inner/page.html", "old" },
                                 { "wp-content/uploads/pic.txt", "pic" } }));
    QVERIFY(testsupport::writeFile(outside + QStringLiteral("/deep/shared.txt"), "shared"));
    QVERIFY(QFile::link(outside, tree + QStringLiteral("/wp-content/shared")));
    const auto mode = [](const QString &path, mode_t m) {
        return ::chmod(QFile::encodeName(path).constData(), m) == 0;
    };
    for (const char *folder : { "old", "old/inner" })
        QVERIFY(mode(tree + u'/' + QLatin1String(folder), 0777));
    QVERIFY(mode(tree + QStringLiteral("/old/inner/page.html"), 06777));
    for (const char *path :
         { "", "wp-content", "wp-content/uploads", "wp-content/uploads/pic.txt" }) {
        const QByteArray at = QFile::encodeName(tree + u'/' + QLatin1String(path));
        QVERIFY(::chown(at.constData(), web->pw_uid, web->pw_gid) == 0);
    }
    QVERIFY(mode(tree + QStringLiteral("/wp-content"), 02775));
    QVERIFY(mode(tree + QStringLiteral("/wp-content/uploads"), 02775));
    QVERIFY(mode(tree + QStringLiteral("/wp-content/uploads/pic.txt"), 0664));
    QVERIFY(mode(outside, 0777));
    QVERIFY(mode(outside + QStringLiteral("/deep"), 02777));
    QVERIFY(mode(outside + QStringLiteral("/deep/shared.txt"), 0666));

    WPSite site(tree, QStringLiteral("blog.test"), source(dest), true, false);
    QVERIFY2(!site.Failed() || site.Error.contains(QLatin1String("locate database")),
             qPrintable(site.Error));
    QVERIFY(!site.fiTemp().isEmpty());
    QStringList seen;
    QStringList writable;
    QDirIterator it(site.fiTemp(),
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st;
        QVERIFY(::lstat(QFile::encodeName(path).constData(), &st) == 0);
        seen << QFileInfo(path).fileName();
        if (S_ISLNK(st.st_mode))
            continue;
        if ((st.st_mode & (S_IWGRP | S_IWOTH | S_ISUID | S_ISGID)) != 0 || st.st_uid != ::geteuid())
            writable << QStringLiteral("%1 %2 %3")
                            .arg(path)
                            .arg(st.st_mode & 07777, 0, 8)
                            .arg(st.st_uid);
    }
    QVERIFY2(seen.contains(QStringLiteral("page.html")), qPrintable(seen.join(u' ')));
    QVERIFY2(seen.contains(QStringLiteral("pic.txt")), qPrintable(seen.join(u' ')));
    if (dest.endsWith(QLatin1String(".zip")))
        QVERIFY2(seen.contains(QStringLiteral("shared.txt")),
                 qPrintable(seen.join(u' ') + u'|' + site.linksLeftOut().join(u' ')));
    QVERIFY2(writable.isEmpty(), qPrintable(writable.join(u'\n')));
}

void TestWPSiteStaging::noConfigAtAll()
{
    const QString tree = source(QStringLiteral("tree"));
    QVERIFY(sitefix::writeTree(tree, { { "index.php", "<?php" } }));
    // The web server's site: what its link leads to is read with that account's rights.
    QVERIFY(::chown(QFile::encodeName(tree).constData(), webAccount()->pw_uid, webAccount()->pw_gid)
            == 0);
    auto site = std::make_unique<WPSite>(tree, QStringLiteral("n.test"),
                                         source(QStringLiteral("dest")), false, false);
    QVERIFY(site->Failed());
    QCOMPARE(site->Error,
             QStringLiteral("Unable to locate wp-config.php or wp-config-sample.php file."));
    QCOMPARE(site->DB_NAME(), QString());
    site->setDB_NAME(QStringLiteral("x")); // nothing to write into
    QVERIFY(!QFileInfo::exists(site->Folder + QStringLiteral("/wp-config.php")));
    QCOMPARE(stagingFolders().size(), 1);
    site.reset();
    QVERIFY(stagingFolders().isEmpty());
}

void TestWPSiteStaging::refusedArchives_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("not a zip archive") << "corrupt";
    QTest::newRow("an entry outside the archive's folder") << "escape";
}

void TestWPSiteStaging::refusedArchives()
{
    QFETCH(QString, kind);
    const QString archive = source(QStringLiteral("site.zip"));
    if (kind == QLatin1String("corrupt")) {
        QVERIFY(testsupport::writeFile(archive, QByteArray("PK\x03\x04 this is no archive", 24)));
    } else {
        const QString tree = source(QStringLiteral("tree"));
        QVERIFY(sitefix::writeTree(tree,
                                   { { "a/index.php", "<?php" },
                                     { "a/wp-config-sample.php", sitefix::configSample() },
                                     { "evil.php", "<?php // outside" } }));
        QVERIFY(
            sitefix::run(QStringLiteral("zip"),
                         { QStringLiteral("-q"), archive, QStringLiteral("index.php"),
                           QStringLiteral("wp-config-sample.php"), QStringLiteral("../evil.php") },
                         tree + QStringLiteral("/a"))
                .code
            == 0);
    }
    WPSite site(archive, QStringLiteral("x.test"), source(QStringLiteral("dest")), false, false);
    QVERIFY(site.Failed());
    // The tool's reason, without a prefix of its own: the box that shows it adds "Error - ".
    QVERIFY2(!site.Error.isEmpty() && !site.Error.startsWith(QLatin1String("Error")),
             qPrintable(site.Error));
    QVERIFY(site.Folder.isEmpty());
    QVERIFY(stagingFolders().isEmpty());
    QVERIFY(!QFileInfo::exists(m_temporary->path() + QStringLiteral("/evil.php")));
}

void TestWPSiteStaging::stagingStopsWhenDenied(const QStringList &files, bool clean,
                                               const QString &step, const QString &denied,
                                               int through, const QString &sought)
{
    {
        trees::DenyFirstOpen probe(m_work->path());
        if (!probe.watching())
            QSKIP("fanotify is not open to this test");
    }
    const QString tree = source(QStringLiteral("tree"));
    QMap<QString, QByteArray> entries;
    for (const QString &file : std::as_const(files))
        entries.insert(file,
                       file.endsWith(QLatin1String(".sql")) ? sitefix::tinyDump(
                           QStringLiteral("b.example"), QStringLiteral("/srv/b"))
                           : file.endsWith(QLatin1String("sample.php")) ? sitefix::configSample()
                                                                        : QByteArray("<?php"));
    QVERIFY(sitefix::writeTree(tree, entries));
    // The refusal of an open in the staged copy, armed as the step of the staging comes.
    const bool atEnd = !step.startsWith(QLatin1Char('<'));
    const QString parent = m_temporary->path();
    trees::DenyAtStep deny((atEnd ? step : step.mid(1)).toUtf8().constData(), atEnd,
                           [&] { return trees::stagedFolder(parent, denied); }, through);
    QString folder;
    QString error;
    bool failed = false;
    {
        WPSite site(tree, QStringLiteral("b.test"), source(QStringLiteral("dest")), clean, false);
        folder = site.Folder;
        error = site.Error;
        failed = site.Failed();
    }
    QVERIFY(deny.denied());
    QVERIFY2(failed, qPrintable(error));
    QCOMPARE(error,
             QStringLiteral("Unable to find ") + sought
                 + QStringLiteral(" in the staged site: the search could not finish: ")
                 + deny.folder() + QStringLiteral(" could not be read (Operation not permitted)."));
    if (clean) // a copy's staging tells its failure by the root it does not give
        QCOMPARE(folder, QString());
    deny.disarm();
    StagingFolder::WaitForRemovals();
    QCOMPARE(stagingFolders(), QStringList());
}

// A search of the program's own staged copy that cannot see all of it (a folder the file system
// refuses to open, to root too) may have missed what it sought: the staging stops with why,
// never taken for a copy without it, and its folder goes. One row for each kind of search: the
// staging's (a folder sought), the dump's (a file sought), and the walk that collects a
// backup's dumps.
void TestWPSiteStaging::stagedSearchThatCannotFinish_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("clean");
    QTest::addColumn<QString>("step"); // the step at whose begin ("<" before it) or end it is armed
    QTest::addColumn<QString>("sought");
    const QStringList site { "index.php", "wp-config-sample.php", "wp-content/locked/x.txt" };
    QTest::newRow("staging's folder search") << site << true << "stage files"
                                             << "dup-installer";
    QTest::newRow("dump's file search") << site << false << "<find dump"
                                        << "database1.sql";
    QTest::newRow("backup's dumps") << QStringList { "index.php", "wp-config-sample.php",
                                                     "wp-content/uploads/backupbuddy_temp/a/"
                                                     "db_1.sql",
                                                     "wp-content/uploads/backupbuddy_temp/b/"
                                                     "locked/x.txt" }
                                    << false << "<join dump"
                                    << "db_1.sql";
}

void TestWPSiteStaging::stagedSearchThatCannotFinish()
{
    QFETCH(QStringList, files);
    QFETCH(bool, clean);
    QFETCH(QString, step);
    QFETCH(QString, sought);
    stagingStopsWhenDenied(files, clean, step, QStringLiteral("locked"), 0, sought);
}

// A folder of the staged copy that is there but cannot be listed is no empty folder: what the
// listing missed may be the dump it looked for. The staging stops with why, as a search does.
// One row for each listing, the folder refusing its open to the listing itself: the opens
// before it are those of the searches that looked through the folder first.
void TestWPSiteStaging::stagedListingThatCannotFinish_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("denied");
    QTest::addColumn<int>("through");
    QTest::addColumn<QString>("sought");
    // The Duplicator search finds its folder listed in the site root, without opening it.
    QTest::newRow("Duplicator package")
        << QStringList { "index.php", "wp-config-sample.php", "dup-installer/dup-database__1.sql" }
        << "stage files"
        << "dup-installer" << 0 << "dup-database*.sql";
    // The search for database1.sql opens the folder that holds it.
    QTest::newRow("numbered parts")
        << QStringList { "index.php", "wp-config-sample.php", "backup/database1.sql",
                         "backup/database2.sql" }
        << "<find dump"
        << "backup" << 1 << "database*.sql";
    // The search for database.sql walks the whole site.
    QTest::newRow("InfiniteWP folder")
        << QStringList { "index.php", "wp-config-sample.php", "wp-content/uploads/.keep",
                         "iwp_db/backup.sql" }
        << "find dump"
        << "iwp_db" << 1 << "*.sql";
    // The walk for full backups and the search for backupbuddy_dat.php.
    QTest::newRow("BackupBuddy tables")
        << QStringList { "index.php", "wp-config-sample.php",
                         "wp-content/uploads/backupbuddy_temp/x/backupbuddy_dat.php",
                         "wp-content/uploads/backupbuddy_temp/x/wp_options.sql" }
        << "<join dump"
        << "backupbuddy_temp/x" << 2 << "*.sql";
    // The site root is opened by each search from it: database.sql, wp-content (for the
    // uploads, twice), iwp_db, mwp_db and wp-content (for mysql.sql).
    QTest::newRow("dump in the site root")
        << QStringList { "site/index.php", "site/wp-config-sample.php",
                         "site/wp-content/uploads/.keep", "site/dump.sql" }
        << "find dump"
        << "site" << 6 << "*.sql";
}

void TestWPSiteStaging::stagedListingThatCannotFinish()
{
    QFETCH(QStringList, files);
    QFETCH(QString, step);
    QFETCH(QString, denied);
    QFETCH(int, through);
    QFETCH(QString, sought);
    stagingStopsWhenDenied(files, false, step, denied, through, sought);
}

void TestWPSiteStaging::eachSiteStagesApart()
{
    const QString tree = source(QStringLiteral("tree"));
    QVERIFY(sitefix::writeTree(
        tree, { { "index.php", "<?php" }, { "wp-config-sample.php", sitefix::configSample() } }));
    // What a program that has ended left behind goes (a program killed while it staged a
    // site); what it did not make stays.
    pid_t gone = fork();
    if (gone == 0) {
        const QString made = StagingFolder::Make(StagingFolder::Temp);
        _exit(!made.isEmpty() && QDir().mkpath(made + QStringLiteral("/x")) ? 0 : 1);
    }
    QVERIFY(gone > 0);
    int status = 0;
    waitpid(gone, &status, 0);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const QStringList left
        = QDir(m_temporary->path())
              .entryList({ QStringLiteral("WrenfieldmoorTemp-%1-*").arg(gone) }, QDir::Dirs);
    QCOMPARE(left.size(), 1);
    const QString leftover = m_temporary->path() + QLatin1Char('/') + left.first();
    const QString running = m_temporary->path() + QStringLiteral("/WrenfieldmoorZip-1-1");
    QVERIFY(QDir().mkpath(running));

    auto first = std::make_unique<WPSite>(tree, QStringLiteral("a.test"),
                                          source(QStringLiteral("a")), true, false);
    QVERIFY(!QFileInfo::exists(leftover));
    QVERIFY(QFileInfo::exists(running));
    auto second = std::make_unique<WPSite>(tree, QStringLiteral("b.test"),
                                           source(QStringLiteral("b")), true, false);
    QVERIFY(first->fiTemp() != second->fiTemp());
    QVERIFY(first->DB_NAME() != second->DB_NAME());
    const QString secondConfig = second->fiWPConfig();
    first.reset();
    QVERIFY(QFileInfo::exists(secondConfig));
    QCOMPARE(second->DB_NAME().left(3), QStringLiteral("bDB"));
    const QString secondTemp = second->fiTemp();
    second.reset();
    QVERIFY(!QFileInfo::exists(secondTemp));
}

void TestWPSiteStaging::namesTakenInAdvanceStopNoRoad()
{
    // Another account that may write the temporary folder makes, ahead of this process, every
    // name of every kind it could guess (this process's id and the numbers after it; a link
    // among them): each kind still gets a new folder of its own, and a site is still staged.
    constexpr uid_t Stranger = 4244;
    const QString pid = QString::number(QCoreApplication::applicationPid());
    QSet<QString> taken;
    for (const char *kind : { StagingFolder::Temp, StagingFolder::TempSub, StagingFolder::Zip })
        for (int n = 0; n <= 3000; ++n) {
            const QString name = QLatin1String(kind) + QLatin1Char('-') + pid + QLatin1Char('-')
                + QString::number(n);
            const QByteArray path
                = QFile::encodeName(m_temporary->path() + QLatin1Char('/') + name);
            QVERIFY(n == 7 ? ::symlink("/", path.constData()) == 0
                           : ::mkdir(path.constData(), 0777) == 0);
            if (::geteuid() == 0)
                QVERIFY(::lchown(path.constData(), Stranger, Stranger) == 0);
            taken << name;
        }

    for (const char *kind : { StagingFolder::Temp, StagingFolder::TempSub, StagingFolder::Zip }) {
        const QString made = StagingFolder::Make(kind);
        QVERIFY2(!made.isEmpty(), kind);
        const QFileInfo fi(made);
        QCOMPARE(fi.absolutePath(), QFileInfo(m_temporary->path()).absoluteFilePath());
        QVERIFY2(!taken.contains(fi.fileName()), qPrintable(made));
        QVERIFY(fi.fileName().startsWith(QLatin1String(kind) + QLatin1Char('-') + pid
                                         + QLatin1Char('-')));
        QVERIFY(fi.isDir() && !fi.isSymLink());
        QCOMPARE(fi.ownerId(), ::geteuid());
        QVERIFY(QDir(made).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
        StagingFolder::RemoveLater(made);
    }
    StagingFolder::WaitForRemovals();

    const QString tree = source(QStringLiteral("tree"));
    QVERIFY(sitefix::writeTree(
        tree, { { "index.php", "<?php" }, { "wp-config-sample.php", sitefix::configSample() } }));
    WPSite site(tree, QStringLiteral("a.test"), source(QStringLiteral("a")), true, false);
    QVERIFY2(!site.Failed(), qPrintable(site.Error));
    QVERIFY(!taken.contains(QFileInfo(site.fiTemp()).fileName()));
    QVERIFY(QFileInfo::exists(site.Folder + QStringLiteral("/wp-config.php")));
    // What the other account made is as it was.
    QCOMPARE(QDir(m_temporary->path())
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)
                 .filter(QRegularExpression(QStringLiteral("-") + pid + QStringLiteral("-[0-9]+$")))
                 .size(),
             taken.size());
}

// A site that leaves the machine brings what its link leads to: a folder forty levels deep, of
// which the reader holds only the lowest few open. While it opens the fortieth, the tenth is
// moved elsewhere: what the reader could not see is no part of a copy that passes for whole, and
// the link is left out and named.
void TestWPSiteStaging::broughtFolderMovedMidway()
{
    if (!webAccount())
        QSKIP("needs root and the web server's account");
    QVERIFY(openWork());
    const QString tree = source(QStringLiteral("tree"));
    const QString outside = source(QStringLiteral("outside"));
    QVERIFY(sitefix::writeTree(tree, { { "index.php", "<?php" } }));
    // The web server's site: what its link leads to is read with that account's rights.
    QVERIFY(::chown(QFile::encodeName(tree).constData(), webAccount()->pw_uid, webAccount()->pw_gid)
            == 0);
    QVERIFY(trees::makeDeep(outside, 40, [](int level) { return 'd' + std::to_string(level); }));
    QVERIFY(testsupport::writeFile(outside + QStringLiteral("/z/later.txt"), "later"));
    QVERIFY(QFile::link(outside, tree + QStringLiteral("/ext")));
    QString fortieth = outside;
    for (int level = 1; level <= 40; ++level)
        fortieth += QStringLiteral("/d%1").arg(level);
    const QString tenth = fortieth.section(QLatin1Char('/'), 0, -31);
    bool moved = false;
    trees::WhenOpened whenOpened(fortieth, [&] {
        moved = ::rename(QFile::encodeName(tenth).constData(),
                         QFile::encodeName(source(QStringLiteral("d10"))).constData())
            == 0;
    });
    if (!whenOpened.watching())
        QSKIP("fanotify is not open to this test");
    const QString dest = source(QStringLiteral("dest"));
    QVERIFY(QDir().mkpath(dest));
    QStringList leftOut;
    QString error;
    bool copied = false;
    {
        struct rlimit was;
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &was) == 0);
        struct rlimit low = was;
        low.rlim_cur = 64;
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &low) == 0);
        const auto restore = qScopeGuard([&] { ::setrlimit(RLIMIT_NOFILE, &was); });
        copied = LeavingCopy::copy(tree, dest, &leftOut, &error, LeavingCopy::LinksOut::Brought);
    }
    QVERIFY(whenOpened.ran() && moved);
    QVERIFY2(copied, qPrintable(error));
    QCOMPARE(leftOut, QStringList { QStringLiteral("ext") });
    QVERIFY(!QFileInfo::exists(dest + QStringLiteral("/ext")));
    QCOMPARE(testsupport::readFile(dest + QStringLiteral("/index.php")), QByteArray("<?php"));
}

QTEST_GUILESS_MAIN(TestWPSiteStaging)
#include "TestWPSiteStaging.moc"
