/*
 * Checks the network listing: text built from one adapter record carries the Windows labels, with
 * the address before the gateway, and the live adapter list puts a gateway on its first entry only
 * and holds no loopback address.
 */
#include "platform/NetworkListing.h"

#include <QtTest>

class TestNetworkListing : public QObject
{
    Q_OBJECT

private slots:
    void textHasTheWindowsLabels();
    void defaultRouteAdapterComesFirst();
};

void TestNetworkListing::textHasTheWindowsLabels()
{
    const QString text = platform::NetworkListing::ipconfigText(
        { { "eth0", "192.168.1.20", "255.255.255.0", "192.168.1.1" } });
    QVERIFY(text.contains("IPv4 Address. . . . . . . . . . . : 192.168.1.20\r\n"));
    QVERIFY(text.contains("Default Gateway . . . . . . . . . : 192.168.1.1\r\n"));
    QVERIFY(text.indexOf("IPv4 Address") < text.indexOf("Default Gateway"));
}

void TestNetworkListing::defaultRouteAdapterComesFirst()
{
    const auto list = platform::NetworkListing::adapters();
    // Index 0 is skipped, since the first adapter alone may carry the gateway.
    for (int i = 1; i < list.size(); ++i)
        QVERIFY2(list.at(i).gateway.isEmpty(), "only the first adapter carries the gateway");
    for (const auto &a : list)
        QVERIFY(!a.ipv4.startsWith("127."));
}

QTEST_GUILESS_MAIN(TestNetworkListing)
#include "TestNetworkListing.moc"
