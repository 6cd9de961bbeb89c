#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"
#include "util/ConfigFile.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {
const QString Begin
    = QStringLiteral("### Begin Wrenfieldmoor - do not edit this and proceeding lines ###");
const QString End
    = QStringLiteral("### End Wrenfieldmoor - do not edit this and preceeding lines ###");
} // namespace

Q_DECLARE_METATYPE(ConfigFile::Missing)

class TestConfigFile : public QObject
{
    Q_OBJECT

private slots:
    void split_data();
    void split();
    void blockIsReplacedAndTextAroundItKept();
    void userTextSurvivesRepeatedWrites_data();
    void userTextSurvivesRepeatedWrites();
    void missingFile_data();
    void missingFile();
    void unreadableFileIsNeverReplaced();
    void writeFailures();
};

void TestConfigFile::split_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QByteArray>("written"); // the file written back unchanged

    const QByteArray b = Begin.toUtf8();
    const QByteArray e = End.toUtf8();
    const QByteArray lf = "127.0.0.1\tlocalhost\n" + b + "\n127.0.0.1 a.test\n" + e + "\n# tail\n";
    QTest::newRow("both markers") << lf << "127.0.0.1\tlocalhost\n"
                                  << "127.0.0.1 a.test\n"
                                  << "# tail\n"
                                  << lf;
    QTest::newRow("markers in another letter case")
        << QByteArray("x\n" + b.toLower() + "\nblock\n" + e.toUpper() + "\n") << "x\n"
        << "block\n"
        << "" << QByteArray("x\n" + b + "\nblock\n" + e + "\n");
    QTest::newRow("CR LF marker lines")
        << QByteArray("a\r\n" + b + "\r\nx\r\n" + e + "\r\nz\r\n") << "a\r\n"
        << "x\r\n"
        << "z\r\n"
        << QByteArray("a\r\n" + b + "\nx\r\n" + e + "\nz\r\n");
    QTest::newRow("empty block") << QByteArray(b + "\n" + e + "\n") << ""
                                 << ""
                                 << "" << QByteArray(b + "\n" + e + "\n");
    QTest::newRow("no markers: the block is appended")
        << QByteArray("a\nb\n") << "a\nb\n"
        << ""
        << "" << QByteArray("a\nb\n" + b + "\n" + e + "\n");
    QTest::newRow("no line end before the appended block")
        << QByteArray("a") << "a"
        << ""
        << "" << QByteArray("a\n" + b + "\n" + e + "\n");
    QTest::newRow("marker text inside a line is no marker")
        << QByteArray(b + " trailing\nx\n" + e + "\n")
        << QString::fromUtf8(b + " trailing\nx\n" + e + "\n") << ""
        << "" << QByteArray(b + " trailing\nx\n" + e + "\n" + b + "\n" + e + "\n");
    QTest::newRow("end marker only before the begin marker")
        << QByteArray(e + "\nmid\n" + b + "\ntail\n")
        << QString::fromUtf8(e + "\nmid\n" + b + "\ntail\n") << ""
        << "" << QByteArray(e + "\nmid\n" + b + "\ntail\n" + b + "\n" + e + "\n");
}

void TestConfigFile::split()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, before);
    QFETCH(QString, data);
    QFETCH(QString, after);
    QFETCH(QByteArray, written);
    testsupport::ScriptedDialogs dialogs;
    QTemporaryDir tmp;
    const QString path = tmp.path() + QStringLiteral("/httpd-vhosts.conf");
    testsupport::writeFile(path, content);

    ConfigFile file(path, Begin, End);
    QCOMPARE(file.Before, before);
    QCOMPARE(file.Data, data);
    QCOMPARE(file.After, after);
    QVERIFY(file.Write());
    QCOMPARE(testsupport::readFile(path), written);
    QVERIFY(dialogs.messages().isEmpty());
}

void TestConfigFile::blockIsReplacedAndTextAroundItKept()
{
    QTemporaryDir tmp;
    const QString live = tmp.path() + QStringLiteral("/hosts");
    const QByteArray head = "127.0.0.1 localhost\n::1 localhost\n";
    testsupport::writeFile(live, head);

    // First run: the block goes behind the user's text; later runs replace only the block.
    for (const QString &site : { QStringLiteral("a.test"), QStringLiteral("b.test") }) {
        ConfigFile file(live, Begin, End);
        file.Data.clear();
        file.WriteLine(QStringLiteral("127.0.0.1 ") + site);
        file.WriteLine(QString());
        QVERIFY(file.Write());
        testsupport::writeFile(live, testsupport::readFile(live) + "# added by the user\n");
    }
    QCOMPARE(testsupport::readFile(live),
             head + Begin.toUtf8() + "\n127.0.0.1 b.test\n\n" + End.toUtf8()
                 + "\n# added by the user\n# added by the user\n");

    // Written to a copy elsewhere, the live file stays as it was.
    const QByteArray liveBefore = testsupport::readFile(live);
    ConfigFile file(live, Begin, End);
    file.Data = QStringLiteral("127.0.0.1 c.test\n");
    file.fiFile = tmp.path() + QStringLiteral("/temp-hosts");
    QVERIFY(file.Write());
    QCOMPARE(testsupport::readFile(live), liveBefore);
    QVERIFY(testsupport::readFile(file.fiFile).contains("127.0.0.1 c.test\n"));
}

