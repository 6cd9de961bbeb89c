#include "support/Sanitizers.h"
#include "support/TestEnv.h"
#include "util/DumpClientCommands.h"
#include "util/SqlModeFollower.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

namespace {

QByteArray operator""_b(const char *s, std::size_t n)
{
    return QByteArray(s, qsizetype(n));
}

// The peak of resident memory since the last reset, in kB; resetPeak() starts a new one.
qint64 peakKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}
bool resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// Writes a dump whose one line holds a string of size bytes between head and tail.
bool writeLongLine(const QString &path, const QByteArray &head, qint64 size, const QByteArray &tail)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(head) != head.size())
        return false;
    const QByteArray block(1 << 20, 'a');
    for (qint64 n = size; n > 0; n -= block.size())
        if (out.write(block.constData(), qMin<qint64>(n, block.size())) <= 0)
            return false;
    return out.write(tail) == tail.size();
}

} // namespace

// The reading of the SQL mode shared by every reader of a dump, and the check of the client's
// commands reading a dump in pieces and windows.
class TestDumpClientCommands : public QObject
{
    Q_OBJECT

private slots:
    void followerReadsTheMode_data();
    void followerReadsTheMode();
    void followerReadsStatementsSentTogether_data();
    void followerReadsStatementsSentTogether();
    void windowsAndPiecesGiveOneVerdict_data();
    void windowsAndPiecesGiveOneVerdict();
    void longLineInBoundedMemory_data();
    void longLineInBoundedMemory();
};

void TestDumpClientCommands::followerReadsTheMode_data()
{
    // statements: what the server runs, one after another; then whether backslashes escape,
    // whether double quotes make names, and whether every mode set could be followed.
    QTest::addColumn<QByteArrayList>("statements");
    QTest::addColumn<bool>("backslashes");
    QTest::addColumn<bool>("ansiQuotes");
    QTest::addColumn<bool>("followed");

    QTest::newRow("mysqldump's mode line")
        << QByteArrayList { "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, "
                            "SQL_MODE='NO_AUTO_VALUE_ON_ZERO,NO_BACKSLASH_ESCAPES' */"_b }
        << false << false << true;
    QTest::newRow("and set back") << QByteArrayList {
        "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_BACKSLASH_ESCAPES' */"_b,
        "/*!40101 SET SQL_MODE=@OLD_SQL_MODE */"_b
    } << true << false << true;
    QTest::newRow("lower case, double quotes, ANSI")
        << QByteArrayList { "SET sql_mode = \"no_backslash_escapes,ansi\""_b } << false << true
        << true;
    QTest::newRow("the session's mode, ORACLE")
        << QByteArrayList { "SET @@session.sql_mode='ORACLE'"_b } << true << true << true;
    QTest::newRow("DEFAULT after ANSI_QUOTES")
        << QByteArrayList { "SET sql_mode='ANSI_QUOTES'"_b, "SET sql_mode=DEFAULT"_b } << true
        << false << true;
    QTest::newRow("variables named after it")
        << QByteArrayList { "SET @sql_mode='NO_BACKSLASH_ESCAPES', @x_sql_mode = 'ANSI'"_b } << true
        << false << true;
    QTest::newRow("comments the server does not run")
        << QByteArrayList { "/* SET SQL_MODE='NO_BACKSLASH_ESCAPES' */"_b,
                            "-- SET SQL_MODE='NO_BACKSLASH_ESCAPES'"_b,
                            "# SET SQL_MODE='NO_BACKSLASH_ESCAPES'\nSELECT 1"_b }
        << true << false << true;
    QTest::newRow("a comment inside the SET")
        << QByteArrayList { "SET /* the loader's */ sql_mode = 'NO_BACKSLASH_ESCAPES'"_b } << false
        << false << true;
    QTest::newRow("a comment line before the SET")
        << QByteArrayList { "--\n-- the mode\n--\nSET sql_mode='NO_BACKSLASH_ESCAPES'"_b } << false
        << false << true;
    QTest::newRow("two minus signs before a letter are no comment")
        << QByteArrayList { "--x\nSET sql_mode='NO_BACKSLASH_ESCAPES'"_b } << true << false << true;
    QTest::newRow("a SET inside a value is no statement")
        << QByteArrayList { "INSERT INTO t VALUES ('SET sql_mode=''NO_BACKSLASH_ESCAPES''')"_b }
        << true << false << true;
    QTest::newRow("a variable never given")
        << QByteArrayList { "SET sql_mode='ANSI_QUOTES'"_b, "SET sql_mode=@never"_b } << true
        << false << false;
    QTest::newRow("a function") << QByteArrayList {
        "SET sql_mode=CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')"_b
    } << true << false << false;
    QTest::newRow("the global mode")
        << QByteArrayList { "SET GLOBAL sql_mode='NO_BACKSLASH_ESCAPES'"_b } << true << false
        << false;
    QTest::newRow("a prepared statement")
        << QByteArrayList { "EXECUTE s"_b, "SET sql_mode='NO_BACKSLASH_ESCAPES'"_b } << false
        << false << false;
    QTest::newRow("a list written with an escape")
        << QByteArrayList { "SET sql_mode='NO_BACKSLASH_\\ESCAPES'"_b } << true << false << false;
}

