/*
 * Finds the processes listening on a TCP port in two passes. The first collects the inodes of
 * listening sockets on the port from the kernel's IPv4 and IPv6 tables. The second walks each
 * process's descriptor folder and keeps the processes whose socket links name one of those inodes.
 * Inodes that no readable descriptor leads to add a single pid-0 holder, which the sort places
 * last.
 */
#include "PortHolders.h"

#include "ProcessTable.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <algorithm>

#include <unistd.h>

namespace platform::PortHolders {

namespace {

constexpr const char *ListenState = "0A";

// The inodes of the listening sockets on the port in one of the kernel's socket tables. A line
// reads "sl local_address rem_address st ... inode ...", the local address as hex address and
// hex port ("0100007F:0050").
void listeningInodes(const QString &table, quint16 port, QSet<QByteArray> &inodes)
{
    QFile file(table);
    if (!file.open(QIODevice::ReadOnly))
        return;
    file.readLine(); // the heading
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine().simplified().split(' ');
        // The st column (index 3) holds the state; the inode is column 9.
        if (fields.size() < 10 || fields.at(3) != ListenState)
            continue;
        const QByteArray &local = fields.at(1);
        const qsizetype colon = local.lastIndexOf(':');
        bool ok = false;
        // The port follows the last colon, in hex: "0100007F:0050" gives 0x50, that is 80.
        if (colon < 0 || local.mid(colon + 1).toUShort(&ok, 16) != port || !ok)
            continue;
        // Inode "0" is skipped, as it names no socket to match.
        if (fields.at(9) != "0")
            inodes.insert(fields.at(9));
    }
}

} // namespace

QList<Holder> listening(quint16 port)
{
    QSet<QByteArray> inodes;
    listeningInodes(QStringLiteral("/proc/net/tcp"), port, inodes);
    listeningInodes(QStringLiteral("/proc/net/tcp6"), port, inodes);
    QList<Holder> out;
    // With no listening socket, no process folder needs scanning.
    if (inodes.isEmpty())
        return out;

    QSet<QByteArray> found;
    for (const ProcessTable::Entry &process : ProcessTable::list()) {
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(process.pid));
        bool holds = false;
        // Descriptors appear as links to "socket:[...]", which lead nowhere in the file system;
        // QDir lists such entries only with the System filter. An unreadable folder lists nothing.
        for (const QString &fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
            char link[64];
            const ssize_t n
                = ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), link, sizeof link);
            // readlink writes no terminating NUL, so only n bytes are used.
            if (n <= 0)
                continue;
            const QByteArray target(link, n);
            // "socket:[12345]"
            if (!target.startsWith("socket:[") || !target.endsWith(']'))
                continue;
            // Strips the 8 characters "socket:[" and the final "]": "socket:[12345]" (14 bytes)
            // gives mid(8, 5), that is "12345".
            const QByteArray inode = target.mid(8, target.size() - 9);
            if (inodes.contains(inode)) {
                found.insert(inode);
                holds = true;
            }
        }
        if (holds)
            out.append({ process.pid, process.imageName });
    }
    // One pid-0 entry stands for all unmatched sockets, however many there are.
    if (found.size() < inodes.size())
        out.append({ 0, QString() });
    std::sort(out.begin(), out.end(), [](const Holder &a, const Holder &b) {
        // A pid-0 holder is never ordered before anything, so it ends up last; the others go in
        // ascending pid order.
        return a.pid != 0 && (b.pid == 0 || a.pid < b.pid);
    });
    return out;
}

QString describe(const Holder &holder)
{
    if (holder.pid == 0)
        return QStringLiteral("another user's program");
    return QStringLiteral("%1 (process %2)").arg(holder.imageName).arg(holder.pid);
}

} // namespace platform::PortHolders
