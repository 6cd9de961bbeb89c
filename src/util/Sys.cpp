/*
 * Keeps the folders searched for tools, built once on first use, and finds a named regular file in
 * them in their order. The waits run a local Qt event loop for a span, or sleep when there is no
 * application object; those given over() end as soon as it holds. Both Yield overloads share one
 * timestamp, so a pass through either delays the next pass of the other.
 */
#include "Sys.h"

#include "Extends_FolderItem.h"
#include "Extends_String.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <chrono>
#include <optional>
#include <thread>

namespace Sys {

namespace {

// Empty until InitializePaths fills it, which tells a list not yet built from one built with no
// folders in it.
std::optional<SearchPaths> s_searchPaths;
// Microseconds of the monotonic clock at the end of the last yield; 0 until the first.
qint64 s_lastYieldUs = 0;

qint64 nowUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// The key is taken from the cleaned absolute path, and a folder whose key is already listed is
// skipped, so its first spelling keeps its place in the search order.
void addIfFolder(SearchPaths &paths, const QString &folder)
{
    const QFileInfo fi(folder);
    if (!fi.isDir())
        return;
    const QString path = QDir::cleanPath(fi.absoluteFilePath());
    const QString key = Extends_FolderItem::ShellSafePath(path);
    for (const auto &entry : std::as_const(paths))
        if (entry.first == key)
            return;
    paths.append({ key, path });
}

} // namespace

void InitializePaths()
{
    if (s_searchPaths)
        return;
    SearchPaths paths;
    // Without an application object the current folder is taken for the program's folder, and no
    // folder named after the program is tried.
    const QString programFolder = QCoreApplication::instance()
        ? QCoreApplication::applicationDirPath()
        : QDir::currentPath();
    const QString programName = QCoreApplication::instance()
        ? QFileInfo(QCoreApplication::applicationFilePath()).fileName()
        : QString();
    if (!programName.isEmpty())
        addIfFolder(paths,
                    programFolder + QLatin1Char('/')
                        + Extends_String::DelRightMost(programName, QStringLiteral(".exe"))
                        + QStringLiteral(" Libs"));
    addIfFolder(paths, programFolder + QStringLiteral("/libs"));
    addIfFolder(paths, platform::Paths::fromWindows(QStringLiteral("C:\\xampplite\\mysql\\bin")));
    // Where Debian installs the MySQL (MariaDB) clients and the other tools.
    addIfFolder(paths, QStringLiteral("/usr/bin"));
    s_searchPaths = paths;
}

const SearchPaths &dSearchPaths()
{
    InitializePaths();
    return *s_searchPaths;
}

QString GetFile(const QString &name)
{
    if (name.isEmpty())
        return {};
    // Whatever FindFile returns counts only when its file name equals name without regard to case
    // and it is a regular file; otherwise the next folder is searched.
    for (const auto &[key, folder] : dSearchPaths()) {
        const QString found = Extends_FolderItem::FindFile(folder, name);
        const QFileInfo fi(found);
        if (fi.fileName().compare(name, Qt::CaseInsensitive) == 0 && fi.isFile())
            return found;
    }
    return {};
}

QString GetBinary(const QString &name)
{
    return GetFile(name);
}

void DoEvents(int milliseconds)
{
    if (!QCoreApplication::instance()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

void DoEvents(int milliseconds, const std::function<bool()> &over)
{
    // Asked before any wait, so a wait on work already finished costs nothing.
    if (over())
        return;
    if (!QCoreApplication::instance()) {
        const qint64 until = nowUs() + qint64(milliseconds) * 1000;
        while (!over() && nowUs() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    QTimer check;
    // The 1 ms timer asks over() from inside the loop, so the loop ends within about a millisecond
    // of it holding rather than at the single shot.
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (over())
            loop.quit();
    });
    check.start(1);
    loop.exec();
}

void WaitSeconds(qint64 count, QObject *)
{
    // Counts changes of the second, not elapsed seconds: called at 12:00:00.9 with count 1, it
    // returns about 0.1 s later.
    int second = QTime::currentTime().second();
    for (qint64 tick = 0; tick < count; ++tick) {
        const int noted = second;
        while (second == noted) {
            DoEvents(25);
            second = QTime::currentTime().second();
        }
    }
}

bool WaitFor(const std::function<bool()> &done, qint64 limitMs)
{
    const qint64 until = nowUs() + limitMs * 1000;
    for (;;) {
        if (done())
            return true;
        if (nowUs() >= until)
            return false;
        DoEvents(25);
    }
}

void Yield()
{
    if (nowUs() - s_lastYieldUs > 150000) {
        DoEvents(10);
        // Taken after the pass, so the 150 ms count from the end of the last pass, not from its
        // start.
        s_lastYieldUs = nowUs();
    }
}

void Yield(const std::function<bool()> &over)
{
    if (nowUs() - s_lastYieldUs > 150000) {
        DoEvents(10, over);
        s_lastYieldUs = nowUs();
    }
}

} // namespace Sys
