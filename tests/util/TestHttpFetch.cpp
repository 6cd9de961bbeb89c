/*
 * Runs util::HttpFetch::get and post against a LoopbackServer started fresh for each test,
 * checking the returned body under each mix of size cap, redirect following and 200-only status.
 * Every limit that is broken is expected to come back as an empty QByteArray, so the tests compare
 * against an empty array rather than an error value. The server's log of what it was asked for is
 * then read to see which paths the client really reached. The log can fill in after the fetch
 * returns, so the checks on it poll with the QTRY macros.
 */
#include "util/HttpFetch.h"
#include "xmlrpc/LoopbackServer.h"

#include <QtTest>

using util::HttpFetch::Options;

// Registered so that Options can serve as a column type in get_data.
Q_DECLARE_METATYPE(Options)

namespace {

// The 20 s timeout is generous so that only the limit under test decides the outcome; tests that
// need another timeout overwrite it afterwards.
Options with(qint64 maxBytes, bool followRedirects, bool okStatusOnly)
{
    Options options;
    options.timeoutMs = 20000;
    options.maxBytes = maxBytes;
    options.followRedirects = followRedirects;
    options.okStatusOnly = okStatusOnly;
    return options;
}

// Small (4096 bytes) is far below the 1 MB bodies asked of /big, and Large (8 MiB) holds the page
// reached through a redirect.
constexpr qint64 Small = 4096;
constexpr qint64 Large = 8 * 1024 * 1024;
// Body expected for /xmlrpc.php, as the "a page" row shows.
const QByteArray Page = "XML-RPC server accepts POST requests only.";

// Keeps only the log entries that carry a "method", which are the requests themselves, and returns
// their paths in the order logged.
QStringList pathsAsked(const LoopbackServer &server)
{
    QStringList paths;
    for (const QJsonObject &entry : server.requests())
        if (entry.contains(QStringLiteral("method")))
            paths << entry.value(QStringLiteral("path")).toString();
    return paths;
}

} // namespace

// The limits each reader sets, against a real server on loopback.
class TestHttpFetch : public QObject
{
    Q_OBJECT

private slots:
    void get_data();
    void get();
    void noAnswerInTime();
    void postedFormGoesNowhereElse();
    void overTheCapWithABusyMainThread();
};

void TestHttpFetch::get_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<Options>("options");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("pageAsked"); // whether /xmlrpc.php was asked for

    // The redirect target is /xmlrpc.php, so whether that path shows up in the log tells if the
    // redirect was followed.
    const QString moved = QStringLiteral("/redirect?to=/xmlrpc.php");
    QTest::newRow("a page") << "/xmlrpc.php" << with(Small, false, true) << Page << true;
    QTest::newRow("an error status, only a 200 counts")
        << "/status?code=404" << with(Small, false, true) << QByteArray() << false;
    QTest::newRow("an error status's page")
        << "/status?code=404" << with(Small, false, false) << QByteArray("status 404") << false;
    // 1 MB against a 4096-byte cap gives an empty result, not a truncated body.
    QTest::newRow("over the cap") << "/big?mb=1" << with(Small, false, true) << QByteArray()
                                  << false;
    // With no length given, the cap has to be enforced while the body is read, not judged from a
    // header.
    QTest::newRow("over the cap, no length told")
        << "/big?mb=1&nolength=1" << with(Small, false, false) << QByteArray() << false;
    QTest::newRow("a redirect not followed")
        << moved << with(Small, false, false) << QByteArray() << false;
    QTest::newRow("a redirect followed") << moved << with(Large, true, false) << Page << true;
}

void TestHttpFetch::get()
{
    QFETCH(QString, path);
    QFETCH(Options, options);
    QFETCH(QByteArray, body);
    QFETCH(bool, pageAsked);
    LoopbackServer server;
    QVERIFY(server.isRunning());
    QCOMPARE(util::HttpFetch::get(QUrl(server.url(path)), options), body);
    // Waits up to 60 s for at least one logged request, since the server may log after the client
    // already has its answer.
    QTRY_VERIFY_WITH_TIMEOUT(!pathsAsked(server).isEmpty(), 60000);
    QCOMPARE(pathsAsked(server).contains(QStringLiteral("/xmlrpc.php")), pageAsked);
}

void TestHttpFetch::noAnswerInTime()
{
    LoopbackServer server;
    QVERIFY(server.isRunning());
    Options options = with(Large, false, false);
    // A 500 ms timeout against /drip must end the fetch with an empty result rather than a partial
    // body.
    options.timeoutMs = 500;
    QCOMPARE(util::HttpFetch::get(QUrl(server.url(QStringLiteral("/drip?every=0.1"))), options),
             QByteArray());
}

void TestHttpFetch::postedFormGoesNowhereElse()
{
    LoopbackServer server;
    QVERIFY(server.isRunning());
    // A 307 keeps the method and body, so following it would resend the posted form to /elsewhere.
    const QUrl url(server.url(QStringLiteral("/redirect?status=307&to=/elsewhere")));
    QCOMPARE(util::HttpFetch::post(url, "secret=1", with(Large, false, false)), QByteArray());
    QTRY_VERIFY_WITH_TIMEOUT(!pathsAsked(server).isEmpty(), 60000);
    // The first log entry is the POST itself, and its form body must have arrived unchanged.
    QCOMPARE(server.requests().first().value(QStringLiteral("body")).toString(),
             QStringLiteral("secret=1"));
    QVERIFY(!pathsAsked(server).contains(QStringLiteral("/elsewhere")));
}

// The cap holds however late the main thread gets round to reading: the network thread does not
// take in the whole answer meanwhile, and the server never gets to send it.
void TestHttpFetch::overTheCapWithABusyMainThread()
{
    LoopbackServer server;
    QVERIFY(server.isRunning());
    Options options = with(Large, false, false);
    options.timeoutMs = 120000;
    // The zero-delay timer fires only once the event loop runs during get, and then holds the main
    // thread inside the server call while the transfer goes on.
    QTimer::singleShot(0, [&] { server.holdUntilLogged(2, 10000); });
    QCOMPARE(
        util::HttpFetch::get(QUrl(server.url(QStringLiteral("/big?mb=400&nolength=1"))), options),
        QByteArray());
    // Two entries are awaited: the request, and the later entry whose "sent" field is read below.
    QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 2, 60000);
    const qint64 sent = server.requests().last().value(QStringLiteral("sent")).toInteger();
    // Of the 400 MB on offer, under 100 MB sent shows the transfer stopped long before the whole
    // answer left the server.
    QVERIFY2(sent < 100LL * 1024 * 1024, qPrintable(QString::number(sent)));
}

QTEST_GUILESS_MAIN(TestHttpFetch)
#include "TestHttpFetch.moc"
