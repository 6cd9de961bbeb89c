#include "SiteFixtures.h"
#include "site/SitePermissions.h"
#include "support/LoopAsAccount.h"
#include "util/PHPFile.h"

#include <QtTest>

#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>

// The walk that ends every move, copy and import: a placed site made fit for the stack's web
// server, on the stack as set up (Apache runs as www-data when the stack is started by root),
// while the web server's account writes into wp-content.
class TestSitePermissions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void folderSwappedWhileWalked_data();
    void folderSwappedWhileWalked();
    void archiveModes();
    void sharedUploads();
    void secretsReadByServerOnly_data();
    void secretsReadByServerOnly();
    void hardLinks_data();
    void hardLinks();
    void deepSite();

private:
    QString work(const QString &name) const { return m_work->path() + u'/' + name; }
    struct Account
    {
        uid_t uid;
        gid_t gid;
    };
    // The web server's account; none when the stack's Apache does not run as another account
    // (a stack started by its own user) or the test does not run as root.
    static std::optional<Account> serverAccount();
    // Runs check once in a child that takes the account; whether it held.
    static bool asAccount(const Account &account, const std::function<bool()> &check);
    // An account that is neither root nor the web server's, in the given group.
    static Account nobody(std::optional<gid_t> group = std::nullopt);

    struct Look
    {
        uid_t uid = 0;
        gid_t gid = 0;
        mode_t mode = 0;
        QByteArray content;
        bool operator==(const Look &o) const
        {
            return uid == o.uid && gid == o.gid && mode == o.mode && content == o.content;
        }
    };
    // Owner, group, mode and (for a file) content of every entry of the folder and the folder
    // itself, links not followed, by path relative to it.
    static QMap<QString, Look> looks(const QString &folder);

    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<App> m_app;
};

void TestSitePermissions::initTestCase()
{
    if (!testsupport::haveStack())
        QSKIP("needs the stack");
}

void TestSitePermissions::init()
{
    m_work = std::make_unique<QTemporaryDir>();
    // Every account passes through the test's own folder, as through a site's parents.
    QVERIFY(::chmod(QFile::encodeName(m_work->path()).constData(), 0755) == 0);
    m_app = sitefix::makeApp(testsupport::stackFolder() + QStringLiteral("/tmp"));
}

void TestSitePermissions::cleanup()
{
    m_app.reset();
    m_work.reset();
}

std::optional<TestSitePermissions::Account> TestSitePermissions::serverAccount()
{
    if (::geteuid() != 0)
        return std::nullopt;
    const QString user = SitePermissions::WebServerUser();
    if (user == platform::Paths::loginName())
        return std::nullopt;
    const passwd *pw = ::getpwnam(QFile::encodeName(user).constData());
    if (!pw || pw->pw_uid == 0)
        return std::nullopt;
    return Account { pw->pw_uid, pw->pw_gid };
}

bool TestSitePermissions::asAccount(const Account &account, const std::function<bool()> &check)
{
    const testsupport::LoopAsAccount child(
        account.uid, account.gid, [] { return true; }, check, 1);
    return child.running();
}

TestSitePermissions::Account TestSitePermissions::nobody(std::optional<gid_t> group)
{
    const passwd *pw = ::getpwnam("nobody");
    if (!pw || pw->pw_uid == 0)
        return { 0, 0 };
    return { pw->pw_uid, group.value_or(pw->pw_gid) };
}

QMap<QString, TestSitePermissions::Look> TestSitePermissions::looks(const QString &folder)
{
    QMap<QString, Look> all;
    const auto look = [&](const QString &path) {
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            return;
        Look l { st.st_uid, st.st_gid, st.st_mode, {} };
        if (S_ISREG(st.st_mode))
            l.content = testsupport::readFile(path);
        all.insert(QDir(folder).relativeFilePath(path), l);
    };
    look(folder);
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        look(it.next());
    return all;
}

// The web server's account owns wp-content/uploads and exchanges it, as fast as it can, with a
// link to a folder only root may read: whatever the walk meets there, it changes nothing of
// that folder, its files' modes, owners and contents.
void TestSitePermissions::folderSwappedWhileWalked_data()
{
    QTest::addColumn<int>("pauseMicroseconds"); // between two swaps
    QTest::newRow("as fast as it can") << 0;
    QTest::newRow("every millisecond") << 1000;
}

