/*
 * Runs `ScrubFolder` on small real trees in temporary folders. Each test writes files, adds search
 * and replacement pairs with `AddTranslation`, calls `MigrateFolder` and reads the files back. The
 * tests cover which names count as text, and that inside wp-content every text file is scrubbed
 * while outside it only wp-config.php and .htaccess are; the whole tree is scrubbed when there is
 * no wp-content. They also cover the order of pairs, links being passed over and named in
 * `linksLeft`, an unwritable file being reported through the installed dialogs, and a folder
 * swapped for a link during the scrub.
 */
#include "scrub/ScrubFolder.h"
#include "support/LoopAsAccount.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"

#include <QDateTime>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::readFile;
using testsupport::writeFile;

// The site-file scrubber on small real trees.
class TestScrubFolder : public QObject
{
    Q_OBJECT

private slots:
    void textFiles_data();
    void textFiles();
    void siteWithContentFolder();
    void siteWithoutContentFolder();
    void tableOrder_data();
    void tableOrder();
    void linksAreNotFollowed_data();
    void linksAreNotFollowed();
    void unwritableFileIsReported();
    void folderSwappedWhileScrubbed();

private:
    // Gives the modification time that the tests compare to tell whether a file was rewritten.
    static QDateTime mtime(const QString &path) { return QFileInfo(path).lastModified(); }
    // Sets the modification time two days back, so a later rewrite shows as a newer time whatever
    // the file system's time resolution.
    static void age(const QString &path)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addDays(-2),
                              QFileDevice::FileModificationTime));
    }
};

void TestScrubFolder::textFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("text");
    // Case does not matter, ".htaccess" and a bare "php" count as text, and only the last
    // extension counts, so archive.php.bak does not.
    QTest::newRow("style.CSS") << "style.CSS" << true;
    QTest::newRow(".htaccess") << ".htaccess" << true;
    QTest::newRow("php without a dot") << "php" << true;
    QTest::newRow("page.shtml") << "page.shtml" << true;
    QTest::newRow("data.json") << "data.json" << true;
    QTest::newRow("README") << "README" << false;
    QTest::newRow("image.png") << "image.png" << false;
    QTest::newRow("archive.php.bak") << "archive.php.bak" << false;
}

void TestScrubFolder::textFiles()
{
    QFETCH(QString, name);
    QFETCH(bool, text);
    QCOMPARE(ScrubFolder::isTextFile(name), text);
}

void TestScrubFolder::siteWithContentFolder()
{
    QTemporaryDir dir;
    const QString site = dir.path();
    // Binary content that holds the search text; the length is given because the bytes include a
    // NUL.
    const QByteArray png("\x89PNG\r\n\x1a\nold.test\0\xff", 15);
    writeFile(site + "/wp-config.php", "define('WP_HOME', 'http://old.test');");
    writeFile(site + "/.htaccess", "RewriteBase /old.test/");
    writeFile(site + "/index.php", "<?php // http://old.test");
    writeFile(site + "/wp-content/themes/t/style.CSS",
              "a { background: url(http://old.test/x.png) }");
    writeFile(site + "/wp-content/themes/t/untouched.php", "<?php echo 'nothing';");
    writeFile(site + "/wp-content/themes/t/Old.php", "<?php // http://OLD.TEST stays");
    writeFile(site + "/wp-content/uploads/image.png", png);
    writeFile(site + "/wp-content/README", "http://old.test");
    // Aged so that the modification-time checks below can tell an untouched file from a rewritten
    // one.
    for (const char *f : { "/wp-content/themes/t/untouched.php", "/wp-content/themes/t/Old.php",
                           "/wp-content/uploads/image.png" })
        age(site + QLatin1String(f));
    const QDateTime untouchedTime = mtime(site + "/wp-content/themes/t/untouched.php");

    ScrubFolder folder(site);
    // Matching is case-sensitive, so "OLD.TEST" in Old.php is left as it is.
    folder.AddTranslation("old.test", "new.example");
    folder.MigrateFolder();

    QCOMPARE(readFile(site + "/wp-config.php"),
             QByteArray("define('WP_HOME', 'http://new.example');"));
    QCOMPARE(readFile(site + "/.htaccess"), QByteArray("RewriteBase /new.example/"));
    QCOMPARE(readFile(site + "/wp-content/themes/t/style.CSS"),
             QByteArray("a { background: url(http://new.example/x.png) }"));
    // Outside wp-content, files other than the two are not touched; nor are other extensions,
    // nor text in other letters.
    QCOMPARE(readFile(site + "/index.php"), QByteArray("<?php // http://old.test"));
    QCOMPARE(readFile(site + "/wp-content/uploads/image.png"), png);
    QCOMPARE(readFile(site + "/wp-content/README"), QByteArray("http://old.test"));
    QCOMPARE(readFile(site + "/wp-content/themes/t/Old.php"),
             QByteArray("<?php // http://OLD.TEST stays"));
    // Files without a match are not written at all.
    QCOMPARE(mtime(site + "/wp-content/themes/t/untouched.php"), untouchedTime);
    // Only wp-config.php, .htaccess and style.CSS changed, and the count must agree: 3.
    QCOMPARE(folder.filesWritten(), 3);
    // A pair whose replacement equals it still rewrites the file it occurs in.
    ScrubFolder same(site);
    // An identical pair still matches in untouched.php, so the file is written again: its time is
    // newer, and its content is the same.
    same.AddTranslation("nothing", "nothing");
    same.MigrateFolder();
    QVERIFY(mtime(site + "/wp-content/themes/t/untouched.php") > untouchedTime);
    QCOMPARE(readFile(site + "/wp-content/themes/t/untouched.php"),
             QByteArray("<?php echo 'nothing';"));
}

