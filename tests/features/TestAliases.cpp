// The aliases page on the real wizard window: the site chooser, Add through the alias dialog
// with its refusals, Remove, Next, and what reaches the preferences and the generated server
// files.
#include "FeatureWizard.h"

#include "support/ScriptedDialogs.h"
#include "wizard/ui/InputAlias.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using features::Aliases;

// Each test starts with three registered sites and the wizard shown on page 11, so the chooser's
// index 0 is blog.test (no aliases), 1 is shop.test (two aliases) and 2 is Mixed.test.
class TestAliases : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init before every test function and cleanup after each one, so no test sees
    // another's sites, saved preferences or window.
    void init();
    void cleanup();
    void entryListsSites();
    void addSavesAndRegenerates();
    void nothingTypedAddsNothing_data();
    void nothingTypedAddsNothing();
    void refusals_data();
    void refusals();
    void removeTakesEveryCopy();
    void removeLastDeletesTheKey();
    void refusedInstallUndoesTheChange();
    void removeWithoutSelection();
    void nextRecordsTheEvent();
    void chooserTextDecides();

private:
    // Clicks Add and answers the alias dialog: "ok" types text and presses OK, "cancel" types
    // and presses Cancel, "close" types and closes the window with its close box.
    void add(const QString &typed, const QString &how = QStringLiteral("ok"));
    QStringList listed() const;
    QStringList aliasesOf(const QString &site) const;

    // Created first in init and reset last in cleanup, so it spans the whole life of the drive and
    // the window.
    std::unique_ptr<testsupport::ScriptedDialogs> m_dialogs;
    std::unique_ptr<FeatureDrive> m_drive;
    std::unique_ptr<FeatureWizard> m_w;
    // Written by add's dialog step as the dialog's message text, a '|', then its suffix text;
    // addSavesAndRegenerates compares it.
    QString m_prompt;
};

void TestAliases::init()
{
    m_dialogs = std::make_unique<testsupport::ScriptedDialogs>();
    m_drive = std::make_unique<FeatureDrive>();
    m_drive->addSite(QStringLiteral("blog.test"));
    m_drive->addSite(QStringLiteral("shop.test"),
                     OrderedJson { { "aliases", { "store.test", "Buy.test" } } });
    m_drive->addSite(QStringLiteral("Mixed.test"));
    m_w = std::make_unique<FeatureWizard>();
    m_w->open();
    m_w->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
    // Changing the page reaches FeatureWizard::ppWiz_Change, which runs the aliases entry step for
    // page 11.
    m_w->ppWiz()->setValue(11);
}

// Torn down in reverse order of creation: the window first, then the drive whose App the window's
// features use, then the dialogs.
void TestAliases::cleanup()
{
    m_w.reset();
    m_drive.reset();
    m_dialogs.reset();
}

void TestAliases::add(const QString &typed, const QString &how)
{
    // The step is armed before the click because clicking Add opens the dialog modally and does
    // not return until it closes; the timer fires inside that modal loop once InputAlias is
    // visible and the active modal widget.
    whenModal([] { return ui::InputAlias::instance(); },
              [this, typed, how] {
                  ui::InputAlias *d = ui::InputAlias::instance();
                  // Read before typing, so it holds only the dialog's own prompt.
                  m_prompt = d->Message()->text() + QLatin1Char('|') + d->infDev()->text();
                  QTest::keyClicks(d->txtInput(), typed);
                  // Any value of how other than "ok" or "cancel" falls through to closing the
                  // window.
                  if (how == QLatin1String("ok"))
                      QTest::mouseClick(d->pbOK(), Qt::LeftButton);
                  else if (how == QLatin1String("cancel"))
                      QTest::mouseClick(d->pbCancel(), Qt::LeftButton);
                  else
                      d->close();
              });
    // Returns only after the armed step has closed the dialog.
    QTest::mouseClick(m_w->btnAddAlias(), Qt::LeftButton);
}

QStringList TestAliases::listed() const
{
    // Column 0 of each row in displayed order; an empty list when there are no rows.
    QStringList out;
    for (int r = 0; r < m_w->lstAliases()->rowCount(); ++r)
        out << m_w->lstAliases()->cell(r, 0);
    return out;
}

QStringList TestAliases::aliasesOf(const QString &site) const
{
    const OrderedJson &record = m_drive->app->Sites[site.toStdString()];
    // The "<no key>" marker lets tests tell a record without an "aliases" key from one with an
    // empty array.
    if (!record.contains("aliases"))
        return { QStringLiteral("<no key>") };
    QStringList out;
    for (const OrderedJson &a : record["aliases"])
        out << QString::fromStdString(a.get<std::string>());
    return out;
}

