#pragma once

#include <QList>
#include <QString>

// Which programs listen on a TCP port of this machine: what the user needs to be told when one
// of the stack's servers cannot take its port (Windows shows it with "netstat -b").
namespace platform::PortHolders {

struct Holder
{
    qint64 pid = 0; // 0: a listener whose program cannot be told (another user's, say)
    QString imageName;
};

// The listeners on the port, on any local address, IPv4 and IPv6: the listening sockets of
// /proc/net/tcp and /proc/net/tcp6, matched to processes through their open descriptors, in
// ascending pid order, each process once. A socket no readable process holds gives one holder
// with pid 0.
QList<Holder> listening(quint16 port);

// "python3 (process 1234)", or "another user's program" for a holder with pid 0.
QString describe(const Holder &holder);

} // namespace platform::PortHolders