void TestScrubFolder::siteWithoutContentFolder()
{
    QTemporaryDir dir;
    const QString site = dir.path();
    writeFile(site + "/wp-config.php", "// old.test");
    writeFile(site + "/index.php", "// old.test");
    writeFile(site + "/sub/deeper/page.html", "old.test old.test");
    ScrubFolder folder(site);
    // A replacement that holds its own search text: wp-config.php must be rewritten once.
    folder.AddTranslation("old.test", "old.test.local");
    // A pair with an empty search text is dropped, so the count stays 1.
    folder.AddTranslation(QString(), "ignored");
    QCOMPARE(folder.dTranslations.Count(), 1);
    folder.MigrateFolder();
    QCOMPARE(readFile(site + "/wp-config.php"), QByteArray("// old.test.local"));
    QCOMPARE(readFile(site + "/index.php"), QByteArray("// old.test.local"));
    QCOMPARE(readFile(site + "/sub/deeper/page.html"), QByteArray("old.test.local old.test.local"));
}

void TestScrubFolder::tableOrder_data()
{
    QTest::addColumn<QStringList>("pairs");
    QTest::addColumn<QByteArray>("expected");
    // Pairs run in the order they were added. AAA to BBB, then BBB to CCC, gives CCC. The reverse
    // order gives BBB, because BBB to CCC ran before any BBB existed.
    QTest::newRow("A to B, then B to C")
        << QStringList { "AAA", "BBB", "BBB", "CCC" } << QByteArray("CCC");
    QTest::newRow("B to C, then A to B")
        << QStringList { "BBB", "CCC", "AAA", "BBB" } << QByteArray("BBB");
    // The folder pair turns "/srv/a" into "/srv/old.test-copy", and the later domain pair must
    // leave the text that the folder pair wrote unchanged.
    QTest::newRow("new folder named after the old domain")
        << QStringList { "/srv/a", "/srv/old.test-copy", "old.test", "new.test" }
        << QByteArray("/srv/old.test-copy");
}

void TestScrubFolder::tableOrder()
{
    QFETCH(QStringList, pairs);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    // The third row starts from "/srv/a"; the other rows start from "AAA".
    const QByteArray start = pairs.first() == QLatin1String("/srv/a") ? "/srv/a" : "AAA";
    writeFile(dir.path() + "/wp-content/a.js", start);
    ScrubFolder folder(dir.path());
    // The list is read two entries at a time, as search text and replacement.
    for (int i = 0; i + 1 < pairs.size(); i += 2)
        folder.AddTranslation(pairs.at(i), pairs.at(i + 1));
    folder.MigrateFolder();
    QCOMPARE(readFile(dir.path() + "/wp-content/a.js"), expected);
}