void TestSitePermissions::folderSwappedWhileWalked()
{
    QFETCH(int, pauseMicroseconds);
    const auto web = serverAccount();
    if (!web)
        QSKIP("the web server runs as the stack's own user, or the test does not run as root");
    const uid_t uid = web->uid;
    const gid_t gid = web->gid;

    constexpr int Files = 200;
    const QString site = work(QStringLiteral("site"));
    const QString content = site + QStringLiteral("/wp-content");
    const QString uploads = content + QStringLiteral("/uploads");
    const QString decoy = work(QStringLiteral("decoy")); // root's own
    QVERIFY(sitefix::writeTree(site, { { "index.php", "<?php" }, { "wp-config.php", "<?php" } }));
    for (int i = 0; i < Files; ++i) {
        const QString file = QStringLiteral("/f%1.php").arg(i, 3, 10, QLatin1Char('0'));
        QVERIFY(testsupport::writeFile(decoy + file, "DECOY " + file.toUtf8()));
        QVERIFY(::chmod(QFile::encodeName(decoy + file).constData(), 0600) == 0);
        QVERIFY(testsupport::writeFile(uploads + file, "plain"));
        QVERIFY(::chown(QFile::encodeName(uploads + file).constData(), uid, gid) == 0);
    }
    QVERIFY(::chmod(QFile::encodeName(decoy).constData(), 0700) == 0);
    QVERIFY(::chown(QFile::encodeName(content).constData(), uid, gid) == 0);
    QVERIFY(::chown(QFile::encodeName(uploads).constData(), uid, gid) == 0);
    const QMap<QString, Look> before = looks(decoy);

    const QByteArray real = QFile::encodeName(uploads);
    const QByteArray evil = QFile::encodeName(content + QStringLiteral("/evil"));
    const QByteArray target = QFile::encodeName(decoy);
    const testsupport::LoopAsAccount attacker(
        uid, gid, [&] { return ::symlink(target.constData(), evil.constData()) == 0; },
        [&] {
            // Refused while the walk holds wp-content from it: tried again.
            ::renameat2(AT_FDCWD, real.constData(), AT_FDCWD, evil.constData(), RENAME_EXCHANGE);
            if (pauseMicroseconds > 0)
                ::usleep(useconds_t(pauseMicroseconds));
            return true;
        },
        10'000'000);
    QVERIFY2(attacker.running(), "the web server's account could not swap its folder");

    for (int round = 0; round < 20; ++round) {
        SitePermissions::PrepareForWebServer(site);
        const QMap<QString, Look> after = looks(decoy);
        for (auto it = before.begin(); it != before.end(); ++it)
            QVERIFY2(after.value(it.key()) == it.value(), qPrintable(decoy + u'/' + it.key()));
        QCOMPARE(after.keys(), before.keys());
    }
}

