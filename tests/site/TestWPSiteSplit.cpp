#include "../util/Trees.h"
#include "SiteFixtures.h"
#include "site/StagingFolder.h"
#include "site/WPSite.h"
#include "support/ScriptedDialogs.h"
#include "support/SmallDisk.h"
#include "util/Extends_FolderItem.h"
#include "util/Extends_MySQLCommunityServer.h"
#include "util/SiteJournal.h"

#include <QtTest>

#include <unistd.h>

namespace {

const qint64 MaxBytes = 2400000;

// size bytes of lines lineLength long (the last one cut short, without a line end).
QByteArray lines(qint64 size, int lineLength, char fill = 'x')
{
    QByteArray line(lineLength - 1, fill);
    line += '\n';
    QByteArray out;
    out.reserve(size);
    while (out.size() + line.size() <= size)
        out += line;
    out += QByteArray(size - out.size(), 'y');
    return out;
}

} // namespace

// The dump cut into parts at the sizes and seams an import and the live server rely on.
class TestWPSiteSplit : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void split_data();
    void split();
    void staleParts();
    void stalePartsThatCannotBeLookedFor_data();
    void stalePartsThatCannotBeLookedFor();
    void failedSplitKeepsTheDump();
    void deployStaging();
    void archiveHoldsTheSiteAndItsPackingFolderGoes();
    void unscrubbedDumpNeverLeaves_data();
    void unscrubbedDumpNeverLeaves();
    void linkedContentIsLeftAlone();
    void archiveOnAnotherDisk_data();
    void archiveOnAnotherDisk();

private:
    QString dumpPath() const { return m_work->path() + QStringLiteral("/site/database.sql"); }
    QByteArray part(int n) const
    {
        return testsupport::readFile(m_work->path()
                                     + QStringLiteral("/site/database%1.sql").arg(n));
    }
    std::unique_ptr<WPSite> site();

    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<QTemporaryDir> m_temporary;
    std::unique_ptr<App> m_app;
};

void TestWPSiteSplit::init()
{
    m_work = std::make_unique<QTemporaryDir>();
    m_temporary = std::make_unique<QTemporaryDir>();
    m_app = sitefix::makeApp(m_temporary->path());
    QVERIFY(QDir().mkpath(m_work->path() + QStringLiteral("/site")));
}

void TestWPSiteSplit::cleanup()
{
    StagingFolder::WaitForRemovals();
    m_app.reset();
    m_temporary.reset();
    m_work.reset();
}

std::unique_ptr<WPSite> TestWPSiteSplit::site()
{
    const QString tree = m_work->path() + QStringLiteral("/src");
    sitefix::writeTree(
        tree, { { "index.php", "<?php" }, { "wp-config-sample.php", sitefix::configSample() } });
    return std::make_unique<WPSite>(tree, QStringLiteral("s.test"),
                                    m_work->path() + QStringLiteral("/s.zip"), true, false);
}

void TestWPSiteSplit::split_data()
{
    QTest::addColumn<QByteArray>("dump");
    QTest::addColumn<QList<qint64>>("sizes"); // of the parts, db_prepend ("\n") included

    QTest::newRow("exactly the limit: one part, unchanged")
        << lines(MaxBytes, 100) << QList<qint64> { MaxBytes };
    // 2,400,001 bytes: pieces of 2,399,232 and 769; the line crossing the cut (2,399,200 to its
    // line end at 2,399,299) goes whole to part 1.
    QTest::newRow("one byte over, a line end in the last piece")
        << lines(MaxBytes + 1, 100) << QList<qint64> { 2399299, 1 + 701 };
    QTest::newRow("one byte over, last piece only the rest of a line")
        << lines(MaxBytes - 1000, 100) + QByteArray(1001, 'z') << QList<qint64> { MaxBytes + 1 };
    QTest::newRow("5,000,000 bytes of short lines: three parts")
        << lines(5000000, 50) << QList<qint64> { 2399249, 1 + 2399249, 1 + 201500 };
    // A line longer than a piece stays whole: the cuts it spans merge into one, and the next
    // cut falls where the next piece ends.
    QTest::newRow("a line longer than a piece") << lines(1000000, 100) + QByteArray(3000000, 'L')
            + '\n' + lines(1000000, 100) << QList<qint64> { 4000000, 1 + 798499, 1 + 201500 };
}

