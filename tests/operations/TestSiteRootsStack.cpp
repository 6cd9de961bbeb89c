// Site roots and the user's own lines on the shared stack, through the create road with the
// real helper: each root is either served, with the user's own text in the virtual hosts and
// hosts files as it was, or refused with one message, by the wizard or by the road. A road
// never shows "Done!" for a site that is not served.
#include "app/Common.h"
#include "platform/Paths.h"
#include "platform/SiteRoot.h"
#include "server/XAMPP.h"
#include "support/Curl.h"
#include "support/HelperChannel.h"
#include "support/MariaDb.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"
#include "support/WizardTesting.h"
#include "support/stack/StackApp.h"

#include <QRandomGenerator>
#include <QtTest>

class TestSiteRootsStack : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void roots_data();
    void roots();

private:
    QString vhostsFile() const
    {
        return platform::Paths::stackFolder()
            + QStringLiteral("/apache/conf/extra/httpd-vhosts.conf");
    }

    std::unique_ptr<testsupport::WizardTestEnv> m_env;
    std::unique_ptr<testsupport::ScriptedDialogs> m_dialogs;
    std::unique_ptr<testsupport::HelperProcess> m_ownHelper;
    std::unique_ptr<testsupport::MariaDb> m_db;
    std::unique_ptr<wizard::WizardWindow> m_w;
    QTemporaryDir m_own; // the user's own folders beside the stack
    QString m_id;
    QString m_blueprint;
    QStringList m_made;
};

void TestSiteRootsStack::initTestCase()
{
    if (!testsupport::haveStack())
        QSKIP("needs the shared stack");
    QVERIFY(testsupport::readyStack());
    m_env = std::make_unique<testsupport::WizardTestEnv>(false);
    const QString proposed = App::defaultSitesFolder(platform::Paths::userHome());
    // The proposed default sites folder is created and made the app's Documents folder only when
    // it lies inside the drive root; otherwise Documents keeps what the test environment gave it.
    if (platform::Paths::isInside(proposed, platform::Paths::driveRoot())) {
        QVERIFY(QDir().mkpath(proposed));
        m_env->app->Documents = proposed;
    }
    // Installs a fresh XAMPP object as the shared one that the app's code reaches through Common.
    Common::myXAMPP = std::make_shared<XAMPP>();
    QVERIFY(testsupport::startHelper(*m_env->app, m_ownHelper));
    QVERIFY(testsupport::helperAnswers(*m_env->app));
    m_db = std::make_unique<testsupport::MariaDb>();
    QVERIFY(m_db->isOpen());
    m_dialogs = std::make_unique<testsupport::ScriptedDialogs>();
    // bounded(100000, 999999) yields 100000 to 999998, so the id is always six digits; it goes
    // into every site label and into the blueprint folder name, keeping one run's names apart from
    // another's.
    m_id = QString::number(QRandomGenerator::global()->bounded(100000, 999999));
    QVERIFY(QFile::setPermissions(m_own.path(), QFileDevice::Permissions(0x7755)));

    // A blueprint whose page names the folder it is served from.
    m_blueprint = platform::Paths::stackFolder() + QStringLiteral("/blueprints/wfmroots") + m_id;
    // The page prints "root:" and then its own folder, so the fetched page in roots() shows which
    // folder actually served the site.
    QVERIFY(testsupport::writeFile(m_blueprint + QStringLiteral("/index.php"),
                                   "<?php echo 'root:', __DIR__;"));
    QVERIFY(QFile::copy(platform::Paths::stackFolder()
                            + QStringLiteral("/blueprints/WordPress-6.1/wp-config-sample.php"),
                        m_blueprint + QStringLiteral("/wp-config-sample.php")));
    QVERIFY(QDir().mkpath(m_blueprint + QStringLiteral("/wp-content")));

    // One wizard window is opened here and reused by every row, so each row starts from whatever
    // the previous row left behind.
    m_w = std::make_unique<wizard::WizardWindow>();
    m_w->open();
}

void TestSiteRootsStack::cleanupTestCase()
{
    if (!m_env)
        return;
    // The window is dropped before any site record is erased and before prefs are written.
    m_w.reset();
    App *app = m_env->app.get();
    // Every name a row tried is visited; names that never became a site are skipped, and the rest
    // have their database dropped, their root removed and their record erased.
    for (const QString &name : std::as_const(m_made)) {
        const std::string key = name.toStdString();
        if (!app->Sites.contains(key))
            continue;
        const OrderedJson r = app->Sites[key];
        m_db->dropAtEnd(QString::fromStdString(r.value("dbName", std::string())));
        // QDir("") is the working folder: only a named root goes.
        const QString root = QString::fromStdString(r.value("sitePath", std::string()));
        if (root.startsWith(QLatin1Char('/')))
            QDir(root).removeRecursively();
        app->Sites.erase(key);
    }
    // Prefs, server config and the XAMPP reload run once, after all the erasures, so the stack
    // stops serving the removed sites.
    app->WritePrefs();
    app->UpdateServer();
    app->last_ui_event = OrderedJson();
    XAMPP().Reload();
    if (!m_blueprint.isEmpty())
        QDir(m_blueprint).removeRecursively();
    m_db.reset();
    m_dialogs.reset();
    m_ownHelper.reset();
    m_env.reset();
}

