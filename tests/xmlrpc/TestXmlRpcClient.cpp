/*
 * Runs the XML-RPC client against the stack's Apache and WordPress and against LoopbackServer
 * processes, and compares the exact lines the recording receiver gets. initTestCase writes an
 * .htaccess and PHP pages into a randomly named folder under htdocs, several of which log their
 * hits to hits.log so a test can see which requests arrived; cleanupTestCase deletes the folder.
 * Before each test, init makes a new App, empties the receiver and registers it with App under the
 * deploy receiver ID; cleanup unregisters it before the App goes. send returns only the lines a
 * single send added.
 */
#include "LoopbackServer.h"
#include "RecordingReceiver.h"

#include "app/App.h"
#include "support/TestEnv.h"
#include "xmlrpc/Client.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QtTest>

#include <functional>
#include <stdexcept>
#include <utility>

using namespace XMLRPC;

using Builder = std::function<void(Message &)>;
// Lets a lambda that fills a Message travel as a data column of calls_data.
Q_DECLARE_METATYPE(Builder)

// The client against a real peer: the stack's Apache serving a real WordPress over http and
// https, plus small PHP pages in a folder of the test's own under the document root for the
// replies WordPress does not give (empty, HTML, errors, redirects, slow answers).
class TestXmlRpcClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void calls_data();
    void calls();
    void listMethodsIsAnArray();
    void loginReachesWordPress();
    void requestOnTheWire();
    void redirectLimit();
    void noRedirectFromHttpsToHttp();
    void redirectToAnotherPlaceIsRefused();
    void redirectToAnotherServerSendsNothingThere();
    void upgradeToHttpsKeepsThePort();
    void oversizedReplyIsStopped_data();
    void oversizedReplyIsStopped();
    void drippingReplyIsStopped();
    void certificateIsVerified();
    void replyThatNeverComesTimesOut();
    void requestOutlivesItsOwner();
    void laterSendDropsTheEarlierRequest();
    void ownerExceptionStaysInTheClient();
    void eventsAndStateAroundARequest();

private:
    std::shared_ptr<Client> newClient(const QString &url, bool trustStack = true);
    QString page(const QString &name, bool https = false) const;
    // Sends and waits for the first notice, then a little longer for any further one.
    QStringList send(Client &client, const Message &message, int waitMs = 60000);
    QStringList hits() const;
    // The one notice, which must be a reply holding a struct.
    bool replyStruct(Dictionary &out) const;

    QString m_stack;
    QString m_folder; // the test's own folder under htdocs
    QString m_urlPath; // its path in URLs
    // The stack's server certificate, read once in initTestCase; newClient adds it as a CA to
    // every client unless told not to.
    QList<QSslCertificate> m_stackCertificate;
    // The admin login from the stack's live/admin.json, used by loginReachesWordPress.
    QString m_adminUser;
    QString m_adminPassword;
    std::unique_ptr<App> m_app;
    // Shared by all tests; init clears its notices and its reply hook before each one.
    RecordingReceiver m_receiver;
};

namespace {

const QString LiveHttp = QStringLiteral("http://127.0.0.1/live/xmlrpc.php");
const QString LiveHttps = QStringLiteral("https://localhost/live/xmlrpc.php");

// PHP put at the top of a page so each request appends the script's file name and its n query
// value to hits.log in the page's folder: chain.php?n=4 logs "chain.php4", echo.php logs
// "echo.php".
const QByteArray HitLine
    = "file_put_contents(__DIR__ . '/hits.log', basename($_SERVER['SCRIPT_NAME']) . "
      "(isset($_GET['n']) ? $_GET['n'] : '') . \"\\n\", FILE_APPEND);\n";

// PHP that echoes a methodResponse whose one param holds value as raw XML; the caller writes the
// type tag, as in "<string>late</string>", or none, as untyped.php does with "ok".
QByteArray response(const QByteArray &value)
{
    return "echo '<?xml version=\"1.0\"?><methodResponse><params><param><value>" + value
        + "</value></param></params></methodResponse>';\n";
}

// The line expected when the client gives up on an HTTP status: code 502 plus the status number.
// Redirect refusals add a colon and more text, which tests check with startsWith.
QStringList httpErrorLine(int status)
{
    return { QStringLiteral("error 502 Connection did not complete due to HTTP error #")
             + QString::number(status) };
}

} // namespace

