// The input rules of the wizard's fields: the text rules as tables, then the rules on the real
// fields (typing, the root that follows a name, the choosers, the export fields, the combo-box
// fallback).
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"
#include "support/WizardTesting.h"
#include "wizard/InputRules.h"

#include <QtTest>

using namespace wizard;

// QtTest runs init and cleanup around every slot listed here, so even the table tests below get a
// freshly opened wizard. Those table tests call the InputRules functions directly and never touch
// that wizard.
class TestInputRules : public QObject
{
    Q_OBJECT

private slots:
    void followName_data();
    void followName();
    void defaultPaths();
    void exportAsDefault_data();
    void exportAsDefault();
    void fileNameFilter_data();
    void fileNameFilter();
    void zipCompletion_data();
    void zipCompletion();
    void blueprintList();

    void init();
    void cleanup();
    void typedNameIsFilteredAndRootFollows_data();
    void typedNameIsFilteredAndRootFollows();
    void caretStaysWhereTheRefusedCharacterWent();
    void emptyNameDisablesAndDashEnables();
    void folderChooserWritesRootAndWebsitesFolder();
    void exportFolderChooserAtTheFileSystemRoot();
    void archiveChooserAndImportNext();
    void exportSiteChoiceFillsExportAsAndFileName();
    void exportFileFieldFiltersAndCompletes();
    void documentRootLosesOneSlash_data();
    void documentRootLosesOneSlash();
    void comboFallback();
    void focusSelectsAllAndKeysPass();

private:
    // Sends a synthetic FocusOut straight to the widget, so the field's focus-out rules run
    // without a shown window or a real change of focus.
    static void loseFocus(QWidget *w);
    // init builds these in this order and cleanup resets them in reverse, so the wizard is gone
    // before the dialogs and environment it was opened with.
    std::unique_ptr<testsupport::WizardTestEnv> m_env;
    std::unique_ptr<testsupport::ScriptedDialogs> m_dialogs;
    std::unique_ptr<testsupport::RecordingWizard> m_w;
};

// Only the last folder of the root is replaced by name plus suffix, and the parent is kept even
// with a space in it. For example, "/u/Sites/old.test/" with "new" and ".test" gives
// "/u/Sites/new.test/". An empty name leaves just the suffix, an empty suffix leaves just the
// name, and a root directly under "/" stays there.
void TestInputRules::followName_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("dev");
    QTest::addColumn<QString>("expected");
    QTest::newRow("renamed") << "/u/Sites/old.test/"
                             << "new"
                             << ".test"
                             << "/u/Sites/new.test/";
    QTest::newRow("parent kept") << "/a/b c/x.test/"
                                 << "y"
                                 << ".test"
                                 << "/a/b c/y.test/";
    QTest::newRow("empty name") << "/u/Sites/old.test/"
                                << ""
                                << ".test"
                                << "/u/Sites/.test/";
    QTest::newRow("no suffix") << "/u/Sites/mysite.test/"
                               << "blog"
                               << ""
                               << "/u/Sites/blog/";
    QTest::newRow("below the root") << "/old.test/"
                                    << "new"
                                    << ".test"
                                    << "/new.test/";
}

void TestInputRules::followName()
{
    QFETCH(QString, root);
    QFETCH(QString, name);
    QFETCH(QString, dev);
    QFETCH(QString, expected);
    QCOMPARE(InputRules::followName(root, name, dev), expected);
    // Applied to its own result it changes nothing.
    QCOMPARE(InputRules::followName(expected, name, dev), expected);
}

// siteRootIn joins folder, name and suffix and ends with a separator, without doubling the slash
// when the folder is "/", so "/", "a", ".test" gives "/a.test/". withTrailingSeparator adds "/"
// only when it is missing, so "/" stays "/".
void TestInputRules::defaultPaths()
{
    QCOMPARE(InputRules::siteRootIn(QStringLiteral("/u/Sites"), QStringLiteral("a"),
                                    QStringLiteral(".test")),
             QStringLiteral("/u/Sites/a.test/"));
    QCOMPARE(
        InputRules::siteRootIn(QStringLiteral("/"), QStringLiteral("a"), QStringLiteral(".test")),
        QStringLiteral("/a.test/"));
    QCOMPARE(InputRules::withTrailingSeparator(QStringLiteral("/u/Sites")),
             QStringLiteral("/u/Sites/"));
    QCOMPARE(InputRules::withTrailingSeparator(QStringLiteral("/u/Sites/")),
             QStringLiteral("/u/Sites/"));
    QCOMPARE(InputRules::withTrailingSeparator(QStringLiteral("/")), QStringLiteral("/"));
}

