#include "util/HttpFetch.h"
#include "xmlrpc/LoopbackServer.h"

#include <QtTest>

using util::HttpFetch::Options;

Q_DECLARE_METATYPE(Options)

namespace {

Options with(qint64 maxBytes, bool followRedirects, bool okStatusOnly)
{
    Options options;
    options.timeoutMs = 20000;
    options.maxBytes = maxBytes;
    options.followRedirects = followRedirects;
    options.okStatusOnly = okStatusOnly;
    return options;
}

constexpr qint64 Small = 4096;
constexpr qint64 Large = 8 * 1024 * 1024;
const QByteArray Page = "XML-RPC server accepts POST requests only.";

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
};

void TestHttpFetch::get_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<Options>("options");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("pageAsked"); // whether /xmlrpc.php was asked for

    const QString moved = QStringLiteral("/redirect?to=/xmlrpc.php");
    QTest::newRow("a page") << "/xmlrpc.php" << with(Small, false, true) << Page << true;
    QTest::newRow("an error status, only a 200 counts")
        << "/status?code=404" << with(Small, false, true) << QByteArray() << false;
    QTest::newRow("an error status's page")
        << "/status?code=404" << with(Small, false, false) << QByteArray("status 404") << false;
    QTest::newRow("over the cap") << "/big?mb=1" << with(Small, false, true) << QByteArray()
                                  << false;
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
    QTRY_VERIFY(!pathsAsked(server).isEmpty());
    QCOMPARE(pathsAsked(server).contains(QStringLiteral("/xmlrpc.php")), pageAsked);
}

void TestHttpFetch::noAnswerInTime()
{
    LoopbackServer server;
    QVERIFY(server.isRunning());
    Options options = with(Large, false, false);
    options.timeoutMs = 500;
    QCOMPARE(util::HttpFetch::get(QUrl(server.url(QStringLiteral("/drip?every=0.1"))), options),
             QByteArray());
}

void TestHttpFetch::postedFormGoesNowhereElse()
{
    LoopbackServer server;
    QVERIFY(server.isRunning());
    const QUrl url(server.url(QStringLiteral("/redirect?status=307&to=/elsewhere")));
    QCOMPARE(util::HttpFetch::post(url, "secret=1", with(Large, false, false)), QByteArray());
    QTRY_VERIFY(!pathsAsked(server).isEmpty());
    QCOMPARE(server.requests().first().value(QStringLiteral("body")).toString(),
             QStringLiteral("secret=1"));
    QVERIFY(!pathsAsked(server).contains(QStringLiteral("/elsewhere")));
}

QTEST_GUILESS_MAIN(TestHttpFetch)
#include "TestHttpFetch.moc"