void TestXmlRpcClient::initTestCase()
{
    if (!testsupport::haveStack())
        QSKIP("needs the stack");
    m_stack = testsupport::stackFolder();

    // A client without this certificate fails on https, as certificateIsVerified checks.
    QFile certificate(m_stack + QStringLiteral("/apache/conf/ssl.crt/server.crt"));
    QVERIFY(certificate.open(QIODevice::ReadOnly));
    m_stackCertificate = QSslCertificate::fromData(certificate.readAll(), QSsl::Pem);
    QVERIFY(!m_stackCertificate.isEmpty());

    const QJsonObject admin
        = QJsonDocument::fromJson(
              testsupport::readFile(m_stack + QStringLiteral("/live/admin.json")))
              .object();
    m_adminUser = admin.value(QStringLiteral("user")).toString();
    m_adminPassword = admin.value(QStringLiteral("password")).toString();
    QVERIFY(!m_adminUser.isEmpty());

    // A random hex suffix keeps this run's folder apart from any other under htdocs.
    const QString name = QStringLiteral("wfm-xmlrpc-test-")
        + QString::number(QRandomGenerator::global()->generate(), 16);
    m_folder = m_stack + QStringLiteral("/htdocs/") + name;
    m_urlPath = u'/' + name;
    QVERIFY(QDir().mkpath(m_folder));
    // Apache's user writes the hit log here.
    QFile::setPermissions(m_folder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                              | QFileDevice::ReadGroup | QFileDevice::WriteGroup
                              | QFileDevice::ExeGroup | QFileDevice::ReadOther
                              | QFileDevice::WriteOther | QFileDevice::ExeOther);

    // The folder's URL path as bytes, spliced into .htaccess and into Location headers that must
    // point back to this folder.
    const QByteArray dir = m_urlPath.toUtf8();
    const QMap<QString, QByteArray> files {
        { ".htaccess",
          "Redirect 301 " + dir
              + "/moved301 http://127.0.0.1/live/xmlrpc.php\n"
                "Redirect 302 "
              + dir + "/moved302 /live/xmlrpc.php\n" },
        { "empty.php", "<?php\nheader('Content-Type: text/xml');\n" },
        { "html.php", "<?php\necho '<html><body><p>Not here</p></body></html>';\n" },
        { "status500.php", "<?php\nhttp_response_code(500);\necho 'broken';\n" },
        { "untyped.php", "<?php\nheader('Content-Type: text/xml');\n" + response("ok") },
        { "nolocation.php", "<?php\nhttp_response_code(302);\n" },
        // 8 KB that a reader expanding its entities would make 8 million characters.
        { "entities.php",
          "<?php\nheader('Content-Type: text/xml');\n"
          "echo '<!DOCTYPE m [<!ENTITY a \"' . str_repeat('x', 4000) . '\">]>"
          "<methodResponse><params><param><value><string>' . str_repeat('&a;', 2000) . "
          "'</string></value></param></params></methodResponse>';\n" },
        { "sleep.php",
          "<?php\n" + HitLine
              + "sleep((int) $_GET['s']);\n"
                "header('Content-Type: text/xml');\n"
              + response("<string>late</string>") },
        { "chain.php",
          "<?php\n" + HitLine
              + "$n = (int) $_GET['n'];\n"
                "header('Location: ' . ($n > 0 ? 'chain.php?n=' . ($n - 1) : 'echo.php'), "
                "true, 302);\n" },
        { "down.php",
          "<?php\n" + HitLine + "header('Location: http://127.0.0.1" + dir
              + "/echo.php', true, 302);\n" },
        { "up.php",
          "<?php\n" + HitLine + "header('Location: https://localhost" + dir
              + "/echo.php', true, 301);\n" },
        { "up443.php",
          "<?php\n" + HitLine + "header('Location: https://127.0.0.1" + dir
              + "/echo.php', true, 301);\n" },
        // Tells the test what arrived: the request's method, headers and body.
        { "echo.php",
          "<?php\n" + HitLine
              + "header('Content-Type: text/xml');\n"
                "$member = function ($name, $value) {\n"
                "    return '<member><name>' . $name . '</name><value>' . $value . "
                "'</value></member>';\n"
                "};\n"
                "echo '<?xml version=\"1.0\"?><methodResponse><params><param><value><struct>'\n"
                "    . $member('method', '<string>' . $_SERVER['REQUEST_METHOD'] . '</string>')\n"
                "    . $member('agent', '<string>' . htmlspecialchars($_SERVER['HTTP_USER_AGENT']) "
                ". "
                "'</string>')\n"
                "    . $member('type', '<string>' . htmlspecialchars($_SERVER['CONTENT_TYPE']) . "
                "'</string>')\n"
                "    . $member('body', '<base64>' . "
                "base64_encode(file_get_contents('php://input')) . "
                "'</base64>')\n"
                "    . '</struct></value></param></params></methodResponse>';\n" },
    };
    // A failed write stops the test case here instead of showing up later as an unexpected notice.
    for (auto it = files.begin(); it != files.end(); ++it)
        QVERIFY(testsupport::writeFile(m_folder + u'/' + it.key(), it.value()));
}

