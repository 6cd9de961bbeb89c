#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <utility>

// Finding the command-line tools the program runs, and the waits that keep the window
// responsive while long work runs on the one user-interface thread.
namespace Sys {

// The folders searched for tools, in search order: key the folder's shell-safe path, value the
// folder. Built once, on the first search, and never changed during the run: "<program> Libs"
// and "libs" beside the executable, then the stack's MySQL binaries folder, then /usr/bin.
using SearchPaths = QList<std::pair<QString, QString>>;
const SearchPaths &dSearchPaths();
void InitializePaths();

// The first file of that name (compared without regard to case) below one of the search
// folders, searched in their order; "" when none holds it.
QString GetFile(const QString &name);
// The tool of that name (Linux tools carry no ".exe"); "" when it is missing.
QString GetBinary(const QString &name);

// Waits for count changes of the wall clock's whole second while events are processed in
// 25 ms slices. The control (a progress wheel or nothing) is neither read nor changed.
void WaitSeconds(qint64 count, QObject *control = nullptr);

// Waits until done() holds, testing it at once and then after every 25 ms slice of event
// processing, for at most limitMs milliseconds (of the monotonic clock). Returns whether done()
// held: a wait on what it waits for, rather than on whole seconds of the wall clock.
bool WaitFor(const std::function<bool()> &done, qint64 limitMs);

// Processes events for 10 ms when more than 150 ms have passed since it last did; the first
// call of a run always does.
void Yield();
// The same, for a wait on work done elsewhere: the pass ends as soon as over() holds (asked
// every millisecond), so that the wait does not outlast the work by the rest of its 10 ms.
void Yield(const std::function<bool()> &over);

// Lets the event loop run for the given time (or sleeps when there is no application object).
void DoEvents(int milliseconds);
// The same, ended early once over() holds.
void DoEvents(int milliseconds, const std::function<bool()> &over);

} // namespace Sys
