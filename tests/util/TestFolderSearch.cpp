/*
 * Checks the search and purge helpers of Extends_FolderItem. FindFile and FindFolder look for a
 * name below a folder, PurgeFileByName, PurgeFolderByName and PurgeByNames delete entries by name,
 * and DropLinksLeadingOut removes links that point out of a tree. Each test builds a tree with
 * trees::make or makeDeep and checks the returned path or bool together with the shared GetResult
 * text. trees::inChild takes resource limits and a lambda that writes its findings into a string
 * and returns a code, checked as 0; this lets a run be bounded to 64 descriptors or done under
 * another account. WhenOpened and DenyFirstOpen act when a folder is opened. Tests skip when
 * fanotify, root or immutable marks are unavailable.
 */
#include "Trees.h"
#include "support/FileMarks.h"
#include "util/Extends_FolderItem.h"

#include <QTemporaryDir>
#include <QtTest>

#include <linux/fs.h>
#include <memory>

using namespace Extends_FolderItem;

class TestFolderSearch : public QObject
{
    Q_OBJECT

private slots:
    void find_data();
    void find();
    void failedSearchChainsFromTheFolder();
    void missingFolderActsNowhereElse();
    void purgeFiles();
    void purgeFolders();
    void purgeByNamesAsOneAfterTheOther_data();
    void purgeByNamesAsOneAfterTheOther();
    void purgeThatCannotDeleteSaysWhat_data();
    void purgeThatCannotDeleteSaysWhat();
    void deeperThanItHolds_data();
    void deeperThanItHolds();
    void unreadableFolderIsNoMiss_data();
    void unreadableFolderIsNoMiss();
    void movedMidwayIsNoMiss();
    void linksLeadingOutAllOrSaid_data();
    void linksLeadingOutAllOrSaid();
};

void TestFolderSearch::find_data()
{
    // Tree entries use the trees::make notation: a trailing / makes a folder, "a -> b" makes a
    // link, and any other entry makes a file.
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<bool>("folders"); // FindFolder, else FindFile
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected"); // relative to the searched folder; "" = the folder

    // The file directly in the searched folder wins even though "a" sorts before it, so a folder's
    // own entries are checked before any sub-folder is entered.
    QTest::newRow("own entry before a deeper one")
        << QStringList { "a/wp-config.php", "wp-config.php", "z/wp-config.php" } << false
        << "wp-config.php"
        << "wp-config.php";
    // "A" sorts before "a2" and "b", and its branch is searched all the way down before the next
    // sub-folder, so A/x/t.txt is found first.
    QTest::newRow("depth first through sub-folders in name order")
        << QStringList { "b/t.txt", "A/x/t.txt", "a2/t.txt" } << false << "t.txt"
        << "A/x/t.txt";
    QTest::newRow("a folder's own entries before its sub-folders")
        << QStringList { "site/deeper/wp-config.php", "site/wp-config.php" } << false
        << "wp-config.php"
        << "site/wp-config.php";
    QTest::newRow("names compared without case")
        << QStringList { "backup/WP-CONFIG.PHP" } << false << "wp-config.php"
        << "backup/WP-CONFIG.PHP";
    QTest::newRow("hidden entries are found")
        << QStringList { ".hidden/.secret" } << false << ".secret"
        << ".hidden/.secret";
    // database.sql is a folder here, so FindFile passes it by, and the row expects the not-found
    // outcome.
    QTest::newRow("a folder is not a file")
        << QStringList { "x/database.sql/" } << false << "database.sql"
        << "";
    QTest::newRow("no match") << QStringList { "a.txt", "b/c.txt" } << false << "wp-config.php"
                              << "";
    // The search is made below site, so t.txt is reachable only through the link to outside. It
    // must not be found.
    QTest::newRow("links are not followed")
        << QStringList { "outside/t.txt", "site/link -> ../outside" } << false << "t.txt"
        << "";
    // wp-contents comes first in name order, but only a whole-name match counts.
    QTest::newRow("folder: exact name after a longer one")
        << QStringList { "wp-contents/", "wp-content/" } << true << "wp-content"
        << "wp-content";
    QTest::newRow("folder: deeper")
        << QStringList { "x/wp-content/uploads/2023/" } << true << "uploads"
        << "x/wp-content/uploads";
    // The file named uploads at the top is passed over, and FindFolder goes on to the folder
    // x/uploads.
    QTest::newRow("folder: a file is not a folder")
        << QStringList { "uploads", "x/uploads/" } << true << "uploads"
        << "x/uploads";
    QTest::newRow("folder: none") << QStringList { "wp-contents/" } << true << "wp-content"
                                  << "";
}