void TestXmlRpcClient::cleanupTestCase()
{
    // Still empty when initTestCase skipped before naming the folder, so nothing under htdocs is
    // touched then.
    if (!m_folder.isEmpty())
        QDir(m_folder).removeRecursively();
}

void TestXmlRpcClient::init()
{
    // Every test starts with a new App; clearing onReply keeps the throwing hook of
    // ownerExceptionStaysInTheClient from reaching later tests.
    m_app = std::make_unique<App>();
    m_receiver.clear();
    m_receiver.onReply = nullptr;
    App::registerReplyReceiver(QString::fromLatin1(App::DeployReceiverID), &m_receiver);
    // Tests that compare hits() whole need the log to start with this test's own requests.
    QFile::remove(m_folder + QStringLiteral("/hits.log"));
}

void TestXmlRpcClient::cleanup()
{
    // Unregistered before the App is destroyed, the reverse of init's order.
    App::unregisterReplyReceiver(QString::fromLatin1(App::DeployReceiverID));
    m_app.reset();
}

// trustStack false leaves the client with no CA for the stack, which certificateIsVerified uses to
// see verification fail.
std::shared_ptr<Client> TestXmlRpcClient::newClient(const QString &url, bool trustStack)
{
    auto client = Client::create();
    client->setID(QStringLiteral("WPDeploy"));
    client->setRPCServer(url);
    if (trustStack)
        client->addCaCertificates(m_stackCertificate);
    return client;
}

QString TestXmlRpcClient::page(const QString &name, bool https) const
{
    return (https ? QStringLiteral("https://localhost") : QStringLiteral("http://127.0.0.1"))
        + m_urlPath + u'/' + name;
}

QStringList TestXmlRpcClient::send(Client &client, const Message &message, int waitMs)
{
    // Counting from the lines already there lets a test send several times without clearing the
    // receiver.
    const qsizetype before = m_receiver.lines.size();
    client.SendMessage(message);
    (void)QTest::qWaitFor([&] { return m_receiver.lines.size() > before; }, waitMs);
    // The wait above ends at the first new line or after waitMs; these extra 200 ms let a second
    // line for the same send show up in the result.
    QTest::qWait(200);
    return m_receiver.lines.mid(before);
}

QStringList TestXmlRpcClient::hits() const
{
    // Empty parts are skipped, so the newline after the last hit adds no entry.
    return QString::fromUtf8(testsupport::readFile(m_folder + QStringLiteral("/hits.log")))
        .split(u'\n', Qt::SkipEmptyParts);
}

bool TestXmlRpcClient::replyStruct(Dictionary &out) const
{
    // Fails, logging the lines, on no notice, more than one, an error or a reply of another kind,
    // so the caller's QVERIFY shows what came instead.
    if (m_receiver.notices.size() != 1 || m_receiver.notices.first().isError
        || m_receiver.notices.first().value.kind() != Value::Kind::Dictionary) {
        qWarning() << "Expected one struct reply, got" << m_receiver.lines;
        return false;
    }
    out = m_receiver.notices.first().value.toDictionary();
    return true;
}

