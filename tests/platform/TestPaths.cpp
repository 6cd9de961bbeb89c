/*
 * Checks the mapping between Windows-style paths and local paths under a temporary drive root:
 * drive letters, separators, dot segments and climbing above the root, the way back to Windows
 * form, the stack, shared-preferences and hosts-file locations, and the rule for whether a path
 * lies inside a folder. Each mapping test first makes a TempDriveRoot, and its expected paths are
 * built from that root's path.
 */
#include "platform/Paths.h"
#include "support/TestEnv.h"

#include <QtTest>

class TestPaths : public QObject
{
    Q_OBJECT

private slots:
    void fromWindows_data();
    void fromWindows();
    void toWindowsRoundTrip();
    void hostsFileFromEnvironment();
    void isInside_data();
    void isInside();
};

void TestPaths::fromWindows_data()
{
    QTest::addColumn<QString>("windows");
    QTest::addColumn<QString>("relative"); // to the drive root; "@" stands for a sibling drive
    QTest::newRow("stack folder") << "c:\\xampplite"
                                  << "/xampplite";
    QTest::newRow("upper-case drive") << "C:\\xampplite\\tmp"
                                      << "/xampplite/tmp";
    QTest::newRow("data folder") << "c:\\ProgramData\\.wrenfieldmoor\\temp"
                                 << "/ProgramData/.wrenfieldmoor/temp";
    QTest::newRow("forward slashes") << "c:/xampplite/blueprints/"
                                     << "/xampplite/blueprints";
    // "c:" and "c:\" both come to the drive root itself, so the expected suffix is empty.
    QTest::newRow("drive alone") << "c:"
                                 << "";
    QTest::newRow("drive root") << "c:\\"
                                << "";
    QTest::newRow("dot segments") << "c:\\xampplite\\.\\all\\..\\tmp"
                                  << "/xampplite/tmp";
    // Dot-dot segments that would rise above the drive root stop at it: "c:\..\..\etc\passwd"
    // lands under the root as "/etc/passwd", not at the system's own file.
    QTest::newRow("cannot climb out") << "c:\\..\\..\\etc\\passwd"
                                      << "/etc/passwd";
    QTest::newRow("doubled separators") << "c:\\\\xampplite\\\\all"
                                        << "/xampplite/all";
    QTest::newRow("spaces kept") << "c:\\Program Files\\x"
                                 << "/Program Files/x";
}

void TestPaths::fromWindows()
{
    QFETCH(QString, windows);
    QFETCH(QString, relative);
    // The root must outlive the check; for "c:\xampplite" the expected value is the root's path
    // plus "/xampplite".
    testsupport::TempDriveRoot root;
    QCOMPARE(platform::Paths::fromWindows(windows), root.path() + relative);
}

void TestPaths::toWindowsRoundTrip()
{
    testsupport::TempDriveRoot root;
    const QString p = platform::Paths::fromWindows(QStringLiteral("c:\\xampplite\\apache\\conf"));
    QCOMPARE(platform::Paths::toWindows(p), QStringLiteral("c:\\xampplite\\apache\\conf"));
    // A path outside the drive root comes back from toWindows unchanged.
    QCOMPARE(platform::Paths::toWindows(QStringLiteral("/srv/elsewhere")),
             QStringLiteral("/srv/elsewhere"));
    // Another drive letter maps to a folder of that letter beside the root folder: "d:\data" gives
    // the root's parent plus "d/data".
    QCOMPARE(platform::Paths::fromWindows(QStringLiteral("d:\\data")),
             QFileInfo(root.path()).dir().filePath(QStringLiteral("d/data")));
    QCOMPARE(platform::Paths::stackFolder(), root.path() + QStringLiteral("/xampplite"));
    QCOMPARE(platform::Paths::sharedPreferences(), root.path() + QStringLiteral("/ProgramData"));
}

void TestPaths::hostsFileFromEnvironment()
{
    testsupport::TempDriveRoot root;
    QCOMPARE(platform::Paths::hostsFile(), root.hostsFile());
    // Once this variable is unset, hostsFile no longer gives the root's file and falls back to
    // /etc/hosts.
    qunsetenv("WRENFIELDMOOR_HOSTS_FILE");
    QCOMPARE(platform::Paths::hostsFile(), QStringLiteral("/etc/hosts"));
}

void TestPaths::isInside_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("inside");
    QTest::newRow("same") << "/a/b"
                          << "/a/b" << true;
    QTest::newRow("child") << "/a/b/c"
                           << "/a/b" << true;
    // Insideness goes by whole segments, not by string prefix: "/a/bc" starts with "/a/b" yet is
    // not inside it.
    QTest::newRow("prefix is not parent") << "/a/bc"
                                          << "/a/b" << false;
    QTest::newRow("trailing slash") << "/a/b/c"
                                    << "/a/b/" << true;
    // A ".." segment counts: "/a/b/../c" names "/a/c", so it is not inside "/a/b".
    QTest::newRow("dotdot escapes") << "/a/b/../c"
                                    << "/a/b" << false;
    QTest::newRow("parent") << "/a"
                            << "/a/b" << false;
}

void TestPaths::isInside()
{
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QFETCH(bool, inside);
    QCOMPARE(platform::Paths::isInside(path, folder), inside);
}

QTEST_GUILESS_MAIN(TestPaths)
#include "TestPaths.moc"