void TestScrubFolder::linksAreNotFollowed_data()
{
    // Links below the site folder (relative path -> target below the outside folder).
    QTest::addColumn<QStringList>("links");
    QTest::newRow("links inside wp-content")
        << QStringList { "wp-content/plugin=plugin", "wp-content/single.php=single.php" };
    QTest::newRow("wp-content itself linked to a shared folder")
        << QStringList { "wp-content=shared" };
    QTest::newRow("links at the top of a site without wp-content")
        << QStringList { "wp-config.php=single.php", ".htaccess=single.php", "theme=shared" };
}

void TestScrubFolder::linksAreNotFollowed()
{
    QFETCH(QStringList, links);
    QTemporaryDir outside;
    QTemporaryDir dir;
    writeFile(outside.path() + "/plugin/p.php", "old.test");
    writeFile(outside.path() + "/single.php", "old.test");
    writeFile(outside.path() + "/shared/themes/t/style.css", "old.test");
    writeFile(dir.path() + "/index.php", "old.test");
    QStringList expected;
    for (const QString &link : links) {
        const QString at = dir.path() + "/" + link.section('=', 0, 0);
        QVERIFY(QDir().mkpath(QFileInfo(at).absolutePath()));
        QVERIFY(QFile::link(outside.path() + "/" + link.section('=', 1), at));
        expected << at;
    }
    ScrubFolder folder(dir.path());
    folder.AddTranslation("old.test", "new.test");
    folder.MigrateFolder();
    // None of the targets changed, whether the link sat inside wp-content, was wp-content itself,
    // or was at the top of a site without wp-content.
    QCOMPARE(readFile(outside.path() + "/plugin/p.php"), QByteArray("old.test"));
    QCOMPARE(readFile(outside.path() + "/single.php"), QByteArray("old.test"));
    QCOMPARE(readFile(outside.path() + "/shared/themes/t/style.css"), QByteArray("old.test"));
    // Every link passed over is named, for the user to be told.
    QStringList left(folder.linksLeft().begin(), folder.linksLeft().end());
    left.sort();
    expected.sort();
    QCOMPARE(left, expected);
}

void TestScrubFolder::unwritableFileIsReported()
{
    QTemporaryDir dir;
    const QString locked = dir.path() + "/wp-content/a/locked.php";
    writeFile(locked, "old.test");
    writeFile(dir.path() + "/wp-content/b/free.php", "old.test");
    // The folder of the locked file refuses new entries, so its new text cannot be put in place.
    bool immutable = false;
    // Root can write into a folder whatever its mode, so the immutable attribute is used instead.
    // The test is skipped when chattr fails.
    if (::geteuid() == 0) {
        immutable = QProcess::execute("chattr", { "+i", dir.path() + "/wp-content/a" }) == 0;
        if (!immutable)
            QSKIP("running as root where folders cannot be made immutable");
    } else {
        // Mode 0555 takes away the folder's write permission. The file itself stays writable, but
        // no new entry can be created beside it.
        QVERIFY(::chmod(QFile::encodeName(dir.path() + "/wp-content/a").constData(), 0555) == 0);
    }
    // Records the messages the scrub shows, so they can be compared.
    testsupport::ScriptedDialogs dialogs;
    ScrubFolder folder(dir.path());
    folder.AddTranslation("old.test", "new.test");
    folder.MigrateFolder();
    // Restores the folder before any check can return early, so the temporary folder can still be
    // removed.
    if (immutable)
        QProcess::execute("chattr", { "-i", dir.path() + "/wp-content/a" });
    else
        ::chmod(QFile::encodeName(dir.path() + "/wp-content/a").constData(), 0755);
    // Exactly one message, naming the locked file; free.php in the sibling folder is still
    // scrubbed.
    QCOMPARE(dialogs.messages(),
             QStringList { "Error - Unable to read, scrub and write " + locked + "." });
    QCOMPARE(readFile(locked), QByteArray("old.test"));
    QCOMPARE(readFile(dir.path() + "/wp-content/b/free.php"), QByteArray("new.test"));
}