// The suffix is cut once from the end in any letter case and ".com" is appended. So "a.test.test"
// gives "a.test.com", while "Blog.TEST" keeps its "Blog". When the name lacks the suffix, or the
// suffix is empty, ".com" goes after the whole name.
void TestInputRules::exportAsDefault_data()
{
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("dev");
    QTest::addColumn<QString>("expected");
    QTest::newRow("suffix cut") << "blog.test"
                                << ".test"
                                << "blog.com";
    QTest::newRow("only the last") << "a.test.test"
                                   << ".test"
                                   << "a.test.com";
    QTest::newRow("any letter case") << "Blog.TEST"
                                     << ".test"
                                     << "Blog.com";
    QTest::newRow("no suffix in name") << "other.dev"
                                       << ".test"
                                       << "other.dev.com";
    QTest::newRow("empty suffix") << "x.test"
                                  << ""
                                  << "x.test.com";
}

void TestInputRules::exportAsDefault()
{
    QFETCH(QString, site);
    QFETCH(QString, dev);
    QFETCH(QString, expected);
    QCOMPARE(InputRules::exportAsDefault(site, dev), expected);
}

// Letters, digits, spaces, dashes and dots stay. Underscores, slashes, backslashes, quotes and the
// accented letter are dropped, so "my_site/x" becomes "mysitex" and "café\"x'" becomes "cafx".
void TestInputRules::fileNameFilter_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    QTest::newRow("kept") << "My Site-2.zip"
                          << "My Site-2.zip";
    QTest::newRow("underscore and slash") << "my_site/x"
                                          << "mysitex";
    QTest::newRow("two in a row") << "a__\\b"
                                  << "ab";
    QTest::newRow("accents and quotes") << "caf\u00e9\"x'"
                                        << "cafx";
}

void TestInputRules::fileNameFilter()
{
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    QCOMPARE(InputRules::filterFileName(typed), expected);
}

// Text already ending in "zip" in any letter case is left alone, the bare word "zip" included.
// Anything else gets ".zip" appended, so empty text becomes ".zip" and "a.zip.bak" becomes
// "a.zip.bak.zip".
void TestInputRules::zipCompletion_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << ""
                           << ".zip";
    QTest::newRow("no dot") << "site"
                            << "site.zip";
    QTest::newRow("zip any case") << "a.ZiP"
                                  << "a.ZiP";
    QTest::newRow("only zip") << "zip"
                              << "zip";
    QTest::newRow("other extension") << "a.zip.bak"
                                     << "a.zip.bak.zip";
}

void TestInputRules::zipCompletion()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(InputRules::completeZip(text), expected);
}

// The folder holds three folders and five files, of which only the folders and the .zip archives
// may be listed. "__MACOSX", "readme.txt" and ".DS_Store" must be left out. "Themes.zip" is a
// folder yet is kept. Names starting "wordpress" are shown as "WordPress", and the expected order
// is descending by name.
void TestInputRules::blueprintList()
{
    QTemporaryDir dir;
    for (const char *folder : { "Starter", "Themes.zip", "__MACOSX" })
        QVERIFY(QDir(dir.path()).mkpath(QLatin1String(folder)));
    for (const char *file :
         { "wordpress-5.3.zip", "WordPress-4.9.zip", "Legacy.ZIP", "readme.txt", ".DS_Store" })
        QVERIFY(testsupport::writeFile(dir.filePath(QLatin1String(file)), "x"));
    const QList<InputRules::Blueprint> list = InputRules::blueprints(dir.path());
    QStringList texts;
    QStringList files;
    for (const auto &b : list) {
        texts << b.text;
        files << b.fileName;
    }
    QCOMPARE(texts,
             QStringList({ "WordPress-5.3.zip", "WordPress-4.9.zip", "Themes.zip", "Starter",
                           "Legacy.ZIP" }));
    // The real name stays with the row, so the renamed archive is found.
    QCOMPARE(files.first(), QStringLiteral("wordpress-5.3.zip"));
    QVERIFY(InputRules::blueprints(dir.filePath(QStringLiteral("missing"))).isEmpty());
}

// ---- On the fields ---------------------------------------------------------------------------

