/*
 * Feeds hand-built reply bodies straight into a client made with Client::create and checks both
 * the Value it returns and the notices it raises, with no network involved. Each test gets a new
 * App and a cleared RecordingReceiver registered under App::DeployReceiverID, and the tests assert
 * that a fresh client's notices land in that receiver as "error <code> <text>" lines. The
 * data-driven tests pair a _data table with a body that fetches its columns. The rest pin down the
 * socket error texts, the mapping of network failures to socket numbers, port selection and a new
 * client's defaults.
 */
#include "RecordingReceiver.h"

#include "app/App.h"
#include "xmlrpc/Client.h"

#include <QNetworkReply>
#include <QtTest>

using namespace XMLRPC;

// Lets Value serve as a QTest column type and pass through QFETCH.
Q_DECLARE_METATYPE(XMLRPC::Value)

// How the client reads reply bodies and turns failures into numbered errors, without a network:
// the bodies are handed to it as the server would send them.
class TestXmlRpcReplies : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void processResponse_data();
    void processResponse();
    void claimedErrorReadsOn();
    void socketErrors_data();
    void socketErrors();
    void networkFailuresMapToSocketErrors_data();
    void networkFailuresMapToSocketErrors();
    void ports_data();
    void ports();
    void settingsAndUserAgent();

private:
    // Rebuilt for each test so no App state carries from one row to the next; cleanup resets it
    // only after the receiver is unregistered.
    std::unique_ptr<App> m_app;
    // Outlives single tests, so init must clear its lines and reset claim each time.
    RecordingReceiver m_receiver;
};

void TestXmlRpcReplies::init()
{
    m_app = std::make_unique<App>();
    m_receiver.clear();
    // Every test starts with errors unclaimed; claimedErrorReadsOn flips this and relies on init
    // to put it back.
    m_receiver.claim = false;
    App::registerReplyReceiver(QString::fromLatin1(App::DeployReceiverID), &m_receiver);
}

void TestXmlRpcReplies::cleanup()
{
    // Unregistering here keeps one test's registration from carrying into the next.
    App::unregisterReplyReceiver(QString::fromLatin1(App::DeployReceiverID));
    m_app.reset();
}

namespace {

// Wraps the given XML in the declaration and a methodResponse root; an empty argument gives an
// empty methodResponse.
QByteArray response(const QByteArray &inner)
{
    return "<?xml version=\"1.0\"?><methodResponse>" + inner + "</methodResponse>";
}

// Puts exactly the two members given, in order, into a fault struct; passing "" as the second
// yields a one-member fault.
QByteArray fault(const QByteArray &member0, const QByteArray &member1)
{
    return response("<fault><value><struct>" + member0 + member1 + "</struct></value></fault>");
}

// The value is inserted raw, so a caller can pass a typed element such as <int>4</int> or bare
// text for an untyped value.
QByteArray member(const QByteArray &name, const QByteArray &value)
{
    return "<member><name>" + name + "</name><value>" + value + "</value></member>";
}

} // namespace