void TestDumpClientCommands::followerReadsTheMode()
{
    QFETCH(QByteArrayList, statements);
    QFETCH(bool, backslashes);
    QFETCH(bool, ansiQuotes);
    QFETCH(bool, followed);
    util::sqltext::ModeFollower mode;
    for (const QByteArray &s : statements)
        mode.statement(std::string_view(s.constData(), std::size_t(s.size())));
    QCOMPARE(mode.backslashes(), backslashes);
    QCOMPARE(mode.ansiQuotes(), ansiQuotes);
    QCOMPARE(mode.followed(), followed);
}

void TestDumpClientCommands::followerReadsStatementsSentTogether_data()
{
    // One text the client sends up to another delimiter than ";" (";;"), as the dump writes it:
    // the server runs its statements one after another, but the body of a stored program it
    // creates. Then whether backslashes escape, and whether the mode could be followed.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("backslashes");
    QTest::addColumn<bool>("followed");

    QTest::newRow("a SET after another statement")
        << "SET @one = 1; SET sql_mode='NO_BACKSLASH_ESCAPES'"_b << false << true;
    QTest::newRow("set and set back, a string read in between")
        << "SET sql_mode='NO_BACKSLASH_ESCAPES'; SELECT 'a\\'; SET sql_mode=DEFAULT"_b << true
        << true;
    QTest::newRow("a ; inside a string")
        << "SELECT 'a; SET sql_mode=\\'NO_BACKSLASH_ESCAPES\\''"_b << true << true;
    QTest::newRow("a procedure's body")
        << "CREATE PROCEDURE p()\nBEGIN\nSELECT 1; SET sql_mode='NO_BACKSLASH_ESCAPES';\nEND"_b
        << true << true;
    QTest::newRow("a labelled body")
        << "CREATE PROCEDURE p() body: BEGIN SET @m = @@sql_mode; SET sql_mode=@m; END body"_b
        << true << true;
    QTest::newRow("a trigger's body, as mysqldump writes it")
        << "/*!50003 CREATE*/ /*!50003 TRIGGER t BEFORE INSERT ON x FOR EACH ROW BEGIN\n"
           "SET @a = 1; SET sql_mode='NO_BACKSLASH_ESCAPES';\nEND */"_b
        << true << true;
    // The client's "\\d" sends none of its argument: inside a comment the server runs, up to
    // the comment's end, but on a later line of the comment than its "/*!", up to the delimiter.
    QTest::newRow("\\d on the line of an executable comment")
        << "/*!40101 SET @a = 1 \\d ;; , sql_mode='NO_BACKSLASH_ESCAPES' */"_b << true << true;
    QTest::newRow("\\d on a later line of an executable comment")
        << "/*!40101 SET @a = 1\n\\d ;; , sql_mode='NO_BACKSLASH_ESCAPES' */"_b << false << true;
    // The server ends a body of one statement at its ";" and runs the SET after it; a
    // compound statement runs what it holds.
    QTest::newRow("a procedure of one statement, a SET after it")
        << "CREATE PROCEDURE p() SELECT 1; SET sql_mode='NO_BACKSLASH_ESCAPES'"_b << true << false;
    QTest::newRow("a compound statement")
        << "BEGIN NOT ATOMIC SET sql_mode='NO_BACKSLASH_ESCAPES'; END"_b << true << false;
}

void TestDumpClientCommands::followerReadsStatementsSentTogether()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, backslashes);
    QFETCH(bool, followed);
    util::sqltext::ModeFollower mode;
    mode.written(std::string_view(text.constData(), std::size_t(text.size())), ";;");
    QCOMPARE(mode.backslashes(), backslashes);
    QCOMPARE(mode.followed(), followed);
}

