#include "../util/Trees.h"
#include "SiteFixtures.h"
#include "site/StagingFolder.h"
#include "site/WPSite.h"
#include "support/MariaDb.h"
#include "support/ScriptedDialogs.h"
#include "support/SmallDisk.h"
#include "util/RoadSteps.h"
#include "util/SiteJournal.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using Files = QMap<QString, QByteArray>;

namespace {

QDateTime day(int year)
{
    return QDateTime(QDate(year, 6, 1), QTime(12, 0));
}

// Every file and folder below root whose mode has any of the bits (by default: others may write
// it, or it carries a set-user-ID or set-group-ID bit), with its mode.
QStringList openToOthers(const QString &root, mode_t bits = S_IWOTH | S_ISUID | S_ISGID)
{
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString entry = it.next();
        struct stat st;
        if (::lstat(QFile::encodeName(entry).constData(), &st) == 0 && !S_ISLNK(st.st_mode)
            && (st.st_mode & bits))
            found << QStringLiteral("%1 %2").arg(entry).arg(st.st_mode, 0, 8);
    }
    return found;
}

// The placed dump as it stands once the placement's files are in (the road's own step message
// says when), before it is rewritten and loaded.
struct PlacedDump
{
    QString path;
    bool seen = false;
    struct stat st = {};
    QtMessageHandler previous = nullptr;
};
PlacedDump placedDump;

void watchPlacedDump(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (qstrcmp(context.category, "wrenfieldmoor.roads") == 0
        && message.startsWith(QLatin1String("place files "))) {
        placedDump.seen
            = ::lstat(QFile::encodeName(placedDump.path).constData(), &placedDump.st) == 0;
        return;
    }
    placedDump.previous(type, context, message);
}

} // namespace

// Importing archives on the stack: every dump layout the site model recognises, each from a
// small archive built here around the stack's real WordPress dump; the sub-path recovery; the
// placement; and the archives and dumps that must fail without leaving anything behind.
class TestWPSiteImport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void layouts_data();
    void layouts();
    void subPath_data();
    void subPath();
    void folderThatCannotBeListed_data();
    void folderThatCannotBeListed();
    void failures_data();
    void failures();
    void placement();
    void archiveOfOpenModesAndManyLinks();
    void placementFailures();
    void subFolderDumpIsLoadedAtPlacement();
    void placementNeverMergesIntoASite_data();
    void placementNeverMergesIntoASite();
    // Last: what it leaves in this process's journal stays there until the process ends.
    void takingBackWhatCannotBeListed();

private:
    // Builds an archive of the base site plus files, and stages it as an import.
    std::unique_ptr<WPSite> import(const Files &files, const QString &domain = QString(),
                                   const QString &dest = QString());
    QString siteUrlOf(const WPSite &site);
    // The databases and accounts whose names begin like those made for a domain's sites.
    QStringList serverState(const QString &domain);
    QString path(const QString &name) const { return m_work->path() + QLatin1Char('/') + name; }

    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<App> m_app;
    std::unique_ptr<testsupport::MariaDb> m_db;
    std::unique_ptr<testsupport::ScriptedDialogs> m_dialogs;
    QByteArray m_dump;
    QString m_sites; // where tests place sites: a Sites folder inside the test drive root
};

void TestWPSiteImport::initTestCase()
{
    if (!testsupport::haveStack())
        QSKIP("needs the stack");
    m_dump = testsupport::readFile(testsupport::installedBlueprint()
                                   + QStringLiteral("/database.sql"));
    QVERIFY(m_dump.contains("'siteurl','http://wordpress.test'"));
}

void TestWPSiteImport::init()
{
    m_work = std::make_unique<QTemporaryDir>();
    m_app = sitefix::makeApp(testsupport::stackFolder() + QStringLiteral("/tmp"));
    m_db = std::make_unique<testsupport::MariaDb>();
    QVERIFY2(m_db->isOpen(), qPrintable(m_db->errorText()));
    m_dialogs = std::make_unique<testsupport::ScriptedDialogs>();
    m_sites = platform::Paths::driveRoot() + QStringLiteral("/Users/")
        + platform::Paths::loginName() + QStringLiteral("/Sites/wfm-site-test-")
        + QString::number(QRandomGenerator::global()->bounded(1000000));
    QVERIFY(QDir().mkpath(m_sites));
}

void TestWPSiteImport::cleanup()
{
    m_dialogs.reset();
    m_db.reset();
    m_app.reset();
    m_work.reset();
    QDir(m_sites).removeRecursively();
}