void TestInputRules::init()
{
    // The fake XAMPP reports itself running, which is what lets open() land on page 2, the main
    // menu, checked just below.
    m_env = std::make_unique<testsupport::WizardTestEnv>();
    m_env->installFakeXAMPP()->running = true;
    m_dialogs = std::make_unique<testsupport::ScriptedDialogs>();
    m_w = std::make_unique<testsupport::RecordingWizard>();
    m_w->open();
    QCOMPARE(m_w->currentPage(), 2);
}

void TestInputRules::cleanup()
{
    m_w.reset();
    m_dialogs.reset();
    m_env.reset();
}

void TestInputRules::loseFocus(QWidget *w)
{
    // Tab is given as the reason, as a keyboard user leaving the field would produce.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(w, &out);
}

// Typing lowers capitals and drops spaces, marks, underscores and backslashes, while dashes,
// digits and dots pass. So "My Site!" yields "mysite".
void TestInputRules::typedNameIsFilteredAndRootFollows_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("name");
    QTest::newRow("upper case") << "A"
                                << "a";
    QTest::newRow("space and mark") << "My Site!"
                                    << "mysite";
    QTest::newRow("underscore and backslash") << "my_b\\log"
                                              << "myblog";
    QTest::newRow("domain characters") << "dev-1.site"
                                       << "dev-1.site";
}

void TestInputRules::typedNameIsFilteredAndRootFollows()
{
    QFETCH(QString, typed);
    QFETCH(QString, name);
    const QString sites = m_env->app->Documents;
    struct Page
    {
        QLineEdit *name;
        QTextEdit *root;
    };
    // Gives the copy page a site root of its own before typing, since the root rule replaces only
    // the root's last folder.
    m_w->txtCopySiteRoot()->setPlainText(sites + QStringLiteral("/x.test/"));
    // The create, copy and import pages share the same rules: each name field is cleared, then
    // typed into key by key. Its root must end as Documents/name.test/.
    for (const Page &p : { Page { m_w->txtCreateSiteName(), m_w->txtCreateSiteRoot() },
                           Page { m_w->txtCopySiteName(), m_w->txtCopySiteRoot() },
                           Page { m_w->txtImportSiteName(), m_w->txtImportRoot() } }) {
        p.name->clear();
        QTest::keyClicks(p.name, typed);
        QCOMPARE(p.name->text(), name);
        QCOMPARE(p.root->toPlainText(), sites + QLatin1Char('/') + name + QStringLiteral(".test/"));
    }
}

// A refused "_" typed at position 1 must leave both text and caret untouched. The next accepted
// key is lowered and lands where the refused one would have gone: "X" at 1 gives "axbc" with the
// caret at 2.
void TestInputRules::caretStaysWhereTheRefusedCharacterWent()
{
    QLineEdit *f = m_w->txtCreateSiteName();
    f->clear();
    QTest::keyClicks(f, QStringLiteral("abc"));
    f->setCursorPosition(1);
    QTest::keyClicks(f, QStringLiteral("_"));
    QCOMPARE(f->text(), QStringLiteral("abc"));
    QCOMPARE(f->cursorPosition(), 1);
    QTest::keyClicks(f, QStringLiteral("X"));
    QCOMPARE(f->text(), QStringLiteral("axbc"));
    QCOMPARE(f->cursorPosition(), 2);
}

// An empty name disables Create and leaves the root as Documents/.test/, while a lone dash counts
// as a name. Setting "x" first on the copy and export fields makes the following set a real text
// change, so the rule runs on the blank value.
void TestInputRules::emptyNameDisablesAndDashEnables()
{
    const QString sites = m_env->app->Documents;
    m_w->txtCreateSiteName()->setText(QString());
    QVERIFY(!m_w->pbCreateSite()->isEnabled());
    QCOMPARE(m_w->txtCreateSiteRoot()->toPlainText(), sites + QStringLiteral("/.test/"));
    m_w->txtCreateSiteName()->setText(QStringLiteral("-"));
    QVERIFY(m_w->pbCreateSite()->isEnabled());

    m_w->txtCopySiteName()->setText(QStringLiteral("x"));
    m_w->txtCopySiteName()->setText(QStringLiteral("  "));
    QVERIFY(!m_w->pbCopyNext()->isEnabled());

    m_w->txtExportSiteName()->setText(QStringLiteral("x"));
    m_w->txtExportSiteName()->setText(QString());
    QVERIFY(!m_w->pbExportNext()->isEnabled());
    // The emptied export name still yields a file name through the zip completion, which turns
    // empty text into ".zip".
    QCOMPARE(m_w->txtExportFile()->text(), QStringLiteral(".zip"));
}

