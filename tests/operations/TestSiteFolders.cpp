// Which folders a removal, a move or an overwrite may delete as a site root, and which it
// leaves whatever the registry or a root field says.
#include "../util/Trees.h"

#include "operations/SiteFolders.h"
#include "support/FileMarks.h"
#include "support/LoopAsAccount.h"
#include "support/TestEnv.h"
#include "support/WizardTesting.h"
#include "util/HeldRoot.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using operations::SiteFolders;

class TestSiteFolders : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void protectedFolders_data();
    void protectedFolders();
    void deletesASiteRoot();
    void refusesWhatIsNoSiteRoot();
    void refusesAFolderThatCannotBeListed();
    void judgesTheFolderItListed_data();
    void judgesTheFolderItListed();
    void linkGoesAsALink();
    void missingFolderIsNothingToDo();
    void newRootSwappedForALink();
    void findsWhatCannotBeDeleted_data();
    void findsWhatCannotBeDeleted();
    void findsWhatLiesDeep();
    void folderOfAnotherAccountIsNoRoot();
    void folderOfAnotherAccountMadeAtTheName();

private:
    std::unique_ptr<testsupport::WizardTestEnv> m_env;
    QByteArray m_home;
};

void TestSiteFolders::init()
{
    m_env = std::make_unique<testsupport::WizardTestEnv>();
    m_home = qgetenv("HOME");
    qputenv("HOME",
            (platform::Paths::driveRoot() + QStringLiteral("/Users/wfmtest")).toLocal8Bit());
}

void TestSiteFolders::cleanup()
{
    qputenv("HOME", m_home);
    m_env.reset();
}

void TestSiteFolders::protectedFolders_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("own");
    QTest::addColumn<QString>("reason");
    QTest::newRow("root") << "/"
                          << ""
                          << "it is a top-level folder";
    QTest::newRow("top level") << "/usr"
                               << ""
                               << "it is a top-level folder";
    QTest::newRow("home") << "{home}"
                          << ""
                          << "it holds the home folder";
    QTest::newRow("above home") << "{home}/.."
                                << ""
                                << "it holds the home folder";
    QTest::newRow("websites") << "{sites}"
                              << ""
                              << "it holds the websites folder";
    QTest::newRow("stack") << "{stack}"
                           << ""
                           << "it holds the stack folder";
    QTest::newRow("another site") << "{sites}/group"
                                  << ""
                                  << "it holds the website b.test";
    QTest::newRow("its own site") << "{sites}/group/b.test"
                                  << "b.test"
                                  << "";
    QTest::newRow("a site root") << "{sites}/a.test"
                                 << ""
                                 << "";
}

void TestSiteFolders::protectedFolders()
{
    QFETCH(QString, folder);
    QFETCH(QString, own);
    QFETCH(QString, reason);
    const QString sites = m_env->app->Documents;
    m_env->app->Sites["b.test"] = testsupport::WizardTestEnv::record(
        QStringLiteral("b.test"), sites + QStringLiteral("/group/b.test"));
    QVERIFY(QDir().mkpath(sites + QStringLiteral("/group/b.test")));
    folder.replace(QStringLiteral("{home}"), platform::Paths::userHome());
    folder.replace(QStringLiteral("{sites}"), sites);
    folder.replace(QStringLiteral("{stack}"), m_env->app->XAMPPFolder);
    QCOMPARE(SiteFolders::protectedReason(folder, own), reason);
}

void TestSiteFolders::deletesASiteRoot()
{
    const QString root = m_env->app->Documents + QStringLiteral("/a.test");
    QVERIFY(testsupport::writeFile(root + QStringLiteral("/wp-config.php"), "<?php"));
    QVERIFY(testsupport::writeFile(root + QStringLiteral("/wp-content/uploads/x.jpg"), "x"));
    QString why;
    QVERIFY(SiteFolders::deleteSiteRoot(root, QStringLiteral("a.test"), &why));
    QVERIFY(!QFileInfo::exists(root));
}