std::unique_ptr<WPSite> TestWPSiteImport::import(const Files &files, const QString &domain,
                                                 const QString &dest)
{
    const QString tree = path(QStringLiteral("tree"));
    QDir(tree).removeRecursively();
    Files all { { "index.php", "<?php echo 'front';" },
                { "wp-config-sample.php", sitefix::configSample() },
                { "wp-content/themes/t/style.css", "/* http://wordpress.test */" } };
    for (auto it = files.begin(); it != files.end(); ++it)
        all.insert(it.key(), it.value());
    sitefix::writeTree(tree, all);
    // Backup tools leave dates the layouts depend on; zip keeps them.
    if (files.contains(QStringLiteral("wp-content/uploads/backupbuddy_temp/b/db_1.sql"))) {
        QFile a(tree + QStringLiteral("/wp-content/uploads/backupbuddy_temp/b/db_1.sql"));
        QFile b(tree + QStringLiteral("/wp-content/uploads/backupbuddy_backups/a/db_1.sql"));
        a.open(QIODevice::ReadWrite);
        b.open(QIODevice::ReadWrite);
        a.setFileTime(day(2021), QFileDevice::FileModificationTime);
        b.setFileTime(day(2019), QFileDevice::FileModificationTime);
    }
    const QString archive = path(QStringLiteral("site.zip"));
    if (!sitefix::zipContents(tree, archive))
        return nullptr;
    const QString name = domain.isEmpty()
        ? QStringLiteral("imp%1.test").arg(QRandomGenerator::global()->bounded(100000))
        : domain;
    const QString target = dest.isEmpty() ? m_sites + QLatin1Char('/') + name : dest;
    QDir().mkpath(target);
    auto site = std::make_unique<WPSite>(archive, name, target, false, false);
    if (!site->DB_NAME().isEmpty())
        m_db->dropAtEnd(site->DB_NAME());
    return site;
}

QString TestWPSiteImport::siteUrlOf(const WPSite &site)
{
    // Read as the site's own account: it can reach its database.
    QSqlDatabase c = m_db->connection(site.DB_USER(), site.DB_PASSWORD(), site.DB_NAME());
    if (!c.open())
        return QStringLiteral("[no login] ") + c.lastError().text();
    QSqlQuery q(c);
    q.exec(QStringLiteral("SELECT option_value FROM wp_options WHERE option_name = 'siteurl'"));
    return q.next() ? q.value(0).toString() : QStringLiteral("[no row]");
}

QStringList TestWPSiteImport::serverState(const QString &domain)
{
    const QString like = domain.section(QLatin1Char('.'), 0, 0).left(8) + QStringLiteral("DB%");
    return m_db->rows(QStringLiteral("SHOW DATABASES LIKE '%1'").arg(like))
        + m_db->rows(QStringLiteral("SELECT CONCAT(User, '@', Host) FROM mysql.user WHERE User "
                                    "LIKE '%1' ORDER BY 1")
                         .arg(like));
}

void TestWPSiteImport::layouts_data()
{
    QTest::addColumn<Files>("files");
    QTest::addColumn<QStringList>("gone"); // below the site root, after construction
    QTest::addColumn<QStringList>("kept");
    QTest::addColumn<QString>("loaded"); // where the loaded dump lies, below the site root

    const QByteArray &d = m_dump;
    const qsizetype third = d.size() / 3;
    const QByteArray gz = [&] {
        QTemporaryDir scratch;
        const QString plain = scratch.path() + QStringLiteral("/dump.sql");
        testsupport::writeFile(plain, d);
        sitefix::run(QStringLiteral("gzip"), { QStringLiteral("-kf"), plain });
        return testsupport::readFile(plain + QStringLiteral(".gz"));
    }();
    const QList<QByteArray> lines = d.split('\n');
    const QByteArray firstTables = lines.mid(0, lines.size() / 2).join('\n') + '\n';
    const QByteArray lastTables = lines.mid(lines.size() / 2).join('\n');

    QTest::newRow("site archive: numbered parts, joined byte for byte")
        << Files { { "database1.sql", d.left(third) },
                   { "database2.sql", d.mid(third, third) },
                   { "database3.sql", d.mid(2 * third) },
                   { "database5.sql", "-- after a gap: not part of the dump\n" } }
        << QStringList { "database1.sql", "database2.sql", "database3.sql" }
        << QStringList { "database5.sql" } << "database.sql";
    QTest::newRow("Duplicator") << Files { { "dup-wp-config-arc__77.txt", sitefix::configSample() },
                                           { "dup-installer/dup-database__77.sql", d } }
                                << QStringList { "dup-installer", "dup-wp-config-arc__77.txt" }
                                << QStringList { "wp-config.php" } << "database.sql";
    QTest::newRow("single database.sql")
        << Files { { "database.sql", d } } << QStringList {} << QStringList {} << "database.sql";
    QTest::newRow("single dump in a sub-folder: placed in the root, where placement loads it")
        << Files { { "backup/database.sql", d } } << QStringList { "backup/database.sql" }
        << QStringList { "backup" } << "database.sql";
    QTest::newRow("a plug-in's own dump is no site dump")
        << Files { { "wp-content/plugins/cart66/database.sql", "not the site\n" },
                   { "wp-content/backups/mysql.sql", d } }
        << QStringList {} << QStringList { "wp-content/plugins/cart66/database.sql" }
        << "database.sql";
    QTest::newRow("BackupBuddy full backups: the newest wins, all consumed")
        << Files { { "wp-content/uploads/backupbuddy_temp/b/db_1.sql", d },
                   { "wp-content/uploads/backupbuddy_backups/a/db_1.sql", "older, broken\n" },
                   { "wp-content/uploads/backupbuddy_temp/b/backupbuddy_dat.php", "<?php" },
                   { "wp-content/uploads/backupbuddy_temp/b/zz_table.sql", "not joined\n" } }
        << QStringList { "wp-content/uploads/backupbuddy_temp",
                         "wp-content/uploads/backupbuddy_backups" }
        << QStringList {} << "database.sql";
    QTest::newRow("BackupBuddy table dumps, joined in folder order")
        << Files { { "wp-content/uploads/backupbuddy_temp/x/backupbuddy_dat.php", "<?php" },
                   { "wp-content/uploads/backupbuddy_temp/x/a_first.sql", firstTables },
                   { "wp-content/uploads/backupbuddy_temp/x/b_last.sql", lastTables },
                   { "wp-content/uploads/backupbuddy_temp/x/notes.txt", "SELECT broken" } }
        << QStringList { "wp-content/uploads/backupbuddy_temp" } << QStringList {}
        << "database.sql";
    QTest::newRow("uploads/db.sql")
        << Files { { "wp-content/uploads/db.sql", d } } << QStringList {}
        << QStringList { "wp-content/uploads/db.sql" } << "database.sql";
    QTest::newRow("InfiniteWP, compressed")
        << Files { { "iwp_db/readme.txt", "note" }, { "iwp_db/backup.sql.gz", gz } }
        << QStringList { "iwp_db" } << QStringList {} << "database.sql";
    QTest::newRow("ManageWP") << Files { { "mwp_db/site-dump.sql", d } } << QStringList { "mwp_db" }
                              << QStringList {} << "database.sql";
    QTest::newRow("mysql.sql below wp-content")
        << Files { { "wp-content/mysql.sql", d } } << QStringList {}
        << QStringList { "wp-content/mysql.sql" } << "database.sql";
    QTest::newRow("any dump in the root: the first takes the name")
        << Files { { "a-backup.sql", d }, { "b-other.sql", "not this one\n" } }
        << QStringList { "a-backup.sql" } << QStringList { "b-other.sql" } << "database.sql";
}

