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
    for (int pass = 0; pass < MaxPasses && runner.isRunning(); ++pass) {
        Sys::DoEvents(SliceMs);
        if (keepGoing && runner.isRunning() && !keepGoing())
            break;
    }
    if (runner.isRunning())
        runner.stop();
    Sys::DoEvents(SliceMs);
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