void TestSiteFolders::refusesWhatIsNoSiteRoot()
{
    // A record pointing at a folder of documents: nothing of it goes.
    const QString folder = m_env->app->Documents + QStringLiteral("/notes");
    QVERIFY(testsupport::writeFile(folder + QStringLiteral("/notes.txt"), "mine"));
    QString why;
    QVERIFY(!SiteFolders::deleteSiteRoot(folder, QStringLiteral("a.test"), &why));
    QCOMPARE(why, QStringLiteral("it does not look like a website's root folder"));
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/notes.txt")));
    QVERIFY(!SiteFolders::deleteSiteRoot(m_env->app->Documents, QStringLiteral("a.test"), &why));
    QCOMPARE(why, QStringLiteral("it holds the websites folder"));
    // An empty folder left by an earlier failure is no loss.
    const QString empty = m_env->app->Documents + QStringLiteral("/empty.test");
    QVERIFY(QDir().mkpath(empty));
    QVERIFY(SiteFolders::deleteSiteRoot(empty, QStringLiteral("empty.test"), &why));
    QVERIFY(!QFileInfo::exists(empty));
}

void TestSiteFolders::refusesAFolderThatCannotBeListed()
{
    // A folder of documents the listing cannot see into is no empty folder: nothing of it goes,
    // though the deletion itself could open it afterwards.
    const QString folder = m_env->app->Documents + QStringLiteral("/notes");
    QVERIFY(testsupport::writeFile(folder + QStringLiteral("/notes.txt"), "mine"));
    QString why;
    {
        trees::DenyFirstOpen deny(folder);
        if (!deny.watching())
            QSKIP("fanotify is not open to this test");
        QVERIFY(!SiteFolders::deleteSiteRoot(folder, QStringLiteral("a.test"), &why));
        QVERIFY(deny.denied());
    }
    QCOMPARE(why,
             QStringLiteral("it could not be read (") + QString::fromLocal8Bit(strerror(EPERM))
                 + QLatin1Char(')'));
    QCOMPARE(testsupport::readFile(folder + QStringLiteral("/notes.txt")), QByteArray("mine"));

    // The same for an empty folder: what it holds is not known.
    const QString empty = m_env->app->Documents + QStringLiteral("/empty.test");
    QVERIFY(QDir().mkpath(empty));
    {
        trees::DenyFirstOpen deny(empty);
        QVERIFY(!SiteFolders::deleteSiteRoot(empty, QStringLiteral("empty.test"), &why));
    }
    QVERIFY(why.startsWith(QLatin1String("it could not be read (")));
    QVERIFY(QFileInfo(empty).isDir());
    // Listed whole, it goes.
    QVERIFY(SiteFolders::deleteSiteRoot(empty, QStringLiteral("empty.test"), &why));
    QVERIFY(!QFileInfo::exists(empty));
}

void TestSiteFolders::judgesTheFolderItListed_data()
{
    QTest::addColumn<bool>("link"); // a link to a site's root put in its place, else a folder
    QTest::newRow("a site's root put in its place") << false;
    QTest::newRow("a link to one put in its place") << true;
}

// The folder is judged by what it held when it was listed: a site's root put at its name once
// it is opened makes no folder of documents look like one.
void TestSiteFolders::judgesTheFolderItListed()
{
    QFETCH(bool, link);
    const QString folder = m_env->app->Documents + QStringLiteral("/notes");
    const QString away = folder + QStringLiteral(".away");
    const QString root = m_env->app->Documents + QStringLiteral("/a.test");
    QVERIFY(testsupport::writeFile(folder + QStringLiteral("/notes.txt"), "mine"));
    QVERIFY(testsupport::writeFile(root + QStringLiteral("/index.php"), "<?php"));
    QString why;
    {
        trees::WhenOpened swap(folder, [&] {
            QFile::rename(folder, away);
            if (link)
                QFile::link(root, folder);
            else
                testsupport::writeFile(folder + QStringLiteral("/index.php"), "<?php");
        });
        if (!swap.watching())
            QSKIP("fanotify is not open to this test");
        why = SiteFolders::notASiteRoot(folder);
        QVERIFY(swap.ran());
    }
    QCOMPARE(why, QStringLiteral("it does not look like a website's root folder"));
    QCOMPARE(testsupport::readFile(away + QStringLiteral("/notes.txt")), QByteArray("mine"));
}

void TestSiteFolders::linkGoesAsALink()
{
    const QString target = m_env->app->Documents + QStringLiteral("/real");
    QVERIFY(testsupport::writeFile(target + QStringLiteral("/index.php"), "<?php"));
    const QString link = m_env->app->Documents + QStringLiteral("/linked.test");
    QVERIFY(QFile::link(target, link));
    QString why;
    QVERIFY(SiteFolders::deleteSiteRoot(link, QStringLiteral("linked.test"), &why));
    QVERIFY(!QFileInfo(link).isSymLink());
    QVERIFY(QFileInfo::exists(target + QStringLiteral("/index.php")));
}

