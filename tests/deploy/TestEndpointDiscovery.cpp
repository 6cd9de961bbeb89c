/*
 * Checks how deploy::EndpointDiscovery finds a site's xmlrpc.php address. find tries a fixed order
 * of URLs through a fetch function that the caller passes in, and returns the first address it
 * accepts. sameHost decides whether an address seen on a page belongs to the typed domain. The
 * table cases give find made-up page texts, and fetchOrder records which URLs it asks for. The
 * last two cases use LoopbackServer: first as the HTTP proxy for every host, to see where
 * redirects may send the search and the login question, then as an http/https server whose
 * redirect shows whether an XML-RPC login is posted again.
 */
#include "xmlrpc/LoopbackServer.h"
#include "xmlrpc/RecordingReceiver.h"

#include "app/App.h"
#include "deploy/EndpointDiscovery.h"
#include "deploy/HttpGet.h"
#include "support/ScriptedDialogs.h"
#include "xmlrpc/Client.h"

#include <QMap>
#include <QNetworkProxy>
#include <QSslCertificate>
#include <QtTest>

using namespace deploy;

using Pages = QMap<QString, QString>;
// Registers the map type with the metatype system so that Pages can be a QTest data column and be
// read with QFETCH.
Q_DECLARE_METATYPE(Pages)

// The order of the endpoint search and the address rule, on given page texts (every URL not in
// the table fails to load); then where a server's redirects may take the search and the login,
// against the loopback test server. The same search against the stack's Apache runs in
// TestInputCredentials.
class TestEndpointDiscovery : public QObject
{
    Q_OBJECT

private slots:
    void find_data();
    void find();
    void fetchOrder();
    void sameHost_data();
    void sameHost();
    void serverSendsTheSearchOn_data();
    void serverSendsTheSearchOn();
    void loginFollowsAnUpgradeOnly_data();
    void loginFollowsAnUpgradeOnly();
};

namespace {
// The text a probed xmlrpc.php page must return to be taken as the endpoint; the table gives it as
// the page text, once in capitals to show that case is ignored.
const QString Answer = QString::fromLatin1(EndpointDiscovery::EndpointAnswer);
}

void TestEndpointDiscovery::find_data()
{
    // The domain is what the user types, which may include a folder; endpoint is the expected
    // result, and an empty string means nothing was accepted.
    QTest::addColumn<QString>("domain");
    QTest::addColumn<Pages>("pages");
    QTest::addColumn<QString>("endpoint");

    // Both probes answer, but the https probe runs first, so the secure address wins.
    QTest::newRow("secure probe first") << "live.example"
                                        << Pages { { "https://live.example/xmlrpc.php", Answer },
                                                   { "http://live.example/xmlrpc.php", Answer } }
                                        << "https://live.example/xmlrpc.php";
    QTest::newRow("plain probe, answer in capitals")
        << "live.example" << Pages { { "http://live.example/xmlrpc.php", Answer.toUpper() } }
        << "http://live.example/xmlrpc.php";
    // The folder part of the domain stays in the probed URL.
    QTest::newRow("folder in the domain")
        << "localhost/live" << Pages { { "http://localhost/live/xmlrpc.php", Answer } }
        << "http://localhost/live/xmlrpc.php";
    QTest::newRow("home page names the endpoint")
        << "live.example"
        << Pages { { "http://live.example",
                     "<link rel=\"EditURI\" href=\"http://live.example/blog/xmlrpc.php?rsd\">" } }
        << "http://live.example/blog/xmlrpc.php";
    // A name written in capitals on the page is still matched, and the endpoint comes back in
    // lower case.
    QTest::newRow("endpoint written in capitals")
        << "live.example"
        << Pages { { "http://live.example", "<a href='http://live.example/XMLRPC.PHP'>" } }
        << "http://live.example/xmlrpc.php";
    // A wp-content link makes the endpoint the root of that host, here the www form, which
    // sameHost counts as the same host.
    QTest::newRow("home page names wp-content")
        << "live.example"
        << Pages { { "http://live.example",
                     "<link href=\"http://www.live.example/wp-content/themes/a.css\">" } }
        << "http://www.live.example/xmlrpc.php";
    QTest::newRow("https only, endpoint named")
        << "live.example"
        << Pages { { "https://live.example", "href=\"https://live.example/xmlrpc.php\"" } }
        << "https://live.example/xmlrpc.php";
    QTest::newRow("https only, wp-content")
        << "live.example"
        << Pages { { "https://live.example", "src=\"https://live.example/wp-content/x.js\"" } }
        << "https://live.example/xmlrpc.php";
    // The only xmlrpc.php on the page is on a foreign host, so no endpoint is found.
    QTest::newRow("another host is never taken")
        << "live.example"
        << Pages { { "http://live.example", "href=\"http://collector.example/xmlrpc.php\"" } }
        << "";
    // The page's host evil-example only ends with the typed domain example, so it does not count
    // as the same host.
    QTest::newRow("a host that only ends like the domain")
        << "example" << Pages { { "http://example", "href=\"http://evil-example/xmlrpc.php\"" } }
        << "";
    // A relative href has no host to check, so it is not taken.
    QTest::newRow("no address before the name")
        << "live.example" << Pages { { "http://live.example", "<a href=xmlrpc.php>" } } << "";
    QTest::newRow("page that merely mentions the name")
        << "live.example"
        << Pages { { "http://live.example", "see http://live.example/ for xmlrpc.php" } } << "";
    // The foreign xmlrpc.php is skipped and the search goes on to the domain's own wp-content link
    // in the same text.
    QTest::newRow("another host, then the own wp-content")
        << "live.example"
        << Pages { { "http://live.example",
                     "http://cdn.example/xmlrpc.php http://live.example/wp-content/a.css" } }
        << "http://live.example/xmlrpc.php";
    // Every fetch returns empty text, so all steps fail and the endpoint stays empty.
    QTest::newRow("nothing anywhere") << "live.example" << Pages {} << "";
}