void TestFolderSearch::find()
{
    QFETCH(QStringList, tree);
    QFETCH(bool, folders);
    QFETCH(QString, name);
    QFETCH(QString, expected);

    QTemporaryDir tmp;
    const QString root = tmp.path() + QStringLiteral("/root");
    trees::make(root, tree);
    // Search below "site" when the tree has a link leading out of it.
    const QString searched = tree.join(QString()).contains(QLatin1String(" -> "))
        ? root + QStringLiteral("/site")
        : root;
    // unfinished starts non-empty, so the check below shows the search cleared it, not merely left
    // it alone.
    QString unfinished = QStringLiteral("not cleared");
    const QString found
        = folders ? FindFolder(searched, name, &unfinished) : FindFile(searched, name, &unfinished);
    // A search that saw the whole tree, found or not, is no unfinished one.
    QCOMPARE(unfinished, QString());
    // A miss returns the searched folder itself, not an empty string, and sets the result to "File
    // Not Found". A hit puts the found path in the result.
    if (expected.isEmpty()) {
        QCOMPARE(found, searched);
        QCOMPARE(GetResult(), QStringLiteral("File Not Found"));
    } else {
        QCOMPARE(found, root + QLatin1Char('/') + expected);
        QCOMPARE(GetResult(), found);
    }
}

void TestFolderSearch::failedSearchChainsFromTheFolder()
{
    QTemporaryDir tmp;
    trees::make(tmp.path(), { QStringLiteral("site/wp-contents/uploads/") });
    const QString site = tmp.path() + QStringLiteral("/site");
    // Nothing matches wp-content, since only wp-contents exists, so FindFolder returns site
    // itself.
    const QString content = FindFolder(site, QStringLiteral("wp-content"));
    QCOMPARE(content, site);
    // Because a miss returns the searched folder, a chained search goes on from site and still
    // finds uploads under wp-contents.
    QCOMPARE(FindFolder(content, QStringLiteral("uploads")),
             site + QStringLiteral("/wp-contents/uploads"));
}

void TestFolderSearch::missingFolderActsNowhereElse()
{
    QTemporaryDir tmp;
    trees::make(tmp.path(), { QStringLiteral(".DS_Store"), QStringLiteral("wp-config.php") });
    const QString previous = QDir::currentPath();
    // The current folder now holds a wp-config.php and a .DS_Store, so any fallback from the
    // missing folder to the current one would show up below.
    QDir::setCurrent(tmp.path());
    const QString missing = tmp.path() + QStringLiteral("/missing");

    // A missing folder is returned as is, as on any miss, and the file in the current folder is
    // not reported.
    QCOMPARE(FindFile(missing, QStringLiteral("wp-config.php")), missing);
    QVERIFY(!PurgeFileByName(missing, QStringLiteral(".DS_Store")));
    QVERIFY(QFile::exists(tmp.path() + QStringLiteral("/.DS_Store")));
    // The current folder is restored for the slots that follow.
    QDir::setCurrent(previous);
}

