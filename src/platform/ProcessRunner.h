#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <vector>

namespace platform {

// Runs one program with an argument list: never through a shell, so no path, name or password
// can change what runs. Start is asynchronous; the caller either polls isRunning() while doing
// its own waiting, or calls waitPolled(), which keeps the event loop turning until the program
// ends. A time-out terminates the program, then kills it when it does not go. The outcome is
// always set, also when the program cannot be found or started. The program never outlives this
// one: it is killed when the thread that started it ends (this program killed, too).
class ProcessRunner : public QObject
{
    Q_OBJECT

public:
    enum class Outcome { NotStarted, Running, Finished, FailedToStart, TimedOut, Crashed };
    Q_ENUM(Outcome)

    explicit ProcessRunner(QObject *parent = nullptr);
    ProcessRunner(const QString &program, const QStringList &arguments, QObject *parent = nullptr);
    ~ProcessRunner() override;

    void setProgram(const QString &program) { m_program = program; }
    void setArguments(const QStringList &arguments) { m_arguments = arguments; }
    void setWorkingDirectory(const QString &dir) { m_workingDirectory = dir; }
    // 0 means no time-out.
    void setTimeout(int milliseconds) { m_timeoutMs = milliseconds; }
    void setStandardInputFile(const QString &file) { m_stdinFile = file; }
    // An open file as the program's standard input (instead of a file named by its path), read
    // on from where it stands: what the caller checked is what the program reads. The caller
    // keeps the descriptor open until start() has returned.
    void setStandardInputDescriptor(int fd) { m_stdinFd = fd; }
    // An open descriptor the program gets under the same number (it is closed on exec here),
    // e.g. for a "/dev/fd/N" argument. The caller keeps it open until start() has returned.
    void addInheritedDescriptor(int fd) { m_inherited.push_back(fd); }
    // Standard output goes to the file instead of output(); standard error is still collected.
    void setStandardOutputFile(const QString &file) { m_stdoutFile = file; }
    void setProcessEnvironment(const QProcessEnvironment &env)
    {
        m_env = env;
        m_hasEnv = true;
    }
    // Standard output and error read as one text (the default), or only standard output.
    void setMergedChannels(bool merged) { m_merged = merged; }

    QString program() const { return m_program; }
    QStringList arguments() const { return m_arguments; }

    // Starts the program. False (with outcome FailedToStart) when it cannot be found or run.
    bool start();
    // Still running? Also enforces the time-out; pumps no events.
    bool isRunning();
    // Lets the event loop run for at most milliseconds, less when the program ends meanwhile
    // (without an application object it only waits). True while the program still runs.
    bool waitSlice(int milliseconds);
    // Waits until the program ends, processing events every intervalMs. Returns true when it
    // ran to its end (outcome Finished, whatever its exit code).
    bool waitPolled(int intervalMs = 25);
    // start() then waitPolled().
    bool run(int intervalMs = 25);
    // start(), then waits without processing events (for short lookups that block on purpose).
    bool runBlocking();
    // Ends the program now: terminate, then kill.
    void stop();

    // The running program's process id, 0 when none runs.
    qint64 processId() const;
    Outcome outcome() const { return m_outcome; }
    int exitCode() const { return m_exitCode; }
    bool succeeded() const { return m_outcome == Outcome::Finished && m_exitCode == 0; }
    QByteArray outputBytes() const { return m_output; }
    QString output() const { return QString::fromUtf8(m_output); }
    // A one-line account of a failure ("" after a clean exit): the program, then what went wrong.
    QString errorText() const;

    // Finds a program by name on PATH (or checks an absolute path); "" when absent.
    static QString findProgram(const QString &program);

private:
    void collect();
    void onFinished(int exitCode, QProcess::ExitStatus status);
    void onError(QProcess::ProcessError error);
    void enforceTimeout();

    QString m_program;
    QStringList m_arguments;
    QString m_workingDirectory;
    QString m_stdinFile;
    int m_stdinFd = -1;
    std::vector<int> m_inherited;
    QString m_stdoutFile;
    QProcessEnvironment m_env;
    bool m_hasEnv = false;
    bool m_merged = true;
    int m_timeoutMs = 0;

    QProcess *m_process = nullptr;
    QElapsedTimer m_clock;
    Outcome m_outcome = Outcome::NotStarted;
    bool m_timedOut = false;
    int m_exitCode = -1;
    QByteArray m_output;
    QString m_startError;
};

} // namespace platform