void TestSiteFolders::missingFolderIsNothingToDo()
{
    QString why;
    QVERIFY(SiteFolders::deleteSiteRoot(m_env->app->Documents + QStringLiteral("/gone.test"),
                                        QStringLiteral("gone.test"), &why));
    QVERIFY(SiteFolders::deleteSiteRoot(QString(), QString(), &why));
}

void TestSiteFolders::findsWhatCannotBeDeleted_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("entry"); // below the root, "" for none
    QTest::addColumn<QString>("reason");
    QTest::newRow("nothing in the way") << "none"
                                        << ""
                                        << "";
    QTest::newRow("an immutable file") << "immutable"
                                       << "wp-content/uploads/x.jpg"
                                       << "it is marked immutable";
    // The folders above are taken as the path gives them, as the removal takes them.
    QTest::newRow("an immutable file, the folder above reached through a link")
        << "immutable, linked"
        << "wp-content/uploads/x.jpg"
        << "it is marked immutable";
    QTest::newRow("an append-only folder") << "append"
                                           << "wp-content/uploads"
                                           << "it is marked append-only";
    QTest::newRow("a read-only mount") << "read-only"
                                       << "wp-content/themes"
                                       << "it lies on a read-only file system";
    QTest::newRow("a mount inside") << "mount"
                                    << "wp-content/themes"
                                    << "another file system is mounted there";
    QTest::newRow("read-only from the top") << "read-only root"
                                            << ""
                                            << "it lies on a read-only file system";
}

void TestSiteFolders::findsWhatCannotBeDeleted()
{
    // Found before anything is deleted, and nothing is.
    QFETCH(QString, fault);
    QFETCH(QString, entry);
    QFETCH(QString, reason);
    QString root = m_env->app->Documents + QStringLiteral("/kept.test");
    QVERIFY(testsupport::writeFile(root + QStringLiteral("/wp-config.php"), "<?php"));
    QVERIFY(testsupport::writeFile(root + QStringLiteral("/wp-content/uploads/x.jpg"), "x"));
    QVERIFY(
        testsupport::writeFile(root + QStringLiteral("/wp-content/themes/t/style.css"), "/**/"));
    if (fault.endsWith(QLatin1String(", linked"))) {
        const QString link = m_env->app->Documents + QStringLiteral("-linked");
        QVERIFY(QFile::link(m_env->app->Documents, link));
        root = link + QStringLiteral("/kept.test");
        fault.chop(8);
    }
    const QString target = root + QLatin1Char('/') + entry;
    bool undo = false;
    const auto restore = qScopeGuard([&] {
        if (fault == QLatin1String("immutable"))
            testsupport::markFile(target, FS_IMMUTABLE_FL, false);
        else if (fault == QLatin1String("append"))
            testsupport::markFile(target, FS_APPEND_FL, false);
        else if (undo)
            ::umount2(QFile::encodeName(entry.isEmpty() ? root : target).constData(), MNT_DETACH);
    });
    if (fault == QLatin1String("immutable") || fault == QLatin1String("append")) {
        if (!testsupport::markFile(
                target, fault == QLatin1String("immutable") ? FS_IMMUTABLE_FL : FS_APPEND_FL, true))
            QSKIP("the file system or this account keeps no such marks");
    } else if (fault != QLatin1String("none")) {
        if (!testsupport::ownMountNamespace())
            QSKIP("needs root and a mount namespace of the test's own");
        const QByteArray at = QFile::encodeName(entry.isEmpty() ? root : target);
        QCOMPARE(::mount(at.constData(), at.constData(), nullptr, MS_BIND, nullptr), 0);
        undo = true;
        if (fault != QLatin1String("mount"))
            QCOMPARE(::mount(nullptr, at.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                             nullptr),
                     0);
    }
    const qint64 entries = SiteFolders::entriesLeft(root);
    QCOMPARE(entries, qint64(7));
    const QString found = SiteFolders::deletionBlocker(root);
    QCOMPARE(found,
             reason.isEmpty()
                 ? QString()
                 : target.chopped(entry.isEmpty() ? 1 : 0) + QStringLiteral(": ") + reason);
    QCOMPARE(SiteFolders::entriesLeft(root), entries);
}

