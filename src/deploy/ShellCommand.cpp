/*
 * Translates a command line into program steps and runs each in turn, gathering every step's
 * output, or its start error, into one returned string; PostRuntimeAction records the action on
 * the App, when there is one, and sends it through this.
 */
#include "ShellCommand.h"

#include "platform/CommandLine.h"
#include "platform/ProcessRunner.h"
#include "site/RuntimeAction.h"
#include "util/Sys.h"

namespace deploy {

namespace {
constexpr int TimeoutMs = 30000;
constexpr int Checks = 30;
} // namespace

QString ShellCommand(const QString &commandLine)
{
    // A command line that cannot be translated runs nothing; its error message is returned as the
    // output.
    const auto steps = platform::CommandLine::translate(commandLine);
    if (!steps)
        return steps.error().message;
    QString output;
    for (const platform::CommandLine::Step &step : *steps) {
        platform::ProcessRunner runner(step.program, step.arguments);
        runner.setTimeout(TimeoutMs);
        if (!runner.start()) {
            // A step that fails to start adds its error text, and the remaining steps still run.
            output += runner.errorText();
            continue;
        }
        // The wait's bound is 30 × 1000 = 30000 ms, the same as the runner's own time-out.
        Sys::WaitFor([&runner] { return !runner.isRunning(); }, qint64(Checks) * 1000);
        if (runner.isRunning())
            runner.stop();
        output += runner.output();
    }
    return output;
}

void PostRuntimeAction(const OrderedJson &action)
{
    if (App *app = App::instance())
        app->last_ui_event = action;
    ShellCommand(QStringLiteral("c:\\xampplite\\other\\curl.exe ")
                 + RuntimeAction::UrlForm(action));
}

} // namespace deploy
