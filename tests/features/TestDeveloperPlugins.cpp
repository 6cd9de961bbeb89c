// Developer plug-ins: the header fields read from a plug-in file, the folders searched, and the
// two synchronized lists on the real wizard window (pages 1 and 8).
#include "FeatureWizard.h"

#include "features/DeveloperPlugin.h"
#include "support/ScriptedDialogs.h"

#include <QtTest>

using features::DeveloperPlugin;
using features::PluginLists;

// Each slot sets up a TempDriveRoot or a FeatureDrive, writes its plug-in files through plugin(),
// and then checks the header parser, the folder scan or the two wizard lists.
class TestDeveloperPlugins : public QObject
{
    Q_OBJECT

private slots:
    void header_data();
    void header();
    void headerPastTheFirst1024Bytes();
    void foldersSearched();
    void listsFilledAlike();
    void tickMirroredBothWays();
    void mustUseStaysTicked();
    void choiceRebuiltFromRowsOnly();
    void sameNameTwice();
    void descriptionOnClick();
    void pageOneNextEntersMustUse();
    void noFolderNoRows();

private:
    // A plug-in file "<folder>/<file>" under the drive root's plug-ins folder.
    static QString plugin(const QString &folder, const QString &file, const QByteArray &header)
    {
        // DeveloperPlugin::folder() is read at call time, so the file lands under whatever drive
        // root the test set up first. An empty folder argument puts the file directly in the
        // plug-ins folder, as foldersSearched does for direct.php.
        const QString path
            = DeveloperPlugin::folder() + QLatin1Char('/') + folder + QLatin1Char('/') + file;
        testsupport::writeFile(path, header);
        return path;
    }
    static QByteArray header(const QByteArray &name, const QByteArray &extra = {})
    {
        // The extra text goes just before the closing comment marker and must bring its own " * "
        // and trailing newline, e.g. " * Tags: must-use\n". The description is always "About
        // <name>", which the expected rows in the list tests rely on.
        return "<?php\n/*\n * Plugin Name: " + name + "\n * Version: 1.0\n * Description: About "
            + name + "\n" + extra + " */\n";
    }
    // The shown rows of a list: "name|version|ticked|path|description".
    static QStringList rows(ui::ListBox *list)
    {
        // Each row is flattened into one string so a whole list compares in one QCOMPARE. The path
        // column is cut to its file name because the full path depends on the temporary root, and
        // the description comes from the row tag, not from a visible cell.
        QStringList out;
        for (int r = 0; r < list->rowCount(); ++r)
            out << QStringList { list->cell(r, 0), list->cell(r, 1),
                                 list->cellCheck(r, 0) ? "on" : "off",
                                 QFileInfo(list->cellTag(r, 0).toString()).fileName(),
                                 list->rowTag(r).toString() }
                       .join('|');
        return out;
    }
    static QStringList chosen()
    {
        QStringList out;
        // Iterates the ordered JSON in insertion order, so the expected lists follow the order in
        // which keys were added; each value is a full path, cut here to its file name.
        const OrderedJson &c = App::instance()->qjPlugins;
        for (auto it = c.begin(); it != c.end(); ++it)
            out << QString::fromStdString(it.key()) + QLatin1Char('=')
                    + QFileInfo(QString::fromStdString(it.value().get<std::string>())).fileName();
        return out;
    }
    static void openOnPage(FeatureWizard &w, int page)
    {
        // The window must be exposed before the simulated clicks in the tests can reach its
        // widgets.
        w.open();
        w.ppWiz()->setValue(page);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
    }
};