void TestEndpointDiscovery::find()
{
    QFETCH(QString, domain);
    QFETCH(Pages, pages);
    QFETCH(QString, endpoint);
    // URLs missing from the table get an empty page. Each page reports the URL it was asked for,
    // so no case here sees a redirect.
    const QString found = EndpointDiscovery::find(domain, [&](const QString &url) {
                              return EndpointDiscovery::Page { pages.value(url), url };
                          }).endpoint;
    QCOMPARE(found, endpoint);
}

// Every page is empty, so the search runs to its end and shows the full order: https probe, http
// probe, the http home page twice, then the https home page twice.
void TestEndpointDiscovery::fetchOrder()
{
    QStringList fetched;
    EndpointDiscovery::find(QStringLiteral("d.example"), [&](const QString &url) {
        fetched << url;
        return EndpointDiscovery::Page { QString(), url };
    });
    // The home page is fetched afresh for each of its four tests.
    QCOMPARE(fetched,
             QStringList({ "https://d.example/xmlrpc.php", "http://d.example/xmlrpc.php",
                           "http://d.example", "http://d.example", "https://d.example",
                           "https://d.example" }));

    // Only the http probe answers here, so the search stops at the second fetch.
    fetched.clear();
    EndpointDiscovery::find(QStringLiteral("d.example"), [&](const QString &url) {
        fetched << url;
        return EndpointDiscovery::Page {
            url == QLatin1String("http://d.example/xmlrpc.php") ? Answer : QString(), url
        };
    });
    QCOMPARE(fetched.size(), 2); // found by the probe: no home page
}

void TestEndpointDiscovery::sameHost_data()
{
    // The address is the part of a URL after the scheme, as it appears on a page, and domain is
    // the typed name.
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("domain");
    QTest::addColumn<bool>("same");
    QTest::newRow("same") << "live.example/"
                          << "live.example" << true;
    QTest::newRow("letter case") << "Live.Example/blog/"
                                 << "live.example" << true;
    QTest::newRow("www on the page") << "www.live.example/"
                                     << "live.example" << true;
    QTest::newRow("www in the domain") << "live.example/"
                                       << "www.live.example" << true;
    // A port makes the host different, so live.example:8080 does not match live.example.
    QTest::newRow("port kept apart") << "live.example:8080/"
                                     << "live.example" << false;
    // Only the host is compared, so a different folder on localhost still matches localhost/live.
    QTest::newRow("folder of the domain") << "localhost/other/"
                                          << "localhost/live" << true;
    QTest::newRow("other host") << "evil.example/"
                                << "live.example" << false;
    // A sub-domain is a different host; only a leading www is ignored.
    QTest::newRow("sub-domain") << "a.live.example/"
                                << "live.example" << false;
    // Addresses that contain a quote or a space, as in the next two rows, are rejected even though
    // they start with the right host.
    QTest::newRow("quote") << "live.example/\" onload=\"x/"
                           << "live.example" << false;
    QTest::newRow("blank") << "live.example/ a/"
                           << "live.example" << false;
    QTest::newRow("empty") << ""
                           << "live.example" << false;
}