void TestAliases::entryListsSites()
{
    QComboBox *combo = m_w->cmbWebsites();
    QCOMPARE(combo->count(), 3);
    QCOMPARE(combo->itemText(0), QStringLiteral("blog.test"));
    QCOMPARE(combo->itemText(2), QStringLiteral("Mixed.test"));
    QCOMPARE(combo->currentIndex(), 0);
    QCOMPARE(listed(), QStringList());
    QVERIFY(m_w->pbBackAlias()->isEnabled());

    // Choosing another site lists its aliases in stored order, none selected.
    combo->setCurrentIndex(1);
    QCOMPARE(listed(), QStringList({ "store.test", "Buy.test" }));
    QCOMPARE(m_w->lstAliases()->listIndex(), -1);

    // Every entry refills the chooser from the registry and enables Back again.
    m_drive->app->Sites.erase("blog.test");
    m_w->pbBackAlias()->setEnabled(false);
    m_w->ppWiz()->setValue(2);
    m_w->ppWiz()->setValue(11);
    QCOMPARE(combo->count(), 2);
    QCOMPARE(combo->currentText(), QStringLiteral("shop.test"));
    QCOMPARE(listed(), QStringList({ "store.test", "Buy.test" }));
    QVERIFY(m_w->pbBackAlias()->isEnabled());
}

void TestAliases::addSavesAndRegenerates()
{
    add(QStringLiteral("WWW.Blog"));
    QCOMPARE(m_prompt,
             QStringLiteral("Please enter an alias domain name. For instance, www.blog|.test"));
    QCOMPARE(aliasesOf(QStringLiteral("blog.test")), QStringList({ "www.blog.test" }));
    // The surrounding blanks are expected to be trimmed, giving "old-blog.test".
    add(QStringLiteral("  old-blog "));
    QCOMPARE(listed(), QStringList({ "www.blog.test", "old-blog.test" }));
    QCOMPARE(m_w->lstAliases()->listIndex(), -1);
    // A successful add disables Back, whereas refusals and empty input leave it enabled.
    QVERIFY(!m_w->pbBackAlias()->isEnabled());
    QVERIFY(m_dialogs->messages().isEmpty());

    // Saved at once, as an array in the order added.
    const OrderedJson saved = m_drive->savedPrefs();
    QCOMPARE(saved["sites"]["blog.test"]["aliases"].dump(),
             std::string(R"(["www.blog.test","old-blog.test"])"));
    // And in the server configuration handed to the helper: a ServerAlias per alias after the
    // ServerName of both virtual hosts, a hosts line per alias.
    const QStringList vhosts = m_drive->generated(QStringLiteral("httpd-vhosts.conf"));
    const qsizetype at80 = vhosts.indexOf(QStringLiteral("ServerName blog.test"));
    // The search starts after at80 to find the second virtual host that names the same site.
    const qsizetype at443 = vhosts.indexOf(QStringLiteral("ServerName blog.test"), at80 + 1);
    QVERIFY(at80 > 0 && at443 > at80);
    // The two lines right after each ServerName must be the aliases, in the order added.
    for (const qsizetype at : { at80, at443 }) {
        QCOMPARE(vhosts.mid(at + 1, 2),
                 QStringList({ "ServerAlias www.blog.test", "ServerAlias old-blog.test" }));
    }
    const QStringList hosts = m_drive->generated(QStringLiteral("hosts"));
    // Each hosts line pairs the site's ipAddress from FeatureDrive::site with the alias, separated
    // by a tab.
    QVERIFY(hosts.contains(QStringLiteral("127.0.0.1\twww.blog.test")));
    QVERIFY(hosts.contains(QStringLiteral("127.0.0.1\told-blog.test")));
}

void TestAliases::nothingTypedAddsNothing_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("how");
    // Four ways to add nothing: an empty field, blanks only, or text typed and then dropped with
    // Cancel or the close box.
    QTest::newRow("OK on an empty field") << ""
                                          << "ok";
    QTest::newRow("blanks only") << "   "
                                 << "ok";
    QTest::newRow("Cancel") << "new"
                            << "cancel";
    QTest::newRow("close box") << "new"
                               << "close";
}

void TestAliases::nothingTypedAddsNothing()
{
    QFETCH(QString, typed);
    QFETCH(QString, how);
    add(typed, how);
    QCOMPARE(aliasesOf(QStringLiteral("blog.test")), QStringList({ "<no key>" }));
    QVERIFY(m_dialogs->entries().isEmpty());
    QVERIFY(m_w->pbBackAlias()->isEnabled());
    // FeatureDrive only creates the preferences folder, so a missing preferences file means
    // nothing was saved.
    QVERIFY(!QFileInfo::exists(App::prefsFile()));
}