void TestWPSiteSplit::split()
{
    QFETCH(QByteArray, dump);
    QFETCH(QList<qint64>, sizes);
    QCOMPARE(WPSite::db_prepend(), QByteArray("\n"));
    QVERIFY(testsupport::writeFile(dumpPath(), dump));
    auto s = site();
    const qint64 n = s->SplitFile(dumpPath(), MaxBytes);
    QVERIFY2(!s->Failed(), qPrintable(s->Error));
    QCOMPARE(n, qint64(sizes.size()));
    QVERIFY(!QFileInfo::exists(dumpPath()));
    QVERIFY(!QFileInfo::exists(m_work->path() + QStringLiteral("/site/database%1.sql").arg(n + 1)));
    QCOMPARE(QDir(m_work->path() + QStringLiteral("/site")).entryList(QDir::Files).size(), int(n));

    QByteArray joined;
    for (int i = 1; i <= n; ++i) {
        const QByteArray p = part(i);
        QCOMPARE(qint64(p.size()), sizes.at(i - 1));
        if (i > 1)
            QVERIFY(p.startsWith(WPSite::db_prepend()));
        // Every part but the last ends with a whole line, without its line end.
        if (i < n)
            QVERIFY(!p.endsWith('\n'));
        joined += p;
    }
    // The import joins the parts as they are: the dump comes back byte for byte.
    QCOMPARE(joined.size(), dump.size());
    QVERIFY(joined == dump);
}

void TestWPSiteSplit::staleParts()
{
    QVERIFY(testsupport::writeFile(dumpPath(), lines(3000000, 80)));
    for (int i = 2; i <= 4; ++i)
        QVERIFY(testsupport::writeFile(
            m_work->path() + QStringLiteral("/site/database%1.sql").arg(i), "stale"));
    auto s = site();
    QCOMPARE(s->SplitFile(dumpPath(), MaxBytes), qint64(2));
    QVERIFY(part(2) != "stale");
    // A part beyond the new last one would be joined by an import as well.
    QVERIFY(!QFileInfo::exists(m_work->path() + QStringLiteral("/site/database3.sql")));
    QVERIFY(!QFileInfo::exists(m_work->path() + QStringLiteral("/site/database4.sql")));

    // A small dump replaces a stale first part and leaves no second.
    QVERIFY(testsupport::writeFile(dumpPath(), "small\n"));
    QCOMPARE(s->SplitFile(dumpPath(), MaxBytes), qint64(1));
    QCOMPARE(part(1), QByteArray("small\n"));
    QVERIFY(!QFileInfo::exists(m_work->path() + QStringLiteral("/site/database2.sql")));
}

// The stale parts are looked for in the dump's folder: one that is there but cannot be listed
// (to root too, as a file system may refuse it) may hold them, and an import would join them to
// the new parts. The split fails, and the dump stays as it was.
void TestWPSiteSplit::stalePartsThatCannotBeLookedFor_data()
{
    QTest::addColumn<QByteArray>("dump");
    QTest::newRow("one part") << QByteArray("small\n");
    QTest::newRow("two parts") << lines(3000000, 80);
}

void TestWPSiteSplit::stalePartsThatCannotBeLookedFor()
{
    QFETCH(QByteArray, dump);
    const QString folder = m_work->path() + QStringLiteral("/site");
    QVERIFY(testsupport::writeFile(dumpPath(), dump));
    for (int i = 2; i <= 4; ++i)
        QVERIFY(testsupport::writeFile(folder + QStringLiteral("/database%1.sql").arg(i), "stale"));
    auto s = site();
    trees::DenyFirstOpen deny(folder);
    if (!deny.watching())
        QSKIP("fanotify is not open to this test");
    QCOMPARE(s->SplitFile(dumpPath(), MaxBytes), qint64(0));
    QVERIFY(deny.denied());
    QVERIFY(s->Failed());
    QCOMPARE(s->Error,
             QStringLiteral("Unable to split the database dump ") + dumpPath()
                 + QStringLiteral(": ") + folder
                 + QStringLiteral(" could not be read (Operation not permitted)."));
    QVERIFY(testsupport::readFile(dumpPath()) == dump);
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/database1.sql")));
}

void TestWPSiteSplit::failedSplitKeepsTheDump()
{
    const QByteArray dump = lines(5000000, 50);
    QVERIFY(testsupport::writeFile(dumpPath(), dump));
    // The second piece cannot be written: a folder stands where it goes.
    QVERIFY(QDir().mkpath(dumpPath() + QStringLiteral("--aab")));
    auto s = site();
    QCOMPARE(s->SplitFile(dumpPath(), MaxBytes), qint64(0));
    QVERIFY(s->Failed());
    QVERIFY(s->Error.startsWith(QLatin1String("Unable to split the database dump")));
    QVERIFY(testsupport::readFile(dumpPath()) == dump);
    QVERIFY(!QFileInfo::exists(dumpPath() + QStringLiteral("--aaa")));
    QVERIFY(!QFileInfo::exists(m_work->path() + QStringLiteral("/site/database1.sql")));
}

