/*
 * Drives the live server details dialog, deploy::InputCredentials, against a WordPress site that
 * LiveSite creates on the local stack. It then checks the messages and questions recorded by
 * ScriptedDialogs and the fields the reply leaves in the wizard singleton. initTestCase builds the
 * App, trusts the stack certificate, creates the site, and makes a scratch folder under htdocs for
 * custom home pages. init resets the wizard to known values and sentinel texts before every case.
 * run opens the dialog on one road, types the login while the dialog is modal, and waits until no
 * request is pending, so each case reads a finished state.
 */
#include "LiveSite.h"
#include "support/WhenModal.h"

#include "app/App.h"
#include "deploy/Deployment.h"
#include "deploy/InputCredentials.h"
#include "deploy/PlainHttp.h"
#include "deploy/TrustedCertificates.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"
#include "util/PHPFile.h"
#include "wizard/ui/winWait.h"
#include "wizard/ui/winWizard.h"
#include "xmlrpc/Dictionary.h"
#include "xmlrpc/Value.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QtTest>

using deploy::InputCredentials;

// The live server details dialog against a real live WordPress with the companion plug-in
// stand-in: the endpoint search on the stack's Apache, the reply filling the wizard, and every
// refusal with the state the wizard is left in.
class TestInputCredentials : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void detailsFillTheWizard();
    void plainHttpWhenTheCertificateIsNotTrusted();
    void endpointNamedOnTheHomePage();
    void foreignEndpointOnTheHomePageIsRefused();
    void blankFieldsKeepTheDialogOpen();
    void cancelChoosesTheArchive();
    void closeBoxChangesNothing();
    void wrongLoginIsReported();
    void replies_data();
    void replies();
    void inactivePlugin();
    void noticeWithoutRequestIsDropped();

private:
    // Fetch calls FetchServerDetails. Direct also selects the server radio and calls DirectDeploy,
    // so failures on that road can be seen flipping the wizard back to the archive.
    enum class Road { Fetch, Direct };
    // Opens the dialog for the road, types the login, presses OK and waits for the notice.
    void run(Road road, const QString &user, const QString &password);
    // Writes "untouched" into the database and document-root fields so a case can tell whether a
    // reply filled them.
    void setSentinels();
    // Reads a define from the live site's wp-config.php, the value the reply is expected to
    // report.
    QString wpConfigDefine(const QString &name) const;

    // Created in initTestCase before the site and the wizard are used.
    std::unique_ptr<App> m_app;
    std::unique_ptr<LiveSite> m_site;
    // Made fresh in init, so each case sees only its own messages and questions.
    std::unique_ptr<testsupport::ScriptedDialogs> m_dialogs;
    // The wizard singleton, which this class does not own; init resets it between cases.
    ui::winWizard *m_wizard = nullptr;
    QString m_homeFolder; // pages of the test's own under htdocs
    // Set by run when the wait window was the active modal widget while the request was out.
    bool m_waitOverRequest = false;
};

void TestInputCredentials::initTestCase()
{
    // Without the stack every case is skipped. cleanupTestCase copes with the empty folder and the
    // null site this leaves.
    if (!testsupport::haveStack())
        QSKIP("needs the stack");
    m_app = std::make_unique<App>();
    // Trusting the stack's certificate lets the https probe succeed;
    // plainHttpWhenTheCertificateIsNotTrusted clears this list for a while.
    deploy::TrustedCertificates::add(LiveSite::stackCertificate());
    QVERIFY(!deploy::TrustedCertificates::all().isEmpty());
    m_site = std::make_unique<LiveSite>();
    QVERIFY2(m_site->create(), qPrintable(m_site->errorText()));

    m_wizard = ui::winWizard::instance();
    deploy::Deployment::install(m_wizard);

    // A random hex suffix gives a folder name unlikely to clash. The site behind it is reached as
    // localhost/ followed by that folder name.
    m_homeFolder = testsupport::stackFolder() + QStringLiteral("/htdocs/wfm-home-")
        + QString::number(QRandomGenerator::global()->generate(), 16);
    QVERIFY(QDir().mkpath(m_homeFolder));
}

void TestInputCredentials::cleanupTestCase()
{
    // Removed only if initTestCase got far enough to name it.
    if (!m_homeFolder.isEmpty())
        QDir(m_homeFolder).removeRecursively();
    m_site.reset();
    // Emptying the trusted list keeps the added certificate from outlasting this class.
    deploy::TrustedCertificates::clear();
}

