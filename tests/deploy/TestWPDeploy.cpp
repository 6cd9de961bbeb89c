#include "../util/Trees.h"

#include "LiveSite.h"
#include "xmlrpc/LoopbackServer.h"

#include "app/App.h"
#include "deploy/PlainHttp.h"
#include "deploy/TrustedCertificates.h"
#include "deploy/WPDeploy.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"
#include "util/TreeRemoval.h"
#include "util/TreeWalker.h"
#include "wizard/ui/DeployContainer.h"
#include "wizard/ui/ProgressWheel.h"
#include "xmlrpc/Client.h"
#include "xmlrpc/Message.h"

#include <QBuffer>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>

using deploy::WPDeploy;

// The deploy transfer against a live WordPress of the test's own running the companion plug-in
// stand-in: files and database parts arrive and are put in place, pieces are cut, zipped and
// batched as the protocol says, and every way a transfer fails or is cancelled ends it.
class TestWPDeploy : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void filesAndDatabaseArrive();
    void emptyFolderStillRunsTheRunner();
    void wrongPasswordCancels();
    void userCancelDuringTheUpload();
    void faultDuringTheUploadCancels();
    void refusedOpeningCancels();
    void folderThatCannotBeListedSendsNothing_data();
    void folderThatCannotBeListedSendsNothing();
    void pluginRefusesUnsafeRequests();
    void runnerAnswersTheLatestTransfer();
    void smallBudgetEndToEnd();
    void cancelDuringTheRunnerSteps();
    void runnerFailureIsNoDeployment_data();
    void runnerFailureIsNoDeployment();
    void readErrorEndsTheFile();
    void plainHttpNeedsConsent();

private:
    // An upload folder of the test's own, without "." in its path.
    QString newFolder();
    void deploy(const QString &folder, const QString &password = QString());
    QByteArray liveFile(const QString &relative) const;

    std::unique_ptr<App> m_app;
    std::unique_ptr<LiveSite> m_site;
    std::unique_ptr<testsupport::ScriptedDialogs> m_dialogs;
    std::unique_ptr<ui::DeployContainer> m_container;
    WPDeploy *m_deploy = nullptr;
    std::unique_ptr<QSignalSpy> m_deployed;
    std::unique_ptr<QSignalSpy> m_cancelled;
    QString m_folders; // parent of the upload folders
};

namespace {

QByteArray bytes(int size, char seed)
{
    QByteArray b;
    b.reserve(size);
    // Varied enough to be worth zipping, and different for every file.
    for (int i = 0; i < size; ++i)
        b.append(char(seed + (i * 7 + i / 13) % 26));
    return b;
}

} // namespace

void TestWPDeploy::initTestCase()
{
    if (!testsupport::haveStack())
        QSKIP("needs the stack");
    m_app = std::make_unique<App>();
    m_app->Temporary = testsupport::stackFolder() + QStringLiteral("/tmp");
    deploy::TrustedCertificates::add(LiveSite::stackCertificate());
    m_site = std::make_unique<LiveSite>();
    QVERIFY2(m_site->create(), qPrintable(m_site->errorText()));

    m_container = std::make_unique<ui::DeployContainer>();
    m_deploy = WPDeploy::attach(m_container.get());
    QVERIFY(m_deploy);
    QCOMPARE(WPDeploy::attach(m_container.get()), m_deploy);
    QCOMPARE(m_deploy->wpXMLRPC()->ID(), QStringLiteral("WPDeploy"));
    m_deployed = std::make_unique<QSignalSpy>(m_container.get(), &ui::DeployContainer::Deployed);
    m_cancelled = std::make_unique<QSignalSpy>(m_container.get(), &ui::DeployContainer::Cancelled);

    m_folders = QDir::tempPath() + QStringLiteral("/wfmdeploytest")
        + QString::number(QCoreApplication::applicationPid());
    QVERIFY(QDir().mkpath(m_folders));
}

void TestWPDeploy::cleanupTestCase()
{
    if (!m_folders.isEmpty())
        QDir(m_folders).removeRecursively();
    m_site.reset();
    deploy::TrustedCertificates::clear();
}

void TestWPDeploy::init()
{
    m_dialogs = std::make_unique<testsupport::ScriptedDialogs>();
    QVERIFY(m_site->setSwitches(QByteArray(R"({"log_pieces":true})")));
    m_site->clearPieceLog();
    m_deployed->clear();
    m_cancelled->clear();
    m_container->setMaxPostSize(1048576);
    m_deploy->nDBFiles = 0;
    m_deploy->session_id = m_site->newSession();
    QVERIFY(!m_deploy->session_id.isEmpty());
}

void TestWPDeploy::cleanup()
{
    QVERIFY(!m_deploy->isTransferring());
    // A cancel reopens the transfer without awaiting the answer: it is let to arrive, so that
    // no call of one test reaches the site during the next.
    QTRY_VERIFY_WITH_TIMEOUT(!m_deploy->wpXMLRPC()->isBusy(), 180000);
    m_dialogs.reset();
}

