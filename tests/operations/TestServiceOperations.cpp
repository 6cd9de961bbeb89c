// The service operations apart from the stack: the command lines they send and the clean-up of
// the stack's temporary folder.
#include "operations/ServiceOperations.h"
#include "platform/CommandLine.h"
#include "support/TestEnv.h"

#include <QtTest>

using operations::ServiceOperations;

// Checks the fixed restart, stop and stale-file command lines, how the helper's translator splits
// them into steps, and which entries the temporary-folder clean-up removes.
class TestServiceOperations : public QObject
{
    Q_OBJECT

private slots:
    void commandLines();
    void commandLinesPassTheHelpersRules();
    void temporaryFolderCleanUp();
    void cleanUpOfAMissingFolderFails();
};

void TestServiceOperations::commandLines()
{
    const QString restart = ServiceOperations::restartCommand();
    QCOMPARE(restart,
             QStringLiteral("c:\\xampplite\\xampp_cli restart xampp  & "
                            "c:\\xampplite\\other\\curl.exe --max-time 5 "
                            "http://127.0.0.1/blank.php?qj_runtime="
                            "%7B%22action%22%3A%22start_services%22%7D"));
    // The double space before the ampersand is part of the expected text, so a restart line with
    // that space trimmed fails this check as well as the full comparison.
    QVERIFY(restart.contains(QStringLiteral("xampp  &")));
    QCOMPARE(ServiceOperations::stopCommand(),
             QStringLiteral("c:\\xampplite\\xampp_cli stop xampp"));
}

void TestServiceOperations::commandLinesPassTheHelpersRules()
{
    // Each line translates into the steps the helper runs: the control command, then curl with
    // one local address.
    const auto steps = platform::CommandLine::translate(ServiceOperations::restartCommand());
    QVERIFY(steps);
    // The two parts around the ampersand become two steps: the control command, then the transfer
    // program with three arguments (the timeout flag, its value and the address).
    QCOMPARE(steps->size(), 2);
    QCOMPARE(steps->at(0).arguments, QStringList({ "restart", "xampp" }));
    // Only the ending is pinned, with forward slashes and no .exe, so the prefix the translator
    // gives the path is left free.
    QVERIFY(steps->at(1).program.endsWith(QLatin1String("/xampplite/other/curl")));
    QCOMPARE(steps->at(1).arguments.size(), 3);
    const auto stale = platform::CommandLine::translate(ServiceOperations::staleFilesCommand());
    QVERIFY(stale);
    QCOMPARE(stale->size(), 2);
    QVERIFY(stale->at(0).targets.first().endsWith(
        QLatin1String("/ProgramData/.wrenfieldmoor/temp/*.in")));
    const auto helper = platform::CommandLine::translateStep(ServiceOperations::helperProgram());
    QVERIFY(helper);
    QVERIFY(helper->program.endsWith(QLatin1String("/xampplite/all/WrenfieldmoorHelper")));
}

void TestServiceOperations::temporaryFolderCleanUp()
{
    QTemporaryDir dir;
    // Each name tests one edge: a different case, a suffix after .tmp, and tmp used as a prefix
    // without a dot.
    for (const char *name : { "a.tmp", "B.TMP", "a.tmp.bak", "tmpfile", "a.txt", "runtime.log" })
        QVERIFY(testsupport::writeFile(dir.filePath(QLatin1String(name)), "x"));
    // A file named tmp counts whole; so does a folder whose name ends in .tmp.
    QVERIFY(testsupport::writeFile(dir.filePath(QStringLiteral("tmp")), "x"));
    QVERIFY(testsupport::writeFile(dir.filePath(QStringLiteral("x.tmp/inner.txt")), "x"));
    QVERIFY(ServiceOperations::cleanTemporaryFolder(dir.path()));
    QStringList left
        = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    // a.tmp, B.TMP, tmp and the folder x.tmp are gone, so the match ignores case and takes only
    // .tmp as the last suffix or tmp as the whole name.
    QCOMPARE(left, QStringList({ "a.tmp.bak", "a.txt", "runtime.log", "tmpfile" }));
}

void TestServiceOperations::cleanUpOfAMissingFolderFails()
{
    QTemporaryDir dir;
    // Nothing is ever made at this path, so the clean-up must report failure instead of treating
    // the missing folder as already clean.
    QVERIFY(!ServiceOperations::cleanTemporaryFolder(dir.filePath(QStringLiteral("missing"))));
}

QTEST_MAIN(TestServiceOperations)
#include "TestServiceOperations.moc"