void TestInputCredentials::init()
{
    m_dialogs = std::make_unique<testsupport::ScriptedDialogs>();
    deploy::PlainHttp::forget();
    // Empty switches make the site answer normally; replies sets other switches per row.
    QVERIFY(m_site->setSwitches(QByteArray()));
    m_wizard->txtExportSiteName()->setText(m_site->domain());
    m_wizard->radioToZIP()->setChecked(true);
    m_wizard->chkFetchDetails()->setChecked(true);
    // Page 18 is the value a case compares against to see whether the reply moved the wizard;
    // failing direct rows expect 17.
    m_wizard->ppWiz()->setValue(18);
    m_wizard->XferURL.clear();
    m_wizard->XferUser.clear();
    m_wizard->XferPass.clear();
    m_wizard->session_id.clear();
    // The starting budget; rows that still read 1048576 afterwards show the reply did not change
    // it.
    m_wizard->WPDeploy1()->setMaxPostSize(1048576);
    setSentinels();
}

void TestInputCredentials::cleanup()
{
    // Every case must end with no request outstanding, including the ones that end on an error.
    QVERIFY(!InputCredentials::requestPending());
    m_dialogs.reset();
}

void TestInputCredentials::setSentinels()
{
    for (QLineEdit *field : { m_wizard->txtDBHost(), m_wizard->txtDBName(), m_wizard->txtDBPass(),
                              m_wizard->txtDBUser(), m_wizard->txtDocRoot() })
        field->setText(QStringLiteral("untouched"));
}

QString TestInputCredentials::wpConfigDefine(const QString &name) const
{
    return PHPFile(m_site->root() + QStringLiteral("/wp-config.php")).GetDefine(name);
}

void TestInputCredentials::run(Road road, const QString &user, const QString &password)
{
    // The server radio must be on before the direct road starts, so that cases can see a failure
    // switch back to the archive.
    if (road == Road::Direct)
        m_wizard->radioToServer()->setChecked(true);
    InputCredentials *dialog = InputCredentials::instance();
    // Cleared each run so a value from an earlier run cannot pass the check.
    m_waitOverRequest = false;
    // The callback is queued before the dialog opens below and runs while the dialog is up. It
    // types the login and presses OK, and the open call below only returns after that.
    whenModal(dialog, [&] {
        dialog->txtUsername()->setText(user);
        dialog->txtPassword()->setText(password);
        dialog->pbOK()->click();
        // While the request is out, the wait window holds the wizard.
        const auto *wait = qobject_cast<QWidget *>(QApplication::activeModalWidget());
        // True only if the request was pending and a visible widget named winWait was the active
        // modal widget right after OK.
        m_waitOverRequest = InputCredentials::requestPending() && wait
            && wait->objectName() == QLatin1String("winWait") && wait->isVisible();
    });
    if (road == Road::Direct)
        dialog->DirectDeploy();
    else
        dialog->FetchServerDetails();
    // The reply or error is handled asynchronously; up to 60 seconds are allowed for it.
    QTRY_VERIFY_WITH_TIMEOUT(!InputCredentials::requestPending(), 60000);
}

