// End to end on the shared stack, through the wizard's own pages and buttons: a site created
// from the stack's blueprint and served by Apache, copied with an edited scrub list, moved,
// imported from archives (and the archives it refuses), and finally removed with everything it
// had: database, user, folder, virtual host and hosts line.
#include "operations/SiteCreation.h"
#include "server/ElevatedChannel.h"
#include "site/WPSite.h"
#include "support/Curl.h"
#include "support/HelperChannel.h"
#include "support/MariaDb.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"
#include "support/WizardTesting.h"
#include "support/stack/StackApp.h"
#include "util/Extends_FolderItem.h"
#include "util/PHPFile.h"
#include "wizard/ui/InputScrub.h"
#include "wizard_ui/DialogTesting.h"

#include <QRandomGenerator>
#include <QtTest>

// Qt Test runs these slots in the order they are declared, and they build on one another. The copy
// uses the created site and the move uses the copy. importThroughTheScrubPage reuses
// importArchive's zip, and removeEverySite removes whatever m_made lists.
class TestWizardStack : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void createFromBlueprint();
    void createInAFolderTheServerCannotOpen();
    void blueprintWithoutDumpAndWithSetupScript();
    void copyWithEditedScrubList();
    void moveKeepsRepositoryAndDropsTheOldSite();
    void importRefusesArchivesWithoutSiteOrDump();
    void importArchive();
    void importThroughTheScrubPage();
    void removeEverySite();

private:
    // The page at "/" of the host, as returned by fetchPage.
    static QByteArray fetch(const QString &host);
    // curl against the stack with the host's name resolved to 127.0.0.1; headers and body.
    static QByteArray curl(const QString &host, const QStringList &args);
    // The page once it holds the text: the channel's replies are not matched to requests, so
    // with other programs on the stack a restart may still be under way when a step returns.
    static QByteArray fetchHolding(const QString &host, const QByteArray &text);
    // The runtime notices received since the test began, as JSON objects.
    QList<OrderedJson> notices() const;
    // The newest notice whose "action" equals the given action, or a null JSON value when there is
    // none.
    OrderedJson lastNotice(const QString &action) const;
    QString root(const QString &name) const
    {
        return m_env->app->Documents + QLatin1Char('/') + name;
    }
    // The site record's dbName, or an empty string when the site is not registered or its record
    // has no dbName.
    QString dbOf(const QString &name) const;
    // Returns the wizard to the main menu (page 2) from whatever page it is on.
    void toMainMenu();
    // Wrapper that runs the free function of the same name under QVERIFY, so a failure ends this
    // member and is reported against the running test.
    void clickAnsweringScrubDialog(QAbstractButton *button, const QString &search,
                                   const QString &replace, int within);
    // Builds a site folder and zips it; returns the archive's path.
    QString makeArchive(const QString &name, bool withIndex, bool withDump);

    std::unique_ptr<testsupport::WizardTestEnv> m_env;
    std::unique_ptr<testsupport::ScriptedDialogs> m_dialogs;
    std::unique_ptr<testsupport::HelperProcess> m_ownHelper;
    std::unique_ptr<testsupport::MariaDb> m_db;
    std::unique_ptr<wizard::WizardWindow> m_w;
    // Size of the runtime log when the test case began; notices() reads only what was written
    // after this offset.
    qint64 m_logStart = 0;
    // Random six-digit number in every site name of this run, so that runs sharing the stack do
    // not reuse names.
    QString m_id;
    // Full site names, ending in ".test", derived from m_id in initTestCase.
    QString m_site; // full names
    QString m_copy;
    QString m_moved;
    QString m_imported;
    QString m_imported2;
    QString m_plain;
    // Each name is added before its operation is started, so cleanupTestCase also tidies a site
    // that a failed step left half made.
    QStringList m_made; // every site this test registered
};

void TestWizardStack::initTestCase()
{
    // Without the shared stack every test is skipped, and m_env stays null, which cleanupTestCase
    // checks.
    if (!testsupport::haveStack())
        QSKIP("needs the shared stack");
    QVERIFY(testsupport::readyStack());
    m_env = std::make_unique<testsupport::WizardTestEnv>(false);
    // Sites go where the program proposes them to this account (root's home is closed to the
    // web server, so a folder of the drive root), as long as that is inside the test's drive.
    const QString proposed = App::defaultSitesFolder(platform::Paths::userHome());
    // Uses the proposed folder only when it lies under the drive root; otherwise Documents keeps
    // the environment's value.
    if (platform::Paths::isInside(proposed, platform::Paths::driveRoot())) {
        QVERIFY(QDir().mkpath(proposed));
        m_env->app->Documents = proposed;
    }
    Common::myXAMPP = std::make_shared<XAMPP>();
    // The helper and the database connection must both answer before any test runs.
    QVERIFY(testsupport::startHelper(*m_env->app, m_ownHelper));
    QVERIFY(testsupport::helperAnswers(*m_env->app));
    m_db = std::make_unique<testsupport::MariaDb>();
    QVERIFY(m_db->isOpen());
    m_dialogs = std::make_unique<testsupport::ScriptedDialogs>();
    // Notices logged before this point belong to earlier runs and are ignored.
    m_logStart = QFileInfo(testsupport::runtimeLog()).size();
    // bounded's upper limit is exclusive, so m_id runs from 100000 to 999998 and is always six
    // digits.
    m_id = QString::number(QRandomGenerator::global()->bounded(100000, 999999));
    m_site = QStringLiteral("wfmflow") + m_id + QStringLiteral(".test");
    m_copy = QStringLiteral("wfmflow") + m_id + QStringLiteral("-copy.test");
    m_moved = QStringLiteral("wfmflow") + m_id + QStringLiteral("-moved.test");
    m_imported = QStringLiteral("wfmflow") + m_id + QStringLiteral("-imp.test");
    m_imported2 = QStringLiteral("wfmflow") + m_id + QStringLiteral("-imp2.test");
    m_plain = QStringLiteral("wfmflow") + m_id + QStringLiteral("-plain.test");

    m_w = std::make_unique<wizard::WizardWindow>();
    m_w->open();
    m_w->show();
    // The wizard must open on the main menu, page 2.
    QCOMPARE(m_w->currentPage(), 2);
}

