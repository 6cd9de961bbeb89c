/*
 * Tests the scrub list a WPSite keeps: the default items built from a site's database dump, the
 * editor's add, edit, move and remove operations, how the list is shown in a list box, and which
 * items reach the dump and which reach the files when a site is zipped. Each test first calls
 * stage() to write a small source tree into a fresh work folder, optionally with a dump, and gets
 * a WPSite for it. init() and cleanup() give every test its own folders, app and scripted dialogs.
 * cleanup() fails the test if any dialog message was raised.
 */
#include "SiteFixtures.h"
#include "site/ScrubListBox.h"
#include "site/WPSite.h"
#include "support/ScriptedDialogs.h"

#include <QtTest>

namespace {

// Keeps every row passed to AddRow as "from|to|within", and DeleteAllRows empties it, so a test
// can compare the whole displayed list as strings.
struct RecordingListBox : ScrubListBox
{
    QStringList rows;
    void DeleteAllRows() override { rows.clear(); }
    void AddRow(const QString &from, const QString &to, const QString &within) override
    {
        rows << from + QLatin1Char('|') + to + QLatin1Char('|') + within;
    }
};

// Gathers each item's from field in index order, so tests can check both the contents of the list
// and its order.
QStringList fromColumn(const WPSite &site)
{
    QStringList out;
    for (qint64 i = 0; i < site.ScrubItemCount(); ++i)
        out << site.GetScrubItem(i)->from;
    return out;
}

} // namespace

// The scrub list: the default items made from the dump, the editor's operations, and what each
// scope reaches when a site is packed.
class TestWPSiteScrubList : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void defaultItems();
    void defaultsFollowTheDestination();
    void dumpWithoutFolderTakesTheSource();
    void withoutDumpNothingChanges();
    void editing();
    void display();
    void scopesWhenPacked();

private:
    std::unique_ptr<WPSite> stage(const QByteArray &dump, const QString &domain,
                                  const QString &dest);
    // Builds a path inside this test's work folder.
    QString path(const QString &name) const { return m_work->path() + QLatin1Char('/') + name; }

    // Holds the staged source trees and the destinations; it is removed after the app in
    // cleanup().
    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<QTemporaryDir> m_temporary;
    std::unique_ptr<App> m_app;
    std::unique_ptr<testsupport::ScriptedDialogs> m_dialogs;
};

void TestWPSiteScrubList::init()
{
    m_work = std::make_unique<QTemporaryDir>();
    m_temporary = std::make_unique<QTemporaryDir>();
    // The app is given the second temporary folder, not the work folder.
    m_app = sitefix::makeApp(m_temporary->path());
    m_dialogs = std::make_unique<testsupport::ScriptedDialogs>();
}

void TestWPSiteScrubList::cleanup()
{
    // Checked before the reset below, which would throw away the record of the messages that were
    // shown.
    QVERIFY2(m_dialogs->messages().isEmpty(), qPrintable(m_dialogs->messages().join('\n')));
    // Released in reverse order of creation, so the app is gone before the folder it was given is
    // removed.
    m_dialogs.reset();
    m_app.reset();
    m_temporary.reset();
    m_work.reset();
}

std::unique_ptr<WPSite> TestWPSiteScrubList::stage(const QByteArray &dump, const QString &domain,
                                                   const QString &dest)
{
    const QString tree = path(QStringLiteral("src"));
    // The stylesheet holds the old domain, the old path and both marker words, so scopesWhenPacked
    // can see which items were applied to the files.
    QMap<QString, QByteArray> files { { "index.php", "<?php" },
                                      { "wp-config-sample.php", sitefix::configSample() },
                                      { "wp-content/themes/t/style.css",
                                        "old.example /srv/www/old FILEONLY DBONLY5" } };
    // An empty dump writes no database.sql, and the tests that build their own lists rely on that.
    if (!dump.isEmpty())
        files.insert(QStringLiteral("database.sql"), dump);
    sitefix::writeTree(tree, files);
    // Copy, move and export stage a local site with bClean; their caller supplies the dump.
    return std::make_unique<WPSite>(tree, domain, dest, true, false);
}

