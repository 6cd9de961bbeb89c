/*
 * Runs the folder commands of Extends_FolderItem (copy, delete, move, and moving or copying a
 * folder's contents) on throwaway trees built by trees::make, then compares trees::snapshot
 * listings taken before and after. Each command returns success as a bool and leaves its message
 * in a result text that GetResult reads and that tests also set directly through sResult. That
 * text outlives each call, so tests check or preset it around every command. A ScriptedDialogs
 * object records the messages and icons the contents commands show, so they can be checked without
 * a user. Cross-device moves need /dev/shm on another file system, and the unlistable-folder case
 * needs fanotify; each skips otherwise.
 */
#include "Trees.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"
#include "util/Extends_FolderItem.h"
#include "util/ShellRunner.h"

#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace Extends_FolderItem;

namespace {

// A site-like tree with what copies tend to lose: hidden entries, version-control folders at the
// top and deeper down, names with blanks and quotes, a read-only file and a link.
const QStringList SiteTree = {
    QStringLiteral("index.php"),
    QStringLiteral(".htaccess"),
    QStringLiteral(".git/config"),
    QStringLiteral(".git/objects/"),
    QStringLiteral("wp-content/plugins/my plugin/it's \"quoted\".php"),
    QStringLiteral("wp-content/plugins/my plugin/.git/HEAD"),
    QStringLiteral("wp-content/uploads/"),
    QStringLiteral("wp-content/.hidden/.secret"),
    QStringLiteral("wp-content/latest -> uploads"),
};

// lstat does not follow a link, so for a link this gives the link's own inode, and 0 stands for a
// path that cannot be examined. Comparing inodes tells a rename, which keeps the inode, from a
// copy, which makes a new one.
ino_t inode(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// stat follows links and reports the device of the file system that holds the path. Two paths with
// different st_dev values lie on different file systems, which is what the cross-device tests
// need.
dev_t device(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : 0;
}

} // namespace

// Each slot builds its own QTemporaryDir, which is removed when it goes out of scope, so trees do
// not leak between slots. The result text is shared between them.
class TestFolderCommands : public QObject
{
    Q_OBJECT

private slots:
    void resultIsEmptyBeforeAnyCommand();
    void copyFolderKeepsEverything();
    void copyMergesAndReplacesReadOnlyFiles();
    void copyFailureIsReported();
    void deleteFolder();
    void deleteRefusesWhatItMustNotTake();
    void moveWithinOneFileSystemRenames();
    void moveAcrossFileSystems();
    void failedCrossDeviceCopyKeepsSource();
    void moveContentsTo();
    void copyContentsSkipsTopLevelGitOnly();
    void copyContentsClearsStaleResult();
    void contentsThatCannotBeListed_data();
    void contentsThatCannotBeListed();
    void shellSafePathIsNative();
};

void TestFolderCommands::resultIsEmptyBeforeAnyCommand()
{
    // No command has run yet in this process, so the result is still empty. This holds only
    // because this slot is declared, and so run, first.
    QCOMPARE(GetResult(), QString());
    // The commands are waited for an hour; their time-out is that hour, not less.
    QCOMPARE(TimeOut, util::ShellRunner::WaitLimitSeconds);
    // Checking the literal as well pins the value: changing ShellRunner's limit fails this line
    // rather than quietly changing the commands' time-out.
    QCOMPARE(TimeOut, qint64(3600));
}

void TestFolderCommands::copyFolderKeepsEverything()
{
    QTemporaryDir tmp;
    const QString source = tmp.path() + QStringLiteral("/my site");
    trees::make(source, SiteTree);
    const QString dest = tmp.path() + QStringLiteral("/new folder/deeper");

    // The event loop turns while the copy runs.
    bool timerFired = false;
    // A zero-delay single shot fires only when the event loop processes events, so timerFired
    // being true after the call shows the copy let the loop run.
    QTimer::singleShot(0, this, [&] { timerFired = true; });
    // The trailing / on the source still copies the folder itself: the copy lands as dest/my site,
    // not as its contents spread into dest. dest does not exist yet and is two levels deep, so the
    // copy creates it.
    QVERIFY(CopyFolderTo(source + QLatin1Char('/'), dest));
    QVERIFY(timerFired);
    QCOMPARE(GetResult(), QString());
    // Equal snapshots mean the hidden entries, both .git folders, the quoted name and the link all
    // came across.
    QCOMPARE(trees::snapshot(dest + QStringLiteral("/my site")), trees::snapshot(source));
    QVERIFY(QFileInfo(dest + QStringLiteral("/my site/wp-content/latest")).isSymLink());

    // A file item goes into the destination itself.
    QVERIFY(CopyFolderTo(source + QStringLiteral("/index.php"), tmp.path() + QStringLiteral("/f")));
    // Files made by trees::make hold their own relative path, as the snapshot lines "name = name"
    // in the search tests show, so the copied index.php must read "index.php".
    QCOMPARE(testsupport::readFile(tmp.path() + QStringLiteral("/f/index.php")),
             QByteArray("index.php"));
}

void TestFolderCommands::copyMergesAndReplacesReadOnlyFiles()
{
    QTemporaryDir tmp;
    const QString source = tmp.path() + QStringLiteral("/site");
    trees::make(source, { QStringLiteral("a.txt"), QStringLiteral("sub/b.txt") });
    const QString dest = tmp.path() + QStringLiteral("/dest");
    trees::make(dest, { QStringLiteral("site/a.txt"), QStringLiteral("site/keep.txt") });
    // The existing a.txt gets different content and is made read-only, so the copy must both
    // overwrite it and get past the missing write permission.
    testsupport::writeFile(dest + QStringLiteral("/site/a.txt"), "old");
    QFile::setPermissions(dest + QStringLiteral("/site/a.txt"), QFileDevice::ReadOwner);

    QVERIFY(CopyFolderTo(source, dest));
    // Merge: a.txt is replaced, keep.txt, which the source lacks, survives, and sub/b.txt is
    // added.
    QCOMPARE(testsupport::readFile(dest + QStringLiteral("/site/a.txt")), QByteArray("a.txt"));
    QVERIFY(QFile::exists(dest + QStringLiteral("/site/keep.txt")));
    QVERIFY(QFile::exists(dest + QStringLiteral("/site/sub/b.txt")));
}

void TestFolderCommands::copyFailureIsReported()
{
    QTemporaryDir tmp;
    const QString source = tmp.path() + QStringLiteral("/site");
    trees::make(source, { QStringLiteral("a.txt") });
    // A file stands where the copied folder must go.
    testsupport::writeFile(tmp.path() + QStringLiteral("/dest/site"), "in the way");

    // The copy fails because dest/site is a file. The bool and the result text both report it, and
    // the check asks only for "error" in any letter case.
    QVERIFY(!CopyFolderTo(source, tmp.path() + QStringLiteral("/dest")));
    QVERIFY2(GetResult().contains(QLatin1String("error"), Qt::CaseInsensitive),
             qPrintable(GetResult()));
}

void TestFolderCommands::deleteFolder()
{
    QTemporaryDir tmp;
    const QString site = tmp.path() + QStringLiteral("/site");
    trees::make(site, SiteTree);
    // A read-only file inside must not stop the delete.
    QFile::setPermissions(site + QStringLiteral("/index.php"), QFileDevice::ReadOwner);
    const QString outside = tmp.path() + QStringLiteral("/outside");
    trees::make(outside, { QStringLiteral("precious.txt") });
    // A link inside the site points at a folder outside. The delete must remove the link, not what
    // it points to.
    trees::make(site, { QStringLiteral("to-outside -> ") + outside });

    QVERIFY(DeleteFolder(site + QLatin1Char('/')));
    QVERIFY(!QFileInfo::exists(site));
    QCOMPARE(GetResult(), QString());
    // A link inside goes as a link: what it points at stays.
    QVERIFY(QFile::exists(outside + QStringLiteral("/precious.txt")));

    // Nothing to delete is no failure.
    sResult = QStringLiteral("earlier text");
    // sResult was just set to stale text, so the empty result after this call shows DeleteFolder
    // cleared it on a path that no longer exists.
    QVERIFY(DeleteFolder(site));
    QCOMPARE(GetResult(), QString());

    // A file is not a folder: it stays, and the result says so.
    QVERIFY(!DeleteFolder(outside + QStringLiteral("/precious.txt")));
    QVERIFY(QFile::exists(outside + QStringLiteral("/precious.txt")));
    QVERIFY(GetResult().contains(QLatin1String("error"), Qt::CaseInsensitive));

    // A link to a folder is removed as a link.
    const QString link = tmp.path() + QStringLiteral("/link");
    // QFile::link makes a symbolic link at link pointing to outside.
    QFile::link(outside, link);
    QVERIFY(DeleteFolder(link));
    // isSymLink examines the link itself, so this confirms the link is gone, whether or not its
    // target exists.
    QVERIFY(!QFileInfo(link).isSymLink());
    QVERIFY(QFile::exists(outside + QStringLiteral("/precious.txt")));
}

void TestFolderCommands::deleteRefusesWhatItMustNotTake()
{
    const QString home = QDir::homePath();
    // "/tmp/.." names "/", so the refusal must resolve ".." rather than compare text. Home is
    // refused with and without a trailing slash, and a null path is refused too.
    const QStringList refused
        = { QStringLiteral("/"),        QStringLiteral("/tmp"),   QString(), home,
            home + QStringLiteral("/"), QStringLiteral("/tmp/..") };
    for (const QString &path : refused) {
        QVERIFY2(!DeleteFolder(path), qPrintable(path));
        // Each refusal is recognised by this fixed prefix. The check on home afterwards shows
        // nothing was taken.
        QVERIFY(GetResult().startsWith(QLatin1String("Error - DeleteFolder refused")));
    }
    QVERIFY(QFileInfo::exists(home));
}

void TestFolderCommands::moveWithinOneFileSystemRenames()
{
    QTemporaryDir tmp;
    const QString site = tmp.path() + QStringLiteral("/site");
    trees::make(site, SiteTree);
    const QStringList before = trees::snapshot(site);
    // The inode is read before the move so it can be compared with the moved file's inode.
    const ino_t node = inode(site + QStringLiteral("/index.php"));

    // Both paths end in /. The folder lands as dest/site, and dest, which does not exist yet, is
    // created.
    QVERIFY(MoveFolderTo(site + QLatin1Char('/'), tmp.path() + QStringLiteral("/dest/")));
    QVERIFY(!QFileInfo::exists(site));
    const QString moved = tmp.path() + QStringLiteral("/dest/site");
    QCOMPARE(trees::snapshot(moved), before);
    // The same inode after the move shows a rename: the file was not copied and removed.
    QCOMPARE(inode(moved + QStringLiteral("/index.php")), node);
}

void TestFolderCommands::moveAcrossFileSystems()
{
    QTemporaryDir onDisk;
    // A template path makes QTemporaryDir create the folder under /dev/shm, with XXXXXX replaced
    // by a unique suffix.
    QTemporaryDir inMemory(QStringLiteral("/dev/shm/wfm-move-XXXXXX"));
    QVERIFY(onDisk.isValid());
    // The move crosses file systems only if the two folders report different devices. Otherwise
    // the test cannot exercise that path and skips.
    if (!inMemory.isValid() || device(onDisk.path()) == device(inMemory.path()))
        QSKIP("/dev/shm and the temporary folder share one file system here: no cross-device move");

    const QString site = onDisk.path() + QStringLiteral("/site");
    trees::make(site, SiteTree);
    const QStringList before = trees::snapshot(site);

    // Across devices a rename is impossible, so the move must copy the tree, keep the link as a
    // link, and then remove the source.
    QVERIFY(MoveFolderTo(site, inMemory.path()));
    QVERIFY(!QFileInfo::exists(site));
    QCOMPARE(trees::snapshot(inMemory.path() + QStringLiteral("/site")), before);
    QVERIFY(QFileInfo(inMemory.path() + QStringLiteral("/site/wp-content/latest")).isSymLink());

    // And back, by MoveContentsTo: its files cross with the platform's move.
    QVERIFY(MoveContentsTo(inMemory.path() + QStringLiteral("/site"), site));
    // The tree made the round trip unchanged.
    QCOMPARE(trees::snapshot(site), before);
}

void TestFolderCommands::failedCrossDeviceCopyKeepsSource()
{
    QTemporaryDir onDisk;
    QTemporaryDir inMemory(QStringLiteral("/dev/shm/wfm-move-XXXXXX"));
    if (!inMemory.isValid() || device(onDisk.path()) == device(inMemory.path()))
        QSKIP("/dev/shm and the temporary folder share one file system here: no cross-device move");

    const QString site = onDisk.path() + QStringLiteral("/site");
    trees::make(site, SiteTree);
    const QStringList before = trees::snapshot(site);
    // The copy cannot complete: a file stands where the folder must go.
    testsupport::writeFile(inMemory.path() + QStringLiteral("/site"), "in the way");

    // The copy step fails. The source must be exactly as before, so nothing is deleted after a
    // failed copy.
    QVERIFY(!MoveFolderTo(site, inMemory.path()));
    QVERIFY(GetResult().contains(QLatin1String("error"), Qt::CaseInsensitive));
    QCOMPARE(trees::snapshot(site), before);
}

void TestFolderCommands::moveContentsTo()
{
    // Captures the message boxes that MoveContentsTo shows.
    testsupport::ScriptedDialogs dialogs;
    QTemporaryDir tmp;
    const QString source = tmp.path() + QStringLiteral("/staging");
    trees::make(source,
                { QStringLiteral("a.txt"), QStringLiteral("blocked.txt"), QStringLiteral("c.txt"),
                  QStringLiteral(".hidden"), QStringLiteral("wp-admin/x.php"),
                  QStringLiteral("z-last.txt") });
    const QString dest = tmp.path() + QStringLiteral("/root");
    // blocked.txt is a folder in dest, so the file of that name cannot move over it. a.txt exists
    // with other content and is to be replaced.
    trees::make(dest, { QStringLiteral("a.txt"), QStringLiteral("blocked.txt/inside.txt") });
    testsupport::writeFile(dest + QStringLiteral("/a.txt"), "old");

    // The call reports failure because of one file, yet the checks below show it went on with the
    // rest.
    QVERIFY(!MoveContentsTo(source, dest));
    // The namesake file was replaced; the folder in the way stopped one file only.
    QCOMPARE(testsupport::readFile(dest + QStringLiteral("/a.txt")), QByteArray("a.txt"));
    // One message only, naming the destination folder rather than the file, shown with the stop
    // icon.
    QCOMPARE(dialogs.messages(),
             QStringList { QStringLiteral("Error - MoveContentsTo. Unable to move file ") + dest });
    QCOMPARE(dialogs.entries().first().icon, platform::Dialogs::Icon::Stop);
    QVERIFY(QFile::exists(source + QStringLiteral("/blocked.txt")));
    // Files after blocked.txt in name order, a hidden file and a file in a sub-folder all moved,
    // so the walk went on past the failure.
    for (const char *moved : { "c.txt", ".hidden", "wp-admin/x.php", "z-last.txt" }) {
        QVERIFY2(QFile::exists(dest + QLatin1Char('/') + QLatin1String(moved)), moved);
        QVERIFY(!QFile::exists(source + QLatin1Char('/') + QLatin1String(moved)));
    }
    // The source folder stays, still holding blocked.txt.
    QVERIFY(QFileInfo(source).isDir());
}

void TestFolderCommands::copyContentsSkipsTopLevelGitOnly()
{
    testsupport::ScriptedDialogs dialogs;
    QTemporaryDir tmp;
    const QString source = tmp.path() + QStringLiteral("/blueprint");
    trees::make(source, SiteTree);
    // ".GIT" at the top level is skipped as well, so the top-level check ignores letter case. The
    // .git inside the plugin is kept.
    trees::make(source, { QStringLiteral(".GIT/config") });
    const QString dest = tmp.path() + QStringLiteral("/staging");

    QVERIFY(Module1::CopyContentsToAndIgnoreGIT(source, dest));
    QVERIFY(!QFileInfo::exists(dest + QStringLiteral("/.git")));
    QVERIFY(!QFileInfo::exists(dest + QStringLiteral("/.GIT")));
    QVERIFY(QFile::exists(dest + QStringLiteral("/wp-content/plugins/my plugin/.git/HEAD")));
    QVERIFY(QFile::exists(dest + QStringLiteral("/.htaccess")));
    QVERIFY(QFileInfo(dest + QStringLiteral("/wp-content/latest")).isSymLink());
    // A full success shows no message box.
    QVERIFY(dialogs.messages().isEmpty());

    // A file whose place is taken by a folder is reported, and the walk goes on.
    QDir(dest).removeRecursively();
    // index.php becomes a folder in dest, so copying the file of that name must fail.
    trees::make(dest, { QStringLiteral("index.php/inside.txt") });
    QVERIFY(!Module1::CopyContentsToAndIgnoreGIT(source, dest));
    // One message for that file, naming the destination folder, and the copy of the nested, quoted
    // file still happened after it.
    QCOMPARE(dialogs.messages(),
             QStringList { QStringLiteral("Error - CopyContentsTo. Unable to copy file ") + dest });
    QVERIFY(GetResult().contains(QLatin1String("error"), Qt::CaseInsensitive));
    QVERIFY(
        QFile::exists(dest + QStringLiteral("/wp-content/plugins/my plugin/it's \"quoted\".php")));
}

void TestFolderCommands::copyContentsClearsStaleResult()
{
    // Only files to copy: no command runs, and the failure of an earlier, unrelated command
    // must not be read as this copy's.
    QTemporaryDir tmp;
    trees::make(tmp.path() + QStringLiteral("/src"), { QStringLiteral("only.txt") });
    // Stale error text from an unrelated command, which this copy must clear.
    sResult = QStringLiteral("Error - something earlier");
    QVERIFY(Module1::CopyContentsToAndIgnoreGIT(tmp.path() + QStringLiteral("/src"),
                                                tmp.path() + QStringLiteral("/dst")));
    // Only files to copy means no command runs, yet the result is emptied rather than left holding
    // the stale error.
    QCOMPARE(GetResult(), QString());
}

// A folder that is there but refuses to be listed (to root too, as a file system may) is no
// empty folder: moving or copying "all" of it must not end in success with nothing done.
void TestFolderCommands::contentsThatCannotBeListed_data()
{
    // Each row runs the same check once for MoveContentsTo and once for
    // CopyContentsToAndIgnoreGIT.
    QTest::addColumn<bool>("move");
    QTest::newRow("move") << true;
    QTest::newRow("copy") << false;
}

void TestFolderCommands::contentsThatCannotBeListed()
{
    QFETCH(bool, move);
    testsupport::ScriptedDialogs dialogs;
    QTemporaryDir tmp;
    const QString source = tmp.path() + QStringLiteral("/staging");
    trees::make(source, { QStringLiteral("index.php"), QStringLiteral("wp-admin/x.php") });
    const QStringList before = trees::snapshot(source);
    const QString dest = tmp.path() + QStringLiteral("/root");
    // Set up before the command runs, to refuse the command's listing of source. watching() is
    // false when fanotify cannot be used here, as the skip message says.
    trees::DenyFirstOpen deny(source);
    if (!deny.watching())
        QSKIP("fanotify is not open to this test");

    const bool done
        = move ? MoveContentsTo(source, dest) : Module1::CopyContentsToAndIgnoreGIT(source, dest);
    QVERIFY(deny.denied());
    QVERIFY(!done);
    // The message names the verb, the source, the destination, and the source again with the
    // system's reason for the refused listing.
    QCOMPARE(GetResult(),
             QStringLiteral("Error - unable to %1 the contents of ")
                     .arg(move ? QStringLiteral("move") : QStringLiteral("copy"))
                 + source + QStringLiteral(" to ") + dest + QStringLiteral(": ") + source
                 + QStringLiteral(" could not be read (Operation not permitted)."));
    // Nothing reached dest, not even a hidden entry.
    QCOMPARE(QDir(dest).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
    QCOMPARE(trees::snapshot(source), before);
    QVERIFY(dialogs.messages().isEmpty());
}

void TestFolderCommands::shellSafePathIsNative()
{
    // The path comes back unchanged: the blank and the trailing slash are kept, and no quoting is
    // added.
    QCOMPARE(ShellSafePath(QStringLiteral("/srv/my site/")), QStringLiteral("/srv/my site/"));
}

QTEST_GUILESS_MAIN(TestFolderCommands)
#include "TestFolderCommands.moc"