void TestWizardStack::cleanupTestCase()
{
    // initTestCase skipped before building the environment, so there is nothing to tidy.
    if (!m_env)
        return;
    m_w.reset();
    // Whatever a failed step left: the sites' databases, folders and registry entries.
    App *app = m_env->app.get();
    bool changed = false;
    // For every site the run registered: its database is queued for dropping, its record is erased
    // and its folder is deleted, whether or not the record still exists.
    for (const QString &name : std::as_const(m_made)) {
        const std::string key = name.toStdString();
        if (app->Sites.contains(key)) {
            const OrderedJson r = app->Sites[key];
            if (r.contains("dbName") && r["dbName"].is_string())
                m_db->dropAtEnd(QString::fromStdString(r["dbName"].get<std::string>()));
            app->Sites.erase(key);
            changed = true;
        }
        QDir(root(name)).removeRecursively();
    }
    // Only when a record was actually erased are the preferences written, the server configuration
    // updated and XAMPP reloaded.
    if (changed) {
        app->WritePrefs();
        app->UpdateServer();
        app->last_ui_event = OrderedJson();
        XAMPP().Reload();
    }
    // m_db is released only after every dropAtEnd call above has been made.
    m_db.reset();
    m_dialogs.reset();
    m_ownHelper.reset();
    m_env.reset();
}

QByteArray TestWizardStack::fetch(const QString &host)
{
    return testsupport::fetchPage(host, QStringLiteral("/"), 30);
}

QByteArray TestWizardStack::curl(const QString &host, const QStringList &args)
{
    return testsupport::curl(
        QStringList { QStringLiteral("-i") } + testsupport::resolvedToLoopback(host) + args, 60);
}

// Up to 30 fetches 2 s apart, so about a minute of waiting. The last page is returned even when
// the text never appeared, so the caller's check can show what came back.
QByteArray TestWizardStack::fetchHolding(const QString &host, const QByteArray &text)
{
    QByteArray page;
    for (int attempt = 0; attempt < 30; ++attempt) {
        page = fetch(host);
        if (page.contains(text))
            break;
        QTest::qWait(2000);
    }
    return page;
}

QList<OrderedJson> TestWizardStack::notices() const
{
    QList<OrderedJson> out;
    // Reads the log from m_logStart onward, one JSON object per line.
    const QByteArray log = testsupport::readFile(testsupport::runtimeLog()).mid(m_logStart);
    for (const QByteArray &line : log.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        try {
            // Lines that are not valid JSON are skipped instead of failing the test.
            out << OrderedJson::parse(line.constData(), line.constData() + line.size());
        } catch (const std::exception &) { }
    }
    return out;
}

OrderedJson TestWizardStack::lastNotice(const QString &action) const
{
    const QList<OrderedJson> all = notices();
    // Searches from the end so that the newest matching notice wins.
    for (qsizetype i = all.size() - 1; i >= 0; --i) {
        if (all[i].value("action", std::string()) == action.toStdString())
            return all[i];
    }
    return OrderedJson();
}

QString TestWizardStack::dbOf(const QString &name) const
{
    const std::string key = name.toStdString();
    const OrderedJson &sites = m_env->app->Sites;
    if (!sites.contains(key))
        return QString();
    return QString::fromStdString(sites[key].value("dbName", std::string()));
}

void TestWizardStack::toMainMenu()
{
    // Other programs on the shared stack may have removed the preferences folder.
    QDir().mkpath(App::prefsFolder());
    // Going to page 3 and then to page 2 reaches the main menu from any page.
    m_w->showPage(3);
    m_w->showPage(2);
}

void TestWizardStack::clickAnsweringScrubDialog(QAbstractButton *button, const QString &search,
                                                const QString &replace, int within)
{
    QVERIFY(::clickAnsweringScrubDialog(button, search, replace, within));
}