void TestWPSiteScrubList::defaultItems()
{
    const QString dest = path(QStringLiteral("Sites/new"));
    QVERIFY(QDir().mkpath(dest));
    auto site
        = stage(sitefix::tinyDump(QStringLiteral("old.example"), QStringLiteral("/srv/www/old")),
                QStringLiteral("new.test"), dest);
    // An empty string means no base folder is given; defaultsFollowTheDestination shows that a
    // given one takes over item 0.
    site->AddScrubDefaults(QString());
    QVERIFY(site->Error.isEmpty());
    QVERIFY(site->myScrubSQL && site->myScrubFolder);
    QCOMPARE(site->myScrubSQL->OriginalDomain, QStringLiteral("old.example"));
    QCOMPARE(site->myScrubFolder->path(), dest);
    // The scrubber's own order; only the domain reaches the files.
    const scrub::TranslationTable &table = site->myScrubSQL->dTranslations;
    // One item per entry in the scrubber's translation table.
    QCOMPARE(site->ScrubItemCount(), qint64(table.Count()));
    // The old path, its form with every separator written as a doubled backslash (the C++ literal
    // doubles each one again), and the domain.
    QCOMPARE(fromColumn(*site),
             QStringList({ "/srv/www/old", "\\\\srv\\\\www\\\\old", "old.example" }));
    for (qint64 i = 0; i < site->ScrubItemCount(); ++i) {
        const ScrubItemRef item = site->GetScrubItem(i);
        QCOMPARE(item->to, table.Value(item->from));
        // Scope 2, shown as Database+Files, goes only to the domain; scope 0 is Database only.
        QCOMPARE(item->within, item->from == QLatin1String("old.example") ? 2 : 0);
    }
    // The old path maps to the destination folder, which is the base folder when none is given.
    QCOMPARE(site->GetScrubItem(0)->to, dest);
    QCOMPARE(site->GetScrubItem(2)->to, QStringLiteral("new.test"));

    // A second call replaces an edited list.
    site->AddScrubItem(QStringLiteral("a"), QStringLiteral("b"), 1);
    site->EditScrubItem(0, QStringLiteral("x"), QStringLiteral("y"), 1);
    // The defaults replace the whole list, so the added "a" item and the "x" edit are both gone.
    site->AddScrubDefaults(QString());
    QCOMPARE(fromColumn(*site),
             QStringList({ "/srv/www/old", "\\\\srv\\\\www\\\\old", "old.example" }));
}

void TestWPSiteScrubList::defaultsFollowTheDestination()
{
    const QByteArray dump
        = sitefix::tinyDump(QStringLiteral("same.test"), QStringLiteral("/srv/www/old"));
    // An archive destination, in any letter case: the staged copy is scrubbed, and the base
    // folder is the archive's folder.
    auto packed = stage(dump, QStringLiteral("same.test"), path(QStringLiteral("out/Site.ZIP")));
    packed->AddScrubDefaults(QString());
    // The scrubbed folder is the staging copy from fiTemp(), not the archive path.
    QCOMPARE(packed->myScrubFolder->path(), packed->fiTemp());
    QCOMPARE(packed->GetScrubItem(0)->to, path(QStringLiteral("out")));
    // The same domain: no domain item, so nothing reaches the files.
    for (qint64 i = 0; i < packed->ScrubItemCount(); ++i)
        QCOMPARE(packed->GetScrubItem(i)->within, 0);
    // A given base folder wins.
    packed->AddScrubDefaults(QStringLiteral("/var/www/live"));
    QCOMPARE(packed->GetScrubItem(0)->to, QStringLiteral("/var/www/live"));
}

void TestWPSiteScrubList::dumpWithoutFolderTakesTheSource()
{
    QByteArray dump = sitefix::tinyDump(QStringLiteral("old.example"), QStringLiteral("/x"));
    // Both replacements take out the text the site folder would be read from, so the dump records
    // no folder.
    dump.replace("recently_edited", "nothing_here");
    dump.replace("/x/wp-content/themes/x/style.css", "no folder recorded here.......");
    const QString dest = path(QStringLiteral("dest"));
    QVERIFY(QDir().mkpath(dest));
    auto site = stage(dump, QStringLiteral("new.test"), dest);
    site->AddScrubDefaults(QString());
    // Not the staging folder where the dump lies: where the site came from.
    QCOMPARE(site->myScrubSQL->OriginalBaseDir, path(QStringLiteral("src")));
    QCOMPARE(site->GetScrubItem(0)->from, path(QStringLiteral("src")));
}

void TestWPSiteScrubList::withoutDumpNothingChanges()
{
    auto site = stage(QByteArray(), QStringLiteral("new.test"), path(QStringLiteral("dest")));
    site->AddScrubItem(QStringLiteral("a"), QStringLiteral("b"), 0);
    site->AddScrubDefaults(QString());
    // With no dump, AddScrubDefaults sets Error, keeps the existing list as it was, and creates no
    // scrubber.
    QCOMPARE(site->Error, QStringLiteral("Unable to locate database in the site archive."));
    QCOMPARE(fromColumn(*site), QStringList { "a" });
    QVERIFY(!site->myScrubSQL);
}

