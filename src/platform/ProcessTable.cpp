#include "ProcessTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace platform::ProcessTable {

static QString imageNameOf(const QString &procDir)
{
    QFile cmdline(procDir + QStringLiteral("/cmdline"));
    if (cmdline.open(QIODevice::ReadOnly)) {
        const QByteArray raw = cmdline.read(4096);
        const int nul = raw.indexOf('\0');
        const QByteArray argv0 = nul >= 0 ? raw.left(nul) : raw;
        if (!argv0.isEmpty()) {
            // Some daemons rewrite their argv into "name: what I am doing".
            QString name = QFileInfo(QString::fromLocal8Bit(argv0)).fileName();
            const int space = name.indexOf(QLatin1Char(' '));
            if (space > 0 && name.at(space - 1) == QLatin1Char(':'))
                name = name.left(space - 1);
            if (!name.isEmpty())
                return name;
        }
    }
    QFile comm(procDir + QStringLiteral("/comm"));
    if (comm.open(QIODevice::ReadOnly))
        return QString::fromLocal8Bit(comm.readAll()).trimmed();
    return {};
}

// A process that has ended but whose parent has not collected it yet is no longer running.
static bool hasEnded(const QString &procDir)
{
    QFile stat(procDir + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray raw = stat.read(1024);
    // The state follows the name, which is in parentheses and may itself hold ") ".
    const int close = raw.lastIndexOf(')');
    if (close < 0 || close + 2 >= raw.size())
        return false;
    const char state = raw.at(close + 2);
    return state == 'Z' || state == 'X';
}

QList<Entry> list()
{
    QList<Entry> out;
    const QDir proc(QStringLiteral("/proc"));
    const QStringList names = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &n : names) {
        bool ok = false;
        const qint64 pid = n.toLongLong(&ok);
        if (!ok)
            continue;
        if (hasEnded(proc.filePath(n)))
            continue;
        const QString image = imageNameOf(proc.filePath(n));
        if (image.isEmpty())
            continue;
        out.append({ pid, image });
    }
    std::sort(out.begin(), out.end(), [](const Entry &a, const Entry &b) { return a.pid < b.pid; });
    return out;
}

QString tasklistText()
{
    QString text = QStringLiteral(
        "\r\nImage Name                     PID Session Name        Session#    Mem Usage\r\n"
        "========================= ======== ================ =========== ============\r\n");
    for (const Entry &e : list()) {
        QString image = e.imageName;
        // Spaces would break the table's columns.
        image.replace(QLatin1Char(' '), QLatin1Char('_'));
        image += QStringLiteral(".exe");
        text += image.leftJustified(25) + QLatin1Char(' ')
            + QString::number(e.pid).rightJustified(8)
            + QStringLiteral(" Console                    1          0 K\r\n");
    }
    return text;
}

qint64 findLast(const QString &imageName)
{
    qint64 found = 0;
    for (const Entry &e : list()) {
        if (e.imageName.compare(imageName, Qt::CaseInsensitive) == 0)
            found = e.pid;
    }
    return found;
}

} // namespace platform::ProcessTable