void TestSiteRootsStack::roots_data()
{
    // $D: the websites folder, $O: a folder of the user's own beside the stack, $L: $O through
    // a link. The vhosts and hosts texts go in front of the live files, outside the program's
    // section; a drive root through a link is the drive root the program is given.
    QTest::addColumn<QString>("parent"); // of the root: <parent>/<name>.test/
    QTest::addColumn<QByteArray>("vhosts");
    QTest::addColumn<QByteArray>("hosts");
    QTest::addColumn<bool>("driveThroughLink");
    QTest::addColumn<QString>("refusal"); // the one message's start; "" when served

    // A plain root in the websites folder, with no text of the user's own; every other row differs
    // from it in one thing.
    QTest::newRow("control") << "$D" << QByteArray() << QByteArray() << false << QString();
    QTest::newRow("percent in the folder")
        << "$D/100%sites" << QByteArray() << QByteArray() << false << QString();
    QTest::newRow("dollar in the folder")
        << "$D/a$b" << QByteArray() << QByteArray() << false << QString();
    QTest::newRow("doubled separator")
        << "$D//twice" << QByteArray() << QByteArray() << false << QString();
    // This is the only row whose parent is left uncreated by roots(); $N in the message becomes
    // this row's site name.
    QTest::newRow("system folder: the wizard refuses")
        << "/var/lib" << QByteArray() << QByteArray() << false
        << "The folder at \"/var/lib/$N/\" cannot be a site root: it lies inside the system's "
           "folder /var/lib. Please choose another folder.";
    QTest::newRow("user's own vhost with its log")
        << "$D"
        << QByteArray("<VirtualHost *:80>\n    ServerName own-$I.test\n"
                      "    DocumentRoot \"$O\"\n    ErrorLog \"$O/own-error.log\"\n"
                      "</VirtualHost>\n")
        << QByteArray() << false << QString();
    // The hosts text is never expanded, and its Latin-1 bytes must come back unchanged, because
    // the closing check compares the start of the file byte for byte.
    QTest::newRow("user's own hosts lines")
        << "$D" << QByteArray()
        << QByteArray("10.1.2.3 build_box\n10.1.2.4\tbox.example.\n"
                      "fe80::1%lo scoped-box\n# Latin-1: caf\xe9 cr\xe8me\n")
        << false << QString();
    QTest::newRow("drive root and websites folder through links")
        << "$L" << QByteArray() << QByteArray() << true << QString();
    // Here the refusal comes from the road, not the wizard, so the page may have moved past 3 and
    // the nothing-was-made checks may not apply.
    QTest::newRow("user's vhost the web server refuses: the road says so")
        << "$D" << QByteArray("<VirtualHost *:80>\n    NoSuchDirective here\n</VirtualHost>\n")
        << QByteArray() << false << "Error - The web server configuration was not installed: ";
}