void TestFolderSearch::purgeFiles()
{
    QTemporaryDir tmp;
    const QString site = tmp.path() + QStringLiteral("/site");
    trees::make(site,
                { QStringLiteral(".DS_Store"), QStringLiteral("a/.ds_store"),
                  QStringLiteral(".hidden/deep/.DS_Store"), QStringLiteral("keep.txt"),
                  // A folder of that name is no file: neither it nor its files go.
                  QStringLiteral("b/.DS_Store/inside.txt") });
    // Matching ignores case, so a/.ds_store goes, and hidden folders are searched. b/.DS_Store is
    // a folder and stays.
    QVERIFY(PurgeFileByName(site, QStringLiteral(".DS_Store")));
    // Snapshot lines end in / for a folder and read "path = content" for a file, so the surviving
    // files and the kept folder are visible here.
    QCOMPARE(
        trees::snapshot(site),
        QStringList({ ".hidden/", ".hidden/deep/", "a/", "b/", "b/.DS_Store/",
                      "b/.DS_Store/inside.txt = b/.DS_Store/inside.txt", "keep.txt = keep.txt" }));
    // Nothing left to purge is no failure.
    QVERIFY(PurgeFileByName(site, QStringLiteral(".DS_Store")));
}

void TestFolderSearch::purgeFolders()
{
    QTemporaryDir tmp;
    const QString site = tmp.path() + QStringLiteral("/site");
    trees::make(site,
                { QStringLiteral(".git/config"), QStringLiteral(".git/objects/ab/cd"),
                  QStringLiteral("wp-content/plugins/p/.git/.git/HEAD"),
                  QStringLiteral("wp-content/plugins/p/main.php"),
                  QStringLiteral("wp-content/plugins/sub/.git"), // a git file, not a folder
                  QStringLiteral(".hidden/.GIT/x") });
    const QString outside = tmp.path() + QStringLiteral("/outside");
    trees::make(outside, { QStringLiteral(".git/HEAD") });
    trees::make(site, { QStringLiteral("wp-content/linked -> ") + outside });

    // .git folders go at any depth, a .git nested in another .git included, and .hidden/.GIT goes
    // too whatever its case. The file sub/.git stays, and the link is removed without being
    // followed.
    QVERIFY(PurgeFolderByName(site, QStringLiteral(".git")));
    QCOMPARE(trees::snapshot(site),
             QStringList({ ".hidden/", "wp-content/", "wp-content/linked -> outside",
                           "wp-content/plugins/", "wp-content/plugins/p/",
                           "wp-content/plugins/p/main.php = wp-content/plugins/p/main.php",
                           "wp-content/plugins/sub/",
                           "wp-content/plugins/sub/.git = wp-content/plugins/sub/.git" }));
    // The .git behind the link is untouched.
    QVERIFY(QFile::exists(outside + QStringLiteral("/.git/HEAD")));
}

void TestFolderSearch::purgeByNamesAsOneAfterTheOther_data()
{
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<bool>("purged"); // the tree changes

    // File names to purge, shared by every row.
    const QStringList copied = { ".gitignore", ".gitconfig", "__MACOSX", ".DS_Store" };
    // A mix of everything: a .git holding another .svn and a file named like a purged file, .svn
    // and .SVN folders, and a folder named like a purged file.
    QTest::newRow("a copied site") << QStringList { ".gitignore",
                                                    ".git/config",
                                                    ".git/.gitignore",
                                                    ".git/sub/.svn/x",
                                                    "wp-content/.DS_Store",
                                                    "wp-content/plugins/p/.git/.git/HEAD",
                                                    "wp-content/plugins/p/.gitconfig",
                                                    "wp-content/plugins/sub/.git",
                                                    "wp-content/themes/t/.svn/entries",
                                                    "wp-content/themes/t/.SVN/y",
                                                    "__MACOSX/._x",
                                                    ".dropbox/.DS_Store",
                                                    "keep/.Gitignore",
                                                    "index.php" }
                                   << copied << QStringList { ".git", ".svn", ".dropbox" } << true;
    // b/.git and b/.dropbox are files named like purged folders, and a/.DS_Store is a folder named
    // like a purged file. __MACOSX under c is a folder, but it is in the file list, so it stays
    // while its .git is purged.
    QTest::newRow("a folder named like a file, a file named like a folder") << QStringList {
        "a/.DS_Store/inside.txt", "b/.git", "b/.dropbox", "c/__MACOSX/.git/x", "_notes/.gitignore",
        "d/_notes/e/_notes/f"
    } << copied << QStringList { ".git", ".svn", ".dropbox", "_notes" } << true;
    QTest::newRow("links are not followed")
        << QStringList { "outside/.git/HEAD", "outside/.DS_Store", "site/in -> ../outside",
                         "site/.DS_Store" }
        << copied << QStringList { ".git" } << true;
    // Nothing matches, so the tree is unchanged and both ways must report the same bool.
    QTest::newRow("nothing to purge")
        << QStringList { "a/b/c.txt", "index.php" } << copied << QStringList { ".git" } << false;
    // A name listed twice, in two cases, and an empty name must leave the same tree and bool as
    // the single-name purges.
    QTest::newRow("a name twice, an empty name")
        << QStringList { ".DS_Store", "x/.DS_Store", ".git/x" }
        << QStringList { ".DS_Store", "", ".ds_store" } << QStringList { ".git", ".GIT" } << true;
}