void TestWPSiteImport::layouts()
{
    QFETCH(Files, files);
    QFETCH(QStringList, gone);
    QFETCH(QStringList, kept);
    QFETCH(QString, loaded);
    auto site = import(files);
    QVERIFY(site);
    QVERIFY2(!site->Failed() && site->Error.isEmpty(), qPrintable(site->Error));
    QVERIFY2(m_dialogs->messages().isEmpty(), qPrintable(m_dialogs->messages().join('\n')));
    QVERIFY(m_db->databaseExists(site->DB_NAME()));
    QCOMPARE(siteUrlOf(*site), QStringLiteral("http://wordpress.test"));
    QVERIFY(testsupport::readFile(site->Folder + QLatin1Char('/') + loaded) == m_dump);
    QCOMPARE(site->fiDB(), site->Folder + QLatin1Char('/') + loaded);
    for (const QString &g : gone)
        QVERIFY2(!QFileInfo::exists(site->Folder + QLatin1Char('/') + g), qPrintable(g));
    for (const QString &k : kept)
        QVERIFY2(QFileInfo::exists(site->Folder + QLatin1Char('/') + k), qPrintable(k));
    // The default scrub list comes from the loaded dump.
    QVERIFY(site->myScrubSQL);
    QCOMPARE(site->myScrubSQL->OriginalDomain, QStringLiteral("wordpress.test"));
    QVERIFY(site->ScrubItemCount() > 0);
}

void TestWPSiteImport::subPath_data()
{
    QTest::addColumn<QString>("siteUrl");
    QTest::addColumn<Files>("extra");
    QTest::addColumn<bool>("recovered");
    QTest::addColumn<bool>("refused");
    QTest::newRow("address with a path")
        << "http://wordpress.test/a/blog/" << Files {} << true << false;
    QTest::newRow("the folder is there already")
        << "http://wordpress.test/blog" << Files { { "blog/readme.txt", "x" } } << false << false;
    QTest::newRow("a segment that is no plain name")
        << "http://wordpress.test/a%27);system(1);#" << Files {} << false << true;
}

