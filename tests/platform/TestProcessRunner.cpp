/*
 * Checks ProcessRunner against a helper program (PROCAPP) whose arguments script its output, exit
 * code, crash, hang or sleep, and against a second helper (RUNNERAPP) that starts a tool and
 * prints the tool's pid on a line. Each test builds a runner from program and arguments, sets a
 * timeout or files where needed, calls run, then reads the outcome, exit code, merged output and
 * error text. The last test kills the starter with SIGKILL and watches the tool through /proc
 * until it too has ended.
 */
#include "platform/ProcessRunner.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>

using platform::ProcessRunner;

class TestProcessRunner : public QObject
{
    Q_OBJECT

private slots:
    void outcomes_data();
    void outcomes();
    void timeoutTerminatesThenKills();
    void eventsKeepFlowingWhileWaiting();
    void largeOutputIsNotLost();
    void filesForInputAndOutput();
    void argumentsAreNotShellText();
    void programEndsWithItsStarter_data();
    void programEndsWithItsStarter();
};

namespace {

// A process of that pid that has not ended, running the named program.
bool running(qint64 pid, const QByteArray &name)
{
    // A pid with no status file has ended and been reaped, so it does not count as running.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    bool named = false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("Name:"))
            named = line.mid(5).trimmed() == name;
        // Ended, waiting for a parent that may never reap it.
        if (line.startsWith("State:") && line.mid(6).trimmed().startsWith('Z'))
            return false;
    }
    // True only if the Name line matched and no State line showed a zombie.
    return named;
}

} // namespace

void TestProcessRunner::outcomes_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");

    const QString app = QStringLiteral(PROCAPP);
    // The helper's arguments are read as a script: "out x exit 3" writes "x" and ends with code 3.
    QTest::newRow("clean exit") << app << QStringList { "out", "hello" }
                                << int(ProcessRunner::Outcome::Finished) << 0 << "hello\n";
    QTest::newRow("exit code") << app << QStringList { "out", "x", "exit", "3" }
                               << int(ProcessRunner::Outcome::Finished) << 3 << "x\n";
    // Standard error is read into the same output: "err oops" yields "oops\n" though nothing went
    // to standard output.
    QTest::newRow("stderr merged") << app << QStringList { "err", "oops" }
                                   << int(ProcessRunner::Outcome::Finished) << 0 << "oops\n";
    QTest::newRow("crash") << app << QStringList { "crash" } << int(ProcessRunner::Outcome::Crashed)
                           << -1 << "";
    QTest::newRow("missing program") << "/nonexistent/tool" << QStringList {}
                                     << int(ProcessRunner::Outcome::FailedToStart) << -1 << "";
    // A bare name is looked up on PATH; found nowhere, it fails to start rather than crashing.
    QTest::newRow("missing on PATH") << "wfm-no-such-tool" << QStringList {}
                                     << int(ProcessRunner::Outcome::FailedToStart) << -1 << "";
}

void TestProcessRunner::outcomes()
{
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(int, outcome);
    QFETCH(int, exitCode);
    QFETCH(QString, output);

    ProcessRunner r(program, args);
    r.setTimeout(120000);
    r.run();
    QCOMPARE(int(r.outcome()), outcome);
    // Rows with -1 (crash, start failures) have no exit code worth comparing.
    if (exitCode >= 0)
        QCOMPARE(r.exitCode(), exitCode);
    QCOMPARE(r.output(), output);
    // succeeded holds only for a finished run with exit code 0, and every other case must leave an
    // error text.
    QCOMPARE(r.succeeded(), outcome == int(ProcessRunner::Outcome::Finished) && exitCode == 0);
    if (!r.succeeded())
        QVERIFY2(!r.errorText().isEmpty(), "a failure always explains itself");
    else
        QVERIFY(r.errorText().isEmpty());
}

void TestProcessRunner::timeoutTerminatesThenKills()
{
    // Long enough for a busy machine to start the program and let it write its line.
    ProcessRunner r(QStringLiteral(PROCAPP), { "out", "started", "hang" });
    // Against a helper told to hang, run returns false with TimedOut, and the line written before
    // the hang stays in the output.
    r.setTimeout(3000);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!r.run());
    QCOMPARE(r.outcome(), ProcessRunner::Outcome::TimedOut);
    QVERIFY(r.output().startsWith("started"));
    QVERIFY(r.errorText().contains("timed out"));
    // Not the program's ten minutes.
    QVERIFY(clock.elapsed() < 120000);
}

