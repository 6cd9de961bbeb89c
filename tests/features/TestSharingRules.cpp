// The share page's rules on their own: the LAN address read from a listing in the Windows
// "ipconfig" form, and the replies of the external-address service that are taken.
#include "features/Sharing.h"

#include "platform/NetworkListing.h"

#include <QtTest>

using features::Sharing;

// Each `_data` slot fills a table, and QtTest then runs the slot of the same name without `_data`
// once per row, fetching the columns by name.
class TestSharingRules : public QObject
{
    Q_OBJECT

private slots:
    void lanAddress_data();
    void lanAddress();
    void lineEndsGiveTheSameAddress();
    void listingOfThisMachineParses();
    void wanReply_data();
    void wanReply();
    void rowAddress();
};

// Builds one adapter section in ipconfig's CRLF layout: a blank line, the title and a colon, a DNS
// suffix line, then the IPv4 and mask lines and always a gateway line. An empty gateway still
// writes the label with nothing after it.
static QString adapter(const QString &title, const QString &ipv4, const QString &gateway)
{
    QString s = QStringLiteral("\r\n") + title + QStringLiteral(":\r\n\r\n")
        + QStringLiteral("   Connection-specific DNS Suffix  . : lan\r\n");
    // isNull rather than isEmpty, so passing QString() drops the address lines while "" would
    // write an IPv4 label with no value.
    if (!ipv4.isNull())
        s += QStringLiteral("   IPv4 Address. . . . . . . . . . . : ") + ipv4
            + QStringLiteral("\r\n   Subnet Mask . . . . . . . . . . . : 255.255.255.0\r\n");
    return s + QStringLiteral("   Default Gateway . . . . . . . . . : ") + gateway
        + QStringLiteral("\r\n");
}

// Put in front of most rows so the parser must pass over a leading section that has neither an
// address nor a gateway.
static const QString Head = QStringLiteral("\r\nWindows IP Configuration\r\n\r\n");

void TestSharingRules::lanAddress_data()
{
    QTest::addColumn<QString>("listing");
    QTest::addColumn<QString>("address");

    QTest::newRow("one adapter") << Head
            + adapter("Ethernet adapter Ethernet", "192.168.1.20", "192.168.1.1")
                                 << "192.168.1.20";
    QTest::newRow("first section with IPv4 wins though its gateway is empty") << Head
            + adapter("Ethernet adapter A", "10.0.0.5", "")
            + adapter("Wireless LAN adapter B", "192.168.1.20", "192.168.1.1") << "10.0.0.5";
    QTest::newRow("section without IPv4 is passed over")
        << Head + adapter("Tunnel adapter T", QString(), "")
            + adapter("Ethernet adapter E", "172.16.4.9", "172.16.4.1")
        << "172.16.4.9";
    // With no IPv4 line in any section, the expected result is the text after the first ": " of
    // the last section, here "Media disconnected".
    QTest::newRow("no IPv4 anywhere: after the first \": \" of the last section")
        << Head + adapter("Tunnel adapter T", QString(), "")
            + QStringLiteral("\r\nTunnel adapter U:\r\n\r\n   Media State . . . : Media "
                             "disconnected\r\n   Default Gateway . . . : \r\n")
        << "Media disconnected";
    QTest::newRow("no IPv4 anywhere, empty first value") << Head
            + QStringLiteral("Tunnel adapter U:\r\n   DNS Suffix . : \r\n   Default Gateway "
                             ". . : \r\n") << "";
    // An IPv4 line alone, with no Default Gateway label, is expected to give an empty result.
    QTest::newRow("no gateway line at all")
        << Head + QStringLiteral("Ethernet adapter E:\r\n   IPv4 Address. . . : 10.1.1.1\r\n")
        << "";
    QTest::newRow("empty listing") << ""
                                   << "";
    QTest::newRow("labels in other letter case")
        << QStringLiteral("adapter:\r\n   ipv4 address. . . . : 10.9.8.7\r\n   DEFAULT GATEWAY . "
                          ". : 10.9.8.1\r\n")
        << "10.9.8.7";
    // The same listing as the row before but with German labels gives "", so the labels are
    // matched in English, in any letter case.
    QTest::newRow("labels in another language")
        << QStringLiteral("Ethernet-Adapter:\r\n   IPv4-Adresse  . . : 10.9.8.7\r\n   "
                          "Standardgateway . . : 10.9.8.1\r\n")
        << "";
    QTest::newRow("gateway line at the very end, no line end")
        << QStringLiteral("E:\r\n   IPv4 Address. . . : 10.2.2.2\r\n   Default Gateway . . : "
                          "10.2.2.1")
        << "10.2.2.2";
    QTest::newRow("section whose text after its last / is blank does not end the search")
        << QStringLiteral("A:\r\n   IPv4 Address. . : 10.0.0.1\r\n   Default Gateway . . : /  "
                          "\r\nB:\r\n   IPv4 Address. . : 10.0.0.2\r\n   Default Gateway . . : "
                          "10.0.0.254\r\n")
        << "10.0.0.2";
    // ipconfigText renders adapter records as an ipconfig listing; the first record's address is
    // expected, as with the hand-written rows.
    QTest::newRow("stand-in listing: default-route adapter first")
        << platform::NetworkListing::ipconfigText(
               { { "eth0", "10.0.0.5", "255.0.0.0", "10.0.0.1" },
                 { "eth1", "192.168.7.2", "255.255.255.0", "" } })
        << "10.0.0.5";
    QTest::newRow("stand-in listing: no adapter")
        << platform::NetworkListing::ipconfigText({}) << "";
}