// Each row gives the header text, whether FromHeader accepts it, and the name, version,
// description and must-use flag expected when it does. Rows with isPlugin false leave the other
// columns unchecked.
void TestDeveloperPlugins::header_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("isPlugin");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("mustUse");

    QTest::newRow("WordPress-style header")
        << QByteArray("<?php\n/**\n * Plugin Name: Query Monitor\n * Description: The developer "
                      "tools panel\n * Version: 3.12.3\n * Tags: debug\n */\n")
        << true << "Query Monitor"
        << "3.12.3"
        << "The developer tools panel" << false;
    QTest::newRow("labels in lower case count")
        << QByteArray("plugin name: a\nversion: 2\ndescription: d\n") << true << "a"
        << "2"
        << "d" << false;
    // The required labels are matched with their trailing blank, so "Plugin Name:a" finds no name
    // label and the whole header is refused, although version and description are present.
    QTest::newRow("a label without its blank does not count")
        << QByteArray("Plugin Name:a\nVersion: 2\nDescription: d\n") << false << ""
        << ""
        << "" << false;
    // Description is as required as name and version: without it FromHeader returns false.
    QTest::newRow("no description") << QByteArray("Plugin Name: a\nVersion: 2\n") << false << ""
                                    << ""
                                    << "" << false;
    // The label is found by searching the text, not at a line start, so "Requires PHP Version:
    // 7.4" supplies version 7.4 before the real "Version: 2.0" line is reached.
    QTest::newRow("a longer label ending in Version: comes first")
        << QByteArray("Plugin Name: a\nRequires PHP Version: 7.4\nVersion: 2.0\nDescription: d\n")
        << true << "a"
        << "7.4"
        << "d" << false;
    // The blank after the name and each CR are trimmed from the values, and the must-use tag on
    // the Tags line sets mustUse.
    QTest::newRow("CR LF line ends")
        << QByteArray("Plugin Name: a \r\nVersion: 2\r\nDescription: d\r\nTags: must-use\r\n")
        << true << "a"
        << "2"
        << "d" << true;
    // A label with only blanks after it still counts, so the header is accepted with an empty name
    // and an empty version.
    QTest::newRow("empty version and name")
        << QByteArray("Plugin Name:  \nVersion: \nDescription: d\n") << true << ""
        << ""
        << "d" << false;
    // Markup tags are removed and the result is trimmed, so "Shows <b>bold</b> <a
    // href=...>links</a>. " becomes "Shows bold links.".
    QTest::newRow("tags stripped from the description")
        << QByteArray("Plugin Name: a\nVersion: 1\nDescription: Shows <b>bold</b> <a "
                      "href=\"x\">links</a>. \n")
        << true << "a"
        << "1"
        << "Shows bold links." << false;
    // The must-use match ignores case and may sit anywhere in a comma-separated tag list.
    QTest::newRow("must-use in a tag list, any case")
        << QByteArray("Plugin Name: a\nVersion: 1\nDescription: d\nTags: debug, Must-Use\n") << true
        << "a"
        << "1"
        << "d" << true;
    QTest::newRow("no Tags line: the first line is searched")
        << QByteArray("<?php /* must-use */\nPlugin Name: a\nVersion: 1\nDescription: d\n") << true
        << "a"
        << "1"
        << "d" << true;
    // The counterpart of the previous row: must-use inside the description, not on the first line,
    // leaves mustUse false and stays in the description text.
    QTest::newRow("no Tags line, plain first line")
        << QByteArray("<?php\nPlugin Name: a\nVersion: 1\nDescription: must-use d\n") << true << "a"
        << "1"
        << "must-use d" << false;
    // The last value runs to the end of the text with no newline and is still read whole.
    QTest::newRow("value at the end of the text")
        << QByteArray("Version: 1\nDescription: d\nPlugin "
                      "Name: last")
        << true << "last"
        << "1"
        << "d" << false;
}

void TestDeveloperPlugins::header()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, isPlugin);
    DeveloperPlugin p;
    QCOMPARE(DeveloperPlugin::FromHeader(text, QStringLiteral("/x/p.php"), p), isPlugin);
    // For refused headers the remaining columns hold empty strings and are not compared.
    if (!isPlugin)
        return;
    QTEST(p.name, "name");
    QTEST(p.version, "version");
    QTEST(p.description, "description");
    QTEST(p.mustUse, "mustUse");
    QCOMPARE(p.path, QStringLiteral("/x/p.php"));
}