// The purges one after the other are the oracle of the one walk.
void TestFolderSearch::purgeByNamesAsOneAfterTheOther()
{
    QFETCH(QStringList, tree);
    QFETCH(QStringList, files);
    QFETCH(QStringList, folders);
    QFETCH(bool, purged);
    QTemporaryDir tmp;
    const QString one = tmp.path() + QStringLiteral("/one"),
                  each = tmp.path() + QStringLiteral("/each");
    trees::make(one, tree);
    trees::make(each, tree);
    const QStringList before = trees::snapshot(each);
    // When the tree starts with outside/, both purges run below /site, so the link leads out of
    // the purged folder.
    const QString root
        = tree.first().startsWith(QLatin1String("outside/")) ? QStringLiteral("/site") : QString();

    bool eachDone = true;
    // The call comes before && eachDone, so every purge still runs after an earlier one failed.
    // With the operands swapped, a failure would skip the rest.
    for (const QString &name : files)
        eachDone = PurgeFileByName(each + root, name) && eachDone;
    for (const QString &name : folders)
        eachDone = PurgeFolderByName(each + root, name) && eachDone;
    // The single walk under test, run on its own copy of the tree.
    const bool oneDone = PurgeByNames(one + root, files, folders);

    // The one walk must leave the same tree and return the same bool as the purges done one after
    // another. The tree must change exactly when the row says it does.
    QCOMPARE(trees::snapshot(one), trees::snapshot(each));
    QCOMPARE(oneDone, eachDone);
    QCOMPARE(trees::snapshot(each) != before, purged);
}

// A purge that could not delete an entry says which and why, also when the purge of another
// name deleted something after it: the callers stop on it, and tell the user.
void TestFolderSearch::purgeThatCannotDeleteSaysWhat_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QString>("stays"); // the entry that cannot be deleted, below the site
    QTest::addColumn<QString>("said"); // what sResult says of it, after "Error - "
    // In said, "@" is replaced by the full path of the entry that stays when said starts with "@",
    // and by the site path otherwise.
    QTest::newRow("a file") << QStringList { ".DS_Store" } << QStringList() << "a/.DS_Store"
                            << "@ could not be deleted (Operation not permitted).";
    QTest::newRow("a file, then a folder that goes")
        << QStringList { ".DS_Store" } << QStringList { ".git" } << "a/.DS_Store"
        << "@ could not be deleted (Operation not permitted).";
    // An unremovable file inside .git makes the folder's deletion fail. The message names the
    // folder and is followed by a reason, which is why the check below uses startsWith.
    QTest::newRow("a folder holding one")
        << QStringList() << QStringList { ".git" } << "b/.git/config"
        << "DeleteFolder could not delete @/b/.git: ";
}