void TestWPSiteImport::subPath()
{
    QFETCH(QString, siteUrl);
    QFETCH(Files, extra);
    QFETCH(bool, recovered);
    QFETCH(bool, refused);
    QByteArray dump = m_dump;
    dump.replace("'siteurl','http://wordpress.test'",
                 QByteArray("'siteurl','" + siteUrl.toUtf8() + "'"));
    extra.insert(QStringLiteral("database.sql"), dump);
    auto site = import(extra);
    QVERIFY(site);
    QVERIFY2(!site->Failed(), qPrintable(site->Error));
    QCOMPARE(m_dialogs->messages(),
             refused ? QStringList { "Error - Unable to recover to site root index.php." }
                     : QStringList {});
    const QStringList root
        = QDir(site->Folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    if (!recovered) {
        QVERIFY(root.contains(QStringLiteral("wp-config.php")));
        QCOMPARE(testsupport::readFile(site->Folder + QStringLiteral("/index.php")),
                 QByteArray("<?php echo 'front';"));
        return;
    }
    QCOMPARE(root, QStringList({ "blog", "database.sql", "index.php" }));
    const QByteArray index = testsupport::readFile(site->Folder + QStringLiteral("/index.php"));
    QCOMPARE(index.size(), 405 - 9 + 4);
    // Line ends as everywhere on this system: LF only.
    QVERIFY(!index.contains('\r'));
    QCOMPARE(index.count('\n'), 17);
    QVERIFY(index.endsWith("\n/** Loads the WordPress Environment and Template */\n"
                           "require('./blog/wp-blog-header.php');\n"));
    QCOMPARE(sitefix::run(QStringLiteral("php"),
                          { QStringLiteral("-l"), site->Folder + QStringLiteral("/index.php") })
                 .code,
             0);
    QCOMPARE(site->fiWPConfig(), site->Folder + QStringLiteral("/blog/wp-config.php"));
    QVERIFY(
        QFileInfo::exists(site->Folder + QStringLiteral("/blog/wp-content/themes/t/style.css")));

    // Placed: wp-config.php is found in the sub-folder, the dump in the root is loaded and goes.
    const QString dest = site->fiDest();
    const QString name = site->domain;
    site->Move(dest);
    QVERIFY2(!site->Failed(), qPrintable(site->Error));
    QVERIFY(QFileInfo::exists(dest + QStringLiteral("/blog/wp-config.php")));
    QVERIFY(!QFileInfo::exists(dest + QStringLiteral("/wp-config.php")));
    QVERIFY(!QFileInfo::exists(dest + QStringLiteral("/database.sql")));
    QCOMPARE(siteUrlOf(*site), QStringLiteral("http://") + name + QStringLiteral("/a/blog/"));
}

// A folder that is there but cannot be listed (to root too, as a file system may refuse it) is
// no empty folder: the import stops with why, as a failure at that step does, and leaves
// nothing on the server nor in the target. One row for each listing: the sub-path recovery's
// look for its folder in the site root and its look for the dump in its transfer folder, the
// placement's looks for a conflict in the target and the staged copy, its listing of what it
// is about to place (for the journal), and the move of the staged files.
namespace {
struct DenyInImport
{
    // The folder: the staged root, the target, or the recovery's transfer folder (armed once it
    // is made, while the staged files move into it).
    static QString folder()
    {
        if (which == QLatin1String("target"))
            return target;
        const QString pattern = which == QLatin1String("transfer")
            ? QStringLiteral("WrenfieldmoorTempSub-%1-*")
            : QStringLiteral("WrenfieldmoorTemp-%1-*");
        QDirIterator staged(parent, { pattern.arg(::getpid()) }, QDir::Dirs | QDir::NoDotAndDotDot);
        while (staged.hasNext()) {
            const QString found = staged.next();
            if (which == QLatin1String("transfer")
                || QFileInfo::exists(found + QStringLiteral("/index.php")))
                return found;
        }
        return QString();
    }
    static void arm()
    {
        denied = folder();
        if (!denied.isEmpty())
            deny = std::make_unique<trees::DenyFirstOpen>(denied, through);
    }
    static void atStep(const char *name, bool ending)
    {
        if (deny || watch || ending != atEnd || step != name)
            return;
        if (which != QLatin1String("transfer"))
            return arm();
        watch = std::make_unique<QTimer>();
        QObject::connect(watch.get(), &QTimer::timeout, [] {
            if (!deny)
                arm();
        });
        watch->start(0);
    }
    static inline QString parent;
    static inline QString target;
    static inline QString which;
    static inline QByteArray step;
    static inline bool atEnd = true;
    static inline int through = 0;
    static inline QString denied;
    static inline std::unique_ptr<QTimer> watch;
    static inline std::unique_ptr<trees::DenyFirstOpen> deny;
};
} // namespace

void TestWPSiteImport::folderThatCannotBeListed_data()
{
    QTest::addColumn<bool>("subPath"); // the dump's address ends in /blog
    QTest::addColumn<bool>("blogFolder"); // the site has a folder of that name
    QTest::addColumn<QString>("step"); // armed at its end, or at its begin with "<"
    QTest::addColumn<QString>("which");
    QTest::addColumn<int>("through");
    QTest::addColumn<QString>("error"); // %1 the folder denied, %2 the target (placed by Move)
    const QString unread = QStringLiteral("%1 could not be read (Operation not permitted).");
    QTest::newRow("sub-path folder in the site root")
        << true << true << "scrub list"
        << "staged" << 0
        << QStringLiteral("Unable to find blog in the staged site: the search could not finish: ")
            + unread;
    QTest::newRow("sub-path transfer folder")
        << true << false << "scrub list"
        << "transfer" << 0
        << QStringLiteral("Unable to find database.sql in the staged site: the search could not "
                          "finish: ")
            + unread;
    QTest::newRow("placement conflict in the target")
        << false << false << "scrub list"
        << "target" << 0
        << QStringLiteral("Unable to place the site: ") + unread
            + QStringLiteral(" Nothing was moved.");
    QTest::newRow("placement conflict in the staged copy")
        << false << false << "scrub list"
        << "staged" << 0
        << QStringLiteral("Unable to place the site: ") + unread
            + QStringLiteral(" Nothing was moved.");
    QTest::newRow("entries to place, for the journal")
        << false << false << "scrub list"
        << "staged" << 1
        << QStringLiteral("Unable to place the site: ") + unread
            + QStringLiteral(" Nothing was moved.");
    QTest::newRow("staged files moved into the target")
        << false << false << "<place files"
        << "staged" << 0 << QStringLiteral("unable to move the contents of %1 to %2: ") + unread;
}

void TestWPSiteImport::folderThatCannotBeListed()
{
    QFETCH(bool, subPath);
    QFETCH(bool, blogFolder);
    QFETCH(QString, step);
    QFETCH(QString, which);
    QFETCH(int, through);
    QFETCH(QString, error);
    {
        trees::DenyFirstOpen probe(m_work->path());
        if (!probe.watching())
            QSKIP("fanotify is not open to this test");
    }
    const QString name
        = QStringLiteral("unlisted%1.test").arg(QRandomGenerator::global()->bounded(100000));
    const QStringList before = serverState(name);
    QByteArray dump = m_dump;
    if (subPath)
        dump.replace("'siteurl','http://wordpress.test'", "'siteurl','http://wordpress.test/blog'");
    Files files { { "database.sql", dump } };
    if (blogFolder)
        files.insert(QStringLiteral("blog/readme.txt"), "x");
    const QString target = m_sites + QLatin1Char('/') + name;
    DenyInImport::parent = m_app->Temporary;
    DenyInImport::target = target;
    DenyInImport::which = which;
    DenyInImport::atEnd = !step.startsWith(QLatin1Char('<'));
    DenyInImport::step = (DenyInImport::atEnd ? step : step.mid(1)).toUtf8();
    DenyInImport::through = through;
    DenyInImport::denied.clear();
    const auto disarm = qScopeGuard([] {
        util::RoadStep::setWatcher(nullptr);
        DenyInImport::watch.reset();
        DenyInImport::deny.reset();
    });
    util::RoadStep::setWatcher(&DenyInImport::atStep);
    auto site = import(files, name);
    QVERIFY(site);
    if (!site->Failed())
        site->Move(target);
    QVERIFY(DenyInImport::deny && DenyInImport::deny->denied());
    QVERIFY2(site->Failed(), qPrintable(DenyInImport::denied));
    QCOMPARE(site->Error,
             error.replace(QStringLiteral("%1"), DenyInImport::denied)
                 .replace(QStringLiteral("%2"), target));
    const QString staging = site->fiTemp();
    site.reset();
    DenyInImport::deny.reset();
    StagingFolder::WaitForRemovals();
    QVERIFY(staging.isEmpty() || !QFileInfo::exists(staging));
    QVERIFY(which == QLatin1String("target") || !QFileInfo::exists(DenyInImport::denied));
    QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
    QCOMPARE(serverState(name), before);
}

void TestWPSiteImport::failures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error"); // the start of Error
    QTest::newRow("corrupt archive") << "corrupt"
                                     << "";
    QTest::newRow("archive without an index file")
        << "no index"
        << "Unable to locate main index.php, index.htm, index.html, or index.shtml";
    QTest::newRow("dump that fails to load") << "bad dump"
                                             << "Unable to load the database dump: ";
    QTest::newRow("dump that reaches beyond its own database")
        << "hostile dump"
        << "Unable to load the database dump: ";
}