// Creates a site from the stack's WordPress-6.1 blueprint with multisite on. It then checks the
// record, database, configuration, WordPress install, login, notice and final pages.
void TestWizardStack::createFromBlueprint()
{
    wizard::WizardWindow &w = *m_w;
    w.radioCreate()->setChecked(true);
    w.pbSimplyNext()->click();
    QCOMPARE(w.currentPage(), 3);
    int row = -1;
    // Finds the entry by its item data (the zip name), not by its label.
    for (int i = 0; i < w.cmbVersions()->count(); ++i)
        if (w.cmbVersions()->itemData(i).toString() == QLatin1String("WordPress-6.1.zip"))
            row = i;
    QVERIFY(row >= 0);
    w.cmbVersions()->setCurrentIndex(row);
    w.txtCreateSiteName()->setText(QStringLiteral("wfmflow") + m_id);
    // The proposed root is the site's folder under Documents, with a trailing slash.
    QCOMPARE(w.txtCreateSiteRoot()->toPlainText(), root(m_site) + QLatin1Char('/'));
    w.chkMultiSite()->setChecked(true);
    // Recorded before the click, so cleanup covers a create that fails midway.
    m_made << m_site;
    w.pbCreateSite()->click();

    // Any dialog message means the create reported an error; the messages are shown on failure.
    QVERIFY2(m_dialogs->messages().isEmpty(), qPrintable(m_dialogs->messages().join('\n')));
    QCOMPARE(w.currentPage(), 4);
    QVERIFY(w.pbCreatingNext()->isEnabled());
    QVERIFY(!w.infCreatingDone()->isHidden());
    QCOMPARE(w.lblVisit()->text(), QStringLiteral("http://") + m_site);

    // The record, the database, the configuration.
    const OrderedJson record = m_env->app->Sites[m_site.toStdString()];
    QCOMPARE(QString::fromStdString(record["sitePath"].get<std::string>()), root(m_site));
    const QString db = dbOf(m_site);
    QVERIFY(!db.isEmpty());
    // Queued for dropping before the existence checks, so a failing check still leaves the
    // database to be dropped.
    m_db->dropAtEnd(db);
    QVERIFY(m_db->databaseExists(db));
    QVERIFY(m_db->userExists(db));
    const PHPFile config(root(m_site) + QStringLiteral("/wp-config.php"));
    QCOMPARE(config.GetDefine(QStringLiteral("FS_METHOD")), QStringLiteral("direct"));
    QCOMPARE(config.GetDefine(QStringLiteral("WP_ALLOW_MULTISITE")), QStringLiteral("true"));
    QCOMPARE(config.GetDefine(QStringLiteral("DB_NAME")), db);
    const PHPFile blueprint(platform::Paths::stackFolder()
                            + QStringLiteral("/blueprints/WordPress-6.1/wp-config.php"));
    // A 65-character AUTH_KEY that differs from the blueprint's shows that the key was made anew
    // for this site and not copied from the blueprint.
    QCOMPARE(config.GetDefine(QStringLiteral("AUTH_KEY")).size(), 65);
    QVERIFY(config.GetDefine(QStringLiteral("AUTH_KEY"))
            != blueprint.GetDefine(QStringLiteral("AUTH_KEY")));
    QVERIFY(testsupport::readFile(App::prefsFile()).contains(m_site.toUtf8()));

    // Served by Apache under its name: WordPress's install screen, where the owner chooses the
    // title, the administrator and the password, which then log in.
    const QString home = QStringLiteral("http://") + m_site;
    // A fresh install answers "/" with a 302 redirect to install.php.
    const QByteArray first = curl(m_site, { home + QStringLiteral("/") });
    QVERIFY2(first.startsWith("HTTP/1.1 302"), first.left(400).constData());
    QVERIFY2(first.contains("/wp-admin/install.php"), first.left(400).constData());
    QVERIFY(curl(m_site, { home + QStringLiteral("/wp-admin/install.php") })
                .contains("name=\"weblog_title\""));
    const QString password = QStringLiteral("Flow-") + m_id + QStringLiteral("-pass");
    // Submits step 2 of the install form; on success the reply points to wp-login.php.
    const QByteArray installed = curl(
        m_site,
        { QStringLiteral("--data-urlencode"), QStringLiteral("weblog_title=My WordPress Website"),
          QStringLiteral("--data-urlencode"), QStringLiteral("user_name=owner"),
          QStringLiteral("--data-urlencode"), QStringLiteral("admin_password=") + password,
          QStringLiteral("--data-urlencode"), QStringLiteral("admin_password2=") + password,
          QStringLiteral("--data-urlencode"), QStringLiteral("pw_weak=1"),
          QStringLiteral("--data-urlencode"), QStringLiteral("admin_email=owner@example.invalid"),
          QStringLiteral("--data-urlencode"), QStringLiteral("blog_public=0"),
          QStringLiteral("--data-urlencode"), QStringLiteral("Submit=Install WordPress"),
          home + QStringLiteral("/wp-admin/install.php?step=2") });
    QVERIFY2(installed.contains("wp-login.php"), installed.right(800).constData());
    // Logs in with the test cookie WordPress expects. Success is a 302 redirect to /wp-admin/ that
    // sets a wordpress_logged_in_ cookie.
    const QByteArray login
        = curl(m_site,
               { QStringLiteral("-b"), QStringLiteral("wordpress_test_cookie=WP%20Cookie%20check"),
                 QStringLiteral("--data-urlencode"), QStringLiteral("log=owner"),
                 QStringLiteral("--data-urlencode"), QStringLiteral("pwd=") + password,
                 QStringLiteral("--data-urlencode"), QStringLiteral("testcookie=1"),
                 home + QStringLiteral("/wp-login.php") });
    QVERIFY2(login.startsWith("HTTP/1.1 302"), login.left(800).constData());
    QVERIFY(login.contains("wordpress_logged_in_"));
    QVERIFY(login.contains("/wp-admin/"));

    // The title is on the home page only once the install has finished; fetchHolding waits through
    // any restart.
    const QByteArray page = fetchHolding(m_site, "My WordPress Website");
    QVERIFY2(page.contains("My WordPress Website"), page.left(400).constData());
    // The page links to the site's own name and nowhere mentions wordpress.test.
    QVERIFY(page.contains(QByteArray(QByteArray("http://") + m_site.toUtf8())));
    QVERIFY(!page.contains("wordpress.test"));

    QTRY_VERIFY_WITH_TIMEOUT(!lastNotice(QStringLiteral("site_created")).is_null(), 60000);
    const OrderedJson notice = lastNotice(QStringLiteral("site_created"));
    // The notice holds exactly the action and the new site's name, nothing more.
    QCOMPARE(QString::fromStdString(notice.dump()),
             QStringLiteral("{\"action\":\"site_created\",\"info\":[\"") + m_site
                 + QStringLiteral("\"]}"));

    w.pbCreatingNext()->click();
    // After the progress page, Next shows page 9, and Done returns to the main menu, where no
    // current site is held and the site's files stay in place.
    QCOMPARE(w.currentPage(), 9);
    w.pbDoneNext()->click();
    QCOMPARE(w.currentPage(), 2);
    QVERIFY(!operations::CurrentSite::get());
    QVERIFY(QFileInfo(root(m_site) + QStringLiteral("/index.php")).isFile());
}

