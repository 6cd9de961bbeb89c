#include "Trees.h"
#include "util/Extends_FolderItem.h"

#include <QTemporaryDir>
#include <QtTest>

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
};

void TestFolderSearch::find_data()
{
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<bool>("folders"); // FindFolder, else FindFile
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected"); // relative to the searched folder; "" = the folder

    QTest::newRow("own entry before a deeper one")
        << QStringList { "a/wp-config.php", "wp-config.php", "z/wp-config.php" } << false
        << "wp-config.php"
        << "wp-config.php";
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
    QTest::newRow("a folder is not a file")
        << QStringList { "x/database.sql/" } << false << "database.sql"
        << "";
    QTest::newRow("no match") << QStringList { "a.txt", "b/c.txt" } << false << "wp-config.php"
                              << "";
    QTest::newRow("links are not followed")
        << QStringList { "outside/t.txt", "site/link -> ../outside" } << false << "t.txt"
        << "";
    QTest::newRow("folder: exact name after a longer one")
        << QStringList { "wp-contents/", "wp-content/" } << true << "wp-content"
        << "wp-content";
    QTest::newRow("folder: deeper")
        << QStringList { "x/wp-content/uploads/2023/" } << true << "uploads"
        << "x/wp-content/uploads";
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
    const QString found = folders ? FindFolder(searched, name) : FindFile(searched, name);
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
    const QString content = FindFolder(site, QStringLiteral("wp-content"));
    QCOMPARE(content, site);
    QCOMPARE(FindFolder(content, QStringLiteral("uploads")),
             site + QStringLiteral("/wp-contents/uploads"));
}

void TestFolderSearch::missingFolderActsNowhereElse()
{
    QTemporaryDir tmp;
    trees::make(tmp.path(), { QStringLiteral(".DS_Store"), QStringLiteral("wp-config.php") });
    const QString previous = QDir::currentPath();
    QDir::setCurrent(tmp.path());
    const QString missing = tmp.path() + QStringLiteral("/missing");

    QCOMPARE(FindFile(missing, QStringLiteral("wp-config.php")), missing);
    QVERIFY(!PurgeFileByName(missing, QStringLiteral(".DS_Store")));
    QVERIFY(QFile::exists(tmp.path() + QStringLiteral("/.DS_Store")));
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
    QVERIFY(PurgeFileByName(site, QStringLiteral(".DS_Store")));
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

    QVERIFY(PurgeFolderByName(site, QStringLiteral(".git")));
    QCOMPARE(trees::snapshot(site),
             QStringList({ ".hidden/", "wp-content/", "wp-content/linked -> outside",
                           "wp-content/plugins/", "wp-content/plugins/p/",
                           "wp-content/plugins/p/main.php = wp-content/plugins/p/main.php",
                           "wp-content/plugins/sub/",
                           "wp-content/plugins/sub/.git = wp-content/plugins/sub/.git" }));
    QVERIFY(QFile::exists(outside + QStringLiteral("/.git/HEAD")));
}

void TestFolderSearch::purgeByNamesAsOneAfterTheOther_data()
{
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<bool>("purged"); // the tree changes

    const QStringList copied = { ".gitignore", ".gitconfig", "__MACOSX", ".DS_Store" };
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
    QTest::newRow("a folder named like a file, a file named like a folder") << QStringList {
        "a/.DS_Store/inside.txt", "b/.git", "b/.dropbox", "c/__MACOSX/.git/x", "_notes/.gitignore",
        "d/_notes/e/_notes/f"
    } << copied << QStringList { ".git", ".svn", ".dropbox", "_notes" } << true;
    QTest::newRow("links are not followed")
        << QStringList { "outside/.git/HEAD", "outside/.DS_Store", "site/in -> ../outside",
                         "site/.DS_Store" }
        << copied << QStringList { ".git" } << true;
    QTest::newRow("nothing to purge")
        << QStringList { "a/b/c.txt", "index.php" } << copied << QStringList { ".git" } << false;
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
    const QString root
        = tree.first().startsWith(QLatin1String("outside/")) ? QStringLiteral("/site") : QString();

    bool eachDone = true;
    for (const QString &name : files)
        eachDone = PurgeFileByName(each + root, name) && eachDone;
    for (const QString &name : folders)
        eachDone = PurgeFolderByName(each + root, name) && eachDone;
    const bool oneDone = PurgeByNames(one + root, files, folders);

    QCOMPARE(trees::snapshot(one), trees::snapshot(each));
    QCOMPARE(oneDone, eachDone);
    QCOMPARE(trees::snapshot(each) != before, purged);
}

QTEST_GUILESS_MAIN(TestFolderSearch)
#include "TestFolderSearch.moc"