QString TestWPDeploy::newFolder()
{
    static int n = 0;
    const QString folder = m_folders + QStringLiteral("/upload") + QString::number(++n);
    QDir().mkpath(folder);
    return folder;
}

void TestWPDeploy::deploy(const QString &folder, const QString &password)
{
    m_deploy->Deploy(folder, m_site->endpoint(true), m_site->adminUser(),
                     password.isNull() ? m_site->adminPassword() : password);
}

QByteArray TestWPDeploy::liveFile(const QString &relative) const
{
    return testsupport::readFile(m_site->root() + u'/' + relative);
}

void TestWPDeploy::filesAndDatabaseArrive()
{
    const QString folder = newFolder();
    const QMap<QString, QByteArray> files {
        { "index-wfm.php", bytes(3072, 'a') }, // not above the limit: sent as it is
        { "a-wfm.php", bytes(3073, 'b') }, // zipped
        { "photo-wfm.JPG", bytes(5000, 'c') }, // compressed kind, in capitals: as it is
        { "LICENSE-wfm", bytes(4000, 'd') }, // no extension at all: zipped
        { "empty-wfm.txt", QByteArray() },
        { "big-wfm.png", bytes(38400, 'e') }, // 2.5 chunks of 15360 bytes
        { "sub/deep/style-wfm.css", "body { color: red; }\n" },
        { "wp-content/uploads/wfm-upload.txt", "uploaded\n" },
    };
    for (auto it = files.begin(); it != files.end(); ++it)
        QVERIFY(testsupport::writeFile(folder + u'/' + it.key(), it.value()));
    QVERIFY(testsupport::writeFile(folder + QStringLiteral("/.DS_Store"), "mac"));
    QVERIFY(testsupport::writeFile(folder + QStringLiteral("/sub/.ds_store"), "mac"));
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/emptyfolder")));
    QVERIFY(testsupport::writeFile(folder + QStringLiteral("/database1.sql"),
                                   "DROP TABLE IF EXISTS `wfm_probe`;\n"
                                   "CREATE TABLE `wfm_probe` (`id` int NOT NULL, `word` "
                                   "varchar(20)) DEFAULT CHARSET=utf8mb4;\n"
                                   "INSERT INTO `wfm_probe` VALUES (1,'first');\n"));
    QVERIFY(testsupport::writeFile(folder + QStringLiteral("/database2.sql"),
                                   "INSERT INTO `wfm_probe` VALUES (2,'s\xc3\xa9"
                                   "cond');\n"
                                   "INSERT INTO `wfm_probe` VALUES (3,'third');\n"));
    m_deploy->nDBFiles = 2;
    m_container->setMaxPostSize(16384);

    deploy(folder);

    QVERIFY2(m_dialogs->messages().isEmpty(), qPrintable(m_dialogs->messages().join('\n')));
    QCOMPARE(m_deployed->count(), 1);
    QCOMPARE(m_cancelled->count(), 0);
    QVERIFY(!m_container->CancelXfer());
    QCOMPARE(m_deploy->lblLoadingDB()->text(),
             QStringLiteral("Finished deploying. Click next to continue."));
    QVERIFY(!m_deploy->chkLoadingDB()->isHidden());
    QVERIFY(m_deploy->pwLoadingDB()->isHidden());
    QVERIFY(m_deploy->pgbXfer()->isHidden());
    QVERIFY(m_deploy->files.isEmpty());

    // Every file is in the live site, byte for byte; the database parts are not.
    for (auto it = files.begin(); it != files.end(); ++it)
        QVERIFY2(liveFile(it.key()) == it.value(), qPrintable(it.key()));
    QVERIFY(!QFile::exists(m_site->root() + QStringLiteral("/.DS_Store")));
    QVERIFY(!QFile::exists(m_site->root() + QStringLiteral("/sub/.ds_store")));
    QVERIFY(!QFile::exists(m_site->root() + QStringLiteral("/database1.sql")));
    QVERIFY(!QFile::exists(m_site->root() + QStringLiteral("/qj-deploy")));
    QCOMPARE(m_site->rows(QStringLiteral("SELECT id, word FROM wfm_probe ORDER BY id")),
             QStringList({ "1|first", QString::fromUtf8("2|s\xc3\xa9") + "cond", "3|third" }));
    // The live site serves what arrived.
    QCOMPARE(LiveSite::get(m_site->url() + QStringLiteral("/sub/deep/style-wfm.css")),
             QStringLiteral("body { color: red; }\n"));

    // Pieces in queue order (names in case-insensitive order, a folder's files before the
    // items after it), each zipped or not by size and kind, the big file in three chunks.
    auto sizeOf = [&](const char *name) {
        return QString::number(QFileInfo(folder + u'/' + QLatin1String(name)).size());
    };
    QStringList pieces;
    QList<int> posts;
    for (const QString &line : m_site->pieceLog()) {
        if (line.startsWith(QLatin1String("post "))) {
            posts << line.section(u' ', 1, 1).toInt();
            // Envelope and Base64 included, every post is within the budget.
            QVERIFY2(line.section(u' ', 2, 2).toInt() <= 16384, qPrintable(line));
        } else
            pieces << line.section(u' ', 1, 2) + u' ' + line.section(u' ', 4, 4);
    }
    // The big file's chunks: as many raw bytes as fit the budget once Base64 and markup are
    // counted.
    const int chunk = pieces.value(1).section(u' ', 2, 2).toInt();
    QVERIFY2(chunk > 11000 && chunk < 12300, qPrintable(QString::number(chunk)));
    QCOMPARE(pieces,
             QStringList({ "/a-wfm.php zip 3073", "/big-wfm.png raw " + QString::number(chunk),
                           "/big-wfm.png raw " + QString::number(chunk),
                           "/big-wfm.png raw " + QString::number(chunk),
                           "/big-wfm.png raw " + QString::number(38400 - 3 * chunk),
                           "/database1.sql raw " + sizeOf("database1.sql"),
                           "/database2.sql raw " + sizeOf("database2.sql"), "/empty-wfm.txt raw 0",
                           "/index-wfm.php raw 3072", "/LICENSE-wfm zip 4000",
                           "/photo-wfm.JPG raw 5000", "/sub/deep/style-wfm.css raw 21",
                           "/wp-content/uploads/wfm-upload.txt raw 9" }));
    // Pieces share a post until the next would take it past the budget.
    QCOMPARE(posts, QList<int>({ 1, 1, 1, 1, 6, 3 }));
}