void TestWPSiteSplit::deployStaging()
{
    testsupport::ScriptedDialogs dialogs;
    const QString tree = m_work->path() + QStringLiteral("/live");
    const QByteArray dump
        = sitefix::tinyDump(QStringLiteral("old.test"), QStringLiteral("/srv/old"))
        + lines(5000000, 60);
    QVERIFY(sitefix::writeTree(tree,
                               { { "index.php", "<?php" },
                                 { "wp-config-sample.php", sitefix::configSample() },
                                 { "database.sql", dump } }));
    const auto stage = [&] {
        auto s
            = std::make_unique<WPSite>(tree, QStringLiteral("live.example.com"),
                                       m_work->path() + QStringLiteral("/upload.zip"), true, false);
        s->AddScrubDefaults(QStringLiteral("/var/www/live"));
        return s;
    };

    // A dump export that failed just before: no upload is staged, the dump is not cut. The
    // reason goes to the operation, which shows it once.
    auto failed = stage();
    Extends_MySQLCommunityServer::sResult = QStringLiteral("Error - mysqldump: Got error: 1045");
    QCOMPARE(failed->CreateDeployTemp(), QString());
    Extends_MySQLCommunityServer::sResult.clear();
    QVERIFY(failed->Failed());
    QVERIFY(!failed->FailureShown());
    QCOMPARE(failed->Error, QStringLiteral("mysqldump: Got error: 1045"));
    QVERIFY(dialogs.messages().isEmpty());
    failed->ReportFailure(QString());
    failed->ReportFailure(QString());
    QCOMPARE(dialogs.messages(), QStringList { "Error - mysqldump: Got error: 1045" });
    dialogs.clear();
    QVERIFY(QFileInfo::exists(failed->Folder + QStringLiteral("/database.sql")));

    auto first = stage();
    const QString folder = first->CreateDeployTemp();
    QVERIFY2(!first->Failed(), qPrintable(first->Error));
    QVERIFY(QFileInfo(folder).fileName().startsWith(QLatin1String("WrenfieldmoorZip-")));
    QCOMPARE(first->nDBFiles, qint64(3));
    // The site's files directly in the folder, no top folder; the dump in its parts.
    QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name),
             QStringList({ "database1.sql", "database2.sql", "database3.sql", "index.php",
                           "wp-config-sample.php", "wp-config.php" }));
    QVERIFY(QDir(first->Folder).isEmpty());
    QByteArray joined;
    for (int i = 1; i <= 3; ++i)
        joined += testsupport::readFile(folder + QStringLiteral("/database%1.sql").arg(i));
    QVERIFY(joined.contains("'http://live.example.com'"));
    QVERIFY(!joined.contains("old.test"));

    // The next deploy staging replaces the folder; a site without a dump keeps its count.
    QFile::remove(tree + QStringLiteral("/database.sql"));
    auto second = stage();
    second->nDBFiles = 7;
    const QString next = second->CreateDeployTemp();
    QVERIFY(!next.isEmpty() && next != folder);
    StagingFolder::WaitForRemovals();
    QVERIFY(!QFileInfo::exists(folder));
    QCOMPARE(second->nDBFiles, qint64(7));
    QVERIFY(QFileInfo::exists(next + QStringLiteral("/index.php")));
    QDir(next).removeRecursively();
}