// Each row gives the raw body, the Value expected back and the notice lines in order; every row
// that expects a notice also expects a nil Value.
void TestXmlRpcReplies::processResponse_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<Value>("value");
    QTest::addColumn<QStringList>("notices");

    QTest::newRow("string") << response(
        "<params><param><value><string>ok</string></value></param></params>")
                            << Value(QStringLiteral("ok")) << QStringList();
    // Only the first param is returned; the second is ignored.
    QTest::newRow("only the first param")
        << response("<params><param><value><int>1</int></value></param>"
                    "<param><value><int>2</int></value></param></params>")
        << Value(1.0) << QStringList();
    // Whitespace between elements and an encoding in the declaration do not disturb reading.
    QTest::newRow("indented, as WordPress writes it")
        << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<methodResponse>\n"
                      "  <params>\n    <param>\n      <value>\n        <string>Hello!</string>\n"
                      "      </value>\n    </param>\n  </params>\n</methodResponse>\n")
        << Value(QStringLiteral("Hello!")) << QStringList();
    // Element names are matched without regard to letter case.
    QTest::newRow("names in capitals")
        << QByteArray("<METHODRESPONSE><PARAMS><PARAM><VALUE><BOOLEAN>1</BOOLEAN></VALUE></PARAM>"
                      "</PARAMS></METHODRESPONSE>")
        << Value(true) << QStringList();
    // An empty value element reads as the empty string, not nil, unlike the untyped row below.
    QTest::newRow("empty value is the empty text")
        << response("<params><param><value/></param></params>") << Value(QString())
        << QStringList();
    // Bare text in a value is nil here, yet bare text in fault members is read (see the
    // untyped-members row).
    QTest::newRow("untyped value is nothing, without a notice here")
        << response("<params><param><value>ok</value></param></params>") << Value()
        << QStringList();
    // An empty body is the only case given code 501, with empty text; other unreadable bodies get
    // 500.
    QTest::newRow("empty body") << QByteArray() << Value()
                                << QStringList { QStringLiteral("error 501 ") };
    // For a body that is not a reply, the notice text is the body's visible text with the tags
    // dropped, even when the markup is unbalanced.
    QTest::newRow("HTML page") << QByteArray("<html><body><p>Not here</p></body></html>") << Value()
                               << QStringList { QStringLiteral("error 500 Not here") };
    QTest::newRow("malformed page") << QByteArray("<html><p>Not <b>here</p>") << Value()
                                    << QStringList { QStringLiteral("error 500 Not here") };
    QTest::newRow("plain text") << QByteArray("Fatal error: oops") << Value()
                                << QStringList { QStringLiteral("error 500 Fatal error: oops") };
    // Worked case: the body is 3 + 300 + 4 = 307 characters; its first 256 are "<p>" and 253 x, so
    // after the tag goes 253 x remain.
    QTest::newRow("first 256 characters only")
        << QByteArray("<p>" + QByteArray(300, 'x') + "</p>") << Value()
        << QStringList { QStringLiteral("error 500 ") + QString(253, u'x') };
    // A well-formed reply under a different root still counts as an error carrying its inner text;
    // unclaimed, the value is nil.
    QTest::newRow("other root") << QByteArray(
        "<reply><params><param><value><string>ok</string></value></param>"
        "</params></reply>") << Value()
                                << QStringList { QStringLiteral("error 500 ok") };
    // Structurally incomplete replies hold no text, so their notices carry code 500 and empty
    // text.
    QTest::newRow("empty methodResponse")
        << response("") << Value() << QStringList { QStringLiteral("error 500 ") };
    QTest::newRow("param without value") << response("<params><param/></params>") << Value()
                                         << QStringList { QStringLiteral("error 500 ") };
    QTest::newRow("array without data")
        << response("<params><param><value><array/></value></param></params>") << Value()
        << QStringList { QStringLiteral("error 500 ") };
    // The code comes from the first member's value and the text from the second's.
    QTest::newRow("fault") << fault(member("faultCode", "<int>4</int>"),
                                    member("faultString", "<string>Bad login</string>"))
                           << Value() << QStringList { QStringLiteral("error 4 Bad login") };
    // Member names are not consulted, so swapping them changes nothing.
    QTest::newRow("fault read by position, names swapped")
        << fault(member("faultString", "<int>4</int>"),
                 member("faultCode", "<string>Bad login</string>"))
        << Value() << QStringList { QStringLiteral("error 4 Bad login") };
    QTest::newRow("fault names misspelt")
        << fault(member("fautlCode", "<i4>-32601</i4>"),
                 member("x", "<string>server error. requested method a.b does not exist.</string>"))
        << Value()
        << QStringList { QStringLiteral(
               "error -32601 server error. requested method a.b does not exist.") };
    // Worked case: -4.9 becomes -4, so rounding is toward zero, not down to -5.
    QTest::newRow("fault code truncated toward zero")
        << fault(member("c", "<double>-4.9</double>"), member("s", "<string>t</string>")) << Value()
        << QStringList { QStringLiteral("error -4 t") };
    QTest::newRow("fault code not numeric")
        << fault(member("c", "<string>abc</string>"), member("s", "<string>t</string>")) << Value()
        << QStringList { QStringLiteral("error 0 t") };
    // Untyped members are read as text, and "12" still parses to the code 12.
    QTest::newRow("fault with untyped members")
        << fault(member("c", "12"), member("s", "text")) << Value()
        << QStringList { QStringLiteral("error 12 text") };
    QTest::newRow("fault with empty text")
        << fault(member("c", "<int>3</int>"), member("s", "<string/>")) << Value()
        << QStringList { QStringLiteral("error 3 ") };
    // A one-member fault is not read as a fault; the notice text "c3" is the member's name and
    // value run together.
    QTest::newRow("fault without its second member")
        << fault(member("c", "<int>3</int>"), "") << Value()
        << QStringList { QStringLiteral("error 500 c3") };
}