void TestWPSiteImport::failures()
{
    QFETCH(QString, kind);
    QFETCH(QString, error);
    const QString name
        = QStringLiteral("fail%1.test").arg(QRandomGenerator::global()->bounded(100000));
    const QStringList before = serverState(name);
    const OrderedJson registry = m_app->Sites;
    const QString probe = path(QStringLiteral("shell-ran"));
    const QString evil
        = QStringLiteral("wfm_evil_%1").arg(QRandomGenerator::global()->bounded(100000));
    m_db->dropAtEnd(evil);

    std::unique_ptr<WPSite> site;
    if (kind == QLatin1String("corrupt")) {
        QVERIFY(testsupport::writeFile(path(QStringLiteral("site.zip")), "PK\x03\x04 broken"));
        site = std::make_unique<WPSite>(path(QStringLiteral("site.zip")), name,
                                        path(QStringLiteral("dest")), false, false);
    } else if (kind == QLatin1String("no index")) {
        QVERIFY(sitefix::writeTree(path(QStringLiteral("t")),
                                   { { "database.sql", m_dump }, { "readme.html", "x" } }));
        QVERIFY(sitefix::zipContents(path(QStringLiteral("t")), path(QStringLiteral("site.zip"))));
        site = std::make_unique<WPSite>(path(QStringLiteral("site.zip")), name,
                                        path(QStringLiteral("dest")), false, false);
    } else if (kind == QLatin1String("bad dump")) {
        QByteArray broken = m_dump;
        broken.replace("INSERT INTO `wp_options`", "INSERT INTO `wp_options` BROKEN");
        site = import({ { "database.sql", broken } }, name);
    } else {
        // A dump may hold statements for other databases and the client's own commands: the
        // site's account and the sandboxed client refuse both.
        site = import({ { "database.sql",
                          "\\! touch " + probe.toUtf8() + "\nCREATE DATABASE " + evil.toUtf8()
                              + ";\n" + m_dump } },
                      name);
    }
    QVERIFY(site);
    QVERIFY(site->Failed());
    QVERIFY2(site->Error.startsWith(error), qPrintable(site->Error));
    // The box that shows the reason adds the one "Error - ".
    QVERIFY2(!site->Error.isEmpty() && !site->Error.startsWith(QLatin1String("Error - ")),
             qPrintable(site->Error));
    if (kind == QLatin1String("corrupt") || kind == QLatin1String("no index")) {
        QVERIFY(site->Folder.isEmpty());
        QVERIFY(!QFileInfo::exists(site->fiTemp()));
        QVERIFY(m_dialogs->messages().isEmpty());
    } else {
        const QStringList shown = m_dialogs->messages();
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown.first().startsWith(QLatin1String("Error - ")));
        QVERIFY(shown.first().size() <= 8 + 255);
        QCOMPARE(m_dialogs->entries().first().icon, platform::Dialogs::Icon::Stop);
        QVERIFY(!site->myScrubSQL);
        // Shown once: the operation that reports the failure adds no second box.
        QVERIFY(site->FailureShown());
        site->ReportFailure(QString());
        QCOMPARE(m_dialogs->messages().size(), 1);
    }
    QVERIFY(!QFileInfo::exists(probe));
    QVERIFY(!m_db->databaseExists(evil));
    QCOMPARE(serverState(name), before);
    QCOMPARE(m_app->Sites, registry);
    const QString staging = site->fiTemp();
    site.reset();
    QVERIFY(staging.isEmpty() || !QFileInfo::exists(staging));
}

