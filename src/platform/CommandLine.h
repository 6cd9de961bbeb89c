#pragma once

#include "platform/Result.h"

#include <QList>
#include <QString>
#include <QStringList>

// Command lines written for the Windows command interpreter ("copy /Y a b & c:\x\tool.exe ...")
// turned into programs with argument lists, so that no shell ever sees them and no path or name
// can change what runs. Steps are chained with " & " (each runs whether or not the one before
// succeeded); words are separated by blanks and grouped by double quotes; Windows paths map
// through Paths::fromWindows, and ".exe"/".bat" are dropped from program names. The
// interpreter's own commands used by the program (copy, xcopy, del, rd, echo) become cp, rm and
// echo. Which programs a caller lets run is the caller's decision (see Step).
namespace platform::CommandLine {

struct Step
{
    enum class Kind {
        Program, // a program named by the line
        Copy, // copy: cp
        XCopy, // xcopy: cp (-a for a folder)
        Delete, // del: rm -f on the files named (wildcards expanded here)
        RemoveDir, // rd: rm -rf
        Echo, // echo: echo
    };
    Kind kind = Kind::Program;
    QString text; // the step as written
    QStringList words; // the step's words, quotes removed, as written
    QString program; // what runs: a path, or cp / rm / echo
    QStringList arguments;
    // The mapped paths the step reads and writes (built-ins), or its mapped program path.
    QStringList sources;
    QStringList targets;
};

// The steps of a line, split on " & " outside double quotes; empty steps are dropped.
QStringList splitSteps(const QString &line);
// The words of one step.
QStringList words(const QString &step);
// A Windows path mapped onto this machine: the system hosts file goes to Paths::hostsFile(),
// every other drive path through Paths::fromWindows. Other text is returned unchanged.
QString mapPath(const QString &path);
// True for "c:\..." or "c:/..." forms.
bool isWindowsPath(const QString &text);

// Translates one step, or the whole line. Fails with a message for an unknown built-in form
// (a missing path, say) or an empty program.
Result<Step> translateStep(const QString &step);
Result<QList<Step>> translate(const QString &line);

enum class Wait { Blocking, PumpEvents };

// Runs the steps one after the other (each whether or not the one before succeeded) with a
// time-out for each, and returns what they printed, standard output and error together. A
// step that cannot start adds its error text.
QString run(const QList<Step> &steps, int stepTimeoutMs, Wait wait = Wait::Blocking);

} // namespace platform::CommandLine