void TestXmlRpcReplies::processResponse()
{
    QFETCH(QByteArray, body);
    QFETCH(Value, value);
    QFETCH(QStringList, notices);
    // A new client per row, so LastError cannot leak between rows.
    auto client = Client::create();
    const Value actual = client->ProcessResponse(body);
    QVERIFY2(actual == value, qPrintable(actual.debugText()));
    QCOMPARE(m_receiver.lines, notices);
    // The client keeps the last reported error, so its LastError and LastErrorString must match
    // the last notice.
    if (!notices.isEmpty()) {
        const RecordingReceiver::Notice &last = m_receiver.notices.last();
        QCOMPARE(client->LastError(), last.code);
        QCOMPARE(client->LastErrorString(), last.text);
    }
}

// An owner that claims an error lets the client read on: an empty body is then also reported
// as unreadable, and a wrong root still yields the value under it.
void TestXmlRpcReplies::claimedErrorReadsOn()
{
    m_receiver.claim = true;
    auto client = Client::create();
    QVERIFY(client->ProcessResponse(QByteArray()).isNil());
    // With the error claimed, reading goes on past the 501 and then finds nothing, so a 500
    // follows.
    QCOMPARE(m_receiver.lines, (QStringList { "error 501 ", "error 500 " }));

    m_receiver.clear();
    const Value v = client->ProcessResponse(
        "<reply><params><param><value><string>ok</string></value></param></params></reply>");
    // The wrong root is still reported, but the value under it is returned as well.
    QCOMPARE(v, Value(QStringLiteral("ok")));
    QCOMPARE(m_receiver.lines, QStringList { "error 500 ok" });

    m_receiver.clear();
    // IssueError returns the inverse of the owner's claim: claimed gives false, unclaimed gives
    // true.
    QCOMPARE(client->IssueError(7, QStringLiteral("x")), false);
    m_receiver.claim = false;
    QCOMPARE(client->IssueError(7, QStringLiteral("x")), true);
}

void TestXmlRpcReplies::socketErrors_data()
{
    QTest::addColumn<int>("socketError");
    QTest::addColumn<QString>("notice");
    // Only some numbers have their own text; 101, 104 and any other number get "Unknown socket
    // error #n" with code 505.
    QTest::newRow("100") << 100 << "error 505 Socket drivers could not be initialized";
    QTest::newRow("101") << 101 << "error 505 Unknown socket error #101";
    QTest::newRow("102") << 102 << "error 504 Server connection has been lost";
    QTest::newRow("103") << 103 << "error 503 Could not find server at specified location";
    QTest::newRow("104") << 104 << "error 505 Unknown socket error #104";
    QTest::newRow("105") << 105 << "error 505 Cannot bind to port: in use";
    QTest::newRow("106") << 106 << "error 505 Socket was left in invalid state";
    QTest::newRow("107") << 107 << "error 505 Cannot bind to port: permission denied";
    QTest::newRow("108") << 108 << "error 505 Out of memory";
    // 6 is QNetworkReply::SslHandshakeFailedError, which socketErrorNumber leaves unchanged, so a
    // TLS failure surfaces as unknown socket error #6.
    QTest::newRow("TLS handshake") << 6 << "error 505 Unknown socket error #6";
}

