/*
 * Wraps QProcess so that one program runs with fixed arguments and its outcome is kept in members.
 * start() resets the results, resolves the program, sets up the channels and the child-side setup,
 * then connects slots that collect output and settle the outcome as signals arrive. isRunning()
 * settles the outcome itself when the process stopped before its finished signal was handled, and
 * it enforces the time-out. Every waiting method (waitSlice, waitPolled, run, runBlocking) goes
 * through isRunning. A runner can be started again; each start replaces the previous QProcess.
 */
#include "ProcessRunner.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace platform {

namespace {
// The wait after terminate(), and again after kill().
constexpr int TerminateGraceMs = 3000;
}

ProcessRunner::ProcessRunner(QObject *parent)
    : QObject(parent)
{ }

ProcessRunner::ProcessRunner(const QString &program, const QStringList &arguments, QObject *parent)
    : QObject(parent)
    , m_program(program)
    , m_arguments(arguments)
{ }

// The QProcess is a child of this object; it is killed here first, without the terminate step, and
// Qt deletes it afterwards.
ProcessRunner::~ProcessRunner()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(TerminateGraceMs);
    }
}

// A name with a "/" is checked as a path, a relative one against the current folder. A bare name
// is searched on PATH.
QString ProcessRunner::findProgram(const QString &program)
{
    if (program.isEmpty())
        return {};
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo fi(program);
        return fi.isFile() && fi.isExecutable() ? fi.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(program);
}

bool ProcessRunner::start()
{
    m_output.clear();
    m_exitCode = -1;
    m_timedOut = false;
    m_startError.clear();

    const QString resolved = findProgram(m_program);
    // No QProcess is made here, so a name that cannot be found never reaches QProcess.
    if (resolved.isEmpty()) {
        m_outcome = Outcome::FailedToStart;
        m_startError = QStringLiteral("program not found");
        return false;
    }

    delete m_process;
    m_process = new QProcess(this);
    m_process->setProgram(resolved);
    m_process->setArguments(m_arguments);
    if (!m_workingDirectory.isEmpty())
        m_process->setWorkingDirectory(m_workingDirectory);
    if (m_hasEnv)
        m_process->setProcessEnvironment(m_env);
    if (!m_stdinFile.isEmpty())
        m_process->setStandardInputFile(m_stdinFile);
    else
        m_process->setStandardInputFile(QProcess::nullDevice());
    // Three cases: with an output file, standard error stays a separate channel and is collected;
    // merged without a file, both go to one channel; unmerged without a file, standard error is
    // discarded.
    if (!m_stdoutFile.isEmpty())
        m_process->setStandardOutputFile(m_stdoutFile);
    else if (m_merged)
        m_process->setProcessChannelMode(QProcess::MergedChannels);
    if (!m_merged && m_stdoutFile.isEmpty())
        m_process->setStandardErrorFile(QProcess::nullDevice());

    // The program ends with this one: killed midway, it would otherwise leave a tool at work on
    // what the next start cleans up (a client still loading the database that start drops).
    // The kernel sends the signal when the thread that called start() ends: that thread waits
    // for the program through this runner (or ends it when the runner goes), so the signal only
    // comes first when this program dies.
    // Descriptors handed over are set up last, over the standard input QProcess gave, in the
    // child alone.
    const pid_t starter = ::getpid();
    // Copied into locals and captured by value, because the modifier runs in the forked child,
    // where only such copies can be relied on.
    const int stdinFd = m_stdinFd;
    const std::vector<int> inherited = m_inherited;
    m_process->setChildProcessModifier([starter, stdinFd, inherited] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Gone already, before the signal was asked for.
        if (::getppid() != starter)
            ::_exit(127);
        if (stdinFd >= 0 && ::dup2(stdinFd, STDIN_FILENO) < 0)
            ::_exit(127);
        // Clearing the descriptor flags drops FD_CLOEXEC, so the descriptor stays open across exec
        // under the same number.
        for (const int fd : inherited)
            if (::fcntl(fd, F_SETFD, 0) != 0)
                ::_exit(127);
    });

    connect(m_process, &QProcess::readyReadStandardOutput, this, &ProcessRunner::collect);
    connect(m_process, &QProcess::readyReadStandardError, this, &ProcessRunner::collect);
    connect(m_process, &QProcess::finished, this, &ProcessRunner::onFinished);
    connect(m_process, &QProcess::errorOccurred, this, &ProcessRunner::onError);

    // Set before starting so that onError, if it fires during start, can replace it with
    // FailedToStart; the check below keeps that value.
    m_outcome = Outcome::Running;
    m_clock.start();
    m_process->start();
    // -1 waits with no limit until the program has started or failed.
    if (!m_process->waitForStarted(-1)) {
        if (m_outcome == Outcome::Running)
            m_outcome = Outcome::FailedToStart;
        if (m_startError.isEmpty())
            m_startError = m_process->errorString();
        return false;
    }
    return true;
}