void TestWPDeploy::emptyFolderStillRunsTheRunner()
{
    deploy(newFolder());
    QVERIFY2(m_dialogs->messages().isEmpty(), qPrintable(m_dialogs->messages().join('\n')));
    QCOMPARE(m_deployed->count(), 1);
    QCOMPARE(m_site->pieceLog(), QStringList()); // no upload post
    QCOMPARE(m_deploy->pgbXfer()->maximum(), 0);
    QVERIFY(!QFile::exists(m_site->root() + QStringLiteral("/qj-deploy")));
}

void TestWPDeploy::wrongPasswordCancels()
{
    const QString folder = newFolder();
    QVERIFY(testsupport::writeFile(folder + QStringLiteral("/never-wfm.txt"), "x"));
    deploy(folder, QStringLiteral("wrong password"));
    QCOMPARE(m_dialogs->messages(),
             QStringList({ QStringLiteral("Error 403 - Incorrect username or password.") }));
    QCOMPARE(m_cancelled->count(), 1);
    QCOMPARE(m_deployed->count(), 0);
    QVERIFY(m_container->CancelXfer());
    QCOMPARE(m_deploy->lblLoadingDB()->text(), QStringLiteral("Deployment cancelled."));
    QVERIFY(!QFile::exists(m_site->root() + QStringLiteral("/never-wfm.txt")));
}

void TestWPDeploy::userCancelDuringTheUpload()
{
    const QString folder = newFolder();
    for (int i = 0; i < 6; ++i)
        QVERIFY(testsupport::writeFile(folder + QStringLiteral("/part%1-wfm.png").arg(i),
                                       bytes(20000, char('a' + i))));
    m_container->setMaxPostSize(16384);
    int receivePosts = 0;
    const auto connection = connect(
        m_deploy->wpXMLRPC(), &XMLRPC::Client::SendBegin, this, [&](const XMLRPC::Message &m) {
            if (m.MethodName == QLatin1String("qj_receive_xfer") && ++receivePosts == 2)
                m_container->setCancelXfer(true); // the page's Cancel
        });
    deploy(folder);
    disconnect(connection);

    QVERIFY(m_dialogs->messages().isEmpty());
    QCOMPARE(m_cancelled->count(), 1);
    QCOMPARE(m_deployed->count(), 0);
    QCOMPARE(receivePosts, 2);
    QCOMPARE(m_deploy->lblLoadingDB()->text(), QStringLiteral("Deployment cancelled."));
    QVERIFY(m_deploy->files.isEmpty());
    // Nothing was put in place, and the transfer was opened afresh, which drops what arrived.
    QVERIFY(!QFile::exists(m_site->root() + QStringLiteral("/part0-wfm.png")));
    QTRY_VERIFY_WITH_TIMEOUT(QDir(m_site->root() + QStringLiteral("/qj-deploy/files"))
                                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                                 .isEmpty(),
                             10000);
}