// The chosen folder is under the drive root and outside Documents. That shows the chooser both
// rewrites the root and replaces the app's Documents folder, from which later names propose their
// roots.
void TestInputRules::folderChooserWritesRootAndWebsitesFolder()
{
    const QString chosen = platform::Paths::driveRoot() + QStringLiteral("/Elsewhere");
    QVERIFY(QDir().mkpath(chosen));
    m_w->txtCreateSiteName()->setText(QStringLiteral("blog"));
    m_dialogs->answerPath(chosen);
    QTest::mouseClick(m_w->bbCreateBrowse(), Qt::LeftButton);
    QCOMPARE(m_w->txtCreateSiteRoot()->toPlainText(), chosen + QStringLiteral("/blog.test/"));
    QCOMPARE(m_env->app->Documents, chosen);
    // ScriptedDialogs records each dialog shown, and the folder chooser's title is checked from
    // that record.
    QCOMPARE(m_dialogs->entries().last().text, QStringLiteral("Select a folder"));

    // Renaming keeps the chosen parent.
    m_w->txtCreateSiteName()->setText(QStringLiteral("news"));
    QCOMPARE(m_w->txtCreateSiteRoot()->toPlainText(), chosen + QStringLiteral("/news.test/"));

    // A cancelled chooser changes nothing, on any page.
    const QString before = m_w->txtImportRoot()->toPlainText();
    QTest::mouseClick(m_w->bbImportBrowse(), Qt::LeftButton);
    QCOMPARE(m_w->txtImportRoot()->toPlainText(), before);
    QCOMPARE(m_env->app->Documents, chosen);
}

// Choosing "/" for the export folder must show "/" alone, with no extra separator appended.
void TestInputRules::exportFolderChooserAtTheFileSystemRoot()
{
    const QString documents = m_env->app->Documents;
    m_dialogs->answerPath(QStringLiteral("/"));
    QTest::mouseClick(m_w->bbExportBrowse(), Qt::LeftButton);
    QCOMPARE(m_w->txtExportFolder()->toPlainText(), QStringLiteral("/"));
    // Where the archives go is not where new sites are proposed.
    QCOMPARE(m_env->app->Documents, documents);
    // Back on the main menu, the create root is proposed from the unchanged Documents folder and
    // the wizard's example name.
    m_w->showPage(2);
    QCOMPARE(m_w->txtCreateSiteRoot()->toPlainText(),
             documents + QStringLiteral("/") + QString::fromLatin1(m_w->ExampleSiteName)
                 + QStringLiteral(".test/"));
}

// Import's Next stays disabled until an archive is chosen. The archive chooser fills the path
// field with the caret at its end, and it leaves Documents as it was.
void TestInputRules::archiveChooserAndImportNext()
{
    QVERIFY(!m_w->pbImportNext()->isEnabled());
    const QString documents = m_env->app->Documents;
    const QString archive = documents + QStringLiteral("/backup.zip");
    m_dialogs->answerPath(archive);
    QTest::mouseClick(m_w->bbImportFileBrowse(), Qt::LeftButton);
    QCOMPARE(m_w->txtImportZIP()->text(), archive);
    QCOMPARE(m_dialogs->entries().last().text,
             QStringLiteral("Select the website archive (.zip file)"));
    QVERIFY(m_w->pbImportNext()->isEnabled());
    QCOMPARE(m_w->txtImportZIP()->cursorPosition(), archive.size());
    QCOMPARE(m_env->app->Documents, documents);

    // Import's Next needs both an archive and a name: emptying the name disables it again, and any
    // name enables it.
    m_w->txtImportSiteName()->setText(QString());
    QVERIFY(!m_w->pbImportNext()->isEnabled());
    m_w->txtImportSiteName()->setText(QStringLiteral("back"));
    QVERIFY(m_w->pbImportNext()->isEnabled());

    // A press and release over the read-only field opens the chooser too.
    m_dialogs->answerPath(documents + QStringLiteral("/other.zip"));
    QTest::mouseClick(m_w->txtImportZIP(), Qt::LeftButton);
    QCOMPARE(m_w->txtImportZIP()->text(), documents + QStringLiteral("/other.zip"));
}