void TestXmlRpcClient::calls_data()
{
    QTest::addColumn<QString>("url"); // a bare name is a page of the test's folder
    // Zero leaves the client's port alone; the last two rows show a nonzero port used when the URL
    // names none and ignored when it names one.
    QTest::addColumn<qint64>("overridePort");
    QTest::addColumn<QString>("method");
    QTest::addColumn<Builder>("build");
    QTest::addColumn<QStringList>("notices");

    const Builder none = [](Message &) {};
    const QStringList hello { QStringLiteral("reply demo.sayHello \"Hello!\"") };
    QTest::newRow("sayHello over http")
        << LiveHttp << qint64(0) << "demo.sayHello" << none << hello;
    QTest::newRow("sayHello over https")
        << LiveHttps << qint64(0) << "demo.sayHello" << none << hello;
    // Two 32-bit integers come back as the double 7, written 7d in the debug text.
    QTest::newRow("addTwoNumbers gives a double")
        << LiveHttp << qint64(0) << "demo.addTwoNumbers" << Builder([](Message &m) {
               m.AddParam(qint32(3));
               m.AddParam(qint32(4));
           })
        << QStringList { "reply demo.addTwoNumbers 7d" };
    // 2^62 + 1 = 4611686018427387905 cannot be held exactly in a double, so the sum must go and
    // come back as a 64-bit integer, shown with i64.
    QTest::newRow("integers beyond a double stay exact")
        << LiveHttps << qint64(0) << "demo.addTwoNumbers" << Builder([](Message &m) {
               m.AddParam_Integer(qint64(1) << 62);
               m.AddParam_Integer(1);
           })
        << QStringList { "reply demo.addTwoNumbers 4611686018427387905i64" };
    QTest::newRow("unknown method is WordPress's fault")
        << LiveHttp << qint64(0) << "no.such" << none
        << QStringList { "error -32601 server error. requested method no.such does not exist." };
    // An empty body is expected as code 501 with empty text, apart from the 500 given for bodies
    // that are not XML-RPC.
    QTest::newRow("empty body") << "empty.php" << qint64(0) << "m" << none
                                << QStringList { "error 501 " };
    QTest::newRow("HTML page") << "html.php" << qint64(0) << "m" << none
                               << QStringList { "error 500 Not here" };
    // The untyped value "ok" must reach the receiver, here as error 500 carrying "ok" as its text.
    QTest::newRow("untyped reply is not silent")
        << "untyped.php" << qint64(0) << "m" << none << QStringList { "error 500 ok" };
    // The expected text is the reply's first 256 characters: the 25 of the DOCTYPE opening plus
    // 231 x, no expanded entity among them.
    QTest::newRow("entity-laden reply is refused unread")
        << "entities.php" << qint64(0) << "m" << none
        << QStringList { QStringLiteral("error 500 <!DOCTYPE m [<!ENTITY a \"")
                         + QString(256 - 25, u'x') };
    QTest::newRow("404") << "missing.php" << qint64(0) << "m" << none << httpErrorLine(404);
    QTest::newRow("500") << "status500.php" << qint64(0) << "m" << none << httpErrorLine(500);
    QTest::newRow("301 is followed") << "moved301" << qint64(0) << "demo.sayHello" << none << hello;
    QTest::newRow("302 to a path is followed")
        << "moved302" << qint64(0) << "demo.sayHello" << none << hello;
    // A 302 with no Location gives the plain status line with nothing after it.
    QTest::newRow("302 without Location")
        << "nolocation.php" << qint64(0) << "m" << none << httpErrorLine(302);
    // Port 9 on loopback is expected to have no listener, so the connection is lost.
    QTest::newRow("unreachable port")
        << "http://127.0.0.1:9/xmlrpc.php" << qint64(0) << "m" << none
        << QStringList { "error 504 Server connection has been lost" };
    QTest::newRow("unknown host") << "http://nosuchhost.invalid/xmlrpc.php" << qint64(0) << "m"
                                  << none
                                  << QStringList {
                                         "error 503 Could not find server at specified location"
                                     };
    QTest::newRow("override port is used")
        << LiveHttp << qint64(9) << "demo.sayHello" << none
        << QStringList { "error 504 Server connection has been lost" };
    // The explicit :80 wins over override port 9, so the live server answers.
    QTest::newRow("port in the URL wins")
        << "http://127.0.0.1:80/live/xmlrpc.php" << qint64(9) << "demo.sayHello" << none << hello;
}

void TestXmlRpcClient::calls()
{
    QFETCH(QString, url);
    QFETCH(qint64, overridePort);
    QFETCH(QString, method);
    QFETCH(Builder, build);
    QFETCH(QStringList, notices);
    // A URL with a colon is taken whole; a bare name is a page of the test folder over http.
    auto client = newClient(url.contains(u':') ? url : page(url));
    client->setOverridePort(overridePort);
    Message message(method);
    build(message);
    QCOMPARE(send(*client, message), notices);
}

void TestXmlRpcClient::listMethodsIsAnArray()
{
    auto client = newClient(LiveHttps);
    send(*client, Message(QStringLiteral("system.listMethods")));
    QCOMPARE(m_receiver.notices.size(), 1);
    const RecordingReceiver::Notice &notice = m_receiver.notices.first();
    QVERIFY2(!notice.isError, qPrintable(m_receiver.lines.join(u'\n')));
    QCOMPARE(notice.method, QStringLiteral("system.listMethods"));
    QCOMPARE(notice.value.kind(), Value::Kind::Array);
    const Array methods = notice.value.toArray();
    // More than 50 names shows the whole list arrived as an array.
    QVERIFY(methods.count() > 50);
    QStringList names;
    for (int i = 0; i < methods.count(); ++i)
        names << methods.at(i).toString();
    QVERIFY(names.contains(QStringLiteral("demo.sayHello")));
    QVERIFY(names.contains(QStringLiteral("wp.getUsersBlogs")));
}