void TestWPDeploy::faultDuringTheUploadCancels()
{
    const QString folder = newFolder();
    for (int i = 0; i < 4; ++i)
        QVERIFY(testsupport::writeFile(folder + QStringLiteral("/f%1-wfm.gz").arg(i),
                                       bytes(20000, char('a' + i))));
    QVERIFY(m_site->setSwitches(QByteArray(R"({"receive_fault_at":2})")));
    m_container->setMaxPostSize(16384);
    deploy(folder);
    QCOMPARE(m_dialogs->messages(), QStringList({ QStringLiteral("Error 4 - Injected failure") }));
    QCOMPARE(m_cancelled->count(), 1);
    QCOMPARE(m_deployed->count(), 0);
    QVERIFY(!QFile::exists(m_site->root() + QStringLiteral("/f0-wfm.gz")));

    // A fault on the very last post: no later check would see it, the transfer still ends.
    m_dialogs->clear();
    m_cancelled->clear();
    const QString single = newFolder();
    QVERIFY(testsupport::writeFile(single + QStringLiteral("/only-wfm.txt"), "x"));
    QVERIFY(m_site->setSwitches(QByteArray(R"({"receive_fault_at":1})")));
    m_deploy->session_id = m_site->newSession();
    deploy(single);
    QCOMPARE(m_dialogs->messages(), QStringList({ QStringLiteral("Error 4 - Injected failure") }));
    QCOMPARE(m_cancelled->count(), 1);
    QCOMPARE(m_deployed->count(), 0);
}

void TestWPDeploy::refusedOpeningCancels()
{
    const QString folder = newFolder();
    QVERIFY(testsupport::writeFile(folder + QStringLiteral("/x-wfm.txt"), "x"));
    QVERIFY(m_site->setSwitches(QByteArray(R"({"begin_reply":"<b>fail</b>"})")));
    QElapsedTimer clock;
    clock.start();
    deploy(folder);
    QCOMPARE(m_dialogs->messages(),
             QStringList({ QStringLiteral("Unexpected Response qj_begin_xfer fail") }));
    QCOMPARE(m_cancelled->count(), 1);
    // It winds down by itself, without waiting for the user.
    QVERIFY(clock.elapsed() < 20000);
}

// A folder of the upload that is there but cannot be listed, or whose path cannot be resolved
// (its real path, or the path the walk names it by, longer than a path may be), is no empty
// folder: the deployment names it and ends before anything is sent, rather than leave its files
// behind and report the site deployed.
void TestWPDeploy::folderThatCannotBeListedSendsNothing_data()
{
    QTest::addColumn<QString>("denied"); // below the upload folder; "" for the folder itself
    QTest::addColumn<QString>("deep"); // "chain", "link" to its middle; "" for none
    QTest::addColumn<QString>("named"); // the start of the folder the message names
    QTest::newRow("the upload folder") << QString() << QString() << QString();
    QTest::newRow("a folder in it") << QStringLiteral("sub") << QString() << QString();
    QTest::newRow("a folder deeper than a path can name")
        << QString() << QStringLiteral("chain") << QStringLiteral("/deep/");
    QTest::newRow("a link to a folder whose real path is too long")
        << QString() << QStringLiteral("link") << QStringLiteral("/a-link/");
}

void TestWPDeploy::folderThatCannotBeListedSendsNothing()
{
    QFETCH(QString, denied);
    QFETCH(QString, deep);
    QFETCH(QString, named);
    const QString folder = newFolder();
    QVERIFY(testsupport::writeFile(folder + QStringLiteral("/a-wfm.txt"), "a"));
    QVERIFY(testsupport::writeFile(folder + QStringLiteral("/sub/b-wfm.txt"), "b"));
    QVERIFY(testsupport::writeFile(folder + QStringLiteral("/z-wfm.txt"), "z"));
    // Levels of 200 letters: the real path of the 21st is longer than a path may be.
    const auto level = [](int n) { return std::string(199, 'n') + char('a' + n); };
    const auto removeDeep = qScopeGuard([&] {
        util::HeldFd top(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY));
        if (top.ok())
            TreeRemoval::removeTree(top.get(), "deep", nullptr);
    });
    if (!deep.isEmpty()) {
        QVERIFY(trees::makeDeep(folder + QStringLiteral("/deep"), 24, level));
        // A link that stays inside the upload, to the 15th level.
        QString middle = QStringLiteral("deep");
        for (int n = 1; n <= 15; ++n)
            middle += u'/' + QString::fromStdString(level(n));
        if (deep == QLatin1String("link"))
            QVERIFY(QFile::link(middle, folder + QStringLiteral("/a-link")));
    }
    const QString unlisted = denied.isEmpty() ? folder : folder + u'/' + denied;
    int sent = 0;
    const auto connection = connect(m_deploy->wpXMLRPC(), &XMLRPC::Client::SendBegin, this,
                                    [&](const XMLRPC::Message &) { ++sent; });
    if (deep.isEmpty()) {
        trees::DenyFirstOpen deny(unlisted);
        if (!deny.watching()) {
            disconnect(connection);
            QSKIP("fanotify is not open to this test");
        }
        deploy(folder);
        QVERIFY(deny.denied());
    } else {
        deploy(folder);
    }
    disconnect(connection);
    if (deep.isEmpty()) {
        QCOMPARE(m_dialogs->messages(),
                 QStringList({ QStringLiteral("Error - ") + unlisted
                               + QStringLiteral(" could not be read (")
                               + QString::fromLocal8Bit(strerror(EPERM)) + QStringLiteral(").") }));
    } else {
        QCOMPARE(m_dialogs->messages().size(), 1);
        const QString said = m_dialogs->messages().first();
        QVERIFY2(said.startsWith(QStringLiteral("Error - ") + folder + named)
                     && said.endsWith(QStringLiteral(" could not be read (")
                                      + QString::fromLocal8Bit(strerror(ENAMETOOLONG))
                                      + QStringLiteral(").")),
                 qPrintable(said));
    }
    QCOMPARE(m_deployed->count(), 0);
    QCOMPARE(m_cancelled->count(), 1);
    QVERIFY(m_container->CancelXfer());
    QCOMPARE(m_deploy->lblLoadingDB()->text(), QStringLiteral("Deployment cancelled."));
    QCOMPARE(sent, 0);
    QVERIFY(m_deploy->files.isEmpty());
    QCOMPARE(m_site->pieceLog(), QStringList());
    QVERIFY(!QFile::exists(m_site->root() + QStringLiteral("/a-wfm.txt")));
    QVERIFY(!QFile::exists(m_site->root() + QStringLiteral("/z-wfm.txt")));
}