void TestSharingRules::lanAddress()
{
    QFETCH(QString, listing);
    QFETCH(QString, address);
    QCOMPARE(Sharing::LanAddressFromIpconfig(listing), address);
}

// The listing in CRLF, LF-only and CR-only forms. LF comes from dropping every '\r', and CR from
// turning each '\n' of that into '\r'. All three must give 172.16.4.9.
void TestSharingRules::lineEndsGiveTheSameAddress()
{
    const QString crlf = Head + adapter("Tunnel adapter T", QString(), "")
        + adapter("Ethernet adapter E", "172.16.4.9", "172.16.4.1");
    QString lf = crlf;
    lf.remove(QLatin1Char('\r'));
    QString cr = lf;
    cr.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    for (const QString &listing : { crlf, lf, cr })
        QCOMPARE(Sharing::LanAddressFromIpconfig(listing), QStringLiteral("172.16.4.9"));
}

// Runs against the real adapters of the machine running the test, so the expected value comes from
// NetworkListing::adapters() and not from a fixed row.
void TestSharingRules::listingOfThisMachineParses()
{
    // Whatever adapters this machine has, the listing the page reads gives an address or
    // nothing, never a fragment of the text.
    const QList<platform::NetworkListing::Adapter> adapters = platform::NetworkListing::adapters();
    const QString lan = Sharing::LanAddressFromIpconfig(platform::NetworkListing::ipconfigText());
    // QCOMPARE treats a null QString and "" as equal, so this passes for either empty form.
    if (adapters.isEmpty())
        QCOMPARE(lan, QString());
    else
        QCOMPARE(lan, adapters.first().ipv4);
}

void TestSharingRules::wanReply_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("address");

    QTest::newRow("address") << QByteArray("203.0.113.7") << "203.0.113.7";
    QTest::newRow("15 characters") << QByteArray("255.255.255.255") << "255.255.255.255";
    QTest::newRow("line break after it") << QByteArray("203.0.113.7\r\n") << "203.0.113.7";
    QTest::newRow("16 characters") << QByteArray("123.123.123.1234") << "";
    QTest::newRow("two dots") << QByteArray("10.1.2") << "";
    QTest::newRow("four dots") << QByteArray("10.1.2.3.4") << "";
    QTest::newRow("empty") << QByteArray() << "";
    QTest::newRow("number above 255") << QByteArray("256.1.1.1") << "";
    // This reply has three dots but no numbers between them, so counting dots alone would not
    // reject it.
    QTest::newRow("three dots, no address") << QByteArray("'.x().'.1.2") << "";
    QTest::newRow("address with more after it") << QByteArray("1.2.3.4 x") << "";
    QTest::newRow("page") << QByteArray("<html><body>1.2.3.4</body></html>") << "";
    QTest::newRow("IPv6") << QByteArray("2001:db8::1") << "";
}

void TestSharingRules::wanReply()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, address);
    QCOMPARE(Sharing::WanAddressFromReply(reply), address);
}

void TestSharingRules::rowAddress()
{
    QCOMPARE(Sharing::rowAddress(QString()), QString());
    QCOMPARE(Sharing::rowAddress(QStringLiteral("http://10.0.0.5")), QStringLiteral("10.0.0.5"));
    QCOMPARE(Sharing::rowAddress(QStringLiteral("http://")), QString());
    QCOMPARE(Sharing::rowAddress(QStringLiteral("my-box.lan")), QStringLiteral("my-box.lan"));
}

// Runs the tests without a GUI application. The .moc include supplies the Q_OBJECT code for a
// class declared in this .cpp file.
QTEST_GUILESS_MAIN(TestSharingRules)
#include "TestSharingRules.moc"