void TestDumpClientCommands::windowsAndPiecesGiveOneVerdict_data()
{
    // A line is read a window of a megabyte at a time with 1 kB after it at hand: what stands on
    // every side of a window's end is read as on a short line, whatever the pieces the dump
    // comes in.
    QTest::addColumn<QByteArray>("dump");
    QTest::addColumn<int>("line");

    const qsizetype window = qsizetype(1) << 20;
    const QByteArray table = "CREATE TABLE t (v TEXT);\n";
    // A string that runs to offset at of the line, from "INSERT ... ('".
    const auto upTo = [](qsizetype at) -> QByteArray {
        const QByteArray head = "INSERT INTO t VALUES ('"_b;
        return head + QByteArray(at - head.size(), 'x');
    };
    for (const qsizetype edge : { window - 1024, window, window + 1 }) {
        for (const qsizetype shift : { -3, -1, 0, 1, 2 }) {
            const qsizetype at = edge + shift;
            const QByteArray where = QByteArray::number(at);
            QTest::newRow(QByteArray("\\r after the string at " + where).constData())
                << table + upTo(at) + "'); \\r x 127.0.0.2\n"_b << 2;
            QTest::newRow(QByteArray("\\r inside the string at " + where).constData())
                << table + upTo(at) + " \\r x');\n"_b << 0;
            QTest::newRow(QByteArray("a comment that ends at " + where).constData())
                << table + upTo(at - 4) + "'); /* \\r */ SELECT 2; \\q\n"_b << 2;
            QTest::newRow(QByteArray("a line comment at " + where).constData())
                << table + upTo(at) + "'); -- \\r x 127.0.0.2\n"_b << 0;
            QTest::newRow(QByteArray("a delimiter ;; at " + where).constData())
                << "DELIMITER ;;\n"_b + upTo(at) + "');; \\d ;\nconnect x 127.0.0.2\n"_b << 3;
            QTest::newRow(QByteArray("\\u and its argument at " + where).constData())
                << table + upTo(at) + "'); \\u db; \\r x 127.0.0.2\n"_b << 2;
            QTest::newRow(
                QByteArray("\\d within reach of the window's end at " + where).constData())
                << table + upTo(at) + "'); \\d $$\nSELECT 1$$\n"_b << 0;
            QTest::newRow(QByteArray("a NUL byte at " + where).constData())
                << table + upTo(at) + QByteArray(1, '\0') + "'); \\r x 127.0.0.2\n"_b << 2;
        }
    }
    // A long line that begins with a command's name.
    QTest::newRow("use, then a row on a long line")
        << "USE db; "_b + upTo(3 * window) + "');\n"_b << 0;
    QTest::newRow("connect on a long line")
        << "connect x 127.0.0.2 "_b + QByteArray(3 * window, ' ') + "\n"_b << 1;
    QTest::newRow("a long blank line, then connect")
        << QByteArray(3 * window, ' ') + "connect x 127.0.0.2\n"_b << 1;
    QTest::newRow("a delimiter command longer than a window")
        << "DELIMITER "_b + QByteArray(2 * window, ' ') + ";;\n"_b << 1;
    // Where a statement's mode cannot be followed, the rest of its line is read as unsure.
    QTest::newRow("\\r after a mode set by a function, on its line")
        << "SET sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES'); SELECT 'x\\'; "
           "\\r x 127.0.0.2 ';\n"_b
        << 1;
    QTest::newRow("an open statement after a long line")
        << table + upTo(2 * window) + "');\nINSERT INTO t VALUES ('cut short\n"_b << 3;
}

void TestDumpClientCommands::windowsAndPiecesGiveOneVerdict()
{
    QFETCH(QByteArray, dump);
    QFETCH(int, line);
    for (const std::size_t piece : { std::size_t(-1), std::size_t(4093), std::size_t(1000003) })
        QCOMPARE(DumpClientCommands::firstRefusedLine(dump, nullptr, piece), qsizetype(line));
    // A file is read as the loader reads it.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dump.sql"));
    QVERIFY(testsupport::writeFile(path, dump));
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    const QString said = DumpClientCommands::refusal(fd, QStringLiteral("dump.sql"));
    ::close(fd);
    QVERIFY2(line ? said.contains(QStringLiteral("line %1 ").arg(line)) : said.isEmpty(),
             qPrintable(said));
}

void TestDumpClientCommands::longLineInBoundedMemory_data()
{
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<bool>("refused");
    QTest::newRow("a row") << "');\n"_b << false;
    QTest::newRow("a command after it") << "'); \\r x 127.0.0.2\n"_b << true;
}

void TestDumpClientCommands::longLineInBoundedMemory()
{
    // A line of hundreds of megabytes (a row holding a whole file) is read in the memory of a
    // window, and still read to its end.
    QFETCH(QByteArray, tail);
    QFETCH(bool, refused);
#if defined(WFM_UNDER_ASAN)
    QSKIP("a peak of memory under AddressSanitizer says nothing of the code's own");
#endif
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.sql"));
    QVERIFY(writeLongLine(path, "CREATE TABLE t (v LONGTEXT);\nINSERT INTO t VALUES ('"_b,
                          qint64(300) << 20, tail));
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    QVERIFY(resetPeak());
    const qint64 before = peakKb();
    const QString said = DumpClientCommands::refusal(fd, QStringLiteral("long.sql"));
    const qint64 grown = peakKb() - before;
    ::close(fd);
    QCOMPARE(!said.isEmpty(), refused);
    if (refused)
        QVERIFY2(said.contains(QStringLiteral("line 2 ")), qPrintable(said));
    QVERIFY2(grown < 32 * 1024, qPrintable(QStringLiteral("peak grew by %1 kB").arg(grown)));
}

QTEST_GUILESS_MAIN(TestDumpClientCommands)
#include "TestDumpClientCommands.moc"