void TestConfigFile::userTextSurvivesRepeatedWrites_data()
{
    QTest::addColumn<QByteArray>("head"); // the user's text before our block
    QTest::addColumn<QByteArray>("tail"); // after it, or after the stray markers
    const QByteArray b = Begin.toUtf8();
    const QByteArray e = End.toUtf8();
    QTest::newRow("end marker before the begin marker")
        << QByteArray("127.0.0.1 localhost\n" + e + "\nmine\n" + b + "\n") << QByteArray("kept\n");
    QTest::newRow("bytes that are not UTF-8 around the block")
        << QByteArray("caf\xe9 \xff\xfe\n") << QByteArray("# \xc3\x28 tail\n");
    // A line end put after the file's last line would make an end marker line of it, and the
    // user's lines above it a block; our begin marker follows on that line instead.
    QTest::newRow("end marker ends the file without a line end")
        << QByteArray("127.0.0.1 localhost\n" + b + "\nmine\n" + e) << QByteArray();
    QTest::newRow("end marker ends the file with a lone CR")
        << QByteArray(b + "\r\nmine\r\n" + e.toLower() + "\r") << QByteArray();
}

void TestConfigFile::userTextSurvivesRepeatedWrites()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, tail);
    testsupport::ScriptedDialogs dialogs;
    QTemporaryDir tmp;
    const QString path = tmp.path() + QStringLiteral("/hosts");
    testsupport::writeFile(path, head + tail);
    for (const QString &site :
         { QStringLiteral("a.test"), QStringLiteral("b.test"), QStringLiteral("c.test") }) {
        ConfigFile file(path, Begin, End);
        file.Data.clear();
        file.WriteLine(QStringLiteral("127.0.0.1 ") + site);
        QVERIFY(file.Write());
    }
    // The user's bytes stay as they were, once each; our block is there once, the last one.
    QCOMPARE(testsupport::readFile(path),
             head + tail + Begin.toUtf8() + "\n127.0.0.1 c.test\n" + End.toUtf8() + "\n");
    QVERIFY(dialogs.messages().isEmpty());

    // A caller that edits the text before the block keeps the bytes after it.
    ConfigFile edited(path, Begin, End);
    edited.Before.prepend(QStringLiteral("# first\n"));
    QVERIFY(edited.Write());
    QCOMPARE(testsupport::readFile(path),
             "# first\n" + head + tail + Begin.toUtf8() + "\n127.0.0.1 c.test\n" + End.toUtf8()
                 + "\n");
}

void TestConfigFile::missingFile_data()
{
    QTest::addColumn<ConfigFile::Missing>("missing");
    QTest::addColumn<QStringList>("messages");
    // A file a road must read (to keep what others wrote in it) is told of; one about to be made
    // for the first time is not. Either way the write makes it.
    QTest::newRow("a file the road reads")
        << ConfigFile::Missing::IsError
        << QStringList { QStringLiteral("Error - Unable to read configuration file: %1") };
    QTest::newRow("a file made for the first time") << ConfigFile::Missing::IsNew << QStringList();
}

void TestConfigFile::missingFile()
{
    QFETCH(ConfigFile::Missing, missing);
    QFETCH(QStringList, messages);
    testsupport::ScriptedDialogs dialogs;
    QTemporaryDir tmp;
    const QString path = tmp.path() + QStringLiteral("/prepend.php");
    ConfigFile file(path, Begin, End, missing);
    QCOMPARE(dialogs.messages(), messages.replaceInStrings(QStringLiteral("%1"), path));
    if (!messages.isEmpty())
        QCOMPARE(dialogs.entries().first().icon, platform::Dialogs::Icon::Plain);
    QVERIFY(!file.readFailed());
    file.WriteLine(QStringLiteral("<?php"));
    QVERIFY(file.Write());
    QCOMPARE(testsupport::readFile(path),
             QByteArray(Begin.toUtf8() + "\n<?php\n" + End.toUtf8() + "\n"));
}

void TestConfigFile::unreadableFileIsNeverReplaced()
{
    testsupport::ScriptedDialogs dialogs;
    QTemporaryDir tmp;
    // Something exists at the path but cannot be read as a file.
    const QString path = tmp.path() + QStringLiteral("/hosts");
    QDir().mkpath(path + QStringLiteral("/entry"));
    ConfigFile file(path, Begin, End);
    QVERIFY(file.readFailed());
    QCOMPARE(dialogs.messages().size(), 1);

    // Nor may a copy holding only the block be made, for it would be installed in its place.
    file.WriteLine(QStringLiteral("127.0.0.1 a.test"));
    file.fiFile = tmp.path() + QStringLiteral("/copy");
    QVERIFY(!file.Write());
    QVERIFY(!QFileInfo::exists(file.fiFile));
    QVERIFY(QFileInfo(path + QStringLiteral("/entry")).isDir());
}

void TestConfigFile::writeFailures()
{
    testsupport::ScriptedDialogs dialogs;
    QTemporaryDir tmp;
    const QString path = tmp.path() + QStringLiteral("/vhosts.conf");
    testsupport::writeFile(path, "x\n");
    ConfigFile file(path, Begin, End);

    file.fiFile.clear();
    QVERIFY(!file.Write());
    QCOMPARE(dialogs.lastMessage(),
             QStringLiteral("ConfigFile cannot update a file that has not been queried."));

    file.fiFile = tmp.path() + QStringLiteral("/no/such/folder/vhosts.conf");
    QVERIFY(!file.Write());
    QCOMPARE(dialogs.lastMessage(),
             QStringLiteral("Error - Unable to write to and update \"") + file.fiFile
                 + QStringLiteral("\". "));
}

QTEST_GUILESS_MAIN(TestConfigFile)
#include "TestConfigFile.moc"