void TestFolderSearch::purgeThatCannotDeleteSaysWhat()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, folders);
    QFETCH(QString, stays);
    QFETCH(QString, said);
    QTemporaryDir tmp;
    const QString site = tmp.path() + QStringLiteral("/site");
    trees::make(site,
                { QStringLiteral("a/.DS_Store"), QStringLiteral("b/.git/config"),
                  QStringLiteral("c/.git/HEAD"), QStringLiteral("index.php") });
    // FS_IMMUTABLE_FL makes the entry impossible to delete, even for root. The set fails on file
    // systems or accounts that cannot set it.
    testsupport::HeldMark mark;
    if (!mark.set(site + QLatin1Char('/') + stays, FS_IMMUTABLE_FL))
        QSKIP("the file system or this account keeps no immutable mark");
    // Cleared so that any error text comes from this purge alone.
    sResult.clear();

    QVERIFY(!PurgeByNames(site, files, folders));
    const QString expected = QStringLiteral("Error - ")
        + QString(said).replace(QLatin1Char('@'),
                                said.startsWith(QLatin1Char('@')) ? site + QLatin1Char('/') + stays
                                                                  : site);
    // Prefix match only: the text may go on after the part built here.
    QVERIFY2(GetResult().startsWith(expected), qPrintable(GetResult()));
    QVERIFY(QFileInfo::exists(site + QLatin1Char('/') + stays));
    // The purge of another name went on.
    if (folders.contains(QStringLiteral(".git")) && !stays.contains(QLatin1String(".git")))
        QVERIFY(!QFileInfo::exists(site + QStringLiteral("/c/.git")));
}

// A wp-content 300 folders deep, searched and purged with 64 descriptors: what lies at the
// bottom is found, and purged, as anything else.
void TestFolderSearch::deeperThanItHolds_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("FindFile") << "FindFile";
    QTest::newRow("FindFolder") << "FindFolder";
    QTest::newRow("PurgeFileByName") << "PurgeFileByName";
}

void TestFolderSearch::deeperThanItHolds()
{
    QFETCH(QString, what);
    QTemporaryDir tmp;
    const QString site = tmp.path() + QStringLiteral("/site");
    const QString content = site + QStringLiteral("/wp-content");
    // 300 nested folders named d1 to d300 below wp-content.
    QVERIFY(trees::makeDeep(
        content, 300, [](int level) { return 'd' + std::to_string(level); }, false));
    // The same path built here, to place the sought file and folder at the bottom.
    QString bottom = content;
    for (int level = 1; level <= 300; ++level)
        bottom += QStringLiteral("/d%1").arg(level);
    QVERIFY(testsupport::writeFile(bottom + QStringLiteral("/sought.txt"), "x"));
    // A folder of the sought name, for the FindFolder row.
    QVERIFY(QDir().mkpath(bottom + QStringLiteral("/sought")));

    std::string said;
    // With 64 descriptors the walk cannot keep one open for each of the 300 levels, yet the bottom
    // must still be reached.
    const int code = trees::inChild(
        { { RLIMIT_NOFILE, 64 } },
        [&](std::string *report) {
            if (what == QLatin1String("FindFile"))
                *report = FindFile(site, QStringLiteral("sought.txt")).toStdString();
            else if (what == QLatin1String("FindFolder"))
                *report = FindFolder(site, QStringLiteral("sought")).toStdString();
            else
                *report = PurgeFileByName(site, QStringLiteral("sought.txt")) ? "purged" : "not";
            // The lambda's return value is the code checked as 0 below.
            return 0;
        },
        &said);
    QCOMPARE(code, 0);
    if (what == QLatin1String("FindFile"))
        QCOMPARE(QString::fromStdString(said), bottom + QStringLiteral("/sought.txt"));
    else if (what == QLatin1String("FindFolder"))
        QCOMPARE(QString::fromStdString(said), bottom + QStringLiteral("/sought"));
    else {
        QCOMPARE(QString::fromStdString(said), QStringLiteral("purged"));
        // The purge deleted the bottom file.
        QVERIFY(!QFileInfo::exists(bottom + QStringLiteral("/sought.txt")));
    }
}

// A folder the search may not read (here: searched by an account that may not list it) may
// hold what was sought: the search says it could not finish, never "File Not Found", and a
// purge deletes nothing, not even what it could see, and says why.
void TestFolderSearch::unreadableFolderIsNoMiss_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("FindFile") << "FindFile";
    QTest::newRow("FindFolder") << "FindFolder";
    QTest::newRow("PurgeFileByName") << "PurgeFileByName";
    QTest::newRow("PurgeByNames") << "PurgeByNames";
}