void TestWPDeploy::pluginRefusesUnsafeRequests()
{
    const QString login = QStringLiteral("<string>admin</string>");
    const QString password
        = QStringLiteral("<string>") + m_site->adminPassword() + QStringLiteral("</string>");
    auto piece = [](const QString &path) {
        return QStringList({ QStringLiteral("<string>") + path + QStringLiteral("</string>"),
                             QStringLiteral("<boolean>0</boolean>"),
                             QStringLiteral("<base64>PD9waHAgZWNobyAxOw==</base64>") });
    };
    QVERIFY(m_site->call(QStringLiteral("qj_begin_xfer"), { login, password })
                .contains(QLatin1String("<string>ok</string>")));

    // Every call needs the administrator's login.
    QVERIFY(m_site
                ->call(QStringLiteral("qj_receive_xfer"),
                       QStringList({ login, QStringLiteral("<string>bad</string>") })
                           + piece(QStringLiteral("/x.php")))
                .contains(QLatin1String("<int>403</int>")));
    // Paths stay inside the transfer.
    for (const QString &path :
         { QStringLiteral("/../escape-wfm.php"), QStringLiteral("/sub/../../escape-wfm.php"),
           QStringLiteral("relative-wfm.php"), QStringLiteral("/a//b.php"),
           QStringLiteral("/qj-deploy/runner-config.php"), QStringLiteral("/a\\..\\..\\b.php") }) {
        const QString reply = m_site->call(QStringLiteral("qj_receive_xfer"),
                                           QStringList({ login, password }) + piece(path));
        QVERIFY2(reply.contains(QLatin1String("Refused path")), qPrintable(path));
    }
    QVERIFY(!QFile::exists(m_site->root() + QStringLiteral("/escape-wfm.php")));
    QVERIFY(!QFile::exists(testsupport::stackFolder() + QStringLiteral("/htdocs/escape-wfm.php")));

    // A received PHP file waits outside the web root, and the runner's settings answer nothing
    // over the web, with or without .htaccess.
    QVERIFY(m_site
                ->call(QStringLiteral("qj_receive_xfer"),
                       QStringList({ login, password }) + piece(QStringLiteral("/run-wfm.php")))
                .contains(QLatin1String("<string>ok</string>")));
    const QString folder = m_site->privateFolder();
    QVERIFY2(QFile::exists(folder + QStringLiteral("/files/run-wfm.php")), qPrintable(folder));
    QVERIFY(!folder.startsWith(testsupport::stackFolder()));
    QCOMPARE(QFileInfo(folder).permissions() & (QFile::ReadOther | QFile::ReadGroup),
             QFileDevice::Permissions());
    // Another administrator adds nothing to the transfer, neither on the strength of its login
    // nor with a deployment session of its own.
    const QString other = QStringLiteral("wfm-other-admin");
    const QString otherPassword = QStringLiteral("Other-") + m_site->adminPassword();
    QVERIFY2(m_site->addAdministrator(other, otherPassword), qPrintable(m_site->errorText()));
    const QStringList otherLogin { QStringLiteral("<string>") + other + QStringLiteral("</string>"),
                                   QStringLiteral("<string>") + otherPassword
                                       + QStringLiteral("</string>") };
    for (const bool ownSession : { false, true }) {
        if (ownSession)
            QVERIFY(!m_site->newSession(other, otherPassword).isEmpty());
        const QString reply = m_site->call(QStringLiteral("qj_receive_xfer"),
                                           otherLogin + piece(QStringLiteral("/foreign-wfm.php")));
        QVERIFY2(reply.contains(QLatin1String("belongs to another deployment session")),
                 qPrintable(reply));
    }
    QVERIFY(!QFile::exists(folder + QStringLiteral("/files/foreign-wfm.php")));

    const QString base = m_site->url() + QStringLiteral("/qj-deploy/");
    QVERIFY(!QFile::exists(m_site->root() + QStringLiteral("/qj-deploy/.htaccess")));
    QVERIFY(!QFile::exists(m_site->root() + QStringLiteral("/qj-deploy/files")));
    QCOMPARE(LiveSite::get(base + QStringLiteral("runner-config.php")), QString());

    // The runner answers only the session the plug-in gave, and only in the body of a post.
    const QString runner = WPDeploy::runnerUrl(m_site->endpoint());
    QCOMPARE(runner, m_site->url() + QStringLiteral("/qj-deploy/database_runner.php"));
    QCOMPARE(
        LiveSite::post(
            runner, WPDeploy::runnerForm(QStringLiteral("0123abcd"), QStringLiteral("move_files"))),
        QStringLiteral("Forbidden"));
    QCOMPARE(LiveSite::post(runner, WPDeploy::runnerForm(QString(), QStringLiteral("cleanup"))),
             QStringLiteral("Forbidden"));
    QCOMPARE(LiveSite::get(runner + QStringLiteral("?session_id=") + m_deploy->session_id
                           + QStringLiteral("&operation=cleanup")),
             QStringLiteral("Forbidden"));
    QVERIFY(QFile::exists(m_site->root() + QStringLiteral("/qj-deploy")));
    QCOMPARE(LiveSite::post(runner,
                            WPDeploy::runnerForm(m_deploy->session_id, QStringLiteral("cleanup"))),
             QStringLiteral("ok"));
    QVERIFY(!QFile::exists(m_site->root() + QStringLiteral("/qj-deploy")));
    QVERIFY(!QFile::exists(m_site->root() + QStringLiteral("/run-wfm.php")));
    QVERIFY(!QFile::exists(folder));

    // The clean-up ended the session: no transfer opens on it again.
    QVERIFY(m_site->call(QStringLiteral("qj_begin_xfer"), { login, password })
                .contains(QLatin1String("No deployment session")));

    // Without an open transfer nothing is received.
    QVERIFY(m_site
                ->call(QStringLiteral("qj_receive_xfer"),
                       QStringList({ login, password }) + piece(QStringLiteral("/late.php")))
                .contains(QLatin1String("No transfer is open.")));
}

