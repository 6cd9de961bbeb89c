#pragma once

#include "app/App.h"

#include <QString>

namespace deploy {

// Runs a command line written for the Windows command interpreter (translated into programs
// with argument lists, never a shell) with a 30-second time-out, checking once a second, at
// most 30 times, whether it has ended while the event loop keeps running. Returns what it
// printed; a command still running after the 30 checks is stopped.
QString ShellCommand(const QString &commandLine);

// The export and deploy operations' notice to the local PHP runtime: the record is stored in
// App.last_ui_event, then sent as URL-encoded JSON to blank.php on the local web server with
// the stack's curl. Failures are not reported (the runtime may be down).
void PostRuntimeAction(const OrderedJson &action);

} // namespace deploy
