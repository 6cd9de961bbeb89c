#include "support/TestEnv.h"
#include "util/Sys.h"
#include "util/YieldingRun.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <thread>

class TestSys : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void yieldProcessesEventsAtMostEvery150ms();
    void runYieldingEndsWithItsWork();
    void waitSecondsKeepsTimersFiring();
    void waitSecondsEndsAtTheNextSecond();
    void waitForEndsOnItsConditionOrLimit();
    void searchListOrder();
    void getBinary();
    void searchListIsBuiltOnce();

private:
    void makeTool(const QString &path);

    std::unique_ptr<testsupport::TempDriveRoot> m_root;
    QStringList m_made;
};

void TestSys::makeTool(const QString &path)
{
    QVERIFY(testsupport::writeFile(path, "#!/bin/sh\n"));
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    m_made << path;
}

void TestSys::initTestCase()
{
    // The search list is built on the first search: its folders must exist before.
    m_root = std::make_unique<testsupport::TempDriveRoot>();
    makeTool(m_root->path() + QStringLiteral("/xampplite/mysql/bin/wfm-probe-tool"));
    makeTool(m_root->path() + QStringLiteral("/xampplite/mysql/bin/wfm-stack-only"));
    makeTool(QCoreApplication::applicationDirPath()
             + QStringLiteral("/TestSys Libs/wfm-probe-tool"));
}

void TestSys::cleanupTestCase()
{
    for (const QString &path : std::as_const(m_made))
        QFile::remove(path);
    QDir(QCoreApplication::applicationDirPath()).rmdir(QStringLiteral("TestSys Libs"));
    QDir(QCoreApplication::applicationDirPath()).rmdir(QStringLiteral("libs"));
    m_root.reset();
}

void TestSys::yieldProcessesEventsAtMostEvery150ms()
{
    int fired = 0;
    auto post = [&] { QTimer::singleShot(0, this, [&] { ++fired; }); };

    post();
    Sys::Yield(); // the first of the run always processes events
    QCOMPARE(fired, 1);

    // A busy machine may let more than 150 ms pass between two lines: the test's own clock,
    // read before the first yield of a pair and after the second, tells whether the pair stayed
    // within 150 ms, and pairs are tried until one did.
    bool within = false;
    for (int attempt = 0; attempt < 100 && !within; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(160));
        const int before = fired;
        QElapsedTimer clock;
        clock.start();
        post();
        Sys::Yield(); // more than 150 ms after the last: events again
        QVERIFY(fired > before);
        const int after = fired;
        post();
        Sys::Yield();
        if (clock.elapsed() < 150) {
            within = true;
            QCOMPARE(fired, after); // within 150 ms: nothing
        }
        QCoreApplication::processEvents();
    }
    QVERIFY(within);
}

void TestSys::runYieldingEndsWithItsWork()
{
    using namespace std::chrono_literals;
    // Events are processed while the work runs: it waits here for one posted before.
    std::atomic<bool> fired { false };
    std::this_thread::sleep_for(160ms);
    QTimer::singleShot(0, this, [&] { fired = true; });
    util::runYielding([&] {
        for (int i = 0; i < 5000 && !fired; ++i)
            std::this_thread::sleep_for(1ms);
    });
    QVERIFY(fired);

    // An event pass falls due as a short work starts: the wait ends with the work, not when the
    // pass's 10 ms are over. The best of up to fifty tries, for a busy machine (a wait that
    // lasts the pass is never under 10 ms; one that ends with the work is, once the machine
    // gives the thread its turn).
    qint64 best = std::numeric_limits<qint64>::max();
    for (int attempt = 0; attempt < 50 && best >= 5'000'000; ++attempt) {
        std::this_thread::sleep_for(160ms);
        QElapsedTimer clock;
        clock.start();
        bool ran = false;
        util::runYielding([&] { ran = true; });
        best = std::min(best, clock.nsecsElapsed());
        QVERIFY(ran);
    }
    QVERIFY2(best < 5'000'000, qPrintable(QString::number(best)));
}

