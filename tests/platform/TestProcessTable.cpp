/*
 * Checks the process table against real processes. A helper program (PROCAPP) is started under
 * chosen names through links, and the tests poll, for up to 60 seconds, until `findLast`, `list`,
 * `stackProcesses` and `tasklistText` show it. `tasklistText` is expected to give a line of the
 * form "\r\n<name>.exe <pid>" for a process. `stackProcesses` decides which same-named servers
 * belong to a stack folder. `list` must leave out a child that has ended but has not been reaped.
 */
#include "platform/ProcessRunner.h"
#include "platform/ProcessTable.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/wait.h>
#include <unistd.h>

class TestProcessTable : public QObject
{
    Q_OBJECT

private slots:
    void findsLongImageNamesAndSeesThemGo();
    void tasklistTextHasOneLinePerProcess();
    void onlyTheStacksOwnProcesses();
    void anEndedProcessIsNotListed();
};

void TestProcessTable::findsLongImageNamesAndSeesThemGo()
{
    // The kernel cuts "comm" to 15 characters; the lookup must still know the whole name.
    QTemporaryDir dir;
    // The name has 23 characters, more than the 15 the kernel keeps in "comm", so a match has to
    // come from the whole name.
    const QString name = QStringLiteral("WrenfieldmoorHelperTest");
    const QString link = dir.filePath(name);
    QVERIFY(QFile::link(QStringLiteral(PROCAPP), link));
    // Before the start nothing of that name runs, and `findLast` reports that as 0.
    QCOMPARE(platform::ProcessTable::findLast(name), 0);

    platform::ProcessRunner r(link, { "sleep", "600000" });
    QVERIFY(r.start());
    // The macro polls, because the process may not be in the table yet when start returns.
    QTRY_VERIFY_WITH_TIMEOUT(platform::ProcessTable::findLast(name) > 0, 60000);
    // Each entry's line starts with CRLF and has the name with ".exe" appended, followed by a
    // space.
    QVERIFY(platform::ProcessTable::tasklistText().contains("\r\n" + name + ".exe "));
    // The first 15 characters alone, "WrenfieldmoorHe", must match nothing, so the lookup compares
    // the whole name and not the cut one.
    QCOMPARE(platform::ProcessTable::findLast(name.left(15)), 0);
    r.stop();
    // After stop, polling until the result is 0 shows that the ended process is no longer listed.
    QTRY_COMPARE_WITH_TIMEOUT(platform::ProcessTable::findLast(name), 0, 60000);
}

void TestProcessTable::tasklistTextHasOneLinePerProcess()
{
    const QString text = platform::ProcessTable::tasklistText();
    const qint64 me = QCoreApplication::applicationPid();
    // The test program itself must appear under its own name with ".exe" appended.
    const QString line = "\r\nTestProcessTable.exe";
    const int at = text.indexOf(line);
    QVERIFY(at >= 0);
    // The text after the name, trimmed, begins with the pid. For "4321 ...", section(' ', 0, 0)
    // gives "4321", which must equal `applicationPid`.
    const QString rest = text.mid(at + line.size()).trimmed();
    QCOMPARE(rest.section(' ', 0, 0).toLongLong(), me);
}

namespace {

// A process started from the program at path, sleeping until the test ends.
struct Sleeper
{
    QProcess process;
    explicit Sleeper(const QString &path)
    {
        // "sleep 60000" keeps the helper alive for 60 seconds, and `waitForStarted` makes `pid()`
        // valid once the constructor returns.
        process.start(path, { QStringLiteral("sleep"), QStringLiteral("60000") });
        process.waitForStarted();
    }
    // Kills the process and waits, so it does not outlive the test even when a QVERIFY returns
    // early.
    ~Sleeper()
    {
        process.kill();
        process.waitForFinished();
    }
    qint64 pid() const { return process.processId(); }
};

// Keeps only the pids, so a test can ask `contains` with a process id.
QList<qint64> pidsOf(const QList<platform::ProcessTable::Entry> &entries)
{
    QList<qint64> pids;
    for (const auto &e : entries)
        pids << e.pid;
    return pids;
}

} // namespace