// A site unpacked from an archive that gave every folder 0777 and every file 0666: afterwards
// no other account writes anything of it, a member of the site's group "staff" neither, the web
// server still reads all of it and writes wp-content, and execute bits stay.
void TestSitePermissions::archiveModes()
{
    const auto web = serverAccount();
    if (!web)
        QSKIP("the web server runs as the stack's own user, or the test does not run as root");
    const group *staff = ::getgrnam("staff");
    QVERIFY(staff);
    const Account other = nobody(staff->gr_gid);
    QVERIFY(other.uid != 0);

    const QString site = work(QStringLiteral("site"));
    const QStringList files { "index.php",
                              ".htaccess",
                              "wp-admin/admin.php",
                              "wp-content/index.php",
                              "wp-content/themes/t/style.css",
                              "wp-content/uploads/2024/01/a.jpg",
                              "bin/tool.sh" };
    for (const QString &file : files)
        QVERIFY(testsupport::writeFile(site + u'/' + file, "x"));
    QDirIterator it(site, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        QVERIFY(
            ::chmod(QFile::encodeName(entry.filePath()).constData(), entry.isDir() ? 0777 : 0666)
            == 0);
    }
    QVERIFY(::chmod(QFile::encodeName(site).constData(), 0777) == 0);
    QVERIFY(::chmod(QFile::encodeName(site + QStringLiteral("/bin/tool.sh")).constData(), 0777)
            == 0);

    SitePermissions::PrepareForWebServer(site);

    const gid_t serverGroup
        = ::getgrnam(QFile::encodeName(SitePermissions::WebServerGroup()).constData())->gr_gid;
    const QMap<QString, Look> after = looks(site);
    const QByteArray root = QFile::encodeName(site);
    // Another account writes nothing, not even as a member of staff: no file, no folder.
    QVERIFY(asAccount(other, [&] {
        for (auto l = after.begin(); l != after.end(); ++l) {
            const QByteArray path = root + '/' + QFile::encodeName(l.key());
            if (::access(path.constData(), W_OK) == 0)
                return false;
        }
        return true;
    }));
    for (auto l = after.begin(); l != after.end(); ++l) {
        const QString name = l.key();
        const mode_t mode = l.value().mode;
        QVERIFY2(!(mode & S_IWOTH), qPrintable(name));
        // Only the web server's group writes, and only in wp-content.
        const bool inContent = name.startsWith(QLatin1String("wp-content"));
        const mode_t groupWrite = inContent ? S_IWGRP : 0;
        if (S_ISDIR(mode)) {
            QCOMPARE(mode & 0777, mode_t(0755 | groupWrite));
            QCOMPARE(bool(mode & S_ISGID), inContent);
        } else {
            QCOMPARE(mode & 0777,
                     mode_t((name == QLatin1String("bin/tool.sh") ? 0755 : 0644) | groupWrite));
        }
        if (inContent)
            QCOMPARE(l.value().gid, serverGroup);
    }

    // The web server reads every file and writes into every folder of wp-content.
    QVERIFY(asAccount(*web, [&] {
        for (const QString &file : files)
            if (::access(QFile::encodeName(site + u'/' + file).constData(), R_OK) != 0)
                return false;
        for (const char *folder :
             { "/wp-content", "/wp-content/themes/t", "/wp-content/uploads/2024/01" }) {
            const QByteArray made = QByteArray(root + folder + "/new-by-server.txt");
            const int fd = ::open(made.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd < 0)
                return false;
            ::close(fd);
        }
        return ::open(QByteArray(root + "/wp-content/index.php").constData(), O_WRONLY) >= 0;
    }));
}

// A site whose uploads are a folder elsewhere that it shares (wp-content/uploads a link to it),
// and a link inside the site: the links stay as they are, the shared folder is not changed,
// and the web server still reads and writes the uploads through the site.
void TestSitePermissions::sharedUploads()
{
    const auto web = serverAccount();
    if (!web)
        QSKIP("the web server runs as the stack's own user, or the test does not run as root");
    const QString site = work(QStringLiteral("site"));
    const QString shared = work(QStringLiteral("shared-uploads"));
    QVERIFY(sitefix::writeTree(
        site, { { "index.php", "<?php" }, { "wp-content/themes/t/style.css", "x" } }));
    QVERIFY(testsupport::writeFile(shared + QStringLiteral("/2024/photo.jpg"), "jpeg"));
    for (const QString &path : QStringList { shared, shared + QStringLiteral("/2024"),
                                             shared + QStringLiteral("/2024/photo.jpg") })
        QVERIFY(::chown(QFile::encodeName(path).constData(), web->uid, web->gid) == 0);
    QVERIFY(::chmod(QFile::encodeName(shared + QStringLiteral("/2024/photo.jpg")).constData(), 0640)
            == 0);
    QVERIFY(QFile::link(shared, site + QStringLiteral("/wp-content/uploads")));
    QVERIFY(QFile::link(QStringLiteral("themes/t"), site + QStringLiteral("/wp-content/theme")));
    const QMap<QString, Look> before = looks(shared);

    SitePermissions::PrepareForWebServer(site);

    QCOMPARE(looks(shared), before);
    QCOMPARE(QFileInfo(site + QStringLiteral("/wp-content/uploads")).symLinkTarget(), shared);
    QCOMPARE(QFile::symLinkTarget(site + QStringLiteral("/wp-content/theme")),
             site + QStringLiteral("/wp-content/themes/t"));
    const QByteArray content = QFile::encodeName(site + QStringLiteral("/wp-content"));
    QVERIFY(asAccount(*web, [&] {
        const int fd = ::open(QByteArray(content + "/uploads/2024/new.jpg").constData(),
                              O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0)
            return false;
        ::close(fd);
        return ::access(QByteArray(content + "/uploads/2024/photo.jpg").constData(), R_OK) == 0
            && ::access(QByteArray(content + "/theme/style.css").constData(), R_OK) == 0;
    }));
}