void TestAliases::refusals_data()
{
    // site is the chooser index: 0 is blog.test, 1 is shop.test.
    QTest::addColumn<int>("site");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");

    QTest::newRow("a registered site")
        << 0 << "shop"
        << "A site definition for \"shop.test\" already exists. Please select another name or "
           "remove the website before attempting to make an alias of the same name.";
    QTest::newRow("another site's alias")
        << 0 << "store"
        << "An alias for \"store.test\" already exists for site \"shop.test\". Please select "
           "another name or remove the prior domain alias association.";
    // "buy" clashes with the stored "Buy.test", so the clash check ignores letter case; the
    // message quotes the lowercased form.
    QTest::newRow("another site's alias in another letter case")
        << 0 << "buy"
        << "An alias for \"buy.test\" already exists for site \"shop.test\". Please select "
           "another name or remove the prior domain alias association.";
    // Even on shop.test itself, an alias it already holds is refused with the same message.
    QTest::newRow("the chosen site's own alias")
        << 1 << "store"
        << "An alias for \"store.test\" already exists for site \"shop.test\". Please select "
           "another name or remove the prior domain alias association.";
    QTest::newRow("not a host name: leading dash")
        << 0 << "-dash"
        << "The alias \"-dash.test\" is not a valid domain name. Each part of the name must hold "
           "letters, digits or \"-\" and may not begin or end with \"-\".";
    QTest::newRow("not a host name: leading dot")
        << 0 << ".dot"
        << "The alias \".dot.test\" is not a valid domain name. Each part of the name must hold "
           "letters, digits or \"-\" and may not begin or end with \"-\".";
    QTest::newRow("not a host name: empty part") << 0 << "a..b"
                                                 << "The alias \"a..b.test\" is not a valid "
                                                    "domain name. Each part of the name must "
                                                    "hold letters, digits or \"-\" and may not "
                                                    "begin or end with \"-\".";
}

void TestAliases::refusals()
{
    QFETCH(int, site);
    QFETCH(QString, message);
    m_w->cmbWebsites()->setCurrentIndex(site);
    const QString chosen = m_w->cmbWebsites()->currentText();
    // Taken before add so the record can be compared after the refusal.
    const QStringList before = aliasesOf(chosen);
    QFETCH(QString, typed);
    add(typed);
    // Exactly one box is expected, with the Stop icon checked on the next line.
    QCOMPARE(m_dialogs->messages(), QStringList({ message }));
    QCOMPARE(m_dialogs->entries().first().icon, platform::Dialogs::Icon::Stop);
    QCOMPARE(aliasesOf(chosen), before);
    QVERIFY(m_w->pbBackAlias()->isEnabled());
    QVERIFY(!QFileInfo::exists(App::prefsFile()));
}

void TestAliases::removeTakesEveryCopy()
{
    OrderedJson &record = m_drive->app->Sites["blog.test"];
    // Row 3 holds the second "a.test"; Remove is expected to drop every entry equal to it ignoring
    // case (a.test, A.TEST, a.test), leaving b.test and c.test.
    record["aliases"] = { "a.test", "b.test", "A.TEST", "a.test", "c.test" };
    // Re-entering page 11 makes the list show the record edited above.
    m_w->ppWiz()->setValue(2);
    m_w->ppWiz()->setValue(11);
    // Column 0 is passed because clickRow defaults to column 1.
    clickRow(m_w->lstAliases(), 3, 0);
    QCOMPARE(m_w->lstAliases()->listIndex(), 3);
    QTest::mouseClick(m_w->btnRemoveAlias(), Qt::LeftButton);
    QCOMPARE(aliasesOf(QStringLiteral("blog.test")), QStringList({ "b.test", "c.test" }));
    QCOMPARE(listed(), QStringList({ "b.test", "c.test" }));
    QVERIFY(!m_w->pbBackAlias()->isEnabled());
    QCOMPARE(m_drive->savedPrefs()["sites"]["blog.test"]["aliases"].size(), size_t(2));
    const QStringList hosts = m_drive->generated(QStringLiteral("hosts"));
    QVERIFY(!hosts.join('\n').contains(QLatin1String("a.test")));
    QVERIFY(hosts.contains(QStringLiteral("127.0.0.1\tb.test")));
    QVERIFY(m_dialogs->entries().isEmpty());
}