// The login travels as two string parameters and comes back as WordPress's own answer: a struct
// for the right password, its fault 403 for a wrong one.
void TestXmlRpcClient::loginReachesWordPress()
{
    auto client = newClient(LiveHttps);
    Message message(QStringLiteral("wp.getUsersBlogs"));
    message.AddParam(m_adminUser);
    message.AddParam(m_adminPassword);
    send(*client, message);
    QCOMPARE(m_receiver.notices.size(), 1);
    const Value blogs = m_receiver.notices.first().value;
    QCOMPARE(blogs.kind(), Value::Kind::Array);
    QCOMPARE(blogs.toArray().count(), 1);
    QCOMPARE(blogs.toArray().at(0).kind(), Value::Kind::Dictionary);
    const Dictionary blog = blogs.toArray().at(0).toDictionary();
    QCOMPARE(blog.value(QStringLiteral("isAdmin")), Value(true));
    QVERIFY(blog.value(QStringLiteral("xmlrpc")).toString().endsWith(QLatin1String("xmlrpc.php")));

    message.Destroy();
    message.AddParam(m_adminUser);
    // The & and < must be escaped on the way out: the expected answer is WordPress's own 403, not
    // a parse fault.
    message.AddParam(QStringLiteral("wrong & <password>"));
    QCOMPARE(send(*client, message), QStringList { "error 403 Incorrect username or password." });
    // The client keeps the code and text of the last error after reporting it.
    QCOMPARE(client->LastError(), qint64(403));
    QCOMPARE(client->LastErrorString(), QStringLiteral("Incorrect username or password."));
}