// A site's secrets: its wp-config.php, wherever the roads find it (in the site folder, or in the
// sub-folder a recovered site keeps WordPress in), and the dump a road leaves in the site folder
// until it is loaded. Another account on the machine reads none of them (it would learn the
// database password); the web server still reads them, also after the program writes
// wp-config.php again.
void TestSitePermissions::secretsReadByServerOnly_data()
{
    QTest::addColumn<QString>("secret");
    QTest::newRow("wp-config.php") << QStringLiteral("wp-config.php");
    QTest::newRow("in a sub-folder") << QStringLiteral("blog/wp-config.php");
    QTest::newRow("the road's dump") << QStringLiteral("database.sql");
}

void TestSitePermissions::secretsReadByServerOnly()
{
    QFETCH(QString, secret);
    const auto web = serverAccount();
    if (!web)
        QSKIP("the web server runs as the stack's own user, or the test does not run as root");
    const Account other = nobody();
    QVERIFY(other.uid != 0);
    const QString site = work(QStringLiteral("site"));
    const QByteArray text = "<?php\ndefine( 'DB_PASSWORD', 'hunter2' );\n";
    QVERIFY(sitefix::writeTree(site,
                               { { "index.php", "<?php" },
                                 { "blog/index.php", "<?php" },
                                 { "wp-content/index.php", "<?php" } }));
    const QString file = site + u'/' + secret;
    QVERIFY(testsupport::writeFile(file, text));
    QVERIFY(::chmod(QFile::encodeName(file).constData(), 0644) == 0);

    SitePermissions::PrepareForWebServer(site);

    const QByteArray path = QFile::encodeName(file);
    const auto readable = [&](const Account &account) {
        return asAccount(account, [&] {
            QFile in(file);
            return in.open(QIODevice::ReadOnly) && in.readAll().contains("hunter2");
        });
    };
    const auto check = [&] {
        QVERIFY2(!readable(other), "another account read the secret");
        QVERIFY2(readable(*web), "the web server could not read the secret");
        struct stat st;
        QVERIFY(::lstat(path.constData(), &st) == 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0640));
        QCOMPARE(
            st.st_gid,
            ::getgrnam(QFile::encodeName(SitePermissions::WebServerGroup()).constData())->gr_gid);
    };
    check();
    if (QTest::currentTestFailed() || !secret.endsWith(QLatin1String(".php")))
        return;
    // The roads write wp-config.php after the walk (salts, FS_METHOD): it stays as secret.
    const auto config = PHPFile::below(site, file);
    QVERIFY(config);
    config->SetDefine(QStringLiteral("FS_METHOD"), QStringLiteral("direct"));
    QVERIFY(testsupport::readFile(file).contains("FS_METHOD"));
    check();
}

// A file of another account that the web server's account may write, hard-linked by it into
// wp-content: the walk leaves it exactly as it is (its owner still appends to it, no other
// account reads it). A file of the web server's own linked so, and a file of the program's with
// two names in the site (as a copied site may have), are the site's and are fitted as any other.
void TestSitePermissions::hardLinks_data()
{
    QTest::addColumn<QString>("owner"); // "" for the web server's account
    QTest::addColumn<bool>("leftAlone");
    QTest::newRow("another account's") << QStringLiteral("nobody") << true;
    QTest::newRow("the web server's") << QString() << false;
    QTest::newRow("the program's, both names in the site") << QStringLiteral("root") << false;
}

