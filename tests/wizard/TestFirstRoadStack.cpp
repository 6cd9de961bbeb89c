// The README's first road on the shared stack, as a new user takes it: the stack as its set-up
// leaves it (the program's data folder not made yet), the program's own start-up, which finds
// the services running and opens on the main menu, then the default create with the proposed
// name and root. The new site is served from its own root: WordPress's install screen answers
// under its name, and the administrator it makes logs in. Its wp-config.php, which holds the
// database password, is read by the web server and by no other account of the machine.
#include "app/Common.h"
#include "operations/CurrentSite.h"
#include "platform/Paths.h"
#include "server/XAMPP.h"
#include "support/Curl.h"
#include "support/LoopAsAccount.h"
#include "support/MariaDb.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"
#include "wizard/WizardSetup.h"
#include "wizard/WizardWindow.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

class TestFirstRoadStack : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void defaultCreateIsServed();

private:
    QByteArray curl(const QStringList &args) const;
    void putBackDataFolder();

    QString m_shared; // the drive root's ProgramData
    QString m_aside; // where the data the other stack tests keep there waits meanwhile
    QString m_root; // the proposed site root
    std::unique_ptr<testsupport::ScriptedDialogs> m_dialogs;
    std::unique_ptr<App> m_app;
    std::unique_ptr<wizard::WizardHost> m_host;
};

void TestFirstRoadStack::initTestCase()
{
    if (!testsupport::haveStack())
        QSKIP("needs the shared stack");
    // The other stack tests keep their data folder and registry in the drive root's ProgramData.
    // It waits beside it while this test runs, and the stack's set-up is run again, as the README
    // runs it, to leave ProgramData as a new machine has it (the preferences holding only the
    // database administrator's password).
    m_shared = platform::Paths::sharedPreferences();
    m_aside = m_shared + QStringLiteral(".aside-") + QString::number(::getpid());
    QVERIFY(!QFileInfo::exists(m_aside));
    if (QFileInfo::exists(m_shared))
        QVERIFY(QDir().rename(m_shared, m_aside));
    QProcess setup;
    setup.setProcessChannelMode(QProcess::MergedChannels);
    setup.start(testsupport::sourceDir() + QStringLiteral("/stack/setup"),
                { QStringLiteral("--start") });
    QVERIFY(setup.waitForFinished(600000));
    QVERIFY2(setup.exitStatus() == QProcess::NormalExit && setup.exitCode() == 0,
             setup.readAll().right(2000).constData());
    m_root = platform::Paths::driveRoot() + QStringLiteral("/Sites/mysite.test");
    QVERIFY2(!QFileInfo::exists(m_root), qPrintable(m_root + " is there before the road"));

    m_dialogs = std::make_unique<testsupport::ScriptedDialogs>();
    // The program runs from the stack folder, as the README starts it.
    App::setExecutablePath(platform::Paths::stackFolder() + QStringLiteral("/Wrenfieldmoor"));
    m_app = std::make_unique<App>();
    wizard::installWizard();
    m_host = std::make_unique<wizard::WizardHost>();
}

void TestFirstRoadStack::putBackDataFolder()
{
    if (m_aside.isEmpty() || !QFileInfo::exists(m_aside))
        return;
    QDir(m_shared).removeRecursively();
    if (!QDir().rename(m_aside, m_shared))
        qWarning().noquote() << "the data folder stays at" << m_aside;
}

void TestFirstRoadStack::cleanupTestCase()
{
    const auto putBack = qScopeGuard([this] { putBackDataFolder(); });
    if (!m_app)
        return;
    QString db;
    if (m_app->Sites.contains("mysite.test"))
        db = QString::fromStdString(m_app->Sites["mysite.test"].value("dbName", std::string()));
    operations::CurrentSite::release();
    delete ui::winWizard::existing();
    ui::winWizard::setFactory(nullptr);
    m_host.reset();
    Common::myXAMPP.reset();
    m_app.reset();
    if (!db.isEmpty()) {
        testsupport::MariaDb admin;
        admin.dropAtEnd(db);
    }
    if (QFileInfo(m_root).isDir() && !QFileInfo(m_root).isSymLink())
        QDir(m_root).removeRecursively();
    putBackDataFolder();
    if (QFileInfo::exists(m_aside))
        return;

    // The server files again as the other stack tests' registry names them.
    App app;
    app.LoadData();
    app.ReadPrefs();
    app.XAMPPFolder = platform::Paths::stackFolder();
    app.Temporary = app.XAMPPFolder + QStringLiteral("/tmp");
    app.UpdateServer();
    XAMPP().Reload();
    m_dialogs.reset();
    App::setExecutablePath(QString());
}