void TestFolderSearch::unreadableFolderIsNoMiss()
{
    QFETCH(QString, what);
    // Switching to another account needs root, so the test skips otherwise.
    if (::geteuid() != 0)
        QSKIP("needs root to search as another account");
    QTemporaryDir tmp;
    // The temporary folder becomes listable and enterable by other accounts, so the other account
    // can reach site at all.
    QVERIFY(QFile::setPermissions(tmp.path(),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                      | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                      | QFileDevice::ExeOther));
    const QString site = tmp.path() + QStringLiteral("/site");
    trees::make(site,
                { QStringLiteral("a/locked/wp-config.php"), QStringLiteral("b/other.txt"),
                  QStringLiteral("b/.DS_Store") });
    // a/locked is left to its owner, root, so the other account cannot list it.
    QVERIFY(::chmod(QFile::encodeName(site + QStringLiteral("/a/locked")).constData(), 0700) == 0);
    // What the search sees it could delete: only the unseen keeps it from that.
    QVERIFY(::chmod(QFile::encodeName(site + QStringLiteral("/b")).constData(), 0777) == 0);
    const QString locked = site + QStringLiteral("/a/locked");
    const QString expected = QStringLiteral("Error - the search could not finish: ") + locked
        + QStringLiteral(" could not be read (Permission denied).");

    std::string said;
    const int code = trees::inChild(
        {},
        [&](std::string *report) {
            // The group ids are changed before the user id, because once the user id is no longer
            // root the process may not change its groups. 125 makes the code check below fail.
            if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
                return 125;
            QString found;
            QString unfinished;
            bool purged = false;
            if (what == QLatin1String("FindFile"))
                found = FindFile(site, QStringLiteral("wp-config.php"), &unfinished);
            else if (what == QLatin1String("FindFolder"))
                found = FindFolder(site, QStringLiteral("wp-content"), &unfinished);
            else if (what == QLatin1String("PurgeFileByName"))
                purged = PurgeFileByName(site, QStringLiteral(".DS_Store"));
            else
                purged = PurgeByNames(site, { QStringLiteral(".DS_Store") }, {});
            *report = QString(found + QLatin1Char('|') + (purged ? "purged" : "not")
                              + QLatin1Char('|') + GetResult() + QLatin1Char('|') + unfinished)
                          .toStdString();
            return 0;
        },
        &said);
    QCOMPARE(code, 0);
    const QString text = QString::fromStdString(said);
    // The search's callers get why it could not tell, without the prefix.
    if (what.startsWith(QLatin1String("Find")))
        QCOMPARE(text,
                 site + QStringLiteral("|not|") + expected + QLatin1Char('|') + expected.mid(8));
    else
        QCOMPARE(text,
                 QStringLiteral("|not|Error - nothing was purged: ") + locked
                     + QStringLiteral(" could not be read (Permission denied).|"));
    // b/.DS_Store stays, although the search could see and delete it.
    QVERIFY(QFileInfo::exists(site + QStringLiteral("/b/.DS_Store")));
}

// Forty levels, of which a search with 64 descriptors holds only the lowest few: while it opens
// the fortieth, the tenth is moved elsewhere. The search cannot vouch for the rest of the tree,
// and says so rather than that nothing is there.
void TestFolderSearch::movedMidwayIsNoMiss()
{
    QTemporaryDir tmp;
    const QString site = tmp.path() + QStringLiteral("/site");
    // Forty nested folders, d1 to d40, below site.
    QVERIFY(trees::makeDeep(site, 40, [](int level) { return 'd' + std::to_string(level); }));
    // z sorts after d1, so sought.txt lies past the deep branch and the search reaches it only
    // after the move.
    QVERIFY(testsupport::writeFile(site + QStringLiteral("/z/sought.txt"), "x"));
    QString path = site;
    for (int level = 1; level <= 40; ++level)
        path += QStringLiteral("/d%1").arg(level);
    // section(0, -31) drops the last 30 parts: from the end, -1 is d40 and -31 is d10, so tenth
    // ends at d10.
    const QString tenth = path.section(QLatin1Char('/'), 0, -31);
    bool moved = false;
    // When d40 is opened, d10 is renamed out of the tree into the temporary folder, taking d11 to
    // d40 with it.
    trees::WhenOpened whenOpened(path, [&] {
        moved = ::rename(QFile::encodeName(tenth).constData(),
                         QFile::encodeName(tmp.path() + QStringLiteral("/d10")).constData())
            == 0;
    });
    if (!whenOpened.watching())
        QSKIP("fanotify is not open to this test");
    std::string said;
    const int code = trees::inChild(
        { { RLIMIT_NOFILE, 64 } },
        [&](std::string *report) {
            const QString found = FindFile(site, QStringLiteral("sought.txt"));
            *report = QString(found + QLatin1Char('|') + GetResult()).toStdString();
            return 0;
        },
        &said);
    // The move must really have happened, or the run proves nothing.
    QVERIFY(whenOpened.ran() && moved);
    QCOMPARE(code, 0);
    // No "File Not Found" and no hit: the search names the moved folder as the reason it could not
    // finish.
    QCOMPARE(QString::fromStdString(said),
             site + QStringLiteral("|Error - the search could not finish: ") + tenth
                 + QStringLiteral(" was moved while it was searched."));
}