void TestDeveloperPlugins::headerPastTheFirst1024Bytes()
{
    testsupport::TempDriveRoot root;
    // "Plugin Name: late\n" and "Version: 1\n" take 29 bytes, so after 1000 blanks "Description: "
    // starts at byte 1029, past the 1024 bytes FromFile reads.
    const QByteArray pad(1000, ' ');
    // A required label that only ends after byte 1024 is not seen.
    const QString late = plugin(QStringLiteral("late"), QStringLiteral("late.php"),
                                "Plugin Name: late\nVersion: 1\n" + pad + "Description: d\n");
    DeveloperPlugin p;
    QVERIFY(!DeveloperPlugin::FromFile(late, p));
    // A value that runs past byte 1024 is cut there.
    QByteArray text = "Plugin Name: cut\nVersion: 1\nDescription: ";
    // The prefix is 41 bytes, so 980 blanks follow and "abcdef" starts at byte 1021. Only "abc"
    // fits before byte 1024, and the leading blanks are trimmed from the description.
    text += QByteArray(1024 - text.size() - 3, ' ') + "abcdef\n";
    const QString cut = plugin(QStringLiteral("cut"), QStringLiteral("cut.php"), text);
    QVERIFY(DeveloperPlugin::FromFile(cut, p));
    QCOMPARE(p.description, QStringLiteral("abc"));
}

void TestDeveloperPlugins::foldersSearched()
{
    testsupport::TempDriveRoot root;
    plugin(QString(), QStringLiteral("direct.php"), header("direct"));
    plugin(QStringLiteral("a"), QStringLiteral("one.php"), header("one"));
    plugin(QStringLiteral("a/deeper"), QStringLiteral("deep.php"), header("deep"));
    plugin(QStringLiteral("__MacOSX"), QStringLiteral("mac.php"), header("mac"));
    plugin(QStringLiteral(".ds_store"), QStringLiteral("ds.php"), header("ds"));
    plugin(QStringLiteral("b"), QStringLiteral("UPPER.PHP"), header("upper"));
    plugin(QStringLiteral("b"), QStringLiteral("five.php5"), header("five"));
    plugin(QStringLiteral("b"), QStringLiteral("source.phps"), header("source"));
    plugin(QStringLiteral("b"), QStringLiteral("readme.txt"), header("readme"));
    plugin(QStringLiteral("b"), QStringLiteral("notes.php"), "<?php // not a plug-in\n");
    // A directory whose name ends in .php must not be taken for a plug-in file.
    QDir().mkpath(DeveloperPlugin::folder() + QStringLiteral("/b/folder.php"));

    QStringList names;
    for (const DeveloperPlugin &p : DeveloperPlugin::Scan(DeveloperPlugin::folder()))
        names << p.name + QLatin1Char('@') + QFileInfo(p.path).fileName();
    // Only a .php file one folder below the plug-ins folder is kept, with the extension matched in
    // any case. Skipped are direct.php at the top, deep.php two folders down, the __MacOSX and
    // .ds_store folders, .php5, .phps and .txt files, notes.php with no header, and the folder
    // named folder.php.
    QCOMPARE(names, QStringList({ "one@one.php", "upper@UPPER.PHP" }));
}