void TestXmlRpcClient::requestOnTheWire()
{
    auto client = newClient(page(QStringLiteral("echo.php")));
    Message message(QStringLiteral("qj_receive_xfer"));
    message.AddParam(QStringLiteral("user"));
    // 100 bytes go out as base64; echo.php returns the raw body as base64 too, so the body is
    // compared with Serialize's bytes exactly.
    message.AddParam_Binary(QByteArray(100, 'z'));
    send(*client, message);
    Dictionary seen;
    QVERIFY(replyStruct(seen));
    QCOMPARE(seen.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
    // With no agent set, the client sends its default one.
    QCOMPARE(seen.value(QStringLiteral("agent")).toString(), Client::DefaultUserAgent());
    QCOMPARE(seen.value(QStringLiteral("type")).toString(), QStringLiteral("text/xml"));
    QCOMPARE(seen.value(QStringLiteral("body")).toBytes(), message.Serialize().toUtf8());

    // A redirected request is posted again as it was, here after five redirects (the most
    // that are followed).
    m_receiver.clear();
    // n=4 gives five redirects, chain.php4 to chain.php0 and then echo.php.
    client->setRPCServer(page(QStringLiteral("chain.php?n=4")));
    // echo.php reports the agent, showing a custom one survives the redirects.
    client->setUserAgent(QStringLiteral("agent of its own"));
    send(*client, message);
    Dictionary redirected;
    QVERIFY(replyStruct(redirected));
    QCOMPARE(redirected.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
    QCOMPARE(redirected.value(QStringLiteral("agent")).toString(),
             QStringLiteral("agent of its own"));
    QCOMPARE(redirected.value(QStringLiteral("body")).toBytes(), message.Serialize().toUtf8());
    // mid(1) skips the echo.php hit of the first send, as hits.log is only removed in init.
    QCOMPARE(hits().mid(1),
             (QStringList { "chain.php4", "chain.php3", "chain.php2", "chain.php1", "chain.php0",
                            "echo.php" }));
}

void TestXmlRpcClient::redirectLimit()
{
    auto client = newClient(page(QStringLiteral("chain.php?n=5")));
    // chain.php5 to chain.php0 is six requests; chain.php0's redirect to echo.php is the one not
    // followed, giving the plain 302 line.
    QCOMPARE(send(*client, Message(QStringLiteral("m"))), httpErrorLine(302));
    // The first request and five redirects; the sixth is not followed.
    QCOMPARE(hits(),
             (QStringList { "chain.php5", "chain.php4", "chain.php3", "chain.php2", "chain.php1",
                            "chain.php0" }));
}

void TestXmlRpcClient::noRedirectFromHttpsToHttp()
{
    auto client = newClient(page(QStringLiteral("down.php"), true));
    const QStringList notices = send(*client, Message(QStringLiteral("m")));
    QCOMPARE(notices.size(), 1);
    // A refused redirect carries a colon and more text after the status, unlike the plain limit
    // error.
    QVERIFY2(notices.first().startsWith(httpErrorLine(302).first() + u':'),
             qPrintable(notices.first()));
    // Only down.php is hit: echo.php over http never gets the request.
    QCOMPARE(hits(), QStringList { "down.php" });
}

// A step up to https under another host name (localhost for 127.0.0.1): the login is not sent
// there, and the message names the place.
void TestXmlRpcClient::redirectToAnotherPlaceIsRefused()
{
    auto client = newClient(page(QStringLiteral("up.php")));
    const QStringList notices = send(*client, Message(QStringLiteral("m")));
    QCOMPARE(notices.size(), 1);
    QVERIFY2(notices.first().startsWith(httpErrorLine(301).first() + u':'),
             qPrintable(notices.first()));
    // The refusal must name where the redirect pointed.
    QVERIFY(notices.first().contains(QLatin1String("https://localhost") + m_urlPath
                                     + QLatin1String("/echo.php")));
    QCOMPARE(hits(), QStringList { "up.php" });
}

void TestXmlRpcClient::redirectToAnotherServerSendsNothingThere()
{
    LoopbackServer first;
    LoopbackServer second;
    // first is told by the status and to query values to redirect to second, whose log must stay
    // empty.
    QVERIFY(first.isRunning() && second.isRunning());
    const QString elsewhere = QStringLiteral("http://localhost:") + QString::number(second.port())
        + QStringLiteral("/xmlrpc.php");
    for (const char *status : { "301", "302", "307" }) {
        m_receiver.clear();
        auto client
            = newClient(first.url(QStringLiteral("/redirect?status=") + QLatin1String(status)
                                  + QStringLiteral("&to=") + elsewhere));
        Message message(QStringLiteral("qj_get_server_details"));
        message.AddParam(QStringLiteral("admin"));
        message.AddParam(QStringLiteral("secret password"));
        const QStringList notices = send(*client, message);
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices.first().startsWith(QStringLiteral("error 502 ")),
                 qPrintable(notices.first()));
        // For 307 only the error code is checked, not the target in the text.
        if (QByteArray(status) != "307")
            QVERIFY2(notices.first().contains(elsewhere), qPrintable(notices.first()));
    }
    // One request per status reached first, and the logged body shows the password did go to
    // first.
    QCOMPARE(first.requests().size(), 3);
    QVERIFY(first.requests()
                .first()
                .value(QStringLiteral("body"))
                .toString()
                .contains(QLatin1String("secret password")));
    QCOMPARE(second.requests().size(), 0);
}

// From http to https the request keeps its port, the web's own ports counting as one (80 to
// 443): a service on another port of the same host never gets the login.
void TestXmlRpcClient::upgradeToHttpsKeepsThePort()
{
    // The implicit ports: Apache's http sends the request on to its https.
    {
        auto client = newClient(page(QStringLiteral("up443.php")));
        send(*client, Message(QStringLiteral("m")));
        Dictionary seen;
        QVERIFY(replyStruct(seen));
        QCOMPARE(hits(), (QStringList { "up443.php", "echo.php" }));
        // Removed so the final hits() check sees only what the loopback redirects caused.
        QFile::remove(m_folder + QStringLiteral("/hits.log"));
    }

    const QString certificate = m_stack + QStringLiteral("/apache/conf/ssl.crt/server.crt");
    const QString key = m_stack + QStringLiteral("/apache/conf/ssl.key/server.key");
    // Both servers serve TLS with the stack's certificate and key, which the clients already
    // trust.
    LoopbackServer first({ "--cert", certificate, "--key", key });
    LoopbackServer second({ "--cert", certificate, "--key", key });
    QVERIFY(first.isRunning() && second.isRunning());
    // Each call makes a new client whose request goes to first over http and is sent on by a 301
    // to to, carrying a password that must not reach a refused place.
    const auto sendOn = [&](const QString &to) {
        m_receiver.clear();
        auto client = newClient(first.url(QStringLiteral("/redirect?status=301&to=") + to));
        Message message(QStringLiteral("qj_get_server_details"));
        message.AddParam(QStringLiteral("admin"));
        message.AddParam(QStringLiteral("secret password"));
        return send(*client, message);
    };

    // An explicit port stays the same.
    QCOMPARE(sendOn(first.url(QStringLiteral("/xmlrpc.php"), QStringLiteral("https"))),
             QStringList { "reply qj_get_server_details \"ok\"" });
    // Two requests: the http one and the followed https one, which the server logged as tls.
    QCOMPARE(first.requests().size(), 2);
    QVERIFY(first.requests().last().value(QStringLiteral("tls")).toBool());

    // Another port, explicit or the https default, is refused by name.
    const QString apacheHttps
        = QStringLiteral("https://127.0.0.1") + m_urlPath + QStringLiteral("/echo.php");
    // second's https port and Apache's default https port both differ from first's port, so both
    // redirects are refused.
    for (const QString &to :
         { second.url(QStringLiteral("/xmlrpc.php"), QStringLiteral("https")), apacheHttps }) {
        const QStringList notices = sendOn(to);
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices.first().startsWith(httpErrorLine(301).first() + u':'),
                 qPrintable(notices.first()));
        QVERIFY2(notices.first().contains(to), qPrintable(notices.first()));
    }
    // One more request per refusal, all at first; nothing reached second or Apache.
    QCOMPARE(first.requests().size(), 4);
    QCOMPARE(second.requests().size(), 0);
    QVERIFY(hits().isEmpty());
}