void TestInputCredentials::detailsFillTheWizard()
{
    InputCredentials *dialog = InputCredentials::instance();
    // The password field hides what is typed, and the dialog has a fixed size.
    QCOMPARE(dialog->txtPassword()->echoMode(), QLineEdit::Password);
    QCOMPARE(dialog->size(), QSize(457, 189));

    QString prompt;
    // This callback is queued before the one in run, so it reads the prompt as the dialog opens.
    whenModal(dialog, [&] { prompt = dialog->lblCredentials()->text(); });
    run(Road::Fetch, m_site->adminUser(), m_site->adminPassword());
    QCOMPARE(prompt,
             QStringLiteral("To fetch server details, please enter the WordPress admin credentials "
                            "for ")
                 + m_site->domain()
                 + QStringLiteral(" (requires Wrenfieldmoor for WordPress plugin)."));

    // The result is no messages, the wait window seen during the request, and no modal window left
    // afterwards.
    QVERIFY2(m_dialogs->messages().isEmpty(), qPrintable(m_dialogs->messages().join('\n')));
    QVERIFY(m_waitOverRequest);
    QVERIFY(!QApplication::activeModalWidget());
    // With the stack's certificate trusted, the secure endpoint is found first.
    QCOMPARE(m_wizard->XferURL, m_site->endpoint(true));
    QCOMPARE(m_wizard->XferUser, m_site->adminUser());
    QCOMPARE(m_wizard->XferPass, m_site->adminPassword());
    QCOMPARE(m_wizard->txtDBName()->text(), m_site->database());
    QCOMPARE(m_wizard->txtDBUser()->text(), m_site->database());
    // The database password must match the one defined in the site's own wp-config.php.
    QCOMPARE(m_wizard->txtDBPass()->text(), wpConfigDefine(QStringLiteral("DB_PASSWORD")));
    QCOMPARE(m_wizard->txtDBHost()->text(), QStringLiteral("localhost"));
    QCOMPARE(m_wizard->txtDocRoot()->text(), m_site->root());
    // The session id must be exactly 32 lower-case hex characters.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$"))
                .match(m_wizard->session_id)
                .hasMatch());
    // The plug-in names PHP's 8 MB post limit; the budget stops at 1250000.
    QCOMPARE(m_wizard->WPDeploy1()->maxPostSize(), qint64(1250000));
    // A successful fetch leaves the tick and the wizard page as init set them.
    QVERIFY(m_wizard->chkFetchDetails()->isChecked());
    QCOMPARE(m_wizard->ppWiz()->value(), 18);
}

// The secure probe fails on the unknown certificate (verification stays on) and the plain probe
// finds the endpoint: the login goes there only after a question naming what would travel in
// clear. No sends nothing; Yes fetches the details over http.
void TestInputCredentials::plainHttpWhenTheCertificateIsNotTrusted()
{
    // The trust list is saved and emptied so the https probe fails; it is put back only after the
    // second run.
    const QList<QSslCertificate> trusted = deploy::TrustedCertificates::all();
    deploy::TrustedCertificates::clear();
    const QString accessLog
        = testsupport::stackFolder() + QStringLiteral("/apache/logs/access.log");
    // POSTs to the site's xmlrpc.php are counted in Apache's access log before and after the run,
    // so the test can prove nothing was sent.
    const QByteArray post = "\"POST /" + m_site->name().toUtf8() + "/xmlrpc.php";
    const int postsBefore = int(testsupport::readFile(accessLog).count(post));

    m_dialogs->answerNo();
    run(Road::Fetch, m_site->adminUser(), m_site->adminPassword());
    // Exactly one question, and it must name each of these four phrases.
    QCOMPARE(m_dialogs->questions().size(), 1);
    const QString question = m_dialogs->questions().first();
    for (const char *named :
         { "plain http", "admin user name and password", "live database password", "in clear" })
        QVERIFY2(question.contains(QLatin1String(named)), qPrintable(question));
    // The No answer ends in one message and puts the wizard back to the archive, unticked, with
    // its fields unfilled.
    QCOMPARE(m_dialogs->messages().size(), 1);
    QVERIFY(m_wizard->XferURL.isEmpty());
    QVERIFY(m_wizard->radioToZIP()->isChecked());
    QVERIFY(!m_wizard->chkFetchDetails()->isChecked());
    QCOMPARE(m_wizard->txtDBName()->text(), QStringLiteral("untouched"));
    // Waits a second before reading the log again, so a POST that had gone out would have time to
    // show up in it.
    QTest::qWait(1000);
    QCOMPARE(int(testsupport::readFile(accessLog).count(post)), postsBefore);

    m_dialogs->clear();
    m_dialogs->answerYes();
    run(Road::Fetch, m_site->adminUser(), m_site->adminPassword());
    deploy::TrustedCertificates::add(trusted);
    QCOMPARE(m_dialogs->questions().size(), 1);
    QVERIFY2(m_dialogs->messages().isEmpty(), qPrintable(m_dialogs->messages().join('\n')));
    // With Yes the plain http address is used, the one found after the https probe failed.
    QCOMPARE(m_wizard->XferURL, m_site->endpoint(false));
    QCOMPARE(m_wizard->txtDBName()->text(), m_site->database());
}