// Another file system mounted 300 folders down is found as one at the top is: the removal goes
// that deep.
void TestSiteFolders::findsWhatLiesDeep()
{
    const QString root = m_env->app->Documents + QStringLiteral("/kept.test");
    QString bottom = root;
    for (int level = 1; level <= 300; ++level)
        bottom += QStringLiteral("/d%1").arg(level);
    QVERIFY(QDir().mkpath(bottom));
    QVERIFY(testsupport::writeFile(root + QStringLiteral("/wp-config.php"), "<?php"));
    if (!testsupport::ownMountNamespace())
        QSKIP("needs root and a mount namespace of the test's own");
    const QByteArray at = QFile::encodeName(bottom);
    QCOMPARE(::mount(at.constData(), at.constData(), nullptr, MS_BIND, nullptr), 0);
    const auto restore = qScopeGuard([&] { ::umount2(at.constData(), MNT_DETACH); });
    QCOMPARE(SiteFolders::entriesLeft(root), qint64(301));
    QCOMPARE(SiteFolders::deletionBlocker(root),
             bottom + QStringLiteral(": another file system is mounted there"));
}

QTEST_MAIN(TestSiteFolders)
// A site root made in a folder another account writes (here the web server's): that account
// renames each new root away and puts a link to a root-only file in its place, again and again,
// while roots are made. The file keeps its owner, group and mode; no root is made through the
// link.
void TestSiteFolders::newRootSwappedForALink()
{
    if (::geteuid() != 0)
        QSKIP("needs root, as the program runs");
    const passwd *pw = ::getpwnam("www-data");
    QVERIFY(pw);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    ::chmod(QFile::encodeName(tmp.path()).constData(), 0755);
    const QString parent = tmp.path() + QStringLiteral("/theirs");
    QVERIFY(QDir().mkdir(parent));
    QVERIFY(::chown(QFile::encodeName(parent).constData(), pw->pw_uid, pw->pw_gid) == 0);
    const QString decoy = tmp.path() + QStringLiteral("/decoy");
    QVERIFY(testsupport::writeFile(decoy, "SECRET"));
    QVERIFY(::chmod(QFile::encodeName(decoy).constData(), 0600) == 0);
    struct stat before;
    QVERIFY(::stat(QFile::encodeName(decoy).constData(), &before) == 0);

    const QByteArray root = QFile::encodeName(parent + QStringLiteral("/site"));
    const QByteArray away = QFile::encodeName(parent + QStringLiteral("/away"));
    const QByteArray target = QFile::encodeName(decoy);
    const testsupport::LoopAsAccount attacker(
        pw->pw_uid, pw->pw_gid, [] { return true; },
        [&] {
            ::rmdir(away.constData());
            if (::rename(root.constData(), away.constData()) == 0)
                ::symlink(target.constData(), root.constData());
            return true;
        },
        100'000'000);
    QVERIFY(attacker.running());

    int made = 0;
    for (int round = 0; round < 3000; ++round) {
        if (::unlink(root.constData()) != 0)
            ::rmdir(root.constData());
        made += SiteFolders::createSiteRoot(QString::fromLocal8Bit(root)) ? 1 : 0;
        struct stat now;
        QVERIFY(::stat(target.constData(), &now) == 0);
        QVERIFY2(now.st_uid == before.st_uid && now.st_gid == before.st_gid
                     && (now.st_mode & 07777) == 0600,
                 qPrintable(QStringLiteral("round %1: the decoy became %2:%3 %4")
                                .arg(round)
                                .arg(now.st_uid)
                                .arg(now.st_gid)
                                .arg(now.st_mode & 07777, 0, 8)));
    }
    qInfo("%d of 3000 roots made while swapped", made);
}