void TestXmlRpcClient::oversizedReplyIsStopped_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("busy"); // the main thread held up while the reply comes in
    // 400 MB is asked for, far beyond the 8 MB limit in the expected error.
    QTest::newRow("announced length") << QStringLiteral("/big?mb=400") << false;
    QTest::newRow("no length given") << QStringLiteral("/big?mb=400&nolength=1") << false;
    QTest::newRow("no length given, busy main thread")
        << QStringLiteral("/big?mb=400&nolength=1") << true;
}

// A reply far larger than any real one ends in error 500 once the cap is passed: the server
// never gets to send the rest, and the client never holds it, however slowly its main thread
// gets round to reading.
void TestXmlRpcClient::oversizedReplyIsStopped()
{
    QFETCH(QString, path);
    QFETCH(bool, busy);
    LoopbackServer server;
    QVERIFY(server.isRunning());
    auto client = newClient(server.url(path));
    bool held = false;
    if (busy) {
        // From the first bytes on.
        connect(client.get(), &Client::ResponseReceiveProgress, this, [&] {
            // std::exchange lets only the first progress signal hold the thread; holdUntilLogged
            // blocks until the server has written its second log line, the one read below for the
            // bytes sent, or 10 s pass.
            if (!std::exchange(held, true))
                server.holdUntilLogged(2, 10000);
        });
    }
    QCOMPARE(send(*client, Message(QStringLiteral("m")), 60000),
             QStringList { QStringLiteral("error 500 The server's reply is larger than 8 MB and "
                                          "was not read.") });
    // In the busy row the hook ran; in the others none was connected.
    QCOMPARE(held, busy);
    QVERIFY(QTest::qWaitFor([&] { return server.requests().size() == 2; }, 60000));
    const qint64 sent = server.requests().last().value(QStringLiteral("sent")).toInteger();
    // Under 100 MB of the 400 asked for shows the server was cut off before sending it all.
    QVERIFY2(sent < 100LL * 1024 * 1024, qPrintable(QString::number(sent)));
    QVERIFY(!client->isBusy());
}

// Data that keeps coming, a byte at a time, never lets the silence limit end the request; the
// limit on the whole request does.
void TestXmlRpcClient::drippingReplyIsStopped()
{
    LoopbackServer server;
    QVERIFY(server.isRunning());
    auto client = newClient(server.url(QStringLiteral("/drip?every=0.2")));
    // A byte every 0.2 s keeps each gap under the 1 s silence limit, so only the 3 s total limit
    // can end the request, well within the 20 s wait.
    client->setTimeoutMs(1000);
    client->setTotalTimeoutMs(3000);
    QCOMPARE(send(*client, Message(QStringLiteral("m")), 20000),
             QStringList { "error 504 Server connection timed out" });
    QVERIFY(!client->isBusy());
}

void TestXmlRpcClient::certificateIsVerified()
{
    // Without the stack certificate the https request must fail with the client's socket-error
    // report.
    auto client = newClient(LiveHttps, false);
    QCOMPARE(send(*client, Message(QStringLiteral("demo.sayHello"))),
             QStringList { "error 505 Unknown socket error #6" });
    // The certificate names localhost and 127.0.0.1, not other names of this machine.
    auto trusting = newClient(QStringLiteral("https://127.0.0.1/live/xmlrpc.php"));
    QCOMPARE(send(*trusting, Message(QStringLiteral("demo.sayHello"))),
             QStringList { "reply demo.sayHello \"Hello!\"" });
}