// The web server's account owns a folder of wp-content and exchanges it, as fast as it can, with
// a link to a folder only root may read, whose files have the same names: the scrub rewrites
// nothing there and leaves nothing behind in it, and still scrubs the site's own files.
void TestScrubFolder::folderSwappedWhileScrubbed()
{
    // The test needs root to hand files to www-data and to act as that account; otherwise, or when
    // the account is missing or has uid 0, it is skipped.
    const passwd *web = ::geteuid() == 0 ? ::getpwnam("www-data") : nullptr;
    if (!web || web->pw_uid == 0)
        QSKIP("the web server's account is taken by a child of a test run as root");
    const uid_t uid = web->pw_uid;
    const gid_t gid = web->pw_gid;
    QTemporaryDir dir;
    // Mode 0755 lets the web server's account reach the site below the temporary folder.
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
    const QString site = dir.path() + "/site";
    const QString content = site + "/wp-content";
    const QString swap = content + "/uploads";
    const QString decoy = dir.path() + "/decoy"; // root's own
    constexpr int Files = 100;
    for (int i = 0; i < Files; ++i) {
        // The names run f000 to f099, the same in the decoy and in uploads, so a file reached
        // through the swapped link has a twin name.
        const QString file = QStringLiteral("/f%1.php").arg(i, 3, 10, QLatin1Char('0'));
        // Each decoy file holds its own name and has mode 0600, owned by root, so any write or
        // copy into it shows in the snapshot.
        QVERIFY(writeFile(decoy + file, "old.test " + file.toUtf8()));
        QVERIFY(::chmod(QFile::encodeName(decoy + file).constData(), 0600) == 0);
        QVERIFY(writeFile(swap + file, "old.test"));
        QVERIFY(::chown(QFile::encodeName(swap + file).constData(), uid, gid) == 0);
    }
    QVERIFY(::chmod(QFile::encodeName(decoy).constData(), 0700) == 0);
    QVERIFY(writeFile(content + "/index.php", "old.test"));
    QVERIFY(::chown(QFile::encodeName(content).constData(), uid, gid) == 0);
    QVERIFY(::chown(QFile::encodeName(swap).constData(), uid, gid) == 0);
    // Snapshot of the decoy folder: each entry's name, owner, permission bits in hex and content.
    // Any change made by the scrub makes it differ from `before`.
    const auto decoyNow = [&] {
        QStringList all;
        for (const QFileInfo &entry : QDir(decoy).entryInfoList(
                 QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name))
            all << entry.fileName() + ' ' + QString::number(entry.ownerId()) + ' '
                    + QString::number(int(entry.permissions()), 16) + ' '
                    + QString::fromUtf8(readFile(entry.filePath()));
        return all;
    };
    const QStringList before = decoyNow();

    const QByteArray real = QFile::encodeName(swap);
    const QByteArray evil = QFile::encodeName(content + "/evil");
    const QByteArray target = QFile::encodeName(decoy);
    // Runs as the web server's account. It first creates "evil" as a link to the decoy, then keeps
    // exchanging uploads and evil with `renameat2` `RENAME_EXCHANGE`, so uploads keeps turning
    // from the real folder into the link and back.
    const testsupport::LoopAsAccount attacker(
        uid, gid, [&] { return ::symlink(target.constData(), evil.constData()) == 0; },
        [&] {
            return ::renameat2(AT_FDCWD, real.constData(), AT_FDCWD, evil.constData(),
                               RENAME_EXCHANGE)
                == 0;
        },
        10'000'000);
    // The loop must be running, or the rounds below would not test the swap at all.
    QVERIFY2(attacker.running(), "the web server's account could not swap its folder");

    testsupport::ScriptedDialogs dialogs;
    // Twenty rounds that alternate direction, old.test to new.test and back, so every round has
    // matches to rewrite.
    for (int round = 0; round < 20; ++round) {
        ScrubFolder folder(site);
        folder.AddTranslation(round % 2 ? "new.test" : "old.test",
                              round % 2 ? "old.test" : "new.test");
        folder.MigrateFolder();
        // After every round the decoy is unchanged, while index.php, outside the swapped folder,
        // carries the round's replacement.
        QCOMPARE(decoyNow(), before);
        QCOMPARE(readFile(content + "/index.php"), QByteArray(round % 2 ? "old.test" : "new.test"));
    }
    // No error message may come up during the rounds either.
    QVERIFY2(dialogs.messages().isEmpty(), qPrintable(dialogs.messages().join(u'\n')));
}

QTEST_GUILESS_MAIN(TestScrubFolder)
#include "TestScrubFolder.moc"