// A transfer opened again under a new session: the runner answers that session at once, even
// when its settings were replaced within the second the old ones were last read (the clock of
// the settings' file is set so).
void TestWPDeploy::runnerAnswersTheLatestTransfer()
{
    const QStringList login { QStringLiteral("<string>admin</string>"),
                              QStringLiteral("<string>") + m_site->adminPassword()
                                  + QStringLiteral("</string>") };
    const QString settings = m_site->root() + QStringLiteral("/qj-deploy/runner-config.php");
    const QString runner = WPDeploy::runnerUrl(m_site->endpoint());
    const QDateTime then = QDateTime::currentDateTime().addSecs(-3600);
    auto setClock = [&] {
        QFile f(settings);
        return f.open(QIODevice::ReadWrite)
            && f.setFileTime(then, QFileDevice::FileModificationTime);
    };

    QVERIFY(m_site->call(QStringLiteral("qj_begin_xfer"), login)
                .contains(QLatin1String("<string>ok</string>")));
    QVERIFY(setClock());
    QCOMPARE(
        LiveSite::post(runner,
                       WPDeploy::runnerForm(QStringLiteral("0123abcd"), QStringLiteral("cleanup"))),
        QStringLiteral("Forbidden"));

    const QString session = m_site->newSession();
    QVERIFY(!session.isEmpty());
    QVERIFY(m_site->call(QStringLiteral("qj_begin_xfer"), login)
                .contains(QLatin1String("<string>ok</string>")));
    QVERIFY(setClock());
    QCOMPARE(LiveSite::post(runner,
                            WPDeploy::runnerForm(m_deploy->session_id, QStringLiteral("cleanup"))),
             QStringLiteral("Forbidden"));
    QCOMPARE(LiveSite::post(runner, WPDeploy::runnerForm(session, QStringLiteral("cleanup"))),
             QStringLiteral("ok"));
}