void TestWPSiteImport::placement()
{
    // A page cache that names its folder on the old machine is pointed at the local one.
    QByteArray config = sitefix::configSample();
    config.replace("/* Add any custom values",
                   "define( 'WPCACHEHOME', '/home/old/site/wp-content/plugins/wp-super-cache/' );\n"
                   "define( 'WP_SITEURL', 'http://wordpress.test' );\n"
                   "/* Add any custom values");
    const QString name
        = QStringLiteral("place%1.test").arg(QRandomGenerator::global()->bounded(100000));
    const QString dest = m_sites + QStringLiteral("/") + name;
    QVERIFY(QDir().mkpath(dest));
    QVERIFY(testsupport::writeFile(dest + QStringLiteral("/kept.txt"), "was here"));
    QVERIFY(testsupport::writeFile(dest + QStringLiteral("/index.php"), "replaced"));
    auto site = import({ { "database.sql", m_dump },
                         { "wp-config.php", config },
                         { "wp-content/plugins/wp-super-cache/wp-cache.php", "<?php" } },
                       name, dest);
    QVERIFY(site);
    QVERIFY2(!site->Failed(), qPrintable(site->Error));
    const QString staging = site->fiTemp();
    placedDump = PlacedDump { dest + QStringLiteral("/database.sql") };
    QLoggingCategory::setFilterRules(QStringLiteral("wrenfieldmoor.roads.debug=true"));
    placedDump.previous = qInstallMessageHandler(watchPlacedDump);
    site->Move(dest);
    qInstallMessageHandler(placedDump.previous);
    QLoggingCategory::setFilterRules(QStringLiteral("wrenfieldmoor.roads.debug=false"));
    QVERIFY2(!site->Failed(), qPrintable(site->Error));
    QVERIFY(m_dialogs->messages().isEmpty());
    // The dump, with the site's accounts, waited in the site folder read by no other account.
    QVERIFY(placedDump.seen);
    QCOMPARE(placedDump.st.st_mode & 0777, mode_t(0640));
    QCOMPARE(site->Folder, dest);
    QVERIFY(site->fiTemp().isEmpty());
    QVERIFY(!QFileInfo::exists(staging));
    // Merged into the existing folder, namesakes replaced.
    QCOMPARE(testsupport::readFile(dest + QStringLiteral("/kept.txt")), QByteArray("was here"));
    QCOMPARE(testsupport::readFile(dest + QStringLiteral("/index.php")),
             QByteArray("<?php echo 'front';"));
    QVERIFY(!QFileInfo::exists(dest + QStringLiteral("/database.sql")));
    QCOMPARE(site->phpFileWPConfig->GetDefine(QStringLiteral("WPCACHEHOME")),
             dest + QStringLiteral("/wp-content/plugins/wp-super-cache/"));
    QCOMPARE(siteUrlOf(*site), QStringLiteral("http://") + name);
    QSqlDatabase c = m_db->connection(site->DB_USER(), site->DB_PASSWORD(), site->DB_NAME());
    QVERIFY(c.open());
    QSqlQuery q(c);
    QVERIFY(q.exec(
        QStringLiteral("SELECT option_value FROM wp_options WHERE option_name = 'blog_public'")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("0"));
    // The file scrubber's change to wp-config.php stays when the config is written again.
    site->phpFileWPConfig->SetDefine(QStringLiteral("FS_METHOD"), QStringLiteral("direct"));
    QCOMPARE(site->phpFileWPConfig->GetDefine(QStringLiteral("WP_SITEURL")),
             QStringLiteral("http://") + name);
    QVERIFY(testsupport::readFile(dest + QStringLiteral("/wp-config.php"))
                .contains(QByteArray("http://" + name.toUtf8())));
    // The database is the placed site's: releasing the object keeps it.
    const QString db = site->DB_NAME();
    site.reset();
    QVERIFY(m_db->databaseExists(db));
}

// An archive made elsewhere: folders and files open to all, a set-user-ID script, and a theme of
// 3,000 linked files. It is staged and placed in loose time, and nothing of it, staged or placed,
// may be written by others or carries a set-ID bit.
void TestWPSiteImport::archiveOfOpenModesAndManyLinks()
{
    const QString tree = path(QStringLiteral("tree"));
    Files files { { "index.php", "<?php echo 'front';" },
                  { "wp-config-sample.php", sitefix::configSample() },
                  { "database.sql", m_dump },
                  { "wp-content/themes/t/style.css", "/* http://wordpress.test */" },
                  { "wp-content/run.sh", "#!/bin/sh" } };
    for (int i = 0; i < 3000; ++i)
        files.insert(QStringLiteral("wp-content/assets/%1.css").arg(i), "a{}");
    QVERIFY(sitefix::writeTree(tree, files));
    QVERIFY(QDir().mkpath(tree + QStringLiteral("/wp-content/themes/t/linked")));
    for (int i = 0; i < 3000; ++i) {
        const QByteArray link
            = QFile::encodeName(tree + QStringLiteral("/wp-content/themes/t/linked/%1.css").arg(i));
        QCOMPARE(::symlink(QStringLiteral("../../../assets/%1.css").arg(i).toUtf8().constData(),
                           link.constData()),
                 0);
    }
    for (const QString &file : files.keys())
        QCOMPARE(::chmod(QFile::encodeName(tree + u'/' + file).constData(), 0666), 0);
    for (const char *folder : { "", "/wp-content", "/wp-content/assets", "/wp-content/themes" })
        QCOMPARE(::chmod(QFile::encodeName(tree + QLatin1String(folder)).constData(), 0777), 0);
    QCOMPARE(
        ::chmod(QFile::encodeName(tree + QStringLiteral("/wp-content/run.sh")).constData(), 04777),
        0);
    const QString archive = path(QStringLiteral("site.zip"));
    QVERIFY(sitefix::zipContents(tree, archive));

    const QString name
        = QStringLiteral("open%1.test").arg(QRandomGenerator::global()->bounded(100000));
    const QString dest = m_sites + QLatin1Char('/') + name;
    QVERIFY(QDir().mkpath(dest));
    QElapsedTimer clock;
    clock.start();
    auto site = std::make_unique<WPSite>(archive, name, dest, false, false);
    if (!site->DB_NAME().isEmpty())
        m_db->dropAtEnd(site->DB_NAME());
    QVERIFY2(!site->Failed(), qPrintable(site->Error));
    QCOMPARE(openToOthers(site->fiTemp()), QStringList());
    site->Move(dest);
    const qint64 took = clock.elapsed();
    QVERIFY2(!site->Failed(), qPrintable(site->Error));
    // Loosely: seconds on a busy machine, where a run of unzip for each link took minutes.
    QVERIFY2(took < 60000, qPrintable(QStringLiteral("%1 ms").arg(took)));
    // The placement gives the site's folders the web server's group, set-group-ID among it.
    QCOMPARE(openToOthers(dest, S_IWOTH | S_ISUID), QStringList());
    // No group but the web server's writes, and only in wp-content: the archive's group write
    // is gone from everything else.
    const QString content = dest + QStringLiteral("/wp-content");
    QStringList groupWritten = openToOthers(dest, S_IWGRP);
    groupWritten.removeIf([&](const QString &found) {
        return found.startsWith(content + u'/') || found.startsWith(content + u' ');
    });
    QCOMPARE(groupWritten, QStringList());
    QCOMPARE(testsupport::readFile(dest + QStringLiteral("/wp-content/themes/t/linked/2999.css")),
             QByteArray("a{}"));
    QCOMPARE(siteUrlOf(*site), QStringLiteral("http://") + name);
}

void TestWPSiteImport::placementFailures()
{
    const QString name
        = QStringLiteral("pf%1.test").arg(QRandomGenerator::global()->bounded(100000));
    const QStringList before = serverState(name);
    // A destination that cannot be made: the staged site and its database go.
    QVERIFY(testsupport::writeFile(path(QStringLiteral("blocker")), "a file"));
    auto site = import({ { "database.sql", m_dump } }, name);
    QVERIFY(site && !site->Failed());
    const QString staging = site->fiTemp();
    site->Move(path(QStringLiteral("blocker/site")));
    QVERIFY(site->Failed());
    QCOMPARE(site->Error, QStringLiteral("Unable to create destination folder."));
    QVERIFY(!QFileInfo::exists(staging));
    QCOMPARE(serverState(name), before);

    // A dump that fails at placement: reported, no database left, and nothing of the site in
    // the destination (no wp-config.php naming the dropped database); the archive is the copy
    // to try again from.
    auto broken = import({ { "database.sql", m_dump } }, name);
    QVERIFY(broken && !broken->Failed());
    QVERIFY(testsupport::writeFile(broken->Folder + QStringLiteral("/database.sql"), "NOT SQL;\n"));
    const QString dest = broken->fiDest();
    QVERIFY(testsupport::writeFile(dest + QStringLiteral("/notes.txt"), "the user's own"));
    broken->Move(dest);
    QVERIFY(broken->Failed());
    QVERIFY(broken->Error.startsWith(QLatin1String("Unable to load the database dump: ")));
    QCOMPARE(m_dialogs->messages().size(), 1);
    QCOMPARE(QDir(dest).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList { QStringLiteral("notes.txt") });
    QCOMPARE(serverState(name), before);
    QVERIFY(SiteJournal::entries().isEmpty());

    // A destination on a disk that fills up midway: the folder made for the site goes with
    // everything placed in it, and so does the database the import made.
    testsupport::SmallDisk disk(path(QStringLiteral("small")), 1 << 20);
    if (disk.isMounted()) {
        QByteArray noise(3 << 20, Qt::Uninitialized);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(noise.data()),
                                              noise.size() / 4);
        auto full = import({ { "database.sql", m_dump }, { "wp-content/uploads/big.bin", noise } },
                           name, disk.path() + QStringLiteral("/site"));
        QVERIFY(full && !full->Failed());
        QDir(disk.path() + QStringLiteral("/site")).removeRecursively();
        QVERIFY(m_db->databaseExists(full->DB_NAME()));
        full->Move(disk.path() + QStringLiteral("/site"));
        QVERIFY(full->Failed());
        QVERIFY(!QFileInfo::exists(disk.path() + QStringLiteral("/site")));
        QVERIFY(QDir(disk.path()).isEmpty());
        QCOMPARE(serverState(name), before);
        // What did not move stays staged until the object goes, and its journal entry with it.
        full.reset();
        QVERIFY(SiteJournal::entries().isEmpty());
    } else {
        qInfo("full disk not tried: %s", qPrintable(disk.reason()));
    }

    // A site staged and never placed takes its database with it.
    auto abandoned = import({ { "database.sql", m_dump } }, name);
    QVERIFY(abandoned && m_db->databaseExists(abandoned->DB_NAME()));
    abandoned.reset();
    QCOMPARE(serverState(name), before);
}