qint64 ProcessRunner::processId() const
{
    return m_process && m_process->state() != QProcess::NotRunning ? m_process->processId() : 0;
}

void ProcessRunner::collect()
{
    if (!m_process)
        return;
    m_output += m_process->readAllStandardOutput();
    // When channels are merged into the readable output, standard error has nothing separate to
    // read; with an output file, standard error is the only channel read here.
    if (!m_merged || !m_stdoutFile.isEmpty())
        m_output += m_process->readAllStandardError();
}

void ProcessRunner::onFinished(int exitCode, QProcess::ExitStatus status)
{
    // Collects first, so the final output is in m_output before the outcome is settled.
    collect();
    m_exitCode = exitCode;
    // A time-out wins over a crash: the program ended by terminate() still reports a finished
    // signal.
    if (m_timedOut)
        m_outcome = Outcome::TimedOut;
    else if (status == QProcess::CrashExit)
        m_outcome = Outcome::Crashed;
    else
        m_outcome = Outcome::Finished;
}

void ProcessRunner::onError(QProcess::ProcessError error)
{
    if (error == QProcess::FailedToStart) {
        m_outcome = Outcome::FailedToStart;
        m_startError = m_process ? m_process->errorString() : QString();
    }
}

void ProcessRunner::enforceTimeout()
{
    // Does nothing without a time-out, once the program has ended, or once a time-out was already
    // handled.
    if (!m_process || m_outcome != Outcome::Running || m_timeoutMs <= 0 || m_timedOut)
        return;
    if (m_clock.elapsed() < m_timeoutMs)
        return;
    m_timedOut = true;
    m_process->terminate();
    // Terminate first, then kill after a grace period. This can block for up to twice
    // TerminateGraceMs.
    if (!m_process->waitForFinished(TerminateGraceMs)) {
        m_process->kill();
        m_process->waitForFinished(TerminateGraceMs);
    }
    collect();
    m_outcome = Outcome::TimedOut;
}

bool ProcessRunner::isRunning()
{
    if (!m_process || m_outcome != Outcome::Running)
        return false;
    if (m_process->state() == QProcess::NotRunning) {
        // The finished signal may still be queued; settle the outcome now.
        if (m_outcome == Outcome::Running)
            onFinished(m_process->exitCode(), m_process->exitStatus());
        return false;
    }
    enforceTimeout();
    return m_outcome == Outcome::Running;
}

bool ProcessRunner::waitSlice(int milliseconds)
{
    if (!isRunning())
        return false;
    // A nested event loop delivers the process's queued signals (output and finished); it quits on
    // whichever comes first, the timer or the finished signal.
    if (QCoreApplication::instance()) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(m_process, &QProcess::finished, &loop, &QEventLoop::quit);
        timer.start(milliseconds);
        loop.exec();
    } else {
        m_process->waitForFinished(milliseconds);
    }
    return isRunning();
}

bool ProcessRunner::waitPolled(int intervalMs)
{
    if (intervalMs <= 0)
        intervalMs = 25;
    while (waitSlice(intervalMs)) { }
    // Only Finished counts: a time-out or a crash returns false, while a nonzero exit code still
    // returns true.
    return m_outcome == Outcome::Finished;
}

bool ProcessRunner::run(int intervalMs)
{
    if (!start())
        return false;
    return waitPolled(intervalMs);
}

void ProcessRunner::stop()
{
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return;
    m_process->terminate();
    if (!m_process->waitForFinished(TerminateGraceMs)) {
        // The outcome is not set here; the finished signal that waitForFinished emits reaches
        // onFinished.
        m_process->kill();
        m_process->waitForFinished(TerminateGraceMs);
    }
    collect();
}

QString ProcessRunner::errorText() const
{
    const QString name = QFileInfo(m_program).fileName();
    switch (m_outcome) {
    case Outcome::NotStarted:
        return name + QStringLiteral(": not started");
    case Outcome::Running:
        return {};
    case Outcome::FailedToStart:
        return name + QStringLiteral(": ") + m_startError;
    case Outcome::TimedOut:
        // Shown in seconds: 1500 ms gives "1.5 seconds".
        return name + QStringLiteral(": timed out after %1 seconds").arg(m_timeoutMs / 1000.0);
    case Outcome::Crashed:
        return name + QStringLiteral(": crashed");
    case Outcome::Finished:
        return m_exitCode == 0 ? QString()
                               : name + QStringLiteral(": exited with code %1").arg(m_exitCode);
    }
    return {};
}

bool ProcessRunner::runBlocking()
{
    if (!start())
        return false;
    while (isRunning())
        m_process->waitForFinished(25);
    return m_outcome == Outcome::Finished;
}

} // namespace platform