void TestDeveloperPlugins::listsFilledAlike()
{
    testsupport::ScriptedDialogs dialogs;
    FeatureDrive drive;
    plugin(QStringLiteral("qm"), QStringLiteral("qm.php"), header("query-monitor"));
    plugin(QStringLiteral("db"), QStringLiteral("debug-bar.php"),
           header("debug-bar", " * Tags: must-use\n"));
    plugin(QStringLiteral("al"), QStringLiteral("a.php"), header("Airplane"));
    // A saved choice is matched by plug-in name only: its path points elsewhere, yet the
    // query-monitor row comes up ticked.
    drive.app->qjPlugins["query-monitor"] = "/somewhere/else.php";

    FeatureWizard w;
    openOnPage(w, 1);
    PluginLists(w).DisplayPlugins();
    // The must-use row gets " [must use]" after its name and is ticked although it is not in the
    // saved choice. Each version cell gets "Ver. " before the header value, and the unchosen
    // Airplane row stays unticked.
    const QStringList expected {
        "Airplane|Ver. 1.0|off|a.php|About Airplane",
        "debug-bar [must use]|Ver. 1.0|on|debug-bar.php|About debug-bar",
        "query-monitor|Ver. 1.0|on|qm.php|About query-monitor",
    };
    QCOMPARE(rows(w.lstPlugins1()), expected);
    QCOMPARE(rows(w.lstPlugins2()), expected);
    // The first cell's tag holds the full path of the plug-in file; rows() cuts it to the file
    // name.
    QCOMPARE(w.lstPlugins1()->cellTag(0, 0).toString(),
             DeveloperPlugin::folder() + QStringLiteral("/al/a.php"));
    // The scan only reads: the saved choice is not touched, and nothing is said.
    QCOMPARE(chosen(), QStringList({ "query-monitor=else.php" }));
    QVERIFY(dialogs.entries().isEmpty());

    // Refilling keeps nothing of the old rows.
    QVERIFY(QFile::remove(DeveloperPlugin::folder() + QStringLiteral("/al/a.php")));
    PluginLists(w).DisplayPlugins();
    // After a.php is removed, the rebuild shows two rows in each list, so old rows are dropped
    // rather than kept beside the new ones.
    QCOMPARE(w.lstPlugins1()->rowCount(), 2);
    QCOMPARE(w.lstPlugins2()->rowCount(), 2);
}

void TestDeveloperPlugins::tickMirroredBothWays()
{
    FeatureDrive drive;
    plugin(QStringLiteral("a"), QStringLiteral("a.php"), header("alpha"));
    plugin(QStringLiteral("b"), QStringLiteral("b.php"), header("beta"));
    FeatureWizard w;
    openOnPage(w, 1);
    PluginLists(w).DisplayPlugins();

    // Ticking a row in list 1 ticks the same row index in list 2, which relies on both lists
    // holding the same rows in the same order. The choice gains name=path for the ticked row only.
    clickCheckBox(w.lstPlugins1(), 1);
    QVERIFY(w.lstPlugins1()->cellCheck(1, 0));
    QVERIFY(w.lstPlugins2()->cellCheck(1, 0));
    QVERIFY(!w.lstPlugins2()->cellCheck(0, 0));
    QCOMPARE(chosen(), QStringList({ "beta=b.php" }));

    // Page 8 holds the second list; the short wait lets the page switch settle before the clicks
    // there.
    w.ppWiz()->setValue(8);
    QTest::qWait(20);
    // Ticking alpha and unticking beta on list 2 mirrors both changes back to list 1 and leaves
    // only alpha in the choice.
    clickCheckBox(w.lstPlugins2(), 0);
    clickCheckBox(w.lstPlugins2(), 1);
    QVERIFY(w.lstPlugins1()->cellCheck(0, 0));
    QVERIFY(!w.lstPlugins1()->cellCheck(1, 0));
    QCOMPARE(chosen(), QStringList({ "alpha=a.php" }));

    // Only memory changed; the page flow saves.
    QVERIFY(!QFileInfo::exists(App::prefsFile()));
    // A rebuild takes the ticks from the choice.
    PluginLists(w).DisplayPlugins();
    // The rebuild takes alpha's tick from the choice in memory, not from the old cells.
    QCOMPARE(
        rows(w.lstPlugins1()).join(';'),
        QStringLiteral("alpha|Ver. 1.0|on|a.php|About alpha;beta|Ver. 1.0|off|b.php|About beta"));
}