void TestWPSiteImport::subFolderDumpIsLoadedAtPlacement()
{
    auto site = import({ { "backup/database.sql", m_dump } });
    QVERIFY(site);
    QVERIFY2(!site->Failed(), qPrintable(site->Error));
    const QString name = site->domain;
    site->Move(site->fiDest());
    QVERIFY2(!site->Failed(), qPrintable(site->Error));
    QVERIFY(site->DumpLoaded());
    QVERIFY(m_dialogs->messages().isEmpty());
    // The placed site's database holds the archive's rows, rewritten for its new name.
    QCOMPARE(siteUrlOf(*site), QStringLiteral("http://") + name);
}

void TestWPSiteImport::placementNeverMergesIntoASite_data()
{
    QTest::addColumn<Files>("there"); // what the destination holds before
    QTest::newRow("a site") << Files { { "wp-config.php", "<?php define('DB_NAME', 'other');" },
                                       { "index.php", "<?php // the other site" } };
    QTest::newRow("a namesake folder") << Files { { "wp-content/uploads/photo.jpg", "jpeg" } };
    QTest::newRow("a file where the site has a folder") << Files { { "wp-content", "a file" } };
}

void TestWPSiteImport::placementNeverMergesIntoASite()
{
    QFETCH(Files, there);
    const QString name
        = QStringLiteral("merge%1.test").arg(QRandomGenerator::global()->bounded(100000));
    const QString dest = m_sites + QLatin1Char('/') + name;
    QVERIFY(sitefix::writeTree(dest, there));
    const QMap<QString, QByteArray> before = sitefix::snapshot(dest);
    const QStringList server = serverState(name);
    auto site = import({ { "database.sql", m_dump } }, name, dest);
    QVERIFY(site && !site->Failed());
    const QString staged = site->Folder;
    site->Move(dest);
    // Refused before anything moved: the folder as it was, the staged site whole, no database.
    QVERIFY(site->Failed());
    QVERIFY2(site->Error.contains(QLatin1String("Nothing was moved")), qPrintable(site->Error));
    QCOMPARE(sitefix::snapshot(dest), before);
    QVERIFY(QFileInfo::exists(staged + QStringLiteral("/index.php")));
    QVERIFY(QFileInfo::exists(staged + QStringLiteral("/database.sql")));
    QCOMPARE(serverState(name), server);
    QVERIFY(m_dialogs->messages().isEmpty());
}