void TestInputCredentials::endpointNamedOnTheHomePage()
{
    // A domain whose own xmlrpc.php does not exist, with a home page that names the live
    // site's endpoint on the same host.
    QVERIFY(testsupport::writeFile(m_homeFolder + QStringLiteral("/index.php"),
                                   "<html><head><link rel=\"EditURI\" href=\"http://"
                                       + m_site->domain().toUtf8()
                                       + "/XMLRPC.PHP?rsd\"></head></html>\n"));
    // The domain is localhost plus the scratch folder: its own xmlrpc.php is missing, so the
    // search falls back to the index.php written above.
    const QString domain = QStringLiteral("localhost/") + QDir(m_homeFolder).dirName();
    m_wizard->txtExportSiteName()->setText(domain);
    // The page names an http address, so the plain-http question comes up and is answered Yes.
    m_dialogs->answerYes(); // plain http, agreed
    run(Road::Fetch, m_site->adminUser(), m_site->adminPassword());
    QVERIFY2(m_dialogs->messages().isEmpty(), qPrintable(m_dialogs->messages().join('\n')));
    QCOMPARE(m_dialogs->questions().size(), 1);
    // The XMLRPC.PHP written on the page becomes the site's ordinary plain endpoint.
    QCOMPARE(m_wizard->XferURL, m_site->endpoint(false));
    QCOMPARE(m_wizard->txtDocRoot()->text(), m_site->root());
}

void TestInputCredentials::foreignEndpointOnTheHomePageIsRefused()
{
    // The page names an endpoint on another host (127.0.0.1 for localhost): the login is not
    // sent there.
    QVERIFY(testsupport::writeFile(m_homeFolder + QStringLiteral("/index.php"),
                                   "<a href=\"http://127.0.0.1/" + m_site->name().toUtf8()
                                       + "/xmlrpc.php\">x</a>\n"
                                         "<link href=\"https://127.0.0.1/wp-content/a.css\">\n"));
    const QString domain = QStringLiteral("localhost/") + QDir(m_homeFolder).dirName();
    m_wizard->txtExportSiteName()->setText(domain);
    m_wizard->radioToServer()->setChecked(true);
    run(Road::Direct, m_site->adminUser(), m_site->adminPassword());
    // The error names the typed domain, and the wizard is reset as on any other failure.
    QCOMPARE(m_dialogs->messages(),
             QStringList({ QStringLiteral("Unable to locate xmlrpc.php on the ") + domain
                           + QStringLiteral(" domain. Please ensure that you have WordPress "
                                            "installed on the destination server.") }));
    QVERIFY(m_wizard->XferURL.isEmpty());
    QVERIFY(!m_wizard->chkFetchDetails()->isChecked());
    QVERIFY(m_wizard->radioToZIP()->isChecked());
    QCOMPARE(m_wizard->txtDBName()->text(), QStringLiteral("untouched"));
}

void TestInputCredentials::blankFieldsKeepTheDialogOpen()
{
    InputCredentials *dialog = InputCredentials::instance();
    bool stillOpen = false;
    // Only the user name is filled. OK must show the blank-field error, keep the dialog open with
    // its text, and send nothing; close then ends the modal loop.
    whenModal(dialog, [&] {
        dialog->txtUsername()->setText(QStringLiteral("admin"));
        dialog->pbOK()->click();
        stillOpen = dialog->isVisible() && !InputCredentials::requestPending();
        QCOMPARE(dialog->txtUsername()->text(), QStringLiteral("admin"));
        dialog->close();
    });
    dialog->FetchServerDetails();
    QVERIFY(stillOpen);
    QCOMPARE(m_dialogs->messages(),
             QStringList({ QStringLiteral("Error - Username and/or password cannot be blank. "
                                          "Please enter a value.") }));
    // The blank-field error uses the Stop icon.
    QCOMPARE(m_dialogs->entries().first().icon, platform::Dialogs::Icon::Stop);
}

void TestInputCredentials::cancelChoosesTheArchive()
{
    m_wizard->radioToServer()->setChecked(true);
    InputCredentials *dialog = InputCredentials::instance();
    whenModal(dialog, [&] {
        dialog->txtUsername()->setText(QStringLiteral("admin"));
        dialog->txtPassword()->setText(QStringLiteral("secret"));
        // Escape presses Cancel.
        QTest::keyClick(dialog, Qt::Key_Escape);
        // Cancel clears both fields before the dialog closes.
        QCOMPARE(dialog->txtUsername()->text(), QString());
        QCOMPARE(dialog->txtPassword()->text(), QString());
    });
    dialog->DirectDeploy();
    // Cancel sends nothing, shows no message, and switches the wizard to the archive with the tick
    // off.
    QVERIFY(!InputCredentials::requestPending());
    QVERIFY(m_dialogs->messages().isEmpty());
    QVERIFY(!m_wizard->chkFetchDetails()->isChecked());
    QVERIFY(m_wizard->radioToZIP()->isChecked());
    QVERIFY(m_wizard->XferUser.isEmpty());
    // The dialog was closed after its show: the next use starts from the design.
    QVERIFY(InputCredentials::instance() != dialog || dialog->isClosed());
}

