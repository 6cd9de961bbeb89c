#pragma once

#include "platform/CommandLine.h"

#include <QList>
#include <QString>

// What the helper lets run with root rights: the stack's control command, the runtime's boot
// script on a stack file, curl to the local web server, and copies, deletions and echoes
// between the program's temp folder and the stack. Everything else is refused before any step
// of the line runs.
namespace helper {

struct Places
{
    QString stack; // <drive root>/xampplite
    QString dataTemp; // the program's data folder's temp
    QString hostsFile;
};

Places places();

// "" when every step may run, else why the line is refused.
QString refusal(const QList<platform::CommandLine::Step> &steps, const Places &where);

} // namespace helper
