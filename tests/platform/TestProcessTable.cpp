#include "platform/ProcessRunner.h"
#include "platform/ProcessTable.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestProcessTable : public QObject
{
    Q_OBJECT

private slots:
    void findsLongImageNamesAndSeesThemGo();
    void tasklistTextHasOneLinePerProcess();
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

QTEST_GUILESS_MAIN(TestProcessTable)
#include "TestProcessTable.moc"