void TestXmlRpcClient::replyThatNeverComesTimesOut()
{
    // The reply would come after 30 s; the client's limit of one second ends the wait long
    // before, however busy the machine.
    auto client = newClient(page(QStringLiteral("sleep.php?s=30")));
    client->setTimeoutMs(1000);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(send(*client, Message(QStringLiteral("m")), 25000),
             QStringList { "error 504 Server connection timed out" });
    // Under 25 s shows the 1 s limit ended the wait, not the 30 s sleep.
    QVERIFY2(timer.elapsed() < 25000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(!client->isBusy());
}

// The credentials dialog closes right after it sends; its reply must still come through App.
void TestXmlRpcClient::requestOutlivesItsOwner()
{
    // A QPointer follows the client object without keeping it alive, unlike the shared_ptr.
    QPointer<Client> watch;
    {
        auto client = newClient(page(QStringLiteral("sleep.php?s=1")));
        watch = client.get();
        client->SendMessage(Message(QStringLiteral("m")));
    }
    // The last shared_ptr went at the end of the block, yet the object must still exist while its
    // request runs.
    QVERIFY(watch);
    QTRY_COMPARE_WITH_TIMEOUT(m_receiver.lines, QStringList { "reply m \"late\"" }, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!watch, 60000); // and is let go afterwards
}

void TestXmlRpcClient::laterSendDropsTheEarlierRequest()
{
    auto client = newClient(page(QStringLiteral("sleep.php?s=2")));
    client->SendMessage(Message(QStringLiteral("slow")));
    // The second send goes to the new URL, and the first request must be dropped without a notice.
    client->setRPCServer(LiveHttp);
    client->SendMessage(Message(QStringLiteral("demo.sayHello")));
    QTRY_COMPARE_WITH_TIMEOUT(m_receiver.lines, QStringList { "reply demo.sayHello \"Hello!\"" },
                              60000);
    // The dropped request would have been answered by now: it says nothing.
    QTest::qWait(2500);
    QCOMPARE(m_receiver.lines, QStringList { "reply demo.sayHello \"Hello!\"" });
}

void TestXmlRpcClient::ownerExceptionStaysInTheClient()
{
    // The hook throws from ResponseReceived after the reply is recorded; the client must log it as
    // a critical message, which is ignored here, and carry on.
    m_receiver.onReply = [] { throw std::runtime_error("key not found: QJ_VERSION"); };
    auto client = newClient(LiveHttp);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("key not found: QJ_VERSION"));
    QCOMPARE(send(*client, Message(QStringLiteral("demo.sayHello"))),
             QStringList { "reply demo.sayHello \"Hello!\"" });
    m_receiver.onReply = nullptr;
    // A second send shows the client still works after the exception.
    QCOMPARE(send(*client, Message(QStringLiteral("demo.sayHello"))),
             QStringList { "reply demo.sayHello \"Hello!\"" });
}

void TestXmlRpcClient::eventsAndStateAroundARequest()
{
    auto client = newClient(LiveHttp);
    QSignalSpy begin(client.get(), &Client::SendBegin);
    QSignalSpy complete(client.get(), &Client::SendComplete);
    QSignalSpy sent(client.get(), &Client::SendProgress);
    Message message(QStringLiteral("demo.sayHello"));
    client->SendMessage(message);
    // Busy and one SendBegin right after SendMessage returns, before any event is processed.
    QVERIFY(client->isBusy());
    QCOMPARE(begin.size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(m_receiver.lines.size(), 1, 60000);
    // By the time the reply is in, SendComplete came once and SendProgress at least once.
    QCOMPARE(complete.size(), 1);
    QVERIFY(!sent.isEmpty());
    QVERIFY(!client->isBusy());
    QCOMPARE(client->LastMessage().MethodName, QStringLiteral("demo.sayHello"));

    // The last error stays until the next one, and the client works on after errors.
    client->setRPCServer(page(QStringLiteral("missing.php")));
    send(*client, message);
    // The 404 page gives 502, as in httpErrorLine.
    QCOMPARE(client->LastError(), qint64(502));
    client->setRPCServer(LiveHttp);
    QCOMPARE(send(*client, message), QStringList { "reply demo.sayHello \"Hello!\"" });
    // Still 502 after a success: only a new error replaces it.
    QCOMPARE(client->LastError(), qint64(502));
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestXmlRpcClient)
#include "TestXmlRpcClient.moc"