void TestWPSiteScrubList::editing()
{
    auto site = stage(QByteArray(), QStringLiteral("new.test"), path(QStringLiteral("dest")));
    // Empties the list by removing index 0 until none are left, then adds "0" to "4" with an empty
    // replacement and scope 0.
    const auto fill = [&] {
        while (site->ScrubItemCount() > 0)
            site->RemoveScrubItem(0);
        for (int i = 0; i < 5; ++i)
            site->AddScrubItem(QString::number(i), QString(), 0);
    };
    fill();
    site->MoveScrubItemUp(2);
    QCOMPARE(fromColumn(*site), QStringList({ "0", "2", "1", "3", "4" }));
    fill();
    site->MoveScrubItemDown(2);
    QCOMPARE(fromColumn(*site), QStringList({ "0", "1", "3", "2", "4" }));
    fill();
    // Moving the first item up or the last item down changes nothing.
    site->MoveScrubItemUp(0);
    site->MoveScrubItemDown(4);
    QCOMPARE(fromColumn(*site), QStringList({ "0", "1", "2", "3", "4" }));
    site->RemoveScrubItem(1);
    QCOMPARE(fromColumn(*site), QStringList({ "0", "2", "3", "4" }));

    // The handle points at the list's item itself, so the edit below changes it in place and index
    // 1 still refers to the same object.
    const ScrubItemRef held = site->GetScrubItem(1);
    site->EditScrubItem(1, QStringLiteral("from"), QStringLiteral("to"), 5);
    QCOMPARE(held->from, QStringLiteral("from"));
    QCOMPARE(held->within, qint64(5));
    QCOMPARE(site->GetScrubItem(1).get(), held.get());
}

void TestWPSiteScrubList::display()
{
    auto site = stage(QByteArray(), QStringLiteral("new.test"), path(QStringLiteral("dest")));
    RecordingListBox box;
    // A stale row shows that DisplayScrubList clears the box before it adds rows.
    box.rows << QStringLiteral("stale");
    site->DisplayScrubList(box);
    QVERIFY(box.rows.isEmpty());
    site->AddScrubItem(QStringLiteral("a"), QStringLiteral("b"), 0);
    site->AddScrubItem(QStringLiteral("c"), QStringLiteral("d"), 1);
    site->AddScrubItem(QStringLiteral("e"), QStringLiteral("f"), 2);
    site->AddScrubItem(QStringLiteral("g"), QStringLiteral("h"), 5);
    site->DisplayScrubList(box);
    // Scopes 0, 1 and 2 have labels; scope 5 shows an empty label.
    QCOMPARE(box.rows,
             QStringList({ "a|b|Database", "c|d|Files Only", "e|f|Database+Files", "g|h|" }));
}

void TestWPSiteScrubList::scopesWhenPacked()
{
    QByteArray dump
        = sitefix::tinyDump(QStringLiteral("old.example"), QStringLiteral("/srv/www/old"));
    // A row holding both marker words, to see which items reach the dump.
    dump += "INSERT INTO `wp_options` VALUES (5,'note','FILEONLY DBONLY5','no');\n";
    const QString target = path(QStringLiteral("out/blog.backup.zip"));
    auto site = stage(dump, QStringLiteral("blog.example.com"), target);
    site->AddScrubDefaults(QString());
    // Scope 1 reaches only the files; scope 5 reaches only the database, as the checks below show.
    site->AddScrubItem(QStringLiteral("FILEONLY"), QStringLiteral("files-only"), 1);
    site->AddScrubItem(QStringLiteral("DBONLY5"), QStringLiteral("db-five"), 5);
    site->Zip(target);
    QVERIFY2(!site->Failed(), qPrintable(site->Error));
    QVERIFY(QFileInfo(target).isFile());
    // After packing, the site's Folder is left empty.
    QVERIFY(QDir(site->Folder).isEmpty());

    // One top folder, named like the archive without its last extension.
    const sitefix::Ran names
        = sitefix::run(QStringLiteral("unzip"), { QStringLiteral("-Z1"), target });
    QCOMPARE(names.code, 0);
    // Every entry lies under "blog.backup/", which is "blog.backup.zip" without ".zip".
    for (const QByteArray &entry : names.output.split('\n'))
        if (!entry.isEmpty())
            QVERIFY2(entry.startsWith("blog.backup/"), entry.constData());
    const QString out = path(QStringLiteral("unpacked"));
    QCOMPARE(sitefix::run(QStringLiteral("unzip"),
                          { QStringLiteral("-q"), target, QStringLiteral("-d"), out })
                 .code,
             0);
    const QString top = out + QStringLiteral("/blog.backup");
    // The packed dump is stored only as database1.sql.
    QVERIFY(!QFileInfo::exists(top + QStringLiteral("/database.sql")));
    QVERIFY(!QFileInfo::exists(top + QStringLiteral("/database2.sql")));

    const QByteArray packedDump = testsupport::readFile(top + QStringLiteral("/database1.sql"));
    QVERIFY(packedDump.contains("http://blog.example.com"));
    QVERIFY(!packedDump.contains("old.example"));
    QVERIFY(!packedDump.contains("/srv/www/old"));
    // DBONLY5 was replaced in the dump but FILEONLY was not, because its scope is files only.
    QVERIFY(packedDump.contains("'FILEONLY db-five'"));

    const QByteArray css
        = testsupport::readFile(top + QStringLiteral("/wp-content/themes/t/style.css"));
    // Only the domain (scope 2) and FILEONLY (scope 1) are replaced here; the old path and DBONLY5
    // have scopes that leave the files alone.
    QCOMPARE(css, QByteArray("blog.example.com /srv/www/old files-only DBONLY5"));
}

// Runs the test class without a GUI application.
QTEST_GUILESS_MAIN(TestWPSiteScrubList)
#include "TestWPSiteScrubList.moc"