void TestProcessTable::onlyTheStacksOwnProcesses()
{
    // The servers of another stack carry the same names: they are not this stack's.
    QTemporaryDir stack;
    // "elsewhere" holds httpd and mysqld links outside the stack folder, carrying the same names
    // as the stack's servers.
    QTemporaryDir elsewhere;
    QVERIFY(QDir().mkpath(stack.filePath(QStringLiteral("apache/bin"))));
    QVERIFY(QDir().mkpath(stack.filePath(QStringLiteral("mysql/data"))));
    QVERIFY(QFile::link(QStringLiteral(PROCAPP), elsewhere.filePath(QStringLiteral("httpd"))));
    QVERIFY(QFile::link(QStringLiteral(PROCAPP), elsewhere.filePath(QStringLiteral("mysqld"))));
    QVERIFY(
        QFile::link(QStringLiteral(PROCAPP), stack.filePath(QStringLiteral("apache/bin/httpd"))));
    Sleeper otherHttpd(elsewhere.filePath(QStringLiteral("httpd")));
    Sleeper otherMysqld(elsewhere.filePath(QStringLiteral("mysqld")));
    QVERIFY(otherHttpd.pid() > 0 && otherMysqld.pid() > 0);
    // Waits until `list` sees the foreign mysqld, so a later miss in `stackProcesses` means "not
    // the stack's" and not "not visible yet".
    QTRY_VERIFY_WITH_TIMEOUT(pidsOf(platform::ProcessTable::list()).contains(otherMysqld.pid()),
                             60000);
    // Neither foreign process counts yet: a matching name alone does not make a process the
    // stack's.
    QList<qint64> own = pidsOf(platform::ProcessTable::stackProcesses(stack.path()));
    QVERIFY(!own.contains(otherHttpd.pid()));
    QVERIFY(!own.contains(otherMysqld.pid()));
    QVERIFY(
        !platform::ProcessTable::tasklistText(platform::ProcessTable::stackProcesses(stack.path()))
             .contains(QStringLiteral("\r\nhttpd.exe ")));

    // Started from the stack folder, or named in the pid file the stack writes: its own.
    Sleeper ownHttpd(stack.filePath(QStringLiteral("apache/bin/httpd")));
    // Writing the foreign mysqld's pid into the stack's mysql/data/mysqld.pid makes that process
    // count as the stack's, even though its program lies elsewhere.
    QVERIFY(testsupport::writeFile(stack.filePath(QStringLiteral("mysql/data/mysqld.pid")),
                                   QByteArray::number(otherMysqld.pid()) + "\n"));
    // The poll waits on the httpd just started from the stack folder; the check that follows then
    // sees both ways of belonging at once.
    QTRY_VERIFY_WITH_TIMEOUT(
        pidsOf(platform::ProcessTable::stackProcesses(stack.path())).contains(ownHttpd.pid()),
        60000);
    own = pidsOf(platform::ProcessTable::stackProcesses(stack.path()));
    QVERIFY(own.contains(otherMysqld.pid()));
    // The other httpd stays foreign, because it was not started from the stack folder and no pid
    // file names it.
    QVERIFY(!own.contains(otherHttpd.pid()));
    const QString text = platform::ProcessTable::tasklistText(
        platform::ProcessTable::stackProcesses(stack.path()));
    QVERIFY(text.contains(QStringLiteral("\r\nhttpd.exe ")));
    QVERIFY(text.contains(QStringLiteral("\r\nmysqld.exe ")));
}

void TestProcessTable::anEndedProcessIsNotListed()
{
    // A child that has ended but is not yet collected: /proc still shows it, under its name.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    QVERIFY(child > 0);
    // The guard reaps the child on every way out of the test, including the return of a failed
    // check.
    auto reap = qScopeGuard([child] { ::waitpid(child, nullptr, 0); });
    // In /proc/<pid>/stat the state follows the parenthesised name, and " Z " marks an ended,
    // uncollected child.
    QTRY_VERIFY_WITH_TIMEOUT(
        testsupport::readFile(QStringLiteral("/proc/%1/stat").arg(child)).contains(") Z "), 60000);
    // Although /proc still has the entry, `list` must not report it.
    QVERIFY(!pidsOf(platform::ProcessTable::list()).contains(child));
}

QTEST_GUILESS_MAIN(TestProcessTable)
#include "TestProcessTable.moc"