// Here the create fails to be served, yet the site is still registered, so the name goes into
// m_made before the click like any other.
void TestWizardStack::createInAFolderTheServerCannotOpen()
{
    // A site root in a folder closed to the web server's account (www-data): the site is made
    // and registered, but the road says why it is not served, and ends on its progress page
    // without "Done!"; its Next leads to the main menu, never to the page that says the
    // configuration is complete nor to the form that would make the site again.
    const QString closed = m_env->app->Documents + QStringLiteral("/closed-") + m_id;
    QVERIFY(QDir().mkpath(closed));
    // Owner-only permissions (rwx for the owner, nothing for others) keep the web server's account
    // out of the folder.
    QVERIFY(QFile::setPermissions(
        closed, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    // Removes the closed folder when the test leaves, whatever the outcome.
    auto removeClosed = qScopeGuard([&] { QDir(closed).removeRecursively(); });
    const QString name = QStringLiteral("wfmflow") + m_id + QStringLiteral("-closed");
    const QString full = name + QStringLiteral(".test");

    wizard::WizardWindow &w = *m_w;
    toMainMenu();
    w.pbSimplyNext()->click();
    w.txtCreateSiteName()->setText(name);
    w.txtCreateSiteRoot()->setPlainText(closed + QLatin1Char('/') + full + QLatin1Char('/'));
    m_made << full;
    w.pbCreateSite()->click();
    QCOMPARE(w.currentPage(), 4);
    m_db->dropAtEnd(dbOf(full));
    QVERIFY(m_env->app->Sites.contains(full.toStdString()));
    // The second progress step is shown and the third is not, so the page stops before "Done!".
    QVERIFY(!w.chkCreating2()->isHidden());
    QVERIFY(w.chkCreating3()->isHidden());
    const QStringList messages = m_dialogs->messages();
    // Exactly one dialog message: the reason the site is not served.
    QCOMPARE(messages.size(), 1);
    // The reason, not "Done!", stands on the page once its box is closed.
    QVERIFY(!w.infCreatingDone()->isHidden());
    QCOMPARE(w.infCreatingDone()->text(), messages.first());
    QVERIFY2(messages.first().startsWith(QStringLiteral("Error - The site http://") + full
                                         + QStringLiteral("/ does not answer: the web server "
                                                          "answered 403 Forbidden.")),
             qPrintable(messages.first()));
    QVERIFY2(messages.first().contains(QStringLiteral("www-data, which may not open the folder ")
                                       + closed + QLatin1Char(';')),
             qPrintable(messages.first()));
    // Cleared so the check below sees only messages raised by the click on Next.
    m_dialogs->clear();
    w.pbCreatingNext()->click();
    // From the failed progress page, Next leads straight to the main menu and raises no further
    // dialog.
    QCOMPARE(w.currentPage(), 2);
    QVERIFY(m_dialogs->messages().isEmpty());
}

// The blueprint has an index.php that prints "plain site", the sample configuration from
// WordPress-6.1, and a blueprint.php that writes a marker into wp-content when run.
void TestWizardStack::blueprintWithoutDumpAndWithSetupScript()
{
    // A blueprint of this test's own: no dump, and a set-up script for the runtime.
    const QString blueprint = platform::Paths::stackFolder() + QStringLiteral("/blueprints/wfmflow")
        + m_id + QStringLiteral("-blueprint");
    QVERIFY(testsupport::writeFile(blueprint + QStringLiteral("/index.php"),
                                   "<?php echo 'plain site';"));
    QVERIFY(QFile::copy(platform::Paths::stackFolder()
                            + QStringLiteral("/blueprints/WordPress-6.1/wp-config-sample.php"),
                        blueprint + QStringLiteral("/wp-config-sample.php")));
    QVERIFY(testsupport::writeFile(
        blueprint + QStringLiteral("/blueprint.php"),
        "<?php file_put_contents(__DIR__ . '/wp-content/blueprint-ran.txt', 'yes');"));
    QVERIFY(QDir().mkpath(blueprint + QStringLiteral("/wp-content")));
    auto removeBlueprint = qScopeGuard([&] { QDir(blueprint).removeRecursively(); });
    // The blueprint wait limit is set to 4 while this test runs, and the guard sets it back to 120
    // on every exit.
    operations::SiteCreation::setBlueprintWaitLimit(4);
    auto restoreLimit = qScopeGuard([] { operations::SiteCreation::setBlueprintWaitLimit(120); });

    wizard::WizardWindow &w = *m_w;
    toMainMenu();
    w.pbSimplyNext()->click();
    // The blueprint is chosen by typing its folder name into the editable combo box.
    w.cmbVersions()->setEditText(QFileInfo(blueprint).fileName());
    w.txtCreateSiteName()->setText(QStringLiteral("wfmflow") + m_id + QStringLiteral("-plain"));
    m_made << m_plain;
    // While the operation waits for the runtime, the script is in the new site's root and the
    // page's Next stays disabled.
    bool scriptArrived = false;
    bool nextWhileWaiting = false;
    // Polls every 100 ms while the create runs. It records the first moment that page 4 is shown
    // and the script sits in the new root, together with whether Next was enabled then.
    QTimer watch;
    watch.setInterval(100);
    connect(&watch, &QTimer::timeout, this, [&] {
        if (!scriptArrived && w.currentPage() == 4
            && QFileInfo::exists(root(m_plain) + QStringLiteral("/blueprint.php"))) {
            scriptArrived = true;
            nextWhileWaiting = w.pbCreatingNext()->isEnabled();
        }
    });
    watch.start();
    // The click returns only when the operation has ended; the timer can fire because the
    // operation turns the event loop meanwhile.
    w.pbCreateSite()->click();
    watch.stop();
    QVERIFY2(m_dialogs->messages().isEmpty(), qPrintable(m_dialogs->messages().join('\n')));
    QVERIFY(scriptArrived);
    // Next was disabled while the operation waited for the script.
    QVERIFY(!nextWhileWaiting);
    QCOMPARE(w.currentPage(), 4);
    QVERIFY(w.pbCreatingNext()->isEnabled());
    m_db->dropAtEnd(dbOf(m_plain));
    // An empty database of its own, registered and served like any other.
    QVERIFY(m_db->databaseExists(dbOf(m_plain)));
    // The body is exactly the blueprint index's output.
    QCOMPARE(fetchHolding(m_plain, "plain site"), QByteArray("plain site"));
    QTRY_VERIFY_WITH_TIMEOUT(
        QString::fromStdString(lastNotice(QStringLiteral("site_created")).dump()).contains(m_plain),
        60000);
    // The runtime ran the script once and removed it, also for a site made by root, whose
    // preferences the web server's account cannot read: none is left in the served folder.
    QVERIFY(QFileInfo::exists(root(m_plain) + QStringLiteral("/wp-content/blueprint-ran.txt")));
    QVERIFY(!QFileInfo::exists(root(m_plain) + QStringLiteral("/blueprint.php")));
}

// Files placed in the source that the copy must leave out, next to two look-alikes it must keep:
// __MACOSX contents and an nbproject below the root.
void TestWizardStack::copyWithEditedScrubList()
{
    const QString source = root(m_site);
    // What a copy leaves behind: development files anywhere, the root's own nbproject.
    QVERIFY(testsupport::writeFile(source + QStringLiteral("/.gitignore"), "x"));
    QVERIFY(testsupport::writeFile(source + QStringLiteral("/wp-content/.DS_Store"), "x"));
    QVERIFY(testsupport::writeFile(source + QStringLiteral("/wp-content/.svn/entries"), "x"));
    QVERIFY(testsupport::writeFile(source + QStringLiteral("/wp-content/__MACOSX/keep.txt"), "x"));
    QVERIFY(testsupport::writeFile(source + QStringLiteral("/nbproject/project.xml"), "x"));
    QVERIFY(
        testsupport::writeFile(source + QStringLiteral("/wp-content/themes/nbproject/p.xml"), "x"));

    wizard::WizardWindow &w = *m_w;
    toMainMenu();
    // The site list (page 5) is reached through the radioRemove choice; the list's action, copy by
    // default here, then leads to page 12.
    w.radioRemove()->setChecked(true);
    w.pbSimplyNext()->click();
    QCOMPARE(w.currentPage(), 5);
    int row = -1;
    for (int r = 0; r < w.listListSites()->rowCount(); ++r)
        if (w.listListSites()->cell(r, 0) == m_site)
            row = r;
    QVERIFY(row >= 0);
    QCOMPARE(w.listListSites()->cell(row, 1), source);
    w.listListSites()->setListIndex(row);
    w.pbListSitesAction()->click();
    QCOMPARE(w.currentPage(), 12);
    // The proposed copy name is the source's name with "-copy" added.
    QCOMPARE(w.txtCopySiteName()->text(),
             QStringLiteral("wfmflow") + m_id + QStringLiteral("-copy"));
    // With scrub options on, the copy stops on the scrub page (13) before copying.
    w.chkCopyScrubOptions()->setChecked(true);
    m_made << m_copy;
    w.pbCopyNext()->click();
    QVERIFY2(m_dialogs->messages().isEmpty(), qPrintable(m_dialogs->messages().join('\n')));
    QCOMPARE(w.currentPage(), 13);
    QVERIFY(w.listScrubs()->rowCount() > 0);
    // The last scrub row is selected, and one row maps a value to the copy's name.
    QCOMPARE(w.listScrubs()->listIndex(), w.listScrubs()->rowCount() - 1);
    bool mapsDomain = false;
    for (int r = 0; r < w.listScrubs()->rowCount(); ++r)
        mapsDomain = mapsDomain || w.listScrubs()->cell(r, 1).contains(m_copy);
    QVERIFY(mapsDomain);
    // Adds a scrub that replaces the source's title, so the copy's home page can be told apart
    // from the source's.
    clickAnsweringScrubDialog(w.btnAddScrub(), QStringLiteral("My WordPress Website"),
                              QStringLiteral("Flow Copy Site"), 0);
    w.pbScrubNext()->click();
    QVERIFY2(m_dialogs->messages().isEmpty(), qPrintable(m_dialogs->messages().join('\n')));
    QCOMPARE(w.currentPage(), 14);
    QVERIFY(w.pbCopyingNext()->isEnabled());

    const QString copy = root(m_copy);
    m_db->dropAtEnd(dbOf(m_copy));
    // Left out: .gitignore, .DS_Store and .svn wherever they are, and nbproject only at the root.
    for (const char *gone :
         { ".gitignore", "wp-content/.DS_Store", "wp-content/.svn", "nbproject" })
        QVERIFY2(!QFileInfo::exists(copy + QLatin1Char('/') + QLatin1String(gone)), gone);
    QVERIFY(QFileInfo::exists(copy + QStringLiteral("/wp-content/__MACOSX/keep.txt")));
    QVERIFY(QFileInfo::exists(copy + QStringLiteral("/wp-content/themes/nbproject/p.xml")));
    // The copy has a database of its own.
    QVERIFY(dbOf(m_copy) != dbOf(m_site));

    const QByteArray page = fetchHolding(m_copy, "Flow Copy Site");
    QVERIFY2(page.contains("Flow Copy Site"), page.left(400).constData());
    QVERIFY(page.contains(QByteArray(QByteArray("http://") + m_copy.toUtf8())));
    // The source keeps its title and its files; the scrub changed only the copy.
    QVERIFY(fetch(m_site).contains("My WordPress Website"));
    QVERIFY(QFileInfo::exists(source + QStringLiteral("/.gitignore")));
    QTRY_VERIFY_WITH_TIMEOUT(!lastNotice(QStringLiteral("site_copied")).is_null(), 60000);
    // The copy notice lists the source first and then the copy.
    QCOMPARE(QString::fromStdString(lastNotice(QStringLiteral("site_copied")).dump()),
             QStringLiteral("{\"action\":\"site_copied\",\"info\":[\"") + m_site
                 + QStringLiteral("\",\"") + m_copy + QStringLiteral("\"]}"));

    w.pbCopyingNext()->click();
    QCOMPARE(w.currentPage(), 15);
    QCOMPARE(w.lblLink()->text(), QStringLiteral("http://") + m_copy);
}

// Adds a Git folder and a "share" entry to the copy's record before the move. The move must carry
// .git over, drop the share, and remove the old site's record, folder, database and user.
void TestWizardStack::moveKeepsRepositoryAndDropsTheOldSite()
{
    const QString oldRoot = root(m_copy);
    const QString oldDb = dbOf(m_copy);
    QVERIFY(!oldDb.isEmpty());
    QVERIFY(testsupport::writeFile(oldRoot + QStringLiteral("/.git/HEAD"), "ref: main\n"));
    m_env->app->Sites[m_copy.toStdString()]["share"] = "wfmflowshare.test";

    wizard::WizardWindow &w = *m_w;
    toMainMenu();
    w.radioRemove()->setChecked(true);
    w.pbSimplyNext()->click();
    for (int r = 0; r < w.listListSites()->rowCount(); ++r)
        if (w.listListSites()->cell(r, 0) == m_copy)
            w.listListSites()->setListIndex(r);
    w.optMove()->setChecked(true);
    w.pbListSitesAction()->click();
    QCOMPARE(w.currentPage(), 12);
    // The proposed name on page 12 is the site's current name; changing it moves the proposed root
    // along with it.
    QCOMPARE(w.txtCopySiteName()->text(),
             QStringLiteral("wfmflow") + m_id + QStringLiteral("-copy"));
    w.txtCopySiteName()->setText(QStringLiteral("wfmflow") + m_id + QStringLiteral("-moved"));
    QCOMPARE(w.txtCopySiteRoot()->toPlainText(), root(m_moved) + QLatin1Char('/'));
    m_made << m_moved;
    w.pbCopyNext()->click();
    QVERIFY2(m_dialogs->messages().isEmpty(), qPrintable(m_dialogs->messages().join('\n')));
    // Without scrub options the move goes straight from page 12 to page 14.
    QCOMPARE(w.currentPage(), 14);
    QVERIFY(w.pbCopyingNext()->isEnabled());
    m_db->dropAtEnd(dbOf(m_moved));

    QVERIFY(!m_env->app->Sites.contains(m_copy.toStdString()));
    const OrderedJson moved = m_env->app->Sites[m_moved.toStdString()];
    QVERIFY(!moved.contains("share"));
    QVERIFY(!QFileInfo::exists(oldRoot));
    QVERIFY(!m_db->databaseExists(oldDb));
    QVERIFY(!m_db->userExists(oldDb));
    QCOMPARE(testsupport::readFile(root(m_moved) + QStringLiteral("/.git/HEAD")),
             QByteArray("ref: main\n"));
    const QByteArray page = fetchHolding(m_moved, "Flow Copy Site");
    QVERIFY2(page.contains("Flow Copy Site"), page.left(400).constData());
    QVERIFY(page.contains(QByteArray(QByteArray("http://") + m_moved.toUtf8())));
    const QByteArray vhosts = testsupport::readFile(
        platform::Paths::stackFolder() + QStringLiteral("/apache/conf/extra/httpd-vhosts.conf"));
    // The virtual-host file no longer names the old site or its share.
    QVERIFY(!vhosts.contains(m_copy.toUtf8()));
    QVERIFY(!vhosts.contains("wfmflowshare.test"));
    QTRY_VERIFY_WITH_TIMEOUT(!lastNotice(QStringLiteral("site_moved")).is_null(), 60000);
    // The move notice lists the old name first and then the new one.
    QCOMPARE(QString::fromStdString(lastNotice(QStringLiteral("site_moved")).dump()),
             QStringLiteral("{\"action\":\"site_moved\",\"info\":[\"") + m_copy
                 + QStringLiteral("\",\"") + m_moved + QStringLiteral("\"]}"));
}

// The site folder and its zip both sit under Documents/archives-<id>. The zip keeps the folder's
// name and carries a wp-config.php that points at a source database.
QString TestWizardStack::makeArchive(const QString &name, bool withIndex, bool withDump)
{
    const QString work = m_env->app->Documents + QStringLiteral("/archives-") + m_id;
    const QString folder = work + QLatin1Char('/') + name;
    QDir().mkpath(folder);
    // The index.php prints "imported " followed by the siteurl option, read through the
    // credentials in wp-config.php. It shows whether the import rewrote both the configuration and
    // the stored URL.
    if (withIndex)
        testsupport::writeFile(folder + QStringLiteral("/index.php"),
                               "<?php require __DIR__ . '/wp-config.php';\n"
                               "$db = new mysqli(DB_HOST, DB_USER, DB_PASSWORD, DB_NAME);\n"
                               "$r = $db->query(\"SELECT option_value FROM wp_options WHERE "
                               "option_name='siteurl'\");\n"
                               "echo 'imported ', $r->fetch_row()[0];\n");
    else
        testsupport::writeFile(folder + QStringLiteral("/readme.txt"), "no site here");
    testsupport::writeFile(folder + QStringLiteral("/wp-config.php"),
                           "<?php\ndefine( 'DB_NAME', 'sourcedb' );\n"
                           "define( 'DB_USER', 'sourcedb' );\n"
                           "define( 'DB_PASSWORD', 'x' );\n"
                           "define( 'DB_HOST', 'localhost' );\n"
                           "$table_prefix = 'wp_';\n"
                           "define( 'WP_DEBUG', false );\n");
    // The dump holds a wp_options table whose URLs point at source.example, so a correct import
    // must replace them with the new site's address.
    if (withDump)
        testsupport::writeFile(
            folder + QStringLiteral("/database.sql"),
            "CREATE TABLE `wp_options` (\n"
            "  `option_id` bigint(20) unsigned NOT NULL AUTO_INCREMENT,\n"
            "  `option_name` varchar(191) NOT NULL DEFAULT '',\n"
            "  `option_value` longtext NOT NULL,\n"
            "  `autoload` varchar(20) NOT NULL DEFAULT 'yes',\n"
            "  PRIMARY KEY (`option_id`)\n"
            ");\n"
            "INSERT INTO `wp_options` VALUES (1,'siteurl','http://source.example','yes');\n"
            "INSERT INTO `wp_options` VALUES (2,'home','http://source.example','yes');\n"
            "INSERT INTO `wp_options` VALUES (3,'blog_public','1','yes');\n"
            "INSERT INTO `wp_options` VALUES (4,'upload_path','/srv/source/wp-content/uploads',"
            "'yes');\n");
    const QString archive = work + QLatin1Char('/') + name + QStringLiteral(".zip");
    Extends_FolderItem::Zip(folder, archive);
    return archive;
}

// Each archive lacks one of the two required parts: the first has no index file, the second no
// database dump.
void TestWizardStack::importRefusesArchivesWithoutSiteOrDump()
{
    wizard::WizardWindow &w = *m_w;
    const struct
    {
        const char *name;
        bool index;
        bool dump;
        const char *message;
    } cases[] = {
        { "noindex", false, true,
          "Error - Unable to locate main index.php, index.htm, index.html, or index.shtml in the "
          "site archive." },
        { "nodump", true, false, "Error - Unable to locate database in the site archive." },
    };
    for (const auto &c : cases) {
        const QString archive = makeArchive(QLatin1String(c.name), c.index, c.dump);
        QVERIFY(QFileInfo::exists(archive));
        toMainMenu();
        testsupport::chooseImport(w, *m_dialogs, archive,
                                  QStringLiteral("wfmflow") + m_id + QStringLiteral("-bad"));
        // Page 20 is the import form.
        QCOMPARE(w.currentPage(), 20);
        m_dialogs->clear();
        // The root of the first attempt is emptied for the second.
        if (QFileInfo::exists(root(QStringLiteral("wfmflow") + m_id + QStringLiteral("-bad.test"))))
            m_dialogs->answerYes();
        // Notices written before the click are excluded from the check below.
        const qsizetype before = notices().size();
        w.pbImportNext()->click();
        // Exactly one dialog message, the expected refusal. The form stays on page 20 with Next
        // enabled, and no site is held or registered.
        QCOMPARE(m_dialogs->messages(), QStringList { QLatin1String(c.message) });
        QCOMPARE(w.currentPage(), 20);
        QVERIFY(w.pbImportNext()->isEnabled());
        QVERIFY(!operations::CurrentSite::get());
        QVERIFY(!m_env->app->Sites.contains(
            QString(QStringLiteral("wfmflow") + m_id + QStringLiteral("-bad.test")).toStdString()));
        // No import was announced for the refused archive.
        for (const OrderedJson &n : notices().mid(before))
            QVERIFY(n.value("action", std::string()) != "site_imported");
    }
    // Deletes whatever root the refused attempts left.
    QDir(root(QStringLiteral("wfmflow") + m_id + QStringLiteral("-bad.test"))).removeRecursively();
    m_dialogs->clear();
}

void TestWizardStack::importArchive()
{
    const QString archive = makeArchive(QStringLiteral("flowsite"), true, true);
    wizard::WizardWindow &w = *m_w;
    toMainMenu();
    testsupport::chooseImport(w, *m_dialogs, archive,
                              QStringLiteral("wfmflow") + m_id + QStringLiteral("-imp"));
    m_made << m_imported;
    const qsizetype before = notices().size();
    w.pbImportNext()->click();
    QVERIFY2(m_dialogs->messages().isEmpty(), qPrintable(m_dialogs->messages().join('\n')));
    // A successful import ends on page 21 with no current site held.
    QCOMPARE(w.currentPage(), 21);
    QVERIFY(w.pbImportResultNext()->isEnabled());
    QVERIFY(!operations::CurrentSite::get());
    m_db->dropAtEnd(dbOf(m_imported));

    const QByteArray expected = QByteArray("imported http://") + m_imported.toUtf8();
    // The page shows the new address, so the siteurl from the dump was rewritten and the database
    // works with the new credentials.
    QCOMPARE(fetchHolding(m_imported, expected), expected);
    QCOMPARE(QString::fromStdString(
                 m_env->app->Sites[m_imported.toStdString()]["sitePath"].get<std::string>()),
             root(m_imported));

    // Announced before and after: the preimport record completed by the site model, then the
    // import itself.
    QTRY_VERIFY_WITH_TIMEOUT(!lastNotice(QStringLiteral("site_imported")).is_null(), 60000);
    // Exactly two notices from this import, in order: site_preimport and then site_imported.
    QList<OrderedJson> mine;
    for (const OrderedJson &n : notices().mid(before)) {
        const std::string action = n.value("action", std::string());
        if (action == "site_preimport" || action == "site_imported")
            mine << n;
    }
    QCOMPARE(mine.size(), 2);
    QCOMPARE(mine[0]["action"].get<std::string>(), std::string("site_preimport"));
    // The preimport notice has four entries: the name, the root, an entry not checked here, and
    // the archive path.
    QCOMPARE(mine[0]["info"].size(), size_t(4));
    QCOMPARE(QString::fromStdString(mine[0]["info"][0].get<std::string>()), m_imported);
    QCOMPARE(QString::fromStdString(mine[0]["info"][1].get<std::string>()), root(m_imported));
    QCOMPARE(QString::fromStdString(mine[0]["info"][3].get<std::string>()), archive);
    QCOMPARE(QString::fromStdString(mine[1].dump()),
             QStringLiteral("{\"action\":\"site_imported\",\"info\":[\"") + m_imported
                 + QStringLiteral("\",\"") + archive + QStringLiteral("\"]}"));

    w.pbImportResultNext()->click();
    // Next from the result page shows page 15, which links to the new site.
    QCOMPARE(w.currentPage(), 15);
    QCOMPARE(w.lblLink()->text(), QStringLiteral("http://") + m_imported);
}

// Reuses the flowsite.zip that importArchive made, so it depends on that test having run first.
void TestWizardStack::importThroughTheScrubPage()
{
    const QString archive = m_env->app->Documents + QStringLiteral("/archives-") + m_id
        + QStringLiteral("/flowsite.zip");
    wizard::WizardWindow &w = *m_w;
    toMainMenu();
    testsupport::chooseImport(w, *m_dialogs, archive,
                              QStringLiteral("wfmflow") + m_id + QStringLiteral("-imp2"));
    w.chkImportScrubOptions()->setChecked(true);
    m_made << m_imported2;
    w.pbImportNext()->click();
    QVERIFY2(m_dialogs->messages().isEmpty(), qPrintable(m_dialogs->messages().join('\n')));
    // With scrub options on, the import stops on page 13 while holding a current site.
    QCOMPARE(w.currentPage(), 13);
    QVERIFY(operations::CurrentSite::get());
    QStringList rows;
    for (int r = 0; r < w.listScrubs()->rowCount(); ++r)
        rows << w.listScrubs()->cell(r, 0) + QStringLiteral(" -> ") + w.listScrubs()->cell(r, 1);
    // The scrub list maps the dump's domain, source.example, to the new name.
    QVERIFY2(rows.contains(QStringLiteral("source.example -> ") + m_imported2),
             qPrintable(rows.join('\n')));
    // The site is built once: the import goes on from what the scrub page holds.
    const qsizetype before = notices().size();
    w.pbScrubNext()->click();
    QCOMPARE(w.currentPage(), 21);
    QVERIFY(w.pbImportResultNext()->isEnabled());
    m_db->dropAtEnd(dbOf(m_imported2));
    // Going on from the scrub page does not announce a second preimport.
    for (const OrderedJson &n : notices().mid(before))
        QVERIFY(n.value("action", std::string()) != "site_preimport");
    const QByteArray expected = QByteArray("imported http://") + m_imported2.toUtf8();
    QCOMPARE(fetchHolding(m_imported2, expected), expected);
}

// Selects every listed site that this run registered and removes them all in one action.
void TestWizardStack::removeEverySite()
{
    QStringList names;
    QStringList dbs;
    wizard::WizardWindow &w = *m_w;
    toMainMenu();
    w.radioRemove()->setChecked(true);
    w.pbSimplyNext()->click();
    // On the site list, the remove option is chosen for the list's action.
    w.optRemove()->setChecked(true);
    ui::ListBox *list = w.listListSites();
    for (int r = 0; r < list->rowCount(); ++r) {
        const QString name = list->cell(r, 0);
        if (m_made.contains(name)) {
            list->setRowSelected(r, true);
            names << name;
            // The database names are read now, because removal erases the records that dbOf reads.
            dbs << dbOf(name);
        }
    }
    // At least four of the run's sites must still be listed.
    QVERIFY(names.size() >= 4);
    // Answers yes to the confirmation question that the remove action asks.
    m_dialogs->answerYes();
    w.pbListSitesAction()->click();
    QCOMPARE(w.currentPage(), 10);
    QVERIFY(w.pbRemovingNext()->isEnabled());
    QVERIFY2(m_dialogs->messages().isEmpty(), qPrintable(m_dialogs->messages().join('\n')));

    const QByteArray vhosts = testsupport::readFile(
        platform::Paths::stackFolder() + QStringLiteral("/apache/conf/extra/httpd-vhosts.conf"));
    const QByteArray hosts = testsupport::readFile(platform::Paths::hostsFile());
    const QByteArray prefs = testsupport::readFile(App::prefsFile());
    // For each removed site, every trace must be gone: record, folder, database, database user,
    // virtual host, hosts line and preferences entry.
    for (int i = 0; i < names.size(); ++i) {
        QVERIFY2(!m_env->app->Sites.contains(names[i].toStdString()), qPrintable(names[i]));
        QVERIFY(!QFileInfo::exists(root(names[i])));
        QVERIFY(!m_db->databaseExists(dbs[i]));
        QVERIFY(!m_db->userExists(dbs[i]));
        QVERIFY(!vhosts.contains(names[i].toUtf8()));
        QVERIFY(!hosts.contains(names[i].toUtf8()));
        QVERIFY(!prefs.contains(names[i].toUtf8()));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!lastNotice(QStringLiteral("site_removed")).is_null(), 60000);
    const OrderedJson notice = lastNotice(QStringLiteral("site_removed"));
    QStringList info;
    for (const OrderedJson &n : notice["info"])
        info << QString::fromStdString(n.get<std::string>());
    // One notice names all removed sites, in the list's row order.
    QCOMPARE(info, names);
    // The import archives are deleted here, since cleanupTestCase only handles the folders of
    // sites in m_made.
    QDir(m_env->app->Documents + QStringLiteral("/archives-") + m_id).removeRecursively();

    w.pbRemovingNext()->click();
    // Next from the removal page returns to the main menu.
    QCOMPARE(w.currentPage(), 2);
}

QTEST_MAIN(TestWizardStack)
#include "TestWizardStack.moc"