namespace {
// Once the placement's last step ends, no descriptor more can be opened: the look into the root
// that takes back what was placed fails.
void noMoreDescriptors(const char *name, bool ending)
{
    if (!ending || std::strcmp(name, "permissions") != 0)
        return;
    const int lowest = ::dup(0);
    ::close(lowest);
    struct rlimit limit;
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = rlim_t(lowest);
    ::setrlimit(RLIMIT_NOFILE, &limit);
}
} // namespace

// A failed placement whose look into the root it placed in cannot be made leaves what it placed
// named in the journal for the next start, and says so, rather than strike it off as gone.
void TestWPSiteImport::takingBackWhatCannotBeListed()
{
    auto broken = import({ { "database.sql", m_dump } });
    QVERIFY(broken && !broken->Failed());
    QVERIFY(testsupport::writeFile(broken->Folder + QStringLiteral("/database.sql"), "NOT SQL;\n"));
    const QString dest = broken->fiDest();
    QVERIFY(testsupport::writeFile(dest + QStringLiteral("/notes.txt"), "the user's own"));
    struct rlimit was;
    QVERIFY(::getrlimit(RLIMIT_NOFILE, &was) == 0);
    {
        const auto restore = qScopeGuard([&] {
            util::RoadStep::setWatcher(nullptr);
            ::setrlimit(RLIMIT_NOFILE, &was);
        });
        util::RoadStep::setWatcher(&noMoreDescriptors);
        broken->Move(dest);
    }
    QVERIFY(broken->Failed());
    // The journal still names what was placed there, and nothing of the user's.
    QVERIFY(QFileInfo::exists(dest + QStringLiteral("/index.php")));
    bool named = false;
    for (const SiteJournal::Entry &e : SiteJournal::entries())
        named = named
            || (e.kind == SiteJournal::Kind::Placed && e.value == dest
                && e.names.contains(QStringLiteral("index.php"))
                && !e.names.contains(QStringLiteral("notes.txt")));
    QVERIFY(named);
    // And the road says so.
    QVERIFY2(broken->Error.endsWith(QStringLiteral(" What was placed in ") + dest
                                    + QStringLiteral(" could not all be taken back (")
                                    + QString::fromLocal8Bit(strerror(EMFILE))
                                    + QStringLiteral("): the next start removes it.")),
             qPrintable(broken->Error));
}

QTEST_GUILESS_MAIN(TestWPSiteImport)
#include "TestWPSiteImport.moc"
