#include "ShellRunner.h"

#include "Sys.h"

#include <climits>

namespace util::ShellRunner {

namespace {
constexpr int SliceMs = 25;
constexpr int MaxPasses = int(WaitLimitSeconds * 1000 / SliceMs); // 144,000
} // namespace

bool run(platform::ProcessRunner &runner, qint64 timeoutSeconds,
         const std::function<bool()> &keepGoing)
{
    runner.setTimeout(int(qMin<qint64>(timeoutSeconds * 1000, INT_MAX)));
    if (!runner.start())
        return false;
    // A slice ends early when the tool does: a deployment zips each of its pieces on its own,
    // a thousand and more for a site, and whole slices slept after each would take minutes.
    for (int pass = 0; pass < MaxPasses && runner.waitSlice(SliceMs); ++pass) {
        if (keepGoing && runner.isRunning() && !keepGoing())
            break;
    }
    if (runner.isRunning())
        runner.stop();
    // The events the tool's end brought (its output, a repaint) run before the caller goes on.
    Sys::DoEvents(0);
    return runner.succeeded();
}

QString failureText(const platform::ProcessRunner &runner)
{
    QString text = QStringLiteral("Error - ") + runner.errorText();
    if (runner.errorText().isEmpty())
        text += QStringLiteral("failed");
    const QString output = runner.output().trimmed();
    if (!output.isEmpty())
        text += QStringLiteral(": ") + output;
    return text;
}

} // namespace util::ShellRunner
