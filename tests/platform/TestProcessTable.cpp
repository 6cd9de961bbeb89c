#include "platform/ProcessRunner.h"
#include "platform/ProcessTable.h"

#include <QFile>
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
    void endedButUncollectedIsNotRunning();
};

void TestProcessTable::findsLongImageNamesAndSeesThemGo()
{
    // The kernel cuts "comm" to 15 characters; the lookup must still know the whole name.
    QTemporaryDir dir;
    const QString name = QStringLiteral("WrenfieldmoorHelperTest");
    const QString link = dir.filePath(name);
    QVERIFY(QFile::link(QStringLiteral(PROCAPP), link));
    QCOMPARE(platform::ProcessTable::findLast(name), 0);

    platform::ProcessRunner r(link, { "sleep", "5000" });
    QVERIFY(r.start());
    QTRY_VERIFY(platform::ProcessTable::findLast(name) > 0);
    QVERIFY(platform::ProcessTable::tasklistText().contains("\r\n" + name + ".exe "));
    QCOMPARE(platform::ProcessTable::findLast(name.left(15)), 0);
    r.stop();
    QTRY_COMPARE(platform::ProcessTable::findLast(name), 0);
}

void TestProcessTable::tasklistTextHasOneLinePerProcess()
{
    const QString text = platform::ProcessTable::tasklistText();
    const qint64 me = QCoreApplication::applicationPid();
    const QString line = "\r\nTestProcessTable.exe";
    const int at = text.indexOf(line);
    QVERIFY(at >= 0);
    const QString rest = text.mid(at + line.size()).trimmed();
    QCOMPARE(rest.section(' ', 0, 0).toLongLong(), me);
}

void TestProcessTable::endedButUncollectedIsNotRunning()
{
    // A server whose parent never collects it (a stack started inside a sandbox whose first
    // process reaps nothing) stays in /proc as a zombie; it must not count as running.
    QTemporaryDir dir;
    const QString name = QStringLiteral("wfmzombie");
    const QString link = dir.filePath(name);
    QVERIFY(QFile::link(QStringLiteral(PROCAPP), link));
    const QByteArray path = QFile::encodeName(link);
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        execl(path.constData(), path.constData(), "exit", "0", static_cast<char *>(nullptr));
        _exit(127);
    }
    // Wait until it has ended without collecting it.
    siginfo_t info {};
    QCOMPARE(waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT), 0);
    QCOMPARE(platform::ProcessTable::findLast(name), 0);
    QVERIFY(!platform::ProcessTable::tasklistText().contains("\r\n" + name + ".exe "));
    int status = 0;
    waitpid(child, &status, 0);
}

QTEST_GUILESS_MAIN(TestProcessTable)
#include "TestProcessTable.moc"
