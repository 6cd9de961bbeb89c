/*
 * Lists the machine's IPv4 adapters that are up and not loopback, and renders them as text in the
 * layout of Windows ipconfig output. adapters reads the default route from /proc/net/route, so the
 * adapter that carries it gets the gateway and goes first in the list. ipconfigText formats each
 * adapter with CR LF line ends, and every adapter other than that one shows an empty gateway.
 */
#include "NetworkListing.h"

#include <QFile>
#include <QHostAddress>
#include <QNetworkInterface>

#include <arpa/inet.h>

namespace platform::NetworkListing {

namespace {

struct DefaultRoute
{
    QString interface;
    QString gateway;
};

// /proc/net/route lists routes with addresses as little-endian hex words.
DefaultRoute defaultRoute()
{
    QFile f(QStringLiteral("/proc/net/route"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (int i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> cols = lines.at(i).simplified().split(' ');
        if (cols.size() < 3 || cols.at(1) != "00000000")
            continue;
        bool ok = false;
        const quint32 raw = cols.at(2).toUInt(&ok, 16);
        if (!ok)
            continue;
        return { QString::fromLatin1(cols.at(0)), QHostAddress(ntohl(raw)).toString() };
    }
    return {};
}

} // namespace

QList<Adapter> adapters()
{
    const DefaultRoute route = defaultRoute();
    QList<Adapter> out;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        if (!(iface.flags() & QNetworkInterface::IsUp)
            || (iface.flags() & QNetworkInterface::IsLoopBack))
            continue;
        // Only the first IPv4 address of each interface is taken, because of the break after it.
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            Adapter a { iface.name(), entry.ip().toString(), entry.netmask().toString(),
                        iface.name() == route.interface ? route.gateway : QString() };
            // Only the interface named by the default route gets a gateway, so at most one adapter
            // is put in front of the rest.
            if (!a.gateway.isEmpty())
                out.prepend(a);
            else
                out.append(a);
            break;
        }
    }
    return out;
}

QString ipconfigText(const QList<Adapter> &list)
{
    QString text = QStringLiteral("\r\nWindows IP Configuration\r\n\r\n");
    for (const Adapter &a : list) {
        // Every adapter is labelled "Ethernet adapter", whatever its kind.
        text += QStringLiteral("\r\nEthernet adapter ") + a.name + QStringLiteral(":\r\n\r\n");
        text += QStringLiteral("   Connection-specific DNS Suffix  . : \r\n");
        text += QStringLiteral("   IPv4 Address. . . . . . . . . . . : ") + a.ipv4
            + QStringLiteral("\r\n");
        text += QStringLiteral("   Subnet Mask . . . . . . . . . . . : ") + a.netmask
            + QStringLiteral("\r\n");
        text += QStringLiteral("   Default Gateway . . . . . . . . . : ") + a.gateway
            + QStringLiteral("\r\n");
    }
    return text;
}

QString ipconfigText()
{
    return ipconfigText(adapters());
}

} // namespace platform::NetworkListing
