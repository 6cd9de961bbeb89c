#include "deploy/EndpointDiscovery.h"

#include <QMap>
#include <QtTest>

using namespace deploy;

using Pages = QMap<QString, QString>;
Q_DECLARE_METATYPE(Pages)

// The order of the endpoint search and the address rule, on given page texts (every URL not in
// the table fails to load). The same search against the stack's Apache runs in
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
};

namespace {
const QString Answer = QString::fromLatin1(EndpointDiscovery::EndpointAnswer);
}

void TestEndpointDiscovery::find_data()
{
    QTest::addColumn<QString>("domain");
    QTest::addColumn<Pages>("pages");
    QTest::addColumn<QString>("endpoint");

    QTest::newRow("secure probe first") << "live.example"
                                        << Pages { { "https://live.example/xmlrpc.php", Answer },
                                                   { "http://live.example/xmlrpc.php", Answer } }
                                        << "https://live.example/xmlrpc.php";
    QTest::newRow("plain probe, answer in capitals")
        << "live.example" << Pages { { "http://live.example/xmlrpc.php", Answer.toUpper() } }
        << "http://live.example/xmlrpc.php";
    QTest::newRow("folder in the domain")
        << "localhost/live" << Pages { { "http://localhost/live/xmlrpc.php", Answer } }
        << "http://localhost/live/xmlrpc.php";
    QTest::newRow("home page names the endpoint")
        << "live.example"
        << Pages { { "http://live.example",
                     "<link rel=\"EditURI\" href=\"http://live.example/blog/xmlrpc.php?rsd\">" } }
        << "http://live.example/blog/xmlrpc.php";
    QTest::newRow("endpoint written in capitals")
        << "live.example"
        << Pages { { "http://live.example", "<a href='http://live.example/XMLRPC.PHP'>" } }
        << "http://live.example/xmlrpc.php";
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
    QTest::newRow("another host is never taken")
        << "live.example"
        << Pages { { "http://live.example", "href=\"http://collector.example/xmlrpc.php\"" } }
        << "";
    QTest::newRow("a host that only ends like the domain")
        << "example" << Pages { { "http://example", "href=\"http://evil-example/xmlrpc.php\"" } }
        << "";
    QTest::newRow("no address before the name")
        << "live.example" << Pages { { "http://live.example", "<a href=xmlrpc.php>" } } << "";
    QTest::newRow("page that merely mentions the name")
        << "live.example"
        << Pages { { "http://live.example", "see http://live.example/ for xmlrpc.php" } } << "";
    QTest::newRow("another host, then the own wp-content")
        << "live.example"
        << Pages { { "http://live.example",
                     "http://cdn.example/xmlrpc.php http://live.example/wp-content/a.css" } }
        << "http://live.example/xmlrpc.php";
    QTest::newRow("nothing anywhere") << "live.example" << Pages {} << "";
}

void TestEndpointDiscovery::find()
{
    QFETCH(QString, domain);
    QFETCH(Pages, pages);
    QFETCH(QString, endpoint);
    const QString found
        = EndpointDiscovery::find(domain, [&](const QString &url) { return pages.value(url); });
    QCOMPARE(found, endpoint);
}

void TestEndpointDiscovery::fetchOrder()
{
    QStringList fetched;
    EndpointDiscovery::find(QStringLiteral("d.example"), [&](const QString &url) {
        fetched << url;
        return QString();
    });
    // The home page is fetched afresh for each of its four tests.
    QCOMPARE(fetched,
             QStringList({ "https://d.example/xmlrpc.php", "http://d.example/xmlrpc.php",
                           "http://d.example", "http://d.example", "https://d.example",
                           "https://d.example" }));

    fetched.clear();
    EndpointDiscovery::find(QStringLiteral("d.example"), [&](const QString &url) {
        fetched << url;
        return url == QLatin1String("http://d.example/xmlrpc.php") ? Answer : QString();
    });
    QCOMPARE(fetched.size(), 2); // found by the probe: no home page
}

void TestEndpointDiscovery::sameHost_data()
{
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
    QTest::newRow("port kept apart") << "live.example:8080/"
                                     << "live.example" << false;
    QTest::newRow("folder of the domain") << "localhost/other/"
                                          << "localhost/live" << true;
    QTest::newRow("other host") << "evil.example/"
                                << "live.example" << false;
    QTest::newRow("sub-domain") << "a.live.example/"
                                << "live.example" << false;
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

QTEST_GUILESS_MAIN(TestEndpointDiscovery)
#include "TestEndpointDiscovery.moc"
