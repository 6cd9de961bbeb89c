/*
 * Builds the process list by scanning the numeric folders of /proc, skipping ended processes and
 * those without a readable name, then sorting by pid; the stack lookup, the tasklist text and
 * findLast all work on that list. A name comes from argv[0] in cmdline, or from comm when that is
 * empty. The stack lookup combines pids read from the stack's pid files with a path test on each
 * process's argv[0] and its exe link, against the stack folder and its canonical form.
 */
#include "ProcessTable.h"

#include "Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace platform::ProcessTable {

static QString imageNameOf(const QString &procDir)
{
    QFile cmdline(procDir + QStringLiteral("/cmdline"));
    if (cmdline.open(QIODevice::ReadOnly)) {
        // argv[0] ends at the first NUL; only the first 4096 bytes are read.
        const QByteArray raw = cmdline.read(4096);
        const int nul = raw.indexOf('\0');
        const QByteArray argv0 = nul >= 0 ? raw.left(nul) : raw;
        if (!argv0.isEmpty()) {
            // Some daemons rewrite their argv into "name: what I am doing".
            QString name = QFileInfo(QString::fromLocal8Bit(argv0)).fileName();
            const int space = name.indexOf(QLatin1Char(' '));
            // "worker: idle" has a space right after ":", so it becomes "worker".
            if (space > 0 && name.at(space - 1) == QLatin1Char(':'))
                name = name.left(space - 1);
            if (!name.isEmpty())
                return name;
        }
    }
    // An empty cmdline (as with kernel threads) falls through to comm, whose trailing newline
    // trimmed() removes.
    QFile comm(procDir + QStringLiteral("/comm"));
    if (comm.open(QIODevice::ReadOnly))
        return QString::fromLocal8Bit(comm.readAll()).trimmed();
    return {};
}

// True for a process that has ended but not yet been collected by its parent: it runs no
// more, though /proc still lists it (a server stopped while its parent does not reap it).
static bool hasEnded(const QString &procDir)
{
    QFile stat(procDir + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.read(1024);
    // The name in parentheses may itself hold ")" or spaces, so the state is found two characters
    // after the last ")".
    const int close = text.lastIndexOf(')');
    if (close < 0 || close + 2 >= text.size())
        return false;
    const char state = text.at(close + 2);
    return state == 'Z' || state == 'X' || state == 'x';
}

QList<Entry> list()
{
    QList<Entry> out;
    const QDir proc(QStringLiteral("/proc"));
    const QStringList names = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &n : names) {
        bool ok = false;
        // Non-numeric entries such as "self" are skipped.
        const qint64 pid = n.toLongLong(&ok);
        if (!ok || hasEnded(proc.filePath(n)))
            continue;
        const QString image = imageNameOf(proc.filePath(n));
        if (image.isEmpty())
            continue;
        out.append({ pid, image });
    }
    // entryList orders names as text ("10" before "9"), so a numeric sort is needed.
    std::sort(out.begin(), out.end(), [](const Entry &a, const Entry &b) { return a.pid < b.pid; });
    return out;
}

namespace {

// The path a process was started from, made absolute; "" when it cannot be told.
QString startedFrom(const QString &procDir)
{
    QFile cmdline(procDir + QStringLiteral("/cmdline"));
    if (!cmdline.open(QIODevice::ReadOnly))
        return {};
    const QByteArray raw = cmdline.read(4096);
    const int nul = raw.indexOf('\0');
    const QString argv0 = QString::fromLocal8Bit(nul >= 0 ? raw.left(nul) : raw);
    if (argv0.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(argv0);
    // A relative path counts from the process's own working folder; a bare name was looked up
    // in PATH and says nothing about where the program lies.
    if (!argv0.contains(QLatin1Char('/')))
        return {};
    // The cwd link of another user's process may be unreadable; the empty target then gives "".
    const QString cwd = QFileInfo(procDir + QStringLiteral("/cwd")).symLinkTarget();
    return cwd.isEmpty() ? QString() : QDir::cleanPath(cwd + QLatin1Char('/') + argv0);
}

bool under(const QString &path, const QStringList &folders)
{
    if (path.isEmpty())
        return false;
    for (const QString &f : folders) {
        // The "/" keeps both the folder itself and a sibling with the same prefix from matching.
        if (path.startsWith(f + QLatin1Char('/')))
            return true;
    }
    return false;
}

qint64 pidIn(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // Unreadable or non-numeric content gives 0, which the caller ignores.
    return QString::fromLatin1(f.read(64)).trimmed().toLongLong();
}

} // namespace

QList<Entry> stackProcesses(const QString &stackFolder)
{
    const QString folder
        = QDir::cleanPath(stackFolder.isEmpty() ? Paths::stackFolder() : stackFolder);
    QStringList folders { folder };
    // The exe link always holds a resolved path, so the canonical form of the folder is tried as
    // well when the folder lies behind a symlink.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (!canonical.isEmpty() && canonical != folder)
        folders << canonical;
    QList<qint64> written;
    for (const char *pidFile :
         { "/apache/logs/httpd.pid", "/mysql/data/mysqld.pid", "/all/WrenfieldmoorHelper.pid" }) {
        if (const qint64 pid = pidIn(folder + QLatin1String(pidFile)); pid > 0)
            written << pid;
    }
    QList<Entry> out;
    for (const Entry &e : list()) {
        const QString procDir = QStringLiteral("/proc/") + QString::number(e.pid);
        // A process is kept when any one of three tests holds: its pid is in a pid file, its
        // argv[0] lies under the folder, or its executable does.
        if (written.contains(e.pid) || under(startedFrom(procDir), folders)
            || under(QFileInfo(procDir + QStringLiteral("/exe")).symLinkTarget(), folders))
            out << e;
    }
    return out;
}

QString tasklistText()
{
    return tasklistText(list());
}

QString tasklistText(const QList<Entry> &entries)
{
    // Uses CRLF line ends, as the Windows tool prints them.
    QString text = QStringLiteral(
        "\r\nImage Name                     PID Session Name        Session#    Mem Usage\r\n"
        "========================= ======== ================ =========== ============\r\n");
    for (const Entry &e : entries) {
        QString image = e.imageName;
        // Spaces would break the table's columns.
        image.replace(QLatin1Char(' '), QLatin1Char('_'));
        image += QStringLiteral(".exe");
        // A name is padded to 25 columns and never cut, so a longer name shifts the columns that
        // follow; the pid is right-aligned in 8 columns.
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
        // The list is in ascending pid order and the name is compared without regard to case, so
        // the last match is the highest pid.
        if (e.imageName.compare(imageName, Qt::CaseInsensitive) == 0)
            found = e.pid;
    }
    return found;
}

} // namespace platform::ProcessTable