void TestInputCredentials::closeBoxChangesNothing()
{
    m_wizard->radioToServer()->setChecked(true);
    InputCredentials *dialog = InputCredentials::instance();
    // Closing from the title bar is not treated as Cancel: the tick and the server radio stay as
    // they were.
    whenModal(dialog, [&] { dialog->close(); });
    dialog->DirectDeploy();
    QVERIFY(m_dialogs->messages().isEmpty());
    QVERIFY(m_wizard->chkFetchDetails()->isChecked());
    QVERIFY(m_wizard->radioToServer()->isChecked());
}

void TestInputCredentials::wrongLoginIsReported()
{
    // A user name of blanks counts as filled and is sent as it is.
    run(Road::Fetch, QStringLiteral("   "), m_site->adminPassword());
    // A refused login gives one Error 403 message.
    QCOMPARE(m_dialogs->messages(),
             QStringList({ QStringLiteral("Error 403 - Incorrect username or password.") }));
    run(Road::Fetch, m_site->adminUser(), QStringLiteral("not-the-password"));
    QCOMPARE(m_dialogs->lastMessage(),
             QStringLiteral("Error 403 - Incorrect username or password."));
    // Each failed login leaves the wizard on the archive, unticked, with the sentinel fields
    // unchanged.
    QVERIFY(!m_wizard->chkFetchDetails()->isChecked());
    QVERIFY(m_wizard->radioToZIP()->isChecked());
    QCOMPARE(m_wizard->txtDBName()->text(), QStringLiteral("untouched"));
    // The login and endpoint were kept before the send, whatever came back.
    QCOMPARE(m_wizard->XferURL, m_site->endpoint(true));
    // No session id is stored after a refused login.
    QVERIFY(m_wizard->session_id.isEmpty());
}

void TestInputCredentials::replies_data()
{
    // switches is the JSON passed to the site to shape its reply, and direct picks the road.
    // filled, page, archiveChosen, fetchTicked and budget give the wizard state expected
    // afterwards.
    QTest::addColumn<QByteArray>("switches");
    QTest::addColumn<bool>("direct");
    QTest::addColumn<QString>("message"); // "" none; "%1" stands for the domain
    QTest::addColumn<bool>("filled");
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("archiveChosen");
    QTest::addColumn<bool>("fetchTicked");
    QTest::addColumn<qint64>("budget");

    const QString old = QStringLiteral("Cannot proceed. Wrenfieldmoor for WordPress plugin version "
                                       "1.2.0 or greater must be installed on the destination "
                                       "server.");
    const QString noDirect = QStringLiteral("The server at %1 does not feature 'File System "
                                            "Direct' and cannot be used with direct deploy.");
    // 1.1.9 is below 1.2.0, so nothing is filled, the page drops to 17, and the budget stays at
    // 1048576.
    QTest::newRow("old plug-in") << QByteArray(R"({"version":"1.1.9"})") << true << old << false
                                 << 17 << true << true << qint64(1048576);
    // Versions are compared part by part as numbers: 10 is greater than 2, so 1.10.0 passes, even
    // though the text "1.10.0" sorts before "1.2.0".
    QTest::newRow("1.10.0 is recent") << QByteArray(R"({"version":"1.10.0"})") << true << "" << true
                                      << 18 << false << true << qint64(1250000);
    // Without direct file-system access only the direct road is refused, but the details are still
    // filled in. The fetching row right after it gets no message.
    QTest::newRow("no direct file system, deploying")
        << QByteArray(R"({"fs_method":"ftpext"})") << true << noDirect << true << 17 << true << true
        << qint64(1250000);
    QTest::newRow("no direct file system, fetching")
        << QByteArray(R"({"fs_method":"ftpext"})") << false << "" << true << 18 << true << true
        << qint64(1250000);
    QTest::newRow("file-system method absent, deploying")
        << QByteArray(R"({"omit":["FS_METHOD"]})") << true << noDirect << true << 17 << true << true
        << qint64(1250000);
    // With no upload limit in the reply, the budget is expected to be 16384.
    QTest::newRow("budget absent") << QByteArray(R"({"omit":["MAX_UPLOAD"]})") << false << ""
                                   << true << 18 << true << true << qint64(16384);
    // A limit of 1500.7 gives a budget of 1500, so the fraction is dropped and not rounded up.
    QTest::newRow("budget with a fraction") << QByteArray(R"({"max_upload":"1500.7"})") << false
                                            << "" << true << 18 << true << true << qint64(1500);
    // Without session_id nothing is filled and the tick is cleared, but the page stays at 18 and
    // the budget is unchanged.
    QTest::newRow("session missing")
        << QByteArray(R"({"omit":["session_id"]})") << true
        << "Cannot proceed. The Wrenfieldmoor for WordPress plugin on the %1 domain did not "
           "send session_id."
        << false << 18 << true << false << qint64(1048576);
}