void TestDeveloperPlugins::mustUseStaysTicked()
{
    FeatureDrive drive;
    plugin(QStringLiteral("m"), QStringLiteral("m.php"), header("keeper", " * Tags: must-use\n"));
    FeatureWizard w;
    openOnPage(w, 1);
    PluginLists(w).DisplayPlugins();
    // The scan ticks a must-use plug-in without writing it into the choice.
    QVERIFY(w.lstPlugins1()->cellCheck(0, 0));
    QCOMPARE(chosen(), QStringList());

    clickCheckBox(w.lstPlugins1(), 0); // the user unticks it
    // The box stays ticked in both lists, yet the click still rebuilds the choice from the ticked
    // rows, which now adds keeper.
    QVERIFY(w.lstPlugins1()->cellCheck(0, 0));
    QVERIFY(w.lstPlugins2()->cellCheck(0, 0));
    QCOMPARE(chosen(), QStringList({ "keeper=m.php" }));
}

void TestDeveloperPlugins::choiceRebuiltFromRowsOnly()
{
    FeatureDrive drive;
    plugin(QStringLiteral("a"), QStringLiteral("a.php"), header("alpha"));
    drive.app->qjPlugins["gone"] = "/old/gone.php";
    FeatureWizard w;
    openOnPage(w, 1);
    PluginLists(w).DisplayPlugins();
    // A chosen plug-in whose file has gone stays chosen until a tick changes.
    QCOMPARE(chosen(), QStringList({ "gone=gone.php" }));
    // The first tick rebuilds the choice from the ticked rows alone, so the unlisted "gone" entry
    // drops out; unticking then leaves the choice empty.
    clickCheckBox(w.lstPlugins1(), 0);
    QCOMPARE(chosen(), QStringList({ "alpha=a.php" }));
    clickCheckBox(w.lstPlugins1(), 0);
    QCOMPARE(chosen(), QStringList());
}

void TestDeveloperPlugins::sameNameTwice()
{
    FeatureDrive drive;
    plugin(QStringLiteral("one"), QStringLiteral("x1.php"), header("twin"));
    plugin(QStringLiteral("two"), QStringLiteral("x2.php"), header("twin"));
    FeatureWizard w;
    openOnPage(w, 1);
    PluginLists(w).DisplayPlugins();
    // Two files with the same plug-in name each get a row, and the second row's tag keeps x2.php.
    QCOMPARE(w.lstPlugins1()->rowCount(), 2);
    QCOMPARE(QFileInfo(w.lstPlugins2()->cellTag(1, 0).toString()).fileName(),
             QStringLiteral("x2.php"));

    clickCheckBox(w.lstPlugins1(), 0);
    QCOMPARE(chosen(), QStringList({ "twin=x1.php" }));
    // The choice is keyed by name, so the second row's path replaces the first under "twin" while
    // row 0 stays ticked.
    clickCheckBox(w.lstPlugins1(), 1);
    QCOMPARE(chosen(), QStringList({ "twin=x2.php" })); // the later ticked row wins
    clickCheckBox(w.lstPlugins1(), 0);
    clickCheckBox(w.lstPlugins1(), 1);
    // With neither row ticked the key is gone, although two rows shared it.
    QCOMPARE(chosen(), QStringList());
    clickCheckBox(w.lstPlugins1(), 1);
    // One key ticks both rows at the next scan.
    PluginLists(w).DisplayPlugins();
    // Both rows take their tick from the one "twin" key, because ticks follow names, not paths.
    QVERIFY(w.lstPlugins1()->cellCheck(0, 0) && w.lstPlugins1()->cellCheck(1, 0));
    QVERIFY(w.lstPlugins2()->cellCheck(0, 0) && w.lstPlugins2()->cellCheck(1, 0));
}