void TestXmlRpcReplies::socketErrors()
{
    QFETCH(int, socketError);
    QFETCH(QString, notice);
    auto client = Client::create();
    // Event_Error takes the socket number directly and raises exactly one notice.
    client->Event_Error(socketError);
    QCOMPARE(m_receiver.lines, QStringList { notice });
}

void TestXmlRpcReplies::networkFailuresMapToSocketErrors_data()
{
    QTest::addColumn<int>("networkError");
    QTest::addColumn<int>("socketError");
    // Refusal, remote close and time-out all collapse into 102, the lost-connection case that
    // yields code 504.
    QTest::newRow("refused") << int(QNetworkReply::ConnectionRefusedError) << 102;
    QTest::newRow("closed") << int(QNetworkReply::RemoteHostClosedError) << 102;
    QTest::newRow("connect time-out") << int(QNetworkReply::TimeoutError) << 102;
    QTest::newRow("host not found") << int(QNetworkReply::HostNotFoundError) << 103;
    QTest::newRow("no network") << int(QNetworkReply::NetworkSessionFailedError) << 100;
    // A failure with no mapping keeps its own number.
    QTest::newRow("TLS keeps its number") << int(QNetworkReply::SslHandshakeFailedError)
                                          << int(QNetworkReply::SslHandshakeFailedError);
}

void TestXmlRpcReplies::networkFailuresMapToSocketErrors()
{
    QFETCH(int, networkError);
    QFETCH(int, socketError);
    QCOMPARE(Client::socketErrorNumber(networkError), socketError);
}

void TestXmlRpcReplies::ports_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<qint64>("override");
    QTest::addColumn<qint64>("port");
    // With override 0 the port follows the scheme, compared without regard to case: http 80, https
    // 443; a non-zero override wins.
    QTest::newRow("http") << "http://example.test/xmlrpc.php" << qint64(0) << qint64(80);
    QTest::newRow("https") << "https://example.test/xmlrpc.php" << qint64(0) << qint64(443);
    QTest::newRow("HTTPS in capitals")
        << "HTTPS://example.test/xmlrpc.php" << qint64(0) << qint64(443);
    QTest::newRow("override") << "http://example.test/xmlrpc.php" << qint64(8080) << qint64(8080);
}

void TestXmlRpcReplies::ports()
{
    QFETCH(QString, server);
    QFETCH(qint64, override);
    QFETCH(qint64, port);
    auto client = Client::create();
    client->setRPCServer(server);
    client->setOverridePort(override);
    QCOMPARE(client->RPCPort(), port);
    // setRPCPort writes the override, so afterwards it wins whatever the scheme says.
    client->setRPCPort(8443);
    QCOMPARE(client->OverridePort(), qint64(8443));
    QCOMPARE(client->RPCPort(), qint64(8443));
}

void TestXmlRpcReplies::settingsAndUserAgent()
{
    auto client = Client::create();
    // A new client has ID "0", no server, no error, and port 80, since an empty server takes the
    // http default.
    QCOMPARE(client->ID(), QStringLiteral("0"));
    QCOMPARE(client->RPCServer(), QString());
    QCOMPARE(client->RPCPort(), qint64(80));
    QCOMPARE(client->LastError(), qint64(0));
    // The user-agent text is pinned exactly, so any change to its format must change this line
    // too.
    QCOMPARE(Client::DefaultUserAgent(), QStringLiteral("Wrenfieldmoor - v3.9.4 (Linux; 3.9.4)"));
}

QTEST_GUILESS_MAIN(TestXmlRpcReplies)
#include "TestXmlRpcReplies.moc"