void TestEndpointDiscovery::sameHost()
{
    QFETCH(QString, address);
    QFETCH(QString, domain);
    QFETCH(bool, same);
    QCOMPARE(EndpointDiscovery::sameHost(address, domain), same);
}

void TestEndpointDiscovery::serverSendsTheSearchOn_data()
{
    // serverOptions are passed to LoopbackServer. otherName is what otherName returns for the
    // found endpoint, and elsewhere is the host the search was sent to when no endpoint was
    // accepted.
    QTest::addColumn<QStringList>("serverOptions");
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QString>("otherName");
    QTest::addColumn<QString>("elsewhere");
    QTest::newRow("answered at the typed name") << QStringList() << "http://live.example/xmlrpc.php"
                                                << ""
                                                << "";
    QTest::newRow("the bare name sent on to its www name")
        << QStringList { "--send-on", "live.example=www.live.example" }
        << "http://www.live.example/xmlrpc.php"
        << "www.live.example"
        << "";
    // The server sends the search to a foreign host, so no endpoint is taken; the result only
    // names that host in elsewhere.
    QTest::newRow("sent on to another host")
        << QStringList { "--send-on", "live.example=collector.example" } << ""
        << ""
        << "collector.example";
}

// The search with the real page fetch. The test server is reached as the HTTP proxy of every
// request, so that it answers for any host name (none of them needs resolving) and its rules can
// send one name on to another.
void TestEndpointDiscovery::serverSendsTheSearchOn()
{
    QFETCH(QStringList, serverOptions);
    QFETCH(QString, endpoint);
    QFETCH(QString, otherName);
    QFETCH(QString, elsewhere);
    // Each row starts its own server with that row's forwarding rules.
    LoopbackServer server(serverOptions);
    QVERIFY(server.isRunning());
    QNetworkProxy::setApplicationProxy(QNetworkProxy(
        QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), quint16(server.port())));
    // The guard puts back the no-proxy setting even when a QVERIFY or QCOMPARE returns early, so
    // later cases connect directly.
    auto noProxy = qScopeGuard(
        [] { QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy)); });

    const QString domain = QStringLiteral("live.example");
    const EndpointDiscovery::Found found = EndpointDiscovery::find(domain, [](const QString &url) {
        EndpointDiscovery::Page page;
        // The fetch writes the address it ended at into page.url, which is how the search sees
        // where the server sent it.
        page.text = HTTPGetText(url, 20, &page.url);
        return page;
    });
    QCOMPARE(found.endpoint, endpoint);
    QCOMPARE(found.elsewhere, elsewhere);
    QCOMPARE(EndpointDiscovery::otherName(domain, found.endpoint), otherName);
    // A row with no endpoint has no login question to check.
    if (endpoint.isEmpty())
        return;

    // The login goes to the other name only once the user, shown its address, agrees.
    testsupport::ScriptedDialogs dialogs;
    dialogs.answerNo();
    // With No scripted, agreement comes only when there is no other name, because then no question
    // is asked at all.
    QCOMPARE(EndpointDiscovery::agreedToOtherName(domain, found.endpoint), otherName.isEmpty());
    dialogs.answerYes();
    QVERIFY(EndpointDiscovery::agreedToOtherName(domain, found.endpoint));
    const QStringList questions = dialogs.questions();
    // Each call asks once when there is another name, which gives 2 questions across the No and
    // Yes calls, and 0 otherwise.
    QCOMPARE(questions.size(), otherName.isEmpty() ? 0 : 2);
    for (const QString &question : questions)
        QVERIFY2(question.contains(endpoint), qPrintable(question));
}