// A folder of another account stands at the root's name, one the user was never asked about:
// it is not taken as the site's root, and keeps its owner, mode and content. Only the folder the
// user agreed to overwrite (its identity noted when asked) is taken whoever owns it; an empty one
// of root's or this account's is taken as it is.
void TestSiteFolders::folderOfAnotherAccountIsNoRoot()
{
    if (::geteuid() != 0)
        QSKIP("needs root, as the program runs");
    const passwd *pw = ::getpwnam("nobody");
    QVERIFY(pw);
    // Kept: the program's own look-ups reuse the buffer pw points to.
    const uid_t theirUid = pw->pw_uid;
    const gid_t theirGid = pw->pw_gid;
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString root = tmp.path() + QStringLiteral("/site");
    const QByteArray path = QFile::encodeName(root);
    QVERIFY(testsupport::writeFile(root + QStringLiteral("/theirs.txt"), "theirs"));
    QVERIFY(::chown(path.constData(), theirUid, theirGid) == 0);
    QVERIFY(::chmod(path.constData(), 0700) == 0);

    QString why;
    QVERIFY(!SiteFolders::holdSiteRoot(root, nullptr, &why));
    QCOMPARE(why, QStringLiteral("a folder of another account stands in its place"));
    QVERIFY(!SiteFolders::createSiteRoot(root));
    struct stat st;
    QVERIFY(::lstat(path.constData(), &st) == 0);
    QCOMPARE(st.st_uid, theirUid);
    QCOMPARE(st.st_mode & 07777, mode_t(0700));
    QCOMPARE(testsupport::readFile(root + QStringLiteral("/theirs.txt")), QByteArray("theirs"));

    // The folder the user was asked about, and agreed to overwrite: held as that very folder.
    const std::shared_ptr<util::HeldRoot> asked = SiteFolders::holdSiteRoot(root, &st, &why);
    QVERIFY2(asked, qPrintable(why));
    QVERIFY(asked->intact());
    // Another folder in its place since the question is not it.
    QVERIFY(QDir().rename(root, root + QStringLiteral(".aside")));
    QVERIFY(QDir().mkdir(root));
    QVERIFY(!asked->intact());
    QVERIFY(!SiteFolders::holdSiteRoot(root, &st, &why));
    QCOMPARE(why, QStringLiteral("it is no longer the folder that was there"));
    // This account's own empty folder is taken.
    QVERIFY(SiteFolders::holdSiteRoot(root));
}

// Another account that writes the folder above makes a folder of its own at the root's name,
// again and again, while roots are made there: no folder of its own ever becomes a site root (its
// mode stays 0700).
void TestSiteFolders::folderOfAnotherAccountMadeAtTheName()
{
    if (::geteuid() != 0)
        QSKIP("needs root, as the program runs");
    const passwd *pw = ::getpwnam("nobody");
    QVERIFY(pw);
    // Kept: the program's own look-ups reuse the buffer pw points to.
    const uid_t theirUid = pw->pw_uid;
    const gid_t theirGid = pw->pw_gid;
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    ::chmod(QFile::encodeName(tmp.path()).constData(), 0755);
    const QString parent = tmp.path() + QStringLiteral("/theirs");
    QVERIFY(QDir().mkdir(parent));
    QVERIFY(::chown(QFile::encodeName(parent).constData(), theirUid, theirGid) == 0);
    const QByteArray root = QFile::encodeName(parent + QStringLiteral("/site"));
    const testsupport::LoopAsAccount attacker(
        theirUid, theirGid, [] { return true; },
        [&] {
            ::mkdir(root.constData(), 0700);
            return true;
        },
        100'000'000);
    QVERIFY(attacker.running());

    int made = 0;
    for (int round = 0; round < 3000; ++round) {
        struct stat st;
        // A folder of ours goes (a made root); one of theirs stays for the next round.
        if (::lstat(root.constData(), &st) == 0 && st.st_uid == 0)
            ::rmdir(root.constData());
        const std::shared_ptr<util::HeldRoot> held
            = SiteFolders::holdSiteRoot(QString::fromLocal8Bit(root));
        made += held ? 1 : 0;
        if (held)
            QCOMPARE(held->identity().st_uid, uid_t(0));
        if (::lstat(root.constData(), &st) == 0 && st.st_uid == theirUid)
            QVERIFY2((st.st_mode & 07777) == 0700,
                     qPrintable(QStringLiteral("round %1: their folder became %2")
                                    .arg(round)
                                    .arg(st.st_mode & 07777, 0, 8)));
        if (::lstat(root.constData(), &st) == 0 && st.st_uid == theirUid)
            ::rmdir(root.constData()); // root may remove it: the next round races again
    }
    qInfo("%d of 3000 roots made while raced", made);
}

#include "TestSiteFolders.moc"