void TestWPSiteSplit::archiveHoldsTheSiteAndItsPackingFolderGoes()
{
    testsupport::ScriptedDialogs dialogs;
    const QString tree = m_work->path() + QStringLiteral("/old");
    QVERIFY(sitefix::writeTree(
        tree,
        { { "index.php", "<?php" },
          { "wp-config-sample.php", sitefix::configSample() },
          { "wp-content/themes/x/style.css", "/* http://old.test */" },
          { "wp-content/uploads/2024/01/a.txt", "a" },
          { "database.sql",
            sitefix::tinyDump(QStringLiteral("old.test"), tree) + lines(5000000, 60) } }));
    const QString target = m_work->path() + QStringLiteral("/out/new.backup.zip");
    WPSite site(tree, QStringLiteral("new.test"), target, true, false);
    site.AddScrubDefaults(QStringLiteral("/var/www/new"));
    site.Zip(target);
    QVERIFY2(!site.Failed(), qPrintable(site.Error));
    QVERIFY(QDir(site.Folder).isEmpty());

    const sitefix::Ran listed
        = sitefix::run(QStringLiteral("unzip"), { QStringLiteral("-Z1"), target }, m_work->path());
    QCOMPARE(listed.code, 0);
    QStringList entries = QString::fromUtf8(listed.output).split(u'\n', Qt::SkipEmptyParts);
    entries.sort();
    QCOMPARE(
        entries,
        QStringList({ "new.backup/", "new.backup/database1.sql", "new.backup/database2.sql",
                      "new.backup/database3.sql", "new.backup/index.php",
                      "new.backup/wp-config-sample.php", "new.backup/wp-config.php",
                      "new.backup/wp-content/", "new.backup/wp-content/themes/",
                      "new.backup/wp-content/themes/x/", "new.backup/wp-content/themes/x/style.css",
                      "new.backup/wp-content/uploads/", "new.backup/wp-content/uploads/2024/",
                      "new.backup/wp-content/uploads/2024/01/",
                      "new.backup/wp-content/uploads/2024/01/a.txt" }));
    QCOMPARE(
        sitefix::run(QStringLiteral("unzip"), { QStringLiteral("-tq"), target }, m_work->path())
            .code,
        0);

    // Once its removal has run, nothing of the packing folder is left, in the temporary folder
    // or in the journal.
    StagingFolder::WaitForRemovals();
    QCOMPARE(QDir(m_temporary->path())
                 .entryList({ QStringLiteral("WrenfieldmoorZip*") },
                            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
    for (const SiteJournal::Entry &e : SiteJournal::entries())
        QVERIFY2(!e.value.contains(QLatin1String("WrenfieldmoorZip")), qPrintable(e.value));
    QVERIFY2(dialogs.messages().isEmpty(), qPrintable(dialogs.messages().join(u'\n')));
}

void TestWPSiteSplit::unscrubbedDumpNeverLeaves_data()
{
    QTest::addColumn<bool>("archive"); // Zip, else CreateDeployTemp
    QTest::newRow("site archive") << true;
    QTest::newRow("deploy staging") << false;
}

void TestWPSiteSplit::unscrubbedDumpNeverLeaves()
{
    QFETCH(bool, archive);
    testsupport::ScriptedDialogs dialogs;
    const QString tree = m_work->path() + QStringLiteral("/old");
    QVERIFY(sitefix::writeTree(
        tree,
        { { "index.php", "<?php" },
          { "wp-config-sample.php", sitefix::configSample() },
          { "wp-content/themes/x/style.css", "/* http://old.test */" },
          { "database.sql", sitefix::tinyDump(QStringLiteral("old.test"), tree) } }));
    const QString target = m_work->path() + QStringLiteral("/out/new.zip");
    WPSite site(tree, QStringLiteral("new.test"), target, true, false);
    site.AddScrubDefaults(QStringLiteral("/var/www/new"));
    QVERIFY(site.ScrubItemCount() > 0);
    // The dump scrubber cannot write its new dump: no file can grow (as on a full disk).
    {
        const testsupport::FileSizeLimit full(0);
        if (archive)
            site.Zip(target);
        else
            QCOMPARE(site.CreateDeployTemp(), QString());
    }
    QVERIFY(!QFileInfo::exists(target));
    QVERIFY(site.Failed());
    // The scrubber's own box is the one the user sees; the operation adds none.
    QCOMPARE(dialogs.messages(), QStringList { "Error - ScrubSQL unable to MigrateSQL" });
    QVERIFY(site.FailureShown());
    site.ReportFailure(QString());
    QCOMPARE(dialogs.messages().size(), 1);
    // Nothing was scrubbed or packed: the staged files are as they came.
    QCOMPARE(testsupport::readFile(site.Folder + QStringLiteral("/wp-content/themes/x/style.css")),
             QByteArray("/* http://old.test */"));
}

void TestWPSiteSplit::linkedContentIsLeftAlone()
{
    if (::geteuid() != 0)
        QSKIP("a file only root may read needs the test to run as root");
    testsupport::ScriptedDialogs dialogs;
    // The site's wp-content is a link to a theme folder that other sites share.
    const QString shared = m_work->path() + QStringLiteral("/shared");
    QVERIFY(sitefix::writeTree(shared, { { "themes/x/style.css", "/* http://old.test */" } }));
    const QString tree = m_work->path() + QStringLiteral("/old");
    QVERIFY(sitefix::writeTree(
        tree,
        { { "index.php", "<?php" },
          { "wp-config-sample.php", sitefix::configSample() },
          { "database.sql", sitefix::tinyDump(QStringLiteral("old.test"), tree) } }));
    QVERIFY(QFile::link(shared, tree + QStringLiteral("/wp-content")));
    // The web server's account can write in the site: a link it planted to a file only root
    // may read.
    const QString secret = m_work->path() + QStringLiteral("/secret");
    QVERIFY(testsupport::writeFile(secret, "root's own secret"));
    QVERIFY(QFile::setPermissions(secret, QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(QFile::link(secret, tree + QStringLiteral("/notes.txt")));
    const QString target = m_work->path() + QStringLiteral("/out/new.zip");
    WPSite site(tree, QStringLiteral("new.test"), target, true, false);
    site.AddScrubDefaults(QStringLiteral("/var/www/new"));
    site.Zip(target);
    QVERIFY2(!site.Failed(), qPrintable(site.Error));
    QVERIFY(QFileInfo::exists(target));
    QCOMPARE(testsupport::readFile(shared + QStringLiteral("/themes/x/style.css")),
             QByteArray("/* http://old.test */"));
    // Nothing the links point to is read into the archive, and the links themselves are left
    // out: the archive is one that an import takes.
    const sitefix::Ran packed
        = sitefix::run(QStringLiteral("unzip"), { QStringLiteral("-p"), target }, m_work->path());
    QCOMPARE(packed.code, 0);
    QVERIFY(!packed.output.contains("root's own secret"));
    QVERIFY(!packed.output.contains("old.test */"));
    QVERIFY(!packed.output.contains(QFile::encodeName(secret)));
    const QString unpacked = m_work->path() + QStringLiteral("/unpacked");
    Extends_FolderItem::UnZip(target, unpacked);
    QCOMPARE(Extends_FolderItem::GetResult(), QString());
    QVERIFY(QFileInfo::exists(unpacked + QStringLiteral("/new/index.php")));
    // Neither is read as root, and the account that reads them (the web server's, root owning
    // the site) may not: both are left out, for the export to name.
    QCOMPARE(site.linksLeftOut(),
             QStringList({ QStringLiteral("notes.txt"), QStringLiteral("wp-content") }));
    QVERIFY2(dialogs.messages().isEmpty(), qPrintable(dialogs.messages().join(u'\n')));
}

void TestWPSiteSplit::archiveOnAnotherDisk_data()
{
    QTest::addColumn<bool>("planted"); // a link to a decoy waits at the copy's name
    QTest::addColumn<bool>("fits");
    QTest::newRow("another account's link at the copy's name") << true << true;
    QTest::newRow("the disk fills during the copy") << false << false;
}

void TestWPSiteSplit::archiveOnAnotherDisk()
{
    QFETCH(bool, planted);
    QFETCH(bool, fits);
    testsupport::ScriptedDialogs dialogs;
    // The archive is packed in the temporary folder and copied to the target's disk.
    testsupport::SmallDisk disk(m_work->path() + QStringLiteral("/disk"), fits ? 8 << 20 : 1 << 20);
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.reason()));
    QByteArray noise(fits ? 64 << 10 : 3 << 20, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(noise.data()),
                                          noise.size() / 4);
    const QString tree = m_work->path() + QStringLiteral("/old");
    QVERIFY(sitefix::writeTree(tree,
                               { { "index.php", "<?php" },
                                 { "wp-config-sample.php", sitefix::configSample() },
                                 { "wp-content/uploads/big.bin", noise } }));
    const QString out = disk.path() + QStringLiteral("/out");
    const QString target = out + QStringLiteral("/new.zip");
    const QString decoy = m_work->path() + QStringLiteral("/decoy");
    QVERIFY(testsupport::writeFile(decoy, "not the program's"));
    QVERIFY(QDir().mkpath(out));
    if (planted)
        QVERIFY(QFile::link(decoy, target + QStringLiteral(".partial")));

    WPSite site(tree, QStringLiteral("new.test"), target, true, false);
    QVERIFY2(!site.Failed(), qPrintable(site.Error));
    site.Zip(target);

    QCOMPARE(testsupport::readFile(decoy), QByteArray("not the program's"));
    QCOMPARE(site.Failed(), !fits);
    if (fits) {
        QVERIFY(!QFileInfo(target).isSymLink());
        const sitefix::Ran listed
            = sitefix::run(QStringLiteral("unzip"), { QStringLiteral("-l"), target }, out);
        QVERIFY2(listed.code == 0 && listed.output.contains("wp-content/uploads/big.bin"),
                 listed.output.constData());
    } else {
        QVERIFY2(site.Error.startsWith(QLatin1String("Unable to write ")), qPrintable(site.Error));
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(QDir(out).isEmpty());
    }
}

QTEST_GUILESS_MAIN(TestWPSiteSplit)
#include "TestWPSiteSplit.moc"