void TestAliases::removeLastDeletesTheKey()
{
    m_w->cmbWebsites()->setCurrentIndex(1);
    // Two removals of row 0 empty shop.test; the last one is expected to delete the "aliases" key
    // from both the record and the saved preferences rather than leave an empty array.
    for (int i = 0; i < 2; ++i) {
        clickRow(m_w->lstAliases(), 0, 0);
        QTest::mouseClick(m_w->btnRemoveAlias(), Qt::LeftButton);
    }
    QCOMPARE(listed(), QStringList());
    QCOMPARE(aliasesOf(QStringLiteral("shop.test")), QStringList({ "<no key>" }));
    QVERIFY(!m_drive->savedPrefs()["sites"]["shop.test"].contains("aliases"));
    QVERIFY(!m_drive->generated(QStringLiteral("httpd-vhosts.conf"))
                 .join('\n')
                 .contains(QLatin1String("ServerAlias")));
}

void TestAliases::refusedInstallUndoesTheChange()
{
    // Names the helper did not install are not the site's: the record, the list and the saved
    // preferences stay as they were, and one box says why.
    m_drive->helper->reply = QStringLiteral("Refused: the hosts section may not hold line 1.\n");
    m_w->cmbWebsites()->setCurrentIndex(1);
    add(QStringLiteral("new"));
    clickRow(m_w->lstAliases(), 0, 0);
    QTest::mouseClick(m_w->btnRemoveAlias(), Qt::LeftButton);
    QCOMPARE(aliasesOf(QStringLiteral("shop.test")), QStringList({ "store.test", "Buy.test" }));
    QCOMPARE(listed(), QStringList({ "store.test", "Buy.test" }));
    // The preferences are still written, but they hold the original list in its original order.
    QCOMPARE(m_drive->savedPrefs()["sites"]["shop.test"]["aliases"].dump(),
             std::string(R"(["store.test","Buy.test"])"));
    const QString box = QStringLiteral("Error - The web server configuration was not installed: "
                                       "the hosts section may not hold line 1.");
    QCOMPARE(m_dialogs->messages(), QStringList({ box, box }));
}

void TestAliases::removeWithoutSelection()
{
    m_w->cmbWebsites()->setCurrentIndex(1);
    // With no row selected, Remove saves nothing and leaves Back enabled.
    QTest::mouseClick(m_w->btnRemoveAlias(), Qt::LeftButton);
    QCOMPARE(aliasesOf(QStringLiteral("shop.test")), QStringList({ "store.test", "Buy.test" }));
    QVERIFY(m_w->pbBackAlias()->isEnabled());
    QVERIFY(!QFileInfo::exists(App::prefsFile()));
}

void TestAliases::nextRecordsTheEvent()
{
    // Next is expected to replace the whole event, dropping its info, with just the action.
    m_drive->app->last_ui_event = OrderedJson { { "action", "site_created" }, { "info", { "x" } } };
    // Cleared so that only the page Next enters is recorded.
    m_w->pagesEntered.clear();
    QTest::mouseClick(m_w->pbNextAlias(), Qt::LeftButton);
    QCOMPARE(m_drive->app->last_ui_event.dump(), std::string(R"({"action":"aliases_edited"})"));
    QCOMPARE(m_w->ppWiz()->value(), 7);
    QCOMPARE(m_w->pagesEntered, QStringList({ "7" }));
    QVERIFY(!QFileInfo::exists(App::prefsFile()));
}

void TestAliases::chooserTextDecides()
{
    // An alias differing from a site's key only in letter case is no site definition: the
    // registry's keys match exactly.
    add(QStringLiteral("mixed"));
    QCOMPARE(aliasesOf(QStringLiteral("blog.test")), QStringList({ "mixed.test" }));
    QVERIFY(m_dialogs->entries().isEmpty());

    // The chooser's text edited to no site: Add asks nothing and Remove changes nothing.
    m_w->cmbWebsites()->setEditText(QStringLiteral("nosuch.test"));
    QTest::mouseClick(m_w->btnAddAlias(), Qt::LeftButton);
    QVERIFY(!ui::InputAlias::instance()->isVisible());
    clickRow(m_w->lstAliases(), 0, 0);
    QTest::mouseClick(m_w->btnRemoveAlias(), Qt::LeftButton);
    QCOMPARE(aliasesOf(QStringLiteral("blog.test")), QStringList({ "mixed.test" }));
    // Typed back to a site's name, the page works on that site.
    m_w->cmbWebsites()->setEditText(QStringLiteral("shop.test"));
    // No row of shop.test's list was clicked, so Remove is expected to leave its aliases
    // untouched.
    QTest::mouseClick(m_w->btnRemoveAlias(), Qt::LeftButton);
    QCOMPARE(aliasesOf(QStringLiteral("shop.test")), QStringList({ "store.test", "Buy.test" }));
}

// Builds the QApplication the widgets need and runs every private slot as a test; the moc include
// is needed because this Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestAliases)
#include "TestAliases.moc"