// Two sites are added behind the wizard's back. Visiting page 16 and then page 2 shows page 2
// again after they exist, and the first site, alpha.test, fills the export name as "alpha.com".
void TestInputRules::exportSiteChoiceFillsExportAsAndFileName()
{
    m_env->app->Sites[std::string("alpha.test")] = testsupport::WizardTestEnv::record(
        QStringLiteral("alpha.test"), QStringLiteral("/nowhere/alpha"));
    m_env->app->Sites[std::string("beta.test")] = testsupport::WizardTestEnv::record(
        QStringLiteral("beta.test"), QStringLiteral("/nowhere/beta"));
    m_w->showPage(16);
    m_w->showPage(2);
    QCOMPARE(m_w->txtExportSiteName()->text(), QStringLiteral("alpha.com"));
    // Picking the second row must update both the export name and the file name, the latter as the
    // name plus ".zip".
    m_w->cmbExportWebsites()->setCurrentIndex(1);
    QCOMPARE(m_w->txtExportSiteName()->text(), QStringLiteral("beta.com"));
    QCOMPARE(m_w->txtExportFile()->text(), QStringLiteral("beta.com.zip"));
    QVERIFY(m_w->pbExportNext()->isEnabled());
}

// Filtering happens per key while typing, and completion only on focus-out. A second focus-out
// finds ".zip" already there and changes nothing.
void TestInputRules::exportFileFieldFiltersAndCompletes()
{
    QLineEdit *f = m_w->txtExportFile();
    f->clear();
    QTest::keyClicks(f, QStringLiteral("My_Site 2/x"));
    QCOMPARE(f->text(), QStringLiteral("MySite 2x"));
    loseFocus(f);
    QCOMPARE(f->text(), QStringLiteral("MySite 2x.zip"));
    loseFocus(f);
    QCOMPARE(f->text(), QStringLiteral("MySite 2x.zip"));
}

// Focus-out removes exactly one trailing slash or backslash, so "/var/www//" keeps one. Text
// without one, or empty text, is left as it is.
void TestInputRules::documentRootLosesOneSlash_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("slash") << "/var/www/"
                           << "/var/www";
    QTest::newRow("backslash") << "c:\\www\\"
                               << "c:\\www";
    QTest::newRow("two slashes") << "/var/www//"
                                 << "/var/www/";
    QTest::newRow("none") << "/var/www"
                          << "/var/www";
    QTest::newRow("empty") << ""
                           << "";
}

void TestInputRules::documentRootLosesOneSlash()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    m_w->txtDocRoot()->setText(text);
    loseFocus(m_w->txtDocRoot());
    QCOMPARE(m_w->txtDocRoot()->text(), expected);
}

// Rows carry their file name as item data, so a typed text that differs from a row only in letter
// case is kept while the blueprint still resolves to that row. A text matching no row falls back
// to row 0. With no rows, the typed text stays.
void TestInputRules::comboFallback()
{
    QComboBox *c = m_w->cmbVersions();
    c->clear();
    c->addItem(QStringLiteral("WordPress-6.1.zip"), QStringLiteral("WordPress-6.1.zip"));
    c->addItem(QStringLiteral("Starter"), QStringLiteral("Starter"));
    c->setEditText(QStringLiteral("starter"));
    loseFocus(c);
    QCOMPARE(c->currentText(), QStringLiteral("starter"));
    // The blueprint is still found by its row.
    QCOMPARE(m_w->chosenBlueprint(), QStringLiteral("Starter"));
    c->setEditText(QStringLiteral("nothing"));
    loseFocus(c);
    QCOMPARE(c->currentText(), QStringLiteral("WordPress-6.1.zip"));
    QCOMPARE(c->currentIndex(), 0);
    // Without rows nothing happens.
    c->clear();
    c->setEditText(QStringLiteral("typed"));
    loseFocus(c);
    QCOMPARE(c->currentText(), QStringLiteral("typed"));
}

// Real focus needs a shown, exposed window. QTRY_COMPARE polls because the select-all may happen
// only after the focus event is handled. Typing then replaces the whole selection instead of
// appending to it.
void TestInputRules::focusSelectsAllAndKeysPass()
{
    m_w->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
    m_w->showPage(3);
    QLineEdit *f = m_w->txtCreateSiteName();
    f->setText(QStringLiteral("blog"));
    f->deselect();
    f->setFocus();
    QTRY_COMPARE(f->selectedText(), QStringLiteral("blog"));
    QTest::keyClicks(f, QStringLiteral("news"));
    QCOMPARE(f->text(), QStringLiteral("news"));
}

QTEST_MAIN(TestInputRules)
#include "TestInputRules.moc"
