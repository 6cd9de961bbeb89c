#pragma once

#include <QList>
#include <QString>

// The machine's network adapters in the text form of the Windows "ipconfig" listing, so the
// sharing page can parse it as it would there. The adapter that carries the default route comes
// first and holds the gateway; other adapters with an IPv4 address follow with an empty gateway.
namespace platform::NetworkListing {

struct Adapter
{
    QString name;
    QString ipv4;
    QString netmask;
    QString gateway; // "" when the adapter carries no default route
};

QList<Adapter> adapters();

QString ipconfigText();
// The same text for a given list of adapters.
QString ipconfigText(const QList<Adapter> &adapters);

} // namespace platform::NetworkListing