void TestSiteRootsStack::roots()
{
    QFETCH(QString, parent);
    QFETCH(QByteArray, vhosts);
    QFETCH(QByteArray, hosts);
    QFETCH(bool, driveThroughLink);
    QFETCH(QString, refusal);
    App *app = m_env->app.get();
    // Rows are numbered by how many names have been recorded so far: with id 123456, the first
    // row's site is wfmroot123456-1.test and its own folder is own1.
    const int row = m_made.size() + 1;
    const QString label = QStringLiteral("wfmroot%1-%2").arg(m_id).arg(row);
    const QString name = label + QStringLiteral(".test");
    const QString own = m_own.path() + QStringLiteral("/own%1").arg(row);
    QVERIFY(QDir().mkpath(own));
    const QString documents = app->Documents;
    // The guard puts back the drive variable and Documents on every exit from the row, including a
    // failed QVERIFY.
    const QByteArray driveWas = qgetenv("WRENFIELDMOOR_DRIVE_C");
    auto restoreDrive = qScopeGuard([&] {
        qputenv("WRENFIELDMOOR_DRIVE_C", driveWas);
        app->Documents = documents;
    });
    // The drive link points at the real drive root, the sites link points at Documents, and the
    // drive variable is set to the link, so the program only ever sees linked paths.
    if (driveThroughLink) {
        const QString drive = m_own.path() + QStringLiteral("/drive%1").arg(row);
        QVERIFY(QFile::link(platform::Paths::driveRoot(), drive));
        QVERIFY(QFile::link(documents, m_own.path() + QStringLiteral("/sites%1").arg(row)));
        qputenv("WRENFIELDMOOR_DRIVE_C", QFile::encodeName(drive));
    }
    auto expand = [&](QString s) {
        s.replace(QStringLiteral("$D"), documents);
        s.replace(QStringLiteral("$L"), m_own.path() + QStringLiteral("/sites%1").arg(row));
        s.replace(QStringLiteral("$O"), own);
        s.replace(QStringLiteral("$I"), m_id);
        s.replace(QStringLiteral("$N"), name);
        return s;
    };
    parent = expand(parent);
    refusal = expand(refusal);
    // The round trip through Latin-1 keeps each byte as one character, so expansion changes only
    // the placeholders.
    vhosts = expand(QString::fromLatin1(vhosts)).toLatin1();
    if (!parent.startsWith(QLatin1String("/var/lib")))
        QVERIFY(QDir().mkpath(parent));

    // The user's own text, in front of what the files hold, taken out again at the end.
    const QString hostsFile = platform::Paths::hostsFile();
    // Empty text counts as success and leaves the file untouched.
    auto prepend = [](const QString &file, const QByteArray &text) {
        return text.isEmpty() || testsupport::writeFile(file, text + testsupport::readFile(file));
    };
    // Text is taken out only if the file still begins with exactly that text; otherwise the file
    // is left as it is.
    auto takeOut = [](const QString &file, const QByteArray &text) {
        const QByteArray now = testsupport::readFile(file);
        if (!text.isEmpty() && now.startsWith(text))
            testsupport::writeFile(file, now.mid(text.size()));
    };
    QVERIFY(prepend(vhostsFile(), vhosts));
    QVERIFY(prepend(hostsFile, hosts));
    // The guard is declared only after both prepends have succeeded, so it never strips text that
    // was never added.
    auto restoreFiles = qScopeGuard([&] {
        takeOut(vhostsFile(), vhosts);
        takeOut(hostsFile, hosts);
    });

    wizard::WizardWindow &w = *m_w;
    // Clearing the dialogs first means the messages counted below come from this row alone.
    m_dialogs->clear();
    QDir().mkpath(App::prefsFolder());
    // The wizard lands on page 2 before Create is chosen, whatever page the last row ended on;
    // Next must then reach page 3.
    w.showPage(3);
    w.showPage(2);
    w.radioCreate()->setChecked(true);
    w.pbSimplyNext()->click();
    QCOMPARE(w.currentPage(), 3);
    w.cmbVersions()->setEditText(QFileInfo(m_blueprint).fileName());
    w.txtCreateSiteName()->setText(label);
    // The root is entered as parent/name/, with a trailing separator, which is also the form the
    // system-folder refusal quotes.
    w.txtCreateSiteRoot()->setPlainText(parent + QLatin1Char('/') + name + QLatin1Char('/'));
    // The name is recorded before the click, so cleanup also covers a site that was only partly
    // made.
    m_made << name;
    w.pbCreateSite()->click();
    if (app->Sites.contains(name.toStdString()))
        m_db->dropAtEnd(
            QString::fromStdString(app->Sites[name.toStdString()].value("dbName", std::string())));

    const QStringList messages = m_dialogs->messages();
    // A row counts as done only when it is on page 4 and "Done!" is both visible and the exact
    // text.
    const bool done = w.currentPage() == 4 && !w.infCreatingDone()->isHidden()
        && w.infCreatingDone()->text() == QLatin1String("Done!");
    if (!refusal.isEmpty()) {
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.first().startsWith(refusal), qPrintable(messages.first()));
        QVERIFY(!done);
        // Still being on page 3 means the wizard refused, so neither a record nor a folder may
        // exist.
        if (w.currentPage() == 3) {
            // Refused before anything was made.
            QVERIFY(!app->Sites.contains(name.toStdString()));
            QVERIFY(!QFileInfo::exists(parent + QLatin1Char('/') + name));
        }
    } else {
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
        QVERIFY(done);
        // Served from its own folder, under its own name.
        const QString root = platform::SiteRoot::canonical(parent + QLatin1Char('/') + name);
        const QByteArray expected = "root:" + QFile::encodeName(root);
        QByteArray page;
        // Up to 30 fetches, with a 1-second wait before each fetch after the first, leave the
        // server about 29 seconds to pick up the new site.
        for (int attempt = 0; attempt < 30 && page != expected; ++attempt) {
            if (attempt > 0)
                QTest::qWait(1000);
            page = testsupport::fetchPage(name, QStringLiteral("/"), 20);
        }
        QCOMPARE(page, expected);
        QVERIFY(testsupport::readFile(hostsFile).contains(
            QByteArray("127.0.0.1\t" + name.toUtf8() + '\n')));
    }
    // The user's own text is where it was, byte for byte.
    QVERIFY(testsupport::readFile(vhostsFile()).startsWith(vhosts));
    QVERIFY(testsupport::readFile(hostsFile).startsWith(hosts));
}

QTEST_MAIN(TestSiteRootsStack)
#include "TestSiteRootsStack.moc"