QByteArray TestFirstRoadStack::curl(const QStringList &args) const
{
    return testsupport::curl(QStringList { QStringLiteral("-i") }
                                 + testsupport::resolvedToLoopback(QStringLiteral("mysite.test"))
                                 + args,
                             60);
}

void TestFirstRoadStack::defaultCreateIsServed()
{
    // Start-up as main() runs it: the services run, so the wizard opens on the main menu.
    QVERIFY(m_app->Event_Open(*m_host));
    QVERIFY2(m_dialogs->messages().isEmpty(), qPrintable(m_dialogs->messages().join('\n')));
    wizard::WizardWindow *w = wizard::wizardWindow();
    QVERIFY(w);
    QCOMPARE(w->currentPage(), 2);
    QVERIFY(w->radioCreate()->isChecked());

    // "Create a new development website." with what the page proposes.
    w->pbSimplyNext()->click();
    QCOMPARE(w->currentPage(), 3);
    QCOMPARE(w->txtCreateSiteName()->text(), QStringLiteral("mysite"));
    QCOMPARE(w->txtCreateSiteRoot()->toPlainText(), m_root + QLatin1Char('/'));
    w->pbCreateSite()->click();

    QVERIFY2(m_dialogs->messages().isEmpty(), qPrintable(m_dialogs->messages().join('\n')));
    QCOMPARE(w->currentPage(), 4);
    QVERIFY(!w->infCreatingDone()->isHidden());
    QVERIFY(m_app->Sites.contains("mysite.test"));

    // Served from its own root: its home page sends the owner to WordPress's install screen,
    // which answers with its form (the stack's default site has no such page).
    const QString home = QStringLiteral("http://mysite.test");
    const QByteArray first = curl({ home + QStringLiteral("/") });
    QVERIFY2(first.startsWith("HTTP/1.1 302"), first.left(400).constData());
    QVERIFY2(first.contains("/wp-admin/install.php"), first.left(400).constData());
    const QByteArray install = curl({ home + QStringLiteral("/wp-admin/install.php") });
    QVERIFY2(install.startsWith("HTTP/1.1 200"), install.left(400).constData());
    QVERIFY2(install.contains("name=\"weblog_title\""), install.left(800).constData());

    // The owner fills the install screen in, then logs in with what they chose there.
    const QByteArray installed = curl(
        { QStringLiteral("--data-urlencode"), QStringLiteral("weblog_title=My Site"),
          QStringLiteral("--data-urlencode"), QStringLiteral("user_name=owner"),
          QStringLiteral("--data-urlencode"), QStringLiteral("admin_password=first road 42!"),
          QStringLiteral("--data-urlencode"), QStringLiteral("admin_password2=first road 42!"),
          QStringLiteral("--data-urlencode"), QStringLiteral("admin_email=owner@example.invalid"),
          QStringLiteral("--data-urlencode"), QStringLiteral("pw_weak=1"),
          home + QStringLiteral("/wp-admin/install.php?step=2") });
    QVERIFY2(installed.contains("Success!"), installed.right(1500).constData());
    const QByteArray login
        = curl({ QStringLiteral("-b"), QStringLiteral("wordpress_test_cookie=WP%20Cookie%20check"),
                 QStringLiteral("--data-urlencode"), QStringLiteral("log=owner"),
                 QStringLiteral("--data-urlencode"), QStringLiteral("pwd=first road 42!"),
                 QStringLiteral("--data-urlencode"), QStringLiteral("testcookie=1"),
                 home + QStringLiteral("/wp-login.php") });
    QVERIFY2(login.startsWith("HTTP/1.1 302"), login.left(1500).constData());
    QVERIFY2(login.contains("wordpress_logged_in_"), login.left(1500).constData());

    // The site read its wp-config.php through the web server; an ordinary account may not read
    // the database password there.
    if (::geteuid() == 0) {
        const passwd *nobody = ::getpwnam("nobody");
        QVERIFY(nobody && nobody->pw_uid != 0);
        const QByteArray config = QFile::encodeName(m_root + QStringLiteral("/wp-config.php"));
        QVERIFY(QFileInfo(QFile::decodeName(config)).isFile());
        const testsupport::LoopAsAccount reader(
            nobody->pw_uid, nobody->pw_gid, [] { return true; },
            [&] { return ::open(config.constData(), O_RDONLY) < 0 && errno == EACCES; }, 1);
        QVERIFY2(reader.running(), "another account read the site's wp-config.php");
    }

    w->pbCreatingNext()->click();
    QCOMPARE(w->currentPage(), 9);
    QCOMPARE(w->lblVisit()->text(), home);
}

QTEST_MAIN(TestFirstRoadStack)
#include "TestFirstRoadStack.moc"