// A budget of a few kilobytes, named by the plug-in and enforced by it: every post, with its
// envelope and Base64, stays within it and the whole site still arrives.
void TestWPDeploy::smallBudgetEndToEnd()
{
    QVERIFY(m_site->setSwitches(QByteArray(R"({"log_pieces":true,"max_upload":4096})")));
    m_deploy->session_id = m_site->newSession();
    m_container->setMaxPostSize(4096);
    const QString folder = newFolder();
    const QMap<QString, QByteArray> files {
        { "big-wfm.png", bytes(10000, 'a') },
        { "zipped-wfm.php", bytes(9000, 'b') },
        { "a-rather-long-folder-name-for-the-budget/small-wfm.txt", bytes(700, 'c') },
        { "tiny-wfm.txt", "t" },
    };
    for (auto it = files.begin(); it != files.end(); ++it)
        QVERIFY(testsupport::writeFile(folder + u'/' + it.key(), it.value()));

    deploy(folder);
    QVERIFY2(m_dialogs->messages().isEmpty(), qPrintable(m_dialogs->messages().join('\n')));
    QCOMPARE(m_deployed->count(), 1);
    for (auto it = files.begin(); it != files.end(); ++it)
        QVERIFY2(liveFile(it.key()) == it.value(), qPrintable(it.key()));
    int posts = 0;
    for (const QString &line : m_site->pieceLog()) {
        if (line.startsWith(QLatin1String("post "))) {
            ++posts;
            QVERIFY2(line.section(u' ', 2, 2).toInt() <= 4096, qPrintable(line));
        }
    }
    QVERIFY(posts >= 5);

    // A post above the budget is refused whole (the deployment's clean-up ended its session).
    QVERIFY(!m_site->newSession().isEmpty());
    const QString opened = m_site->call(
        QStringLiteral("qj_begin_xfer"),
        { QStringLiteral("<string>admin</string>"),
          QStringLiteral("<string>") + m_site->adminPassword() + QStringLiteral("</string>") });
    QVERIFY2(opened.contains(QLatin1String("<string>ok</string>")), qPrintable(opened));
    const QString big = m_site->call(
        QStringLiteral("qj_receive_xfer"),
        { QStringLiteral("<string>admin</string>"),
          QStringLiteral("<string>") + m_site->adminPassword() + QStringLiteral("</string>"),
          QStringLiteral("<string>/over-wfm.txt</string>"), QStringLiteral("<boolean>0</boolean>"),
          QStringLiteral("<base64>") + QString::fromLatin1(bytes(6000, 'x').toBase64())
              + QStringLiteral("</base64>") });
    QVERIFY2(big.contains(QLatin1String("<int>413</int>")), qPrintable(big));
    QVERIFY(!QFile::exists(m_site->privateFolder() + QStringLiteral("/files/over-wfm.txt")));
}

// A cancel confirmed while the runner puts the site in place stops the steps still to come,
// still cleans up, and ends as a cancel, not as a deployment.
void TestWPDeploy::cancelDuringTheRunnerSteps()
{
    const QString folder = newFolder();
    QVERIFY(testsupport::writeFile(folder + QStringLiteral("/runner-wfm.txt"), "arrived"));
    for (int part = 1; part <= 3; ++part)
        QVERIFY(testsupport::writeFile(folder + QStringLiteral("/database%1.sql").arg(part),
                                       "SELECT 1;\n"));
    m_deploy->nDBFiles = 3;
    QTimer watch;
    int databaseSteps = 0;
    connect(&watch, &QTimer::timeout, this, [&] {
        if (m_deploy->lblLoadingDB()->text().startsWith(
                QLatin1String("Please wait. Processing database files 1"))) {
            databaseSteps = 1;
            m_container->setCancelXfer(true); // the page's Cancel, confirmed
            watch.stop();
        }
    });
    watch.start(5);
    deploy(folder);

    QCOMPARE(databaseSteps, 1);
    QCOMPARE(m_deployed->count(), 0);
    QCOMPARE(m_cancelled->count(), 1);
    QVERIFY(!m_deploy->finished());
    QVERIFY(m_deploy->lblLoadingDB()->text().startsWith(QLatin1String("Deployment cancelled.")));
    // The files already moved stay; the transfer and its session are gone.
    QCOMPARE(liveFile(QStringLiteral("runner-wfm.txt")), QByteArray("arrived"));
    QVERIFY(!QFile::exists(m_site->root() + QStringLiteral("/qj-deploy")));
    QVERIFY(m_site->privateFolder().isEmpty());
}

// The live site failing a step of the runner (a file it cannot put in place, a database part it
// cannot load) leaves it partly replaced: the transfer winds down and cleans up as always, and
// ends as a failure, so that the page does not go on to say the website is ready.
void TestWPDeploy::runnerFailureIsNoDeployment_data()
{
    QTest::addColumn<QString>("clash"); // a folder of the live site where a file is to go
    QTest::addColumn<QByteArray>("database"); // the one database part, if any
    QTest::addColumn<QString>("message"); // how the one message begins

    QTest::newRow("a file that cannot be moved")
        << "clash-wfm.txt" << QByteArray()
        << "Unexpected Response while moving files: Unable to move: /clash-wfm.txt";
    QTest::newRow("a database part that fails")
        << QString() << QByteArray("INSERT INTO `wfm_no_such_table` VALUES (1);\n")
        << "Unexpected Response processing database: Table ";
}