void TestProcessRunner::eventsKeepFlowingWhileWaiting()
{
    // The timer ticks every 20 ms on this thread; if run blocked the event loop through the
    // helper's 2-second sleep it could not tick, so at least 5 ticks shows events go on while run
    // waits.
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);
    ProcessRunner r(QStringLiteral(PROCAPP), { "sleep", "2000" });
    QVERIFY(r.run());
    QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
}

void TestProcessRunner::largeOutputIsNotLost()
{
    // Three million bytes is far more than a pipe holds at once, so the exact count shows the
    // runner drains the output without dropping any.
    ProcessRunner r(QStringLiteral(PROCAPP), { "flood", "3000000", "exit", "0" });
    QVERIFY(r.run());
    QCOMPARE(r.outputBytes().size(), 3000000);
}

void TestProcessRunner::filesForInputAndOutput()
{
    QTemporaryDir dir;
    const QString in = dir.filePath("in.txt");
    const QString out = dir.filePath("out.txt");
    QFile f(in);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("line one\nline two\n");
    f.close();
    // With standard output sent to a file, only standard error reaches output(): "cat" copies the
    // input file to the output file and "err note" writes "note" to standard error.
    ProcessRunner r(QStringLiteral(PROCAPP), { "cat", "err", "note" });
    r.setStandardInputFile(in);
    r.setStandardOutputFile(out);
    QVERIFY(r.run());
    QFile o(out);
    QVERIFY(o.open(QIODevice::ReadOnly));
    QCOMPARE(o.readAll(), QByteArray("line one\nline two\n"));
    QCOMPARE(r.output(), QStringLiteral("note\n"));
}

void TestProcessRunner::argumentsAreNotShellText()
{
    QTemporaryDir dir;
    const QString marker = dir.filePath("pwned");
    // The semicolon and "$(id)" reach echo as plain arguments with no shell between, so echo
    // prints them literally and the marker file is never made.
    ProcessRunner r(QStringLiteral("/bin/echo"), { QStringLiteral("a; touch ") + marker, "$(id)" });
    QVERIFY(r.run());
    QCOMPARE(r.output(), QStringLiteral("a; touch ") + marker + QStringLiteral(" $(id)\n"));
    QVERIFY(!QFile::exists(marker));
}

void TestProcessRunner::programEndsWithItsStarter_data()
{
    QTest::addColumn<QString>("thread");
    QTest::newRow("started on the main thread") << "main";
    QTest::newRow("started on a thread of its own") << "thread";
}

void TestProcessRunner::programEndsWithItsStarter()
{
    // A program killed (kill -9) while a tool it started runs: the tool must not work on, as a
    // client still loading a database that the next start drops.
    QFETCH(QString, thread);
    QProcess starter;
    // The starter runs "sleep 600" started on its main thread or on a thread of its own, as the
    // row says, and prints the tool's pid.
    starter.start(QStringLiteral(RUNNERAPP), { thread, QStringLiteral("sleep"), "600" });
    QVERIFY(starter.waitForStarted());
    QByteArray line;
    // Reads until a whole line has come, waiting up to 60 s for each chunk.
    while (!line.endsWith('\n') && starter.waitForReadyRead(60000))
        line += starter.readAllStandardOutput();
    const qint64 tool = line.trimmed().toLongLong();
    QVERIFY2(tool > 0, line.constData());
    QVERIFY(running(tool, "sleep"));
    // If a check fails, the guard kills a tool still running so it does not outlive the test.
    const auto leaveNone = qScopeGuard([tool] {
        if (running(tool, "sleep"))
            ::kill(pid_t(tool), SIGKILL);
    });

    ::kill(pid_t(starter.processId()), SIGKILL);
    QVERIFY(starter.waitForFinished());
    // The tool must be gone within 30 s of its starter's SIGKILL; the macro polls while processing
    // events.
    QTRY_VERIFY_WITH_TIMEOUT(!running(tool, "sleep"), 30000);
}

QTEST_GUILESS_MAIN(TestProcessRunner)
#include "TestProcessRunner.moc"