void TestDeveloperPlugins::descriptionOnClick()
{
    FeatureDrive drive;
    plugin(QStringLiteral("a"), QStringLiteral("a.php"),
           "Plugin Name: alpha\nVersion: 1\nDescription: Says <em>hello</em>\n");
    plugin(QStringLiteral("b"), QStringLiteral("b.php"), header("beta"));
    FeatureWizard w;
    openOnPage(w, 1);
    PluginLists(w).DisplayPlugins();
    // Clicking a row shows its description as the list's tooltip with markup removed, so "Says
    // <em>hello</em>" becomes "Says hello"; the other list's tooltip stays empty.
    clickRow(w.lstPlugins1(), 0);
    QCOMPARE(w.lstPlugins1()->toolTip(), QStringLiteral("Says hello"));
    // The click goes on to the list: the row is selected, nothing is ticked.
    QCOMPARE(w.lstPlugins1()->listIndex(), 0);
    QVERIFY(!w.lstPlugins1()->cellCheck(0, 0));
    QCOMPARE(w.lstPlugins2()->toolTip(), QString());

    w.ppWiz()->setValue(8);
    QTest::qWait(20);
    // A click on list 2 sets only that list's tooltip. List 1 keeps its earlier description until
    // ClearDescriptions empties both.
    clickRow(w.lstPlugins2(), 1);
    QCOMPARE(w.lstPlugins2()->toolTip(), QStringLiteral("About beta"));
    QCOMPARE(w.lstPlugins1()->toolTip(), QStringLiteral("Says hello"));
    PluginLists(w).ClearDescriptions();
    QCOMPARE(w.lstPlugins1()->toolTip(), QString());
    QCOMPARE(w.lstPlugins2()->toolTip(), QString());
}

void TestDeveloperPlugins::pageOneNextEntersMustUse()
{
    FeatureDrive drive;
    plugin(QStringLiteral("m"), QStringLiteral("m.php"), header("keeper", " * Tags: must-use\n"));
    plugin(QStringLiteral("a"), QStringLiteral("a.php"), header("alpha"));
    drive.app->qjPlugins["gone"] = "/old/gone.php";
    FeatureWizard w;
    openOnPage(w, 1);
    PluginLists(w).DisplayPlugins();
    // EnterMustUsePlugins adds the must-use keeper to the choice and keeps the existing entries,
    // even the stale "gone", appending the new key after them.
    PluginLists(w).EnterMustUsePlugins();
    QCOMPARE(chosen(), QStringList({ "gone=gone.php", "keeper=m.php" }));
    // Saved by the page flow as the "qj-plugins" object of the preferences.
    drive.app->WritePrefs();
    const OrderedJson saved = drive.savedPrefs();
    // The saved object has both keys, and its values are full paths, not the file names chosen()
    // shows.
    QCOMPARE(saved["qj-plugins"].size(), size_t(2));
    QCOMPARE(QString::fromStdString(saved["qj-plugins"]["keeper"].get<std::string>()),
             DeveloperPlugin::folder() + QStringLiteral("/m/m.php"));
}

void TestDeveloperPlugins::noFolderNoRows()
{
    testsupport::ScriptedDialogs dialogs;
    FeatureDrive drive;
    QVERIFY(!QFileInfo::exists(DeveloperPlugin::folder()));
    FeatureWizard w;
    openOnPage(w, 1);
    // A stale checkable row is put in by hand so the test shows that a scan with no plug-ins
    // folder still clears the lists.
    w.lstPlugins1()->setColumnCheckable(0, true);
    w.lstPlugins1()->addRow({ QStringLiteral("old"), QStringLiteral("Ver. 1") });
    PluginLists(w).DisplayPlugins();
    QCOMPARE(w.lstPlugins1()->rowCount(), 0);
    QCOMPARE(w.lstPlugins2()->rowCount(), 0);
    // A missing plug-ins folder is not reported to the user.
    QVERIFY(dialogs.entries().isEmpty());
}

QTEST_MAIN(TestDeveloperPlugins)
#include "TestDeveloperPlugins.moc"