// Links leading out of a copy that leaves the machine go at any depth; when the walk could not
// look everywhere (here: the tenth of 300 levels moved out while the bottom one is opened, more
// than the walk holds open), it says so, and what it could not see is no link gone.
void TestFolderSearch::linksLeadingOutAllOrSaid_data()
{
    QTest::addColumn<bool>("move");
    QTest::newRow("300 folders down") << false;
    QTest::newRow("moved midway") << true;
}

void TestFolderSearch::linksLeadingOutAllOrSaid()
{
    QFETCH(bool, move);
    QTemporaryDir tmp;
    const QString copy = tmp.path() + QStringLiteral("/copy");
    const QString outside = tmp.path() + QStringLiteral("/outside");
    QVERIFY(testsupport::writeFile(outside + QStringLiteral("/secret"), "x"));
    // 300 levels below copy, deeper than 64 descriptors hold if the walk kept one open per level.
    QVERIFY(trees::makeDeep(copy, 300, [](int level) { return 'd' + std::to_string(level); }));
    QString bottom = copy;
    for (int level = 1; level <= 300; ++level)
        bottom += QStringLiteral("/d%1").arg(level);
    // Met after the deep branch: "z" comes after "d1".
    const QString later = copy + QStringLiteral("/z/out");
    QVERIFY(QDir().mkpath(copy + QStringLiteral("/z")));
    QVERIFY(QFile::link(outside, later));
    QVERIFY(QFile::link(outside, bottom + QStringLiteral("/out")));
    // section(0, -291) drops the last 290 parts: from the end, -1 is d300 and -291 is d10.
    const QString tenth = bottom.section(QLatin1Char('/'), 0, -291);
    bool moved = false;
    std::unique_ptr<trees::WhenOpened> whenOpened;
    if (move) {
        // Created only for the move row. Opening the bottom folder moves d10 and everything under
        // it out of copy.
        whenOpened = std::make_unique<trees::WhenOpened>(bottom, [&] {
            moved = ::rename(QFile::encodeName(tenth).constData(),
                             QFile::encodeName(tmp.path() + QStringLiteral("/d10")).constData())
                == 0;
        });
        if (!whenOpened->watching())
            QSKIP("fanotify is not open to this test");
    }
    QString why;
    // Returns the links it removed. why stays empty when the walk saw the whole tree.
    const QStringList dropped = DropLinksLeadingOut(copy, &why);
    if (!move) {
        QCOMPARE(why, QString());
        // The deep link comes first because the d1 branch is walked before z, and both links were
        // removed.
        QCOMPARE(dropped, QStringList({ bottom + QStringLiteral("/out"), later }));
        QVERIFY(!QFileInfo(later).isSymLink());
        return;
    }
    QVERIFY(whenOpened->ran() && moved);
    // why names the moved folder, with no "Error - " prefix.
    QCOMPARE(why, tenth + QStringLiteral(" was moved while it was looked through"));
    // The later link was not dropped: after the move the walk does not go on to remove it.
    QVERIFY(QFileInfo(later).isSymLink());
}

QTEST_GUILESS_MAIN(TestFolderSearch)
#include "TestFolderSearch.moc"