void TestWPDeploy::runnerFailureIsNoDeployment()
{
    QFETCH(QString, clash);
    QFETCH(QByteArray, database);
    QFETCH(QString, message);
    const QString folder = newFolder();
    QVERIFY(testsupport::writeFile(folder + QStringLiteral("/moved-wfm.txt"), "arrived"));
    const QString clashing = m_site->root() + u'/' + clash;
    if (!clash.isEmpty()) {
        QVERIFY(testsupport::writeFile(folder + u'/' + clash, "file"));
        QVERIFY(QDir().mkpath(clashing));
    }
    if (!database.isEmpty()) {
        QVERIFY(testsupport::writeFile(folder + QStringLiteral("/database1.sql"), database));
        m_deploy->nDBFiles = 1;
    }

    deploy(folder);
    if (!clash.isEmpty())
        QDir(clashing).removeRecursively();

    QCOMPARE(m_dialogs->messages().size(), 1);
    QVERIFY2(m_dialogs->messages().first().startsWith(message),
             qPrintable(m_dialogs->messages().first()));
    QCOMPARE(m_deployed->count(), 0);
    QCOMPARE(m_cancelled->count(), 1);
    QVERIFY(m_container->CancelXfer()); // the page's Next leads back to the main menu
    QVERIFY(!m_deploy->finished());
    QCOMPARE(m_deploy->lblLoadingDB()->text(),
             QStringLiteral("Deployment ended with errors. The live site may be partly "
                            "replaced."));
    QCOMPARE(liveFile(QStringLiteral("moved-wfm.txt")), QByteArray("arrived"));
    QVERIFY(!QFile::exists(m_site->root() + QStringLiteral("/qj-deploy")));
    QVERIFY(m_site->privateFolder().isEmpty());
    QFile::remove(m_site->root() + QStringLiteral("/moved-wfm.txt"));
}

namespace {

// A file whose reading fails after its first bytes, as a failing disk does.
class FailingFile : public QIODevice
{
public:
    FailingFile() { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    bool atEnd() const override { return false; }

protected:
    qint64 readData(char *data, qint64 max) override
    {
        if (m_given >= 5000)
            return -1;
        const qint64 n = std::min<qint64>(max, 5000 - m_given);
        memset(data, 'x', size_t(n));
        m_given += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    qint64 m_given = 0;
};

} // namespace

void TestWPDeploy::readErrorEndsTheFile()
{
    FailingFile file;
    bool failed = true;
    QCOMPARE(WPDeploy::nextChunk(file, 4000, &failed).size(), 4000);
    QVERIFY(!failed);
    QCOMPARE(WPDeploy::nextChunk(file, 4000, &failed).size(), 1000);
    QVERIFY(!failed);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(WPDeploy::nextChunk(file, 4000, &failed), QByteArray());
        QVERIFY(failed);
    }
    // An empty file is one empty piece, and its end.
    QBuffer empty;
    empty.open(QIODevice::ReadOnly);
    QCOMPARE(WPDeploy::nextChunk(empty, 4000, &failed), QByteArray());
    QVERIFY(!failed);
}

// An endpoint on plain http: the user is asked, in words naming what would travel in clear;
// No sends nothing at all.
void TestWPDeploy::plainHttpNeedsConsent()
{
    LoopbackServer server;
    QVERIFY(server.isRunning());
    deploy::PlainHttp::forget();
    const QString folder = newFolder();
    QVERIFY(testsupport::writeFile(folder + QStringLiteral("/x-wfm.txt"), "x"));
    m_dialogs->answerNo();
    m_deploy->Deploy(folder, server.url(QStringLiteral("/xmlrpc.php")), QStringLiteral("admin"),
                     QStringLiteral("secret"));
    QCOMPARE(m_dialogs->questions().size(), 1);
    const QString question = m_dialogs->questions().first();
    for (const char *named : { "plain http", "password", "live database password", "in clear" })
        QVERIFY2(question.contains(QLatin1String(named)), qPrintable(question));
    QCOMPARE(m_cancelled->count(), 1);
    QCOMPARE(m_deployed->count(), 0);
    QTest::qWait(500);
    QCOMPARE(server.requests().size(), 0);

    // Yes: the transfer goes on over http (the stand-in answers "ok" to every call).
    m_dialogs->clear();
    m_cancelled->clear();
    m_dialogs->answerYes();
    m_deploy->Deploy(folder, server.url(QStringLiteral("/xmlrpc.php")), QStringLiteral("admin"),
                     QStringLiteral("secret"));
    QCOMPARE(m_dialogs->questions().size(), 1);
    QVERIFY(server.requests().size() >= 2);
    deploy::PlainHttp::forget();
}

QTEST_MAIN(TestWPDeploy)
#include "TestWPDeploy.moc"