void TestInputCredentials::replies()
{
    QFETCH(QByteArray, switches);
    QFETCH(bool, direct);
    QFETCH(QString, message);
    QFETCH(bool, filled);
    QFETCH(int, page);
    QFETCH(bool, archiveChosen);
    QFETCH(bool, fetchTicked);
    QFETCH(qint64, budget);

    QVERIFY2(m_site->setSwitches(switches), qPrintable(m_site->errorText()));
    run(direct ? Road::Direct : Road::Fetch, m_site->adminUser(), m_site->adminPassword());

    // The domain is put in with replace instead of arg, so the message texts go in unchanged.
    QCOMPARE(m_dialogs->messages(),
             message.isEmpty() ? QStringList()
                               : QStringList({ QString(message).replace(QStringLiteral("%1"),
                                                                        m_site->domain()) }));
    QCOMPARE(m_wizard->txtDBName()->text(),
             filled ? m_site->database() : QStringLiteral("untouched"));
    // A session id is present exactly when the fields were filled.
    QCOMPARE(m_wizard->session_id.isEmpty(), !filled);
    QCOMPARE(m_wizard->ppWiz()->value(), page);
    QCOMPARE(m_wizard->radioToZIP()->isChecked(), archiveChosen);
    QCOMPARE(m_wizard->chkFetchDetails()->isChecked(), fetchTicked);
    QCOMPARE(m_wizard->WPDeploy1()->maxPostSize(), budget);
}

void TestInputCredentials::inactivePlugin()
{
    // With the plug-in deactivated the direct road gets the not-activated message. It is activated
    // again at the end so later cases find it active.
    QVERIFY(m_site->deactivatePlugin());
    run(Road::Direct, m_site->adminUser(), m_site->adminPassword());
    QCOMPARE(m_dialogs->messages(),
             QStringList({ QStringLiteral("The Wrenfieldmoor for WordPress plugin does not appear "
                                          "to be activated. Please install and activate the "
                                          "plugin on the ")
                           + m_site->domain() + QStringLiteral(" domain.") }));
    QVERIFY(m_wizard->radioToZIP()->isChecked());
    QVERIFY(!m_wizard->chkFetchDetails()->isChecked());
    QVERIFY(m_site->activatePlugin());
}

void TestInputCredentials::noticeWithoutRequestIsDropped()
{
    XMLRPC::Dictionary details;
    details.setValue(XMLRPC::Value(QStringLiteral("QJ_VERSION")), XMLRPC::Value("0.1"));
    // A details reply with no request pending must not touch the wizard.
    InputCredentials::instance()->ResponseReceived(QStringLiteral("qj_get_server_details"),
                                                   XMLRPC::Value(details));
    // A late error with no request pending is ignored too: DoError returns false and shows
    // nothing.
    QVERIFY(!InputCredentials::instance()->DoError(500, QStringLiteral("late")));
    QVERIFY(m_dialogs->messages().isEmpty());
    QCOMPARE(m_wizard->ppWiz()->value(), 18);
    QCOMPARE(m_wizard->txtDBName()->text(), QStringLiteral("untouched"));
}

QTEST_MAIN(TestInputCredentials)
#include "TestInputCredentials.moc"