void TestSys::waitSecondsKeepsTimersFiring()
{
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
    timer.start(20);

    QElapsedTimer clock;
    clock.start();
    Sys::WaitSeconds(0);
    QVERIFY(clock.elapsed() < 5000);

    clock.restart();
    Sys::WaitSeconds(3, &timer);
    const qint64 took = clock.elapsed();
    // Three changes of the second: more than two seconds, at most three and a busy machine's
    // delays.
    QVERIFY2(took >= 1900 && took < 3000 + 5000, qPrintable(QString::number(took)));
    QVERIFY2(ticks >= 20, qPrintable(QString::number(ticks)));
    QVERIFY(timer.isActive()); // the control is left as it was
}

void TestSys::waitSecondsEndsAtTheNextSecond()
{
    const QTime before = QTime::currentTime();
    Sys::WaitSeconds(1);
    const QTime after = QTime::currentTime();
    QVERIFY(after.second() != before.second());
    // At most a second, and a busy machine's delays.
    QVERIFY(before.msecsTo(after) < 1000 + 5000);
}

void TestSys::waitForEndsOnItsConditionOrLimit()
{
    // What ends the wait comes from an event handler: the wait processes events meanwhile, and
    // stops testing once the condition holds.
    bool set = false;
    int tests = 0;
    QTimer::singleShot(30, this, [&] { set = true; });
    QVERIFY(Sys::WaitFor(
        [&] {
            ++tests;
            return set;
        },
        60 * 1000));
    const int testsWhenSet = tests;
    QTest::qWait(100);
    QCOMPARE(tests, testsWhenSet);

    // A condition that never holds: tested at once, false when the limit has passed.
    tests = 0;
    QVERIFY(!Sys::WaitFor(
        [&] {
            ++tests;
            return false;
        },
        0));
    QCOMPARE(tests, 1);
    tests = 0;
    QVERIFY(!Sys::WaitFor(
        [&] {
            ++tests;
            return false;
        },
        100));
    QVERIFY(tests > 1);
}

void TestSys::searchListOrder()
{
    QStringList folders;
    for (const auto &[key, folder] : Sys::dSearchPaths()) {
        QCOMPARE(key, folder);
        folders << folder;
    }
    QCOMPARE(folders.first(),
             QCoreApplication::applicationDirPath() + QStringLiteral("/TestSys Libs"));
    QVERIFY(folders.contains(m_root->path() + QStringLiteral("/xampplite/mysql/bin")));
    QCOMPARE(folders.last(), QStringLiteral("/usr/bin"));
}

void TestSys::getBinary()
{
    // Found in search order: beside the program first, then the stack.
    QCOMPARE(Sys::GetBinary(QStringLiteral("wfm-probe-tool")),
             QCoreApplication::applicationDirPath()
                 + QStringLiteral("/TestSys Libs/wfm-probe-tool"));
    QCOMPARE(Sys::GetBinary(QStringLiteral("WFM-STACK-ONLY")),
             m_root->path() + QStringLiteral("/xampplite/mysql/bin/wfm-stack-only"));
    const QString dump = Sys::GetBinary(QStringLiteral("mysqldump"));
    QVERIFY2(dump == QStringLiteral("/usr/bin/mysqldump"), qPrintable(dump));
    QCOMPARE(Sys::GetBinary(QStringLiteral("no-such-tool-anywhere")), QString());
}

void TestSys::searchListIsBuiltOnce()
{
    const qsizetype before = Sys::dSearchPaths().size();
    const QString libs = QCoreApplication::applicationDirPath() + QStringLiteral("/libs");
    makeTool(libs + QStringLiteral("/wfm-late-probe"));
    QCOMPARE(Sys::GetBinary(QStringLiteral("wfm-late-probe")), QString());
    QCOMPARE(Sys::dSearchPaths().size(), before);
}

QTEST_GUILESS_MAIN(TestSys)
#include "TestSys.moc"