void TestSitePermissions::hardLinks()
{
    QFETCH(QString, owner);
    QFETCH(bool, leftAlone);
    const auto web = serverAccount();
    if (!web)
        QSKIP("the web server runs as the stack's own user, or the test does not run as root");
    const passwd *pw
        = owner.isEmpty() ? ::getpwuid(web->uid) : ::getpwnam(QFile::encodeName(owner).constData());
    QVERIFY(pw);
    const Account own { pw->pw_uid, pw->pw_gid };

    const QString site = work(QStringLiteral("site"));
    QVERIFY(sitefix::writeTree(
        site, { { "index.php", "<?php" }, { "wp-content/uploads/2024/a.jpg", "jpeg" } }));
    const QString uploads = site + QStringLiteral("/wp-content/uploads");
    QVERIFY(::chown(QFile::encodeName(uploads).constData(), web->uid, web->gid) == 0);
    // The file stands in a folder of its owner's; the web server's group may write it, so that
    // account may give it another name.
    const QString home
        = own.uid == 0 ? uploads + QStringLiteral("/2024") : work(QStringLiteral("home"));
    const QString file = home + QStringLiteral("/notes.txt");
    QVERIFY(testsupport::writeFile(file, "private\n"));
    if (own.uid != 0)
        QVERIFY(::chown(QFile::encodeName(home).constData(), own.uid, own.gid) == 0);
    QVERIFY(::chown(QFile::encodeName(file).constData(), own.uid, web->gid) == 0);
    QVERIFY(::chmod(QFile::encodeName(file).constData(), 0660) == 0);
    const QByteArray from = QFile::encodeName(file);
    const QByteArray to = QFile::encodeName(uploads + QStringLiteral("/notes.txt"));
    QVERIFY2(asAccount(own.uid == 0 ? own : *web,
                       [&] { return ::link(from.constData(), to.constData()) == 0; }),
             "the file could not be given another name");
    const QMap<QString, Look> before = looks(home);

    SitePermissions::PrepareForWebServer(site);

    struct stat st;
    QVERIFY(::stat(from.constData(), &st) == 0);
    if (leftAlone) {
        QCOMPARE(looks(home), before);
        QVERIFY2(asAccount(own,
                           [&] {
                               const int fd = ::open(from.constData(), O_WRONLY | O_APPEND);
                               const bool wrote = fd >= 0 && ::write(fd, "more\n", 5) == 5;
                               if (fd >= 0)
                                   ::close(fd);
                               return wrote;
                           }),
                 "the owner could no longer append to the file");
    } else {
        QCOMPARE(st.st_mode & 07777, mode_t(0664));
        QCOMPARE(st.st_gid, web->gid);
    }
    // The rest of wp-content is fitted either way.
    struct stat photo;
    QVERIFY(::stat(QFile::encodeName(uploads + QStringLiteral("/2024/a.jpg")).constData(), &photo)
            == 0);
    QCOMPARE(photo.st_mode & 07777, mode_t(0664));
}

// A site recovered 300 folders down, from an archive that gave everything 0777 and 0666: its
// wp-content at the bottom is found, and every folder and file down there is fitted as any
// other.
void TestSitePermissions::deepSite()
{
    const auto web = serverAccount();
    if (!web)
        QSKIP("the web server runs as the stack's own user, or the test does not run as root");
    const QString site = work(QStringLiteral("site"));
    QString bottom = site;
    for (int level = 1; level <= 300; ++level)
        bottom += QStringLiteral("/d%1").arg(level);
    const QString upload = bottom + QStringLiteral("/wp-content/uploads/a.jpg");
    QVERIFY(testsupport::writeFile(upload, "jpeg"));
    QVERIFY(::chmod(QFile::encodeName(upload).constData(), 0666) == 0);
    for (QString folder = QFileInfo(upload).path(); folder != site;
         folder = QFileInfo(folder).path())
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0777) == 0);

    QCOMPARE(SitePermissions::PrepareForWebServer(site), QString());

    const gid_t serverGroup
        = ::getgrnam(QFile::encodeName(SitePermissions::WebServerGroup()).constData())->gr_gid;
    struct stat st;
    QVERIFY(::lstat(QFile::encodeName(bottom).constData(), &st) == 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0755));
    QVERIFY(::lstat(QFile::encodeName(bottom + QStringLiteral("/wp-content")).constData(), &st)
            == 0);
    QCOMPARE(st.st_mode & 07777, mode_t(S_ISGID | 0775));
    QCOMPARE(st.st_gid, serverGroup);
    QVERIFY(::lstat(QFile::encodeName(upload).constData(), &st) == 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0664));
    QCOMPARE(st.st_gid, serverGroup);
}

QTEST_GUILESS_MAIN(TestSitePermissions)
#include "TestSitePermissions.moc"