void TestEndpointDiscovery::loginFollowsAnUpgradeOnly_data()
{
    QTest::addColumn<QString>("status");
    // An https target on the same host with the same port is followed. The same port under the
    // name localhost is a different host and is refused.
    QTest::addColumn<QString>("to"); // the place redirected to; %1 is the server's port
    QTest::addColumn<bool>("followed");
    QTest::newRow("301 up to https, same host") << "301"
                                                << "https://127.0.0.1:%1/xmlrpc.php" << true;
    QTest::newRow("302 up to https, same host") << "302"
                                                << "https://127.0.0.1:%1/xmlrpc.php" << true;
    // The same server, but under another name than the one the login was meant for.
    QTest::newRow("up to https, another host") << "301"
                                               << "https://localhost:%1/xmlrpc.php" << false;
}

// An XML-RPC call carrying a login, against the test server speaking http and https on one port.
void TestEndpointDiscovery::loginFollowsAnUpgradeOnly()
{
    QFETCH(QString, status);
    QFETCH(QString, to);
    QFETCH(bool, followed);
    // The temporary folder holds a fresh key and a self-signed certificate, and is removed when
    // the case ends.
    QTemporaryDir keys;
    const QString certificate = keys.filePath(QStringLiteral("server.crt"));
    const QString key = keys.filePath(QStringLiteral("server.key"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  { "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                    "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout", key, "-out",
                    certificate });
    // Generating the key is given up to 60 seconds.
    QVERIFY(openssl.waitForFinished(60000) && openssl.exitCode() == 0);
    // With these options the server speaks TLS on the same port as plain http.
    LoopbackServer server({ "--cert", certificate, "--key", key });
    QVERIFY(server.isRunning());

    App app;
    RecordingReceiver receiver;
    // The client below takes the same ID, so its reply or error reaches this receiver; the guard
    // removes the registration whichever way the case ends.
    App::registerReplyReceiver(QString::fromLatin1(App::DeployReceiverID), &receiver);
    auto unregister = qScopeGuard(
        [] { App::unregisterReplyReceiver(QString::fromLatin1(App::DeployReceiverID)); });
    auto client = XMLRPC::Client::create();
    client->setID(QString::fromLatin1(App::DeployReceiverID));
    QFile pem(certificate);
    QVERIFY(pem.open(QIODevice::ReadOnly));
    // Trusting the generated certificate lets the https leg of the redirect complete.
    client->addCaCertificates(QSslCertificate::fromData(pem.readAll(), QSsl::Pem));
    const QString place = to.arg(server.port());
    client->setRPCServer(server.url(QStringLiteral("/redirect?status=") + status
                                    + QStringLiteral("&to=") + QUrl::toPercentEncoding(place)));
    // The parameters are the user name and the password, so the request body carries the login
    // that a redirect could pass on.
    XMLRPC::Message message(QStringLiteral("qj_get_server_details"));
    message.AddParam(QStringLiteral("admin"));
    message.AddParam(QStringLiteral("secret password"));
    client->SendMessage(message);
    // The reply or error arrives asynchronously; the case waits up to 30 seconds for the first
    // line.
    QTRY_VERIFY_WITH_TIMEOUT(!receiver.lines.isEmpty(), 30000);

    // The server's log of the requests it handled, read only after the receiver has a line.
    const QList<QJsonObject> requests = server.requests();
    if (followed) {
        QCOMPARE(receiver.lines,
                 QStringList { QStringLiteral("reply qj_get_server_details \"ok\"") });
        // Posted again, the login now encrypted, to the host it was meant for.
        QCOMPARE(requests.size(), 2);
        // The second request is the same POST made again over TLS to the original host and port,
        // with the password still in the body.
        const QJsonObject again = requests.at(1);
        QCOMPARE(again.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
        QVERIFY(again.value(QStringLiteral("tls")).toBool());
        QCOMPARE(again.value(QStringLiteral("host")).toString(),
                 QStringLiteral("127.0.0.1:") + QString::number(server.port()));
        QVERIFY(again.value(QStringLiteral("body"))
                    .toString()
                    .contains(QLatin1String("secret password")));
    } else {
        QCOMPARE(receiver.lines.size(), 1);
        // The refusal comes back as an error line that starts with 502 and names the place it
        // would have gone to.
        QVERIFY2(receiver.lines.first().startsWith(QStringLiteral("error 502 ")),
                 qPrintable(receiver.lines.first()));
        QVERIFY2(receiver.lines.first().contains(place), qPrintable(receiver.lines.first()));
        QCOMPARE(requests.size(), 1); // nothing went on
    }
}

QTEST_GUILESS_MAIN(TestEndpointDiscovery)
#include "TestEndpointDiscovery.moc"
