#include "SerializedText.h"

#include "scrub/ByteText.h"
#include "scrub/ScrubSQL.h"
#include "scrub/SqlText.h"

#include <QtTest>

#include <array>
#include <cstring>
#include <random>

using namespace scrubtest;

namespace {

const QByteArray Head = "INSERT INTO `wp_options` VALUES (7,'opt','";
const QByteArray Tail = "','yes');";

// A wp_options row whose value is the given raw (unescaped) text.
QByteArray row(const QByteArray &rawValue)
{
    return Head + esc(rawValue) + Tail;
}

ScrubSQL backslashScrubber()
{
    ScrubSQL s;
    s.sSSSF = QStringLiteral(":\\\"");
    return s;
}

} // namespace

// One dump line rewritten for one translation: every length written must be the byte count of
// the body as the server reads it back.
class TestScrubLine : public QObject
{
    Q_OBJECT

private slots:
    void scrubLine_data();
    void scrubLine();
    void doubledQuotes_data();
    void doubledQuotes();
    void doubleQuotedLiterals_data();
    void doubleQuotedLiterals();
    void replacementNeedingEscapes();
    void escapeAndUnescapeAreInverse_data();
    void escapeAndUnescapeAreInverse();
    void tableOrderAndProtectedRows_data();
    void tableOrderAndProtectedRows();
    void caseDifferentSearchTextsStayTwo();
    void emptySearchTextChangesNothing();
    void statementsRunOverLines_data();
    void statementsRunOverLines();
    void quotedBlocksAsByteByByte();
    void plainRunsAsByteByByte();
    void fastStatementReadingAsTheClients();
    void lengthDigitsAsByteByByte();
};

void TestScrubLine::scrubLine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray o = "oldname", n = "newername";
    // Each case: the raw value built around the search text or its replacement.
    struct Case
    {
        const char *name;
        QByteArray (*raw)(const QByteArray &at);
    };
#define CASE(name, expr)                                                                           \
    {                                                                                              \
        name, [](const QByteArray &at) { return QByteArray(expr); }                                \
    }
    const Case cases[] = {
        CASE("worked case: 10 bytes become 12",
             "a:1:{s:4:\"path\";"_b + ps(""_b + at + "/wp") + "}"_b),
        CASE("quotes in the body count one byte each",
             "a:1:{i:0;"_b + ps("say \""_b + at + "\" now") + "}"_b),
        CASE("two-byte letter counts two",
             "a:1:{i:0;"_b + ps("\xc3\xa9t\xc3\xa9 "_b + at + "") + "}"_b),
        CASE("four-byte letter counts four",
             "a:1:{i:0;"_b + ps("\xf0\x9f\x98\x80 "_b + at + "") + "}"_b),
        CASE("backslashes in the body", "a:1:{i:0;"_b + ps("C:\\dir\\"_b + at + "\\x") + "}"_b),
        CASE("ctrl-z counts one", "a:1:{i:0;"_b + ps("a\x1a"_b + at + "") + "}"_b),
        CASE("NUL bytes of protected properties",
             "O:8:\"stdClass\":1:{"_b + ps(QByteArray("\0*\0url", 6)) + ps("http://"_b + at + "/")
                 + "}"_b),
        CASE("line breaks", "a:1:{i:0;"_b + ps("one\r\ntwo "_b + at + "\nthree") + "}"_b),
        CASE("raw backspace and vertical tab", "a:1:{i:0;"_b + ps("x\b\v"_b + at + "\t") + "}"_b),
        CASE("quote and semicolon inside the body",
             "a:1:{i:0;"_b + ps("a\";b "_b + at + " \";s:1:\"x\";") + "}"_b),
        CASE("backquotes in the body", "a:1:{i:0;"_b + ps("`"_b + at + "` and `x`") + "}"_b),
        CASE("single quotes in the body", "a:1:{i:0;"_b + ps("it's "_b + at + "'s") + "}"_b),
        CASE("nested twice",
             "a:1:{s:4:\"opts\";"_b
                 + ps("a:1:{s:3:\"url\";"_b + ps("http://"_b + at + "/x") + "}"_b) + "}"_b),
        CASE("nested three deep",
             ps("a:2:{i:0;"_b + ps("a:1:{i:0;"_b + ps(""_b + at + " \"deep\"") + "}"_b) + "i:1;"_b
                + ps(""_b + at + "") + "}"_b)),
        CASE("occurrences inside and outside bodies",
             "a:2:{i:0;"_b + ps(""_b + at + "") + "i:1;s:1:\"x\";}"_b),
        CASE("https scheme before a string", "a:1:{i:0;"_b + ps("https://"_b + at + "/wp") + "}"_b),
        CASE("plain value without serialized data",
             "https://"_b + at + "/ and S:4:\""_b + at + "\";"),
        CASE("uppercase S marker is no string", "a:1:{i:0;S:7:\""_b + at + "\";}"),
        CASE("s: without a number is ordinary text",
             "s:x:"_b + at + " this:s: and "_b + ps(""_b + at + "")),
    };
#undef CASE
    for (const Case &c : cases) {
        QTest::newRow(c.name) << row(c.raw(o)) << o << n << row(c.raw(n));
    }

    // Strings nested one to six deep, the search text at every depth (so that every length
    // changes) among quotes, backslashes, semicolons and UTF-8 letters.
    auto nested = [](int depth, const QByteArray &at) {
        QByteArray value = ps("caf\xc3\xa9 \"q\" C:\\d\\ it's "_b + at + "\";s:1:\"x\";"_b);
        for (int level = 1; level < depth; ++level)
            value = ps("a:2:{i:0;"_b + ps("http://"_b + at + "/"_b + QByteArray::number(level))
                       + "i:1;"_b + value + "}"_b);
        return value;
    };
    for (int depth = 1; depth <= 6; ++depth)
        QTest::addRow("nested %d deep, the search text at every depth", depth)
            << row(nested(depth, o)) << o << n << row(nested(depth, n));

    // Lengths that do not match their bodies are repaired.
    QTest::newRow("declared length too short")
        << row("a:1:{i:0;s:5:\"oldname\";}") << o << n << row("a:1:{i:0;s:9:\"newername\";}");
    QTest::newRow("declared length too long")
        << row("a:2:{i:0;s:12:\"abc\";i:1;s:7:\"oldname\";}") << o << n
        << row("a:2:{i:0;s:3:\"abc\";i:1;s:9:\"newername\";}");
    QTest::newRow("declared length past the end of the value")
        << row("a:1:{i:0;s:90:\"oldname\";}") << o << n << row("a:1:{i:0;s:9:\"newername\";}");
    QTest::newRow("nested value with a short outer length")
        << row("a:1:{i:0;s:20:\"a:1:{i:0;s:7:\"oldname\";}\";}") << o << n
        << row("a:1:{i:0;"_b + ps("a:1:{i:0;"_b + ps("newername") + "}"_b) + "}"_b);

    // Many rows on one line (extended insert) and text outside the literals.
    const QByteArray v1 = esc("a:1:{i:0;"_b + ps("http://oldname/") + "}"_b);
    const QByteArray v2 = esc(ps("oldname \"q\""));
    const QByteArray w1 = esc("a:1:{i:0;"_b + ps("http://newername/") + "}"_b);
    const QByteArray w2 = esc(ps("newername \"q\""));
    QTest::newRow("extended insert") << "INSERT INTO `wp_postmeta` VALUES (1,2,'k','"_b + v1
            + "'),(2,2,'k','"_b + v2 + "'),(3,2,'k','oldname');"_b
                                     << o << n
                                     << "INSERT INTO `wp_postmeta` VALUES (1,2,'k','"_b + w1
            + "'),(2,2,'k','"_b + w2 + "'),(3,2,'k','newername');"_b;
    // A shorter replacement lowers the length.
    QTest::newRow("shorter replacement")
        << row("a:1:{i:0;"_b + ps("http://www.old-site.test/") + "}"_b)
        << QByteArray("www.old-site.test") << QByteArray("a.b")
        << row("a:1:{i:0;"_b + ps("http://a.b/") + "}"_b);
    // The folder in the dump's escaped form (backslashes doubled).
    QTest::newRow("escaped Windows folder")
        << row("a:1:{i:0;"_b + ps("C:\\sites\\a\\wp-content") + "}"_b)
        << QByteArray("C:\\\\sites\\\\a") << QByteArray("/srv/b")
        << row("a:1:{i:0;"_b + ps("/srv/b\\wp-content") + "}"_b);
}

void TestScrubLine::scrubLine()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(QByteArray, expected);
    const ScrubSQL s = backslashScrubber();
    QCOMPARE(s.ScrubLine(line, from, to), expected);
}

namespace {
QByteArray doubledValue(int kind, const QByteArray &at)
{
    switch (kind) {
    case 0:
        return "a:1:{i:0;"_b + ps("it's "_b + at) + "}"_b;
    case 1:
        return "a:1:{i:0;"_b + ps("say \""_b + at + "\";") + "}"_b;
    default:
        return ps("a:1:{i:0;"_b + ps("'"_b + at + "'") + "}"_b);
    }
}
} // namespace

void TestScrubLine::doubledQuotes_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("quote doubled") << 0;
    QTest::newRow("double quotes raw, quote and semicolon inside") << 1;
    QTest::newRow("nested") << 2;
}

void TestScrubLine::doubledQuotes()
{
    QFETCH(int, kind);
    ScrubSQL s;
    s.sSSSF = QStringLiteral(":\"");
    QCOMPARE(s.quoteStyle(), scrub::sqltext::QuoteStyle::Doubled);
    const QByteArray before = doubledValue(kind, "old.test");
    const QByteArray after = doubledValue(kind, "new.example");
    QCOMPARE(s.ScrubLine("(1,'"_b + escDoubled(before) + "')"_b, "old.test", "new.example"),
             "(1,'"_b + escDoubled(after) + "')"_b);
}

void TestScrubLine::doubleQuotedLiterals_data()
{
    // Strings in double quotes: a bare single quote is an ordinary byte of the body, a double
    // quote in it is written \" (mydumper) or "" (doubled).
    QTest::addColumn<bool>("doubled");
    QTest::addColumn<int>("kind");
    for (const bool doubled : { false, true }) {
        const char *form = doubled ? "doubled" : "backslash";
        QTest::addRow("%s: single quotes in the body", form) << doubled << 0;
        QTest::addRow("%s: double quotes and semicolons in the body", form) << doubled << 1;
        QTest::addRow("%s: nested with both quotes", form) << doubled << 2;
        QTest::addRow("%s: extended insert, replacement with quotes", form) << doubled << 3;
        QTest::addRow("%s: declared length too short", form) << doubled << 4;
    }
}

void TestScrubLine::doubleQuotedLiterals()
{
    QFETCH(bool, doubled);
    QFETCH(int, kind);
    ScrubSQL s;
    s.sSSSF = doubled ? QStringLiteral(":\"") : QStringLiteral(":\\\"");
    const QByteArray from = "old.test";
    const QByteArray to = kind == 3 ? "o'b\"x"_b : "new.example"_b;
    auto value = [&](const QByteArray &at) -> QByteArray {
        switch (kind) {
        case 0:
            return "a:2:{i:0;"_b + ps("it's "_b + at + "'s") + "i:1;"_b + ps("'") + "}"_b;
        case 1:
            return "a:1:{i:0;"_b + ps("say \"'"_b + at + "'\"; \";s:1:\"x\";") + "}"_b;
        case 2:
            return ps("a:1:{i:0;"_b + ps("'\""_b + at + "\"'") + "}"_b);
        case 3:
            return "a:1:{i:0;"_b + ps("http://"_b + at + "/it's") + "}"_b;
        default:
            return "a:1:{i:0;"_b + ps("it's "_b + at) + "}"_b;
        }
    };
    auto line = [&](const QByteArray &v, const QByteArray &plain) -> QByteArray {
        return "INSERT INTO `wp_options` VALUES (7,\"opt\",\""_b + escDq(v, doubled)
            + "\",\"yes\"),(8,\"it's\",\""_b + escDq(plain, doubled) + "\",\"no\");"_b;
    };
    QByteArray before = line(value(from), "http://"_b + from + "/'");
    const QByteArray expected = line(value(to), "http://"_b + to + "/'");
    if (kind == 4) { // a declared length one byte short is repaired
        const QByteArray body = "it's "_b + from;
        before = line("a:1:{i:0;s:"_b + QByteArray::number(body.size() - 1) + ":\""_b + body
                          + "\";}"_b,
                      "http://"_b + from + "/'");
    }
    QCOMPARE(s.ScrubLine(before, from, to), expected);
}

void TestScrubLine::replacementNeedingEscapes()
{
    // A replacement with a quote or a backslash is escaped where it lands inside a literal,
    // so it neither ends the literal nor loses a byte, and lengths count it as loaded.
    const ScrubSQL s = backslashScrubber();
    const QByteArray to = "/home/o'brien\\x";
    const QByteArray line
        = "INSERT INTO `oldtable` VALUES ('"_b + esc(ps("/srv/old/a")) + "','/srv/old');"_b;
    QCOMPARE(s.ScrubLine(line, "/srv/old", to),
             "INSERT INTO `oldtable` VALUES ('"_b + esc(ps(to + "/a"_b)) + "','"_b + esc(to)
                 + "');"_b);
    // Outside the literals the replacement goes in as it stands.
    QCOMPARE(s.ScrubLine(line, "oldtable", "new`t"),
             "INSERT INTO `new`t` VALUES ('"_b + esc(ps("/srv/old/a")) + "','/srv/old');"_b);
}

void TestScrubLine::escapeAndUnescapeAreInverse_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("opener");
    QTest::addColumn<QByteArray>("escaped");
    const QString bs = QStringLiteral(":\\\""), dq = QStringLiteral(":\"");
    QTest::newRow("quotes, backslash")
        << QByteArray("a'b\"c\\d") << bs << QByteArray("a\\'b\\\"c\\\\d");
    QTest::newRow("doubled style") << QByteArray("a'b\"c") << dq << QByteArray("a''b\"c");
    QTest::newRow("controls") << QByteArray("\0\n\r\x1a\t\b\v", 7) << bs
                              << QByteArray("\\0\\n\\r\\Z\t\b\v");
    QTest::newRow("text like an escape")
        << QByteArray("\\n is not \\\\") << bs << QByteArray("\\\\n is not \\\\\\\\");
}

void TestScrubLine::escapeAndUnescapeAreInverse()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, opener);
    QFETCH(QByteArray, escaped);
    ScrubSQL s;
    s.sSSSF = opener;
    QCOMPARE(s.MySQL_Serial_Escape(text), escaped);
    QCOMPARE(s.MySQL_Serial_Unescape(escaped), text);
    // The server's own readings of escapes the dump tools do not write.
    QCOMPARE(s.MySQL_Serial_Unescape("\\t\\b\\%\\_\\q"), QByteArray("\t\b\\%\\_q"));
}

void TestScrubLine::tableOrderAndProtectedRows_data()
{
    QTest::addColumn<QStringList>("pairs"); // from, to, from, to ...
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("chain through a placeholder")
        << QStringList { "/srv/a", "Q1w2E3", "\\\\srv\\\\a", "Q1w2E3", "Q1w2E3", "/srv/a/b" }
        << row(ps("/srv/a/x") + " \\srv\\a"_b) << row(ps("/srv/a/b/x") + " /srv/a/b"_b);
    QTest::newRow("A to B then B to C")
        << QStringList { "AAA", "BBB", "BBB", "CCC" } << row("AAA") << row("CCC");
    QTest::newRow("B to C then A to B")
        << QStringList { "BBB", "CCC", "AAA", "BBB" } << row("AAA") << row("BBB");
    QTest::newRow("new folder named after the old domain")
        << QStringList { "/srv/a", "/home/u/Sites/old.test-copy", "old.test", "new.test" }
        << row("a:2:{i:0;"_b + ps("/srv/a/wp-content") + "i:1;"_b + ps("http://old.test/") + "}"_b)
        << row("a:2:{i:0;"_b + ps("/home/u/Sites/old.test-copy/wp-content") + "i:1;"_b
               + ps("http://new.test/") + "}"_b);
    // The shielded replacement's private token holds nothing a search text can find.
    QTest::newRow("later search texts leave a shielded replacement alone")
        << QStringList { "/srv/a", "/home/old.test", "old.test", "new.test", "wfm", "x" }
        << row("/srv/a "_b + ps("old.test")) << row("/home/old.test "_b + ps("new.test"));
    // An occurrence begins at a byte of its own, never inside an escape ("\\r" is one byte).
    QTest::newRow("search text inside an escape the rewrite wrote")
        << QStringList { "pf/ft", "a\rb", "r", "" } << row("pf/ft") << row("a\rb");
    QTest::newRow("search text inside an escape of the dump")
        << QStringList { "rrest", "X" } << row("a\rrest \\rrest") << row("a\rrest \\X");
    const QByteArray mail
        = "INSERT INTO `wp_mailpress_mails` VALUES ('"_b + esc(ps("old.test")) + "');"_b;
    QTest::newRow("mailpress rows untouched")
        << QStringList { "old.test", "new.test" } << mail << mail;
    const QByteArray aiowps = "INSERT INTO `wp_aiowps_events` VALUES ('old.test');";
    QTest::newRow("aiowps rows untouched")
        << QStringList { "old.test", "new.test" } << aiowps << aiowps;
    const QByteArray cf7 = "INSERT INTO `wp_cf7dbplugin_submits` VALUES ('old.test');";
    QTest::newRow("cf7 rows untouched") << QStringList { "old.test", "new.test" } << cf7 << cf7;
    // A translation can write a never-rewritten table's name into the head of a row: the
    // translations after it leave the row alone, but a replacement already written as its
    // private token still becomes the replacement.
    QTest::newRow("row made untouchable after a shielded replacement")
        << QStringList { "/srv/a",      "/home/old.test", "wp_options",
                         "wp_aiowps_x", "old.test",       "new.test" }
        << "INSERT INTO `wp_options` VALUES ('/srv/a old.test');"_b
        << "INSERT INTO `wp_aiowps_x` VALUES ('/home/old.test old.test');"_b;
    // A private token is turned back wherever it stands, also after a backslash a later
    // translation wrote before it.
    QTest::newRow("shielded replacement after a backslash written later")
        << QStringList { "/srv/a", "/home/old.test", "Q", "\\", "old.test", "new.test" }
        << "Q/srv/a old.test"_b
        << "\\/home/old.test new.test"_b;
    const QByteArray late = "INSERT INTO `wp_options` VALUES ('a long value first', "
                            "'aiowps_ only after fifty characters old.test');";
    QTest::newRow("table names count only in the first 50 characters")
        << QStringList { "old.test", "new.test" } << late
        << QByteArray(late).replace("old.test", "new.test");
}

void TestScrubLine::tableOrderAndProtectedRows()
{
    QFETCH(QStringList, pairs);
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, expected);
    ScrubSQL s = backslashScrubber();
    for (int i = 0; i + 1 < pairs.size(); i += 2)
        s.AddTranslation(pairs.at(i), pairs.at(i + 1));
    QCOMPARE(s.RewriteLine(line), expected);
}

void TestScrubLine::caseDifferentSearchTextsStayTwo()
{
    ScrubSQL s = backslashScrubber();
    s.AddTranslation(QStringLiteral("/srv/Blog"), QStringLiteral("/srv/x"));
    s.AddTranslation(QStringLiteral("/srv/blog"), QStringLiteral("/srv/y"));
    s.AddTranslation(QStringLiteral("/srv/site"), QStringLiteral("/srv/Site"));
    QCOMPARE(s.dTranslations.Count(), 3);
    QCOMPARE(s.RewriteLine(row(ps("/srv/Blog /srv/blog /srv/site"))),
             row(ps("/srv/x /srv/y /srv/Site")));
    // An identical pair is not stored.
    s.AddTranslation(QStringLiteral("same"), QStringLiteral("same"));
    QCOMPARE(s.dTranslations.Count(), 3);
}

void TestScrubLine::emptySearchTextChangesNothing()
{
    ScrubSQL s = backslashScrubber();
    s.AddTranslation(QString(), QStringLiteral("new.test"));
    QCOMPARE(s.dTranslations.Count(), 0);
    const QByteArray line = row(ps("http://old.test/"));
    QCOMPARE(s.ScrubLine(line, QByteArray(), "new.test"), line);
    QCOMPARE(s.RewriteLine(line), line);
}

void TestScrubLine::statementsRunOverLines_data()
{
    // A line of a dump with backslash escapes off, where the line before left it, and where it
    // leaves the statement: in a literal, a name or a comment, or done (0).
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<char>("before");
    QTest::addColumn<char>("after");
    QTest::newRow("a whole row") << "INSERT INTO `t` VALUES (1,'a','b');"_b << '\0' << '\0';
    QTest::newRow("a value with a line end") << "INSERT INTO `t` VALUES (1,'a"_b << '\0' << '\'';
    QTest::newRow("its next line, still in it") << "b \\"_b << '\'' << '\'';
    QTest::newRow("a backslash before the closing quote") << "C:\\dir\\');"_b << '\'' << '\0';
    QTest::newRow("a doubled quote") << "it''s"_b << '\'' << '\'';
    // Outside literals the client reads a backslash and the byte after it as a command of its
    // own, whatever the mode: a quote after it opens nothing.
    QTest::newRow("a backslash before a quote outside a literal")
        << "x') \\'(2,'y"_b << '\'' << '\'';
    // A command that takes an argument drops it up to the delimiter after it on its line, or
    // the line's end, or in a comment the server runs, up to that comment's end (checked with
    // the real client): a quote in it opens nothing.
    QTest::newRow("a command's argument up to the delimiter")
        << "SELECT 1 \\u 'db; SELECT 'x"_b << '\0' << '\'';
    QTest::newRow("a command's argument up to the line's end") << "x') \\. 'a b"_b << '\''
                                                               << '\0';
    QTest::newRow("a command's argument in a comment the server runs")
        << "/*!40101 SELECT 1 \\u 'db */ 'x;y"_b << '\0' << '\'';
    QTest::newRow("a command that takes no argument") << "\\c 'x"_b << '\0' << '\'';
    QTest::newRow("a backslash outside a literal, its byte a backslash")
        << "(1, \\\\'a"_b << '\0' << '\'';
    QTest::newRow("a doubled quote that ends the line") << "(1,'it''"_b << '\0' << '\'';
    QTest::newRow("double quotes") << "(1,\"a 'b' \"\"c"_b << '\0' << '"';
    QTest::newRow("a name") << "INSERT INTO `a"_b << '\0' << '`';
    QTest::newRow("quotes inside a comment") << "/* it's */ SELECT 1; /* 'x"_b << '\0' << '*';
    QTest::newRow("quotes after a line comment") << "SELECT 1; -- it's"_b << '\0' << '\0';
    QTest::newRow("a hash in a literal") << "'# x"_b << '\0' << '\'';
    QTest::newRow("a comment's end in a literal") << "x */ y"_b << '\'' << '\'';
    // "--" begins a comment only before a blank; "/*!" and "/*M!" hold statement text.
    QTest::newRow("two minus signs before a literal") << "(5--1,'a"_b << '\0' << '\'';
    QTest::newRow("two minus signs ending the line") << "SELECT 1; --"_b << '\0' << '\0';
    QTest::newRow("a tab after two minus signs") << "SELECT 1; --\t'x"_b << '\0' << '\0';
    QTest::newRow("a literal in a comment the server runs")
        << "/*!40101 SET @s = 'a */ b"_b << '\0' << '\'';
    QTest::newRow("a literal in a MariaDB comment the server runs")
        << "/*M!100100 SET @s = 'a */ b"_b << '\0' << '\'';
    QTest::newRow("after a comment the server runs")
        << "/*!40101 SET @s = 1 */; SELECT 'x"_b << '\0' << '\'';
    // Statement text left open at the line's end, or none after a statement's end.
    QTest::newRow("statement text left open") << "SET sql_mode=''"_b << '\0' << '\0';
    QTest::newRow("blanks, a comment and a command after a statement's end")
        << "SELECT 1; /* x */ \\c -- y"_b << '\0' << '\0';
    QTest::newRow("a byte written with a backslash after a statement's end")
        << "SELECT 1; \\N"_b << '\0' << '\0';
}

void TestScrubLine::statementsRunOverLines()
{
    QFETCH(QByteArray, line);
    QFETCH(char, before);
    QFETCH(char, after);
    const std::string_view text(line.constData(), std::size_t(line.size()));
    using scrub::sqltext::plainStateAfter;
    using scrub::sqltext::plainStateAtLineEnd;
    QCOMPARE(plainStateAtLineEnd(plainStateAfter(text, before)), after);
    // Whether statement text stands open after the line, as the statements' reading has it:
    // the text after the last statement's end.
    std::size_t last = 0;
    char in = before;
    for (std::size_t end = 0;
         (end = scrub::sqltext::statementEnd(text, last, in, false)) != std::string_view::npos;)
        last = end + 1;
    const bool open = scrub::sqltext::holdsStatementText(text.substr(last), last ? '\0' : before);
    bool statementText = false;
    QCOMPARE(plainStateAtLineEnd(plainStateAfter(text, before, statementText)), after);
    QCOMPARE(statementText, open);
    // Read in two parts, cut wherever the cut is allowed: the same.
    for (std::size_t at = 0; at <= text.size(); ++at) {
        const std::size_t cut = scrub::sqltext::statementCut(text, at);
        QVERIFY(cut >= at && cut <= text.size());
        const char half = plainStateAfter(text.substr(0, cut), before);
        QCOMPARE(plainStateAtLineEnd(plainStateAfter(text.substr(cut), half)), after);
        statementText = false;
        const char first = plainStateAfter(text.substr(0, cut), before, statementText);
        plainStateAfter(text.substr(cut), first, statementText);
        QCOMPARE(statementText, open);
    }
}

namespace {

// A block read a byte at a time, as the cutting of a long line reads it when it does not take a
// block at once: outside literals a single quote opens one, and the other bytes that may begin
// something (and a ')' from closeFrom on) stop the reading; inside, a backslash escapes the byte
// after it (with backslashes) and a quote closes the literal unless another follows it.
scrub::sqltext::QuotedBlock byteByByte(const char *p, bool inside, bool backslashes,
                                       std::size_t closeFrom)
{
    constexpr std::size_t Size = scrub::sqltext::QuotedBlock::Size;
    scrub::sqltext::QuotedBlock b;
    std::size_t k = 0;
    while (k < Size) {
        const char c = p[k];
        if (inside) {
            if (backslashes && c == '\\') {
                b.escapesNext = k + 1 == Size;
                k += 2;
            } else if (c == '\'' && k + 1 < Size && p[k + 1] == '\'') {
                k += 2;
            } else {
                inside = c != '\'';
                ++k;
            }
            continue;
        }
        if (c == '\'') {
            inside = true;
        } else if (std::strchr("\"`#-/s\\", c) || (c == ')' && k >= closeFrom)) {
            b.stop = k;
            return b;
        }
        ++k;
    }
    b.plain = true;
    b.inside = inside;
    return b;
}

} // namespace

void TestScrubLine::quotedBlocksAsByteByByte()
{
    // Random blocks of the bytes that matter (quotes doubled and escaped, runs of backslashes,
    // the bytes that stop the block, a row's end) read at once and a byte at a time, from
    // outside and inside a literal, with backslash escapes on and off.
    std::mt19937 rng(20261214);
    const QByteArray alphabet = "ab'''\\\\\\\\),(\"`#-/s:0"_b;
    constexpr std::size_t Size = scrub::sqltext::QuotedBlock::Size;
    int plain = 0;
    for (int trial = 0; trial < 300000; ++trial) {
        char block[Size];
        // Sparse blocks too: mostly ordinary bytes, a few that matter.
        const bool sparse = trial % 2;
        for (char &c : block)
            c = sparse && rng() % 8 ? 'x' : alphabet.at(int(rng() % alphabet.size()));
        const bool inside = rng() % 2;
        const bool backslashes = rng() % 4 != 0;
        const std::size_t closeFrom = rng() % 3 ? Size : rng() % (Size + 1);
        const auto got = scrub::sqltext::readQuotedBlock(block, inside, backslashes, closeFrom);
        const auto want = byteByByte(block, inside, backslashes, closeFrom);
        const QByteArray shown = QByteArray(block, Size) + " inside "_b + QByteArray::number(inside)
            + " backslashes "_b + QByteArray::number(backslashes);
        QVERIFY2(got.plain == want.plain, shown.constData());
        plain += got.plain;
        if (got.plain) {
            QVERIFY2(got.inside == want.inside, shown.constData());
            QVERIFY2(got.escapesNext == want.escapesNext, shown.constData());
        } else {
            QVERIFY2(got.stop == want.stop, shown.constData());
        }
    }
    // Both kinds occur often.
    QVERIFY(plain > 10000 && plain < 290000);
}

void TestScrubLine::plainRunsAsByteByByte()
{
    // Every length up to a few loads, the stopping byte (a backslash, the quote, or the other
    // quote, which does not stop a literal's run; and what begins something outside literals)
    // at every place, alone and as the first of several, and as many bytes again readable
    // after the run as allowed or none.
    for (const char delim : { '\'', '"' }) {
        for (std::size_t max = 0; max <= 70; ++max) {
            for (std::size_t at = 0; at <= max + 20; ++at) {
                for (const char stop :
                     { '\\', delim, delim == '"' ? '\'' : '"', '`', '/', '#', '-' }) {
                    for (const bool second : { false, true }) {
                        std::string text(max + 40, 'x');
                        if (at < text.size())
                            text[at] = stop;
                        if (second && at + 3 < text.size())
                            text[at + 3] = '\\';
                        std::size_t want = 0;
                        while (want < max && text[want] != '\\' && text[want] != delim)
                            ++want;
                        const QByteArray shown = QByteArray::number(qulonglong(max)) + " at "_b
                            + QByteArray::number(qulonglong(at)) + " "_b + stop;
                        QVERIFY2(scrub::bytes::plainRun(text.data(), max, delim) == want,
                                 shown.constData());
                        std::size_t outside = 0;
                        while (outside < max
                               && std::string_view("'\"`/#-").find(text[outside])
                                   == std::string_view::npos)
                            ++outside;
                        QVERIFY2(scrub::bytes::outsideRun(text.data(), max) == outside,
                                 shown.constData());
                        for (const std::size_t avail : { max, max + 16, text.size() }) {
                            QVERIFY2(scrub::bytes::plainRunWithin(text.data(), max, avail, delim)
                                         == want,
                                     shown.constData());
                        }
                    }
                }
            }
        }
    }
}

void TestScrubLine::fastStatementReadingAsTheClients()
{
    // Random lines of every kind of quote, escape, comment, command of the client and delimiter,
    // with runs of plain bytes between them, read from every state (inside a string, a name, a
    // comment, a comment the server runs; under ";", ";;", "$$", "//" and a delimiter of two
    // bytes of UTF-8), whole and in parts cut where a reader of a long line cuts them: the fast
    // reading stops where the client's does, and leaves the reading in the same state, step by
    // step.
    const QByteArrayList pieces {
        "'"_b,        "\""_b,
        "`"_b,        "\\"_b,
        "\\'"_b,      "\\\""_b,
        "\\\\"_b,     "''"_b,
        "/*"_b,       "*/"_b,
        "/*!"_b,      "/*!40101 "_b,
        "/*M!"_b,     "--"_b,
        "-- "_b,      "#"_b,
        ";"_b,        ";;"_b,
        "$$"_b,       "\\d $$"_b,
        "\\d ;;"_b,   "\\d ;"_b,
        "\\d //"_b,   "//"_b,
        "\\d"_b,      "delimiter"_b,
        "\\g"_b,      "\\c"_b,
        "\\N"_b,      "*"_b,
        "\\u 'db"_b,  "\\. x"_b,
        "\\d '$ $'"_b, "\\d \"; ;\""_b,
        "$ $"_b,      "; ;"_b,
        "/"_b,        "-"_b,
        "\xC3\xA9"_b, "s:3:\\\"abc\\\";"_b,
        "(1,'a'),"_b,
    };
    struct State
    {
        char in = 0;
        std::string delimiter = ";";
        bool serverComment = false;
        bool operator==(const State &) const = default;
    };
    using Reader
        = std::size_t (*)(std::string_view, std::size_t, char &, bool, bool, std::string &, bool &);
    const Reader slow
        = [](std::string_view t, std::size_t from, char &in, bool bs, bool ansi, std::string &d,
             bool &sc) { return scrub::sqltext::statementEnd(t, from, in, bs, ansi, d, sc); };
    const Reader fast = scrub::sqltext::statementEndFast;
    // The ends found reading text from where state leaves it, and the state after.
    const auto readAll
        = [](Reader read, std::string_view text, State &state, bool backslashes, bool ansiQuotes) {
              std::vector<std::size_t> ends;
              for (std::size_t p = 0;;) {
                  const std::size_t end = read(text, p, state.in, backslashes, ansiQuotes,
                                               state.delimiter, state.serverComment);
                  if (end == std::string_view::npos)
                      break;
                  ends.push_back(end);
                  p = end + state.delimiter.size();
              }
              return ends;
          };
    std::mt19937 rng(20261215);
    int stops = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        QByteArray line;
        const int count = 1 + int(rng() % 40);
        for (int k = 0; k < count; ++k) {
            if (rng() % 3 == 0) {
                const int length = int(rng() % (rng() % 6 == 0 ? 300 : 70));
                const char filler = "xa ,(0"[rng() % 6];
                line += QByteArray(length, filler);
            } else {
                line += pieces.at(int(rng() % pieces.size()));
            }
        }
        const std::string_view text(line.constData(), std::size_t(line.size()));
        const bool backslashes = rng() % 4 != 0;
        const bool ansiQuotes = rng() % 4 == 0;
        State start;
        start.in = "\0\0\0'\"`*\\"[rng() % 8];
        start.delimiter
            = std::array<const char *, 5> { ";", ";;", "$$", "//", "\xC3\xA9" }[rng() % 5];
        start.serverComment = rng() % 5 == 0;
        const QByteArray shown = line + " in "_b + QByteArray::number(int(start.in))
            + " delimiter "_b + QByteArray::fromStdString(start.delimiter) + " backslashes "_b
            + QByteArray::number(backslashes) + " ansi "_b + QByteArray::number(ansiQuotes)
            + " server comment "_b + QByteArray::number(start.serverComment);
        // Whole.
        State want = start;
        State got = start;
        const std::vector<std::size_t> wantEnds
            = readAll(slow, text, want, backslashes, ansiQuotes);
        QVERIFY2(readAll(fast, text, got, backslashes, ansiQuotes) == wantEnds, shown.constData());
        QVERIFY2(got == want, shown.constData());
        stops += int(wantEnds.size());
        // In parts cut where the reading can go on from, as a long line's windows are: the
        // same ends as read whole.
        const State whole = want;
        want = start;
        got = start;
        std::vector<std::size_t> partEnds;
        for (std::size_t pos = 0; pos < text.size();) {
            std::size_t cut
                = scrub::sqltext::statementCut(text, pos + 1 + rng() % 150, want.delimiter, pos);
            cut = std::min(cut, text.size());
            const std::string_view part = text.substr(pos, cut - pos);
            const QByteArray at = shown + " part at "_b + QByteArray::number(qulonglong(pos));
            const std::vector<std::size_t> ends
                = readAll(slow, part, want, backslashes, ansiQuotes);
            QVERIFY2(readAll(fast, part, got, backslashes, ansiQuotes) == ends, at.constData());
            QVERIFY2(got == want, at.constData());
            for (const std::size_t end : ends)
                partEnds.push_back(pos + end);
            pos = cut;
        }
        QVERIFY2(partEnds == wantEnds && want == whole, shown.constData());
    }
    QVERIFY(stops > 2000);
}

void TestScrubLine::lengthDigitsAsByteByByte()
{
    // Four bytes of every kind a length's digits can stand beside (the digits and the bytes
    // just outside them, a colon, a quote, bytes from 0x80 on and those that carry or borrow
    // into the byte after them) at every place: the digits before the first other byte, and
    // their value, as reading them one at a time gives them.
    const unsigned char kinds[]
        = { 0x00, '"', '/', '0', '1', '5', '9', ':', 's', 0x7f, 0x80, 0xb9, 0xba, 0xc3, 0xff };
    for (const unsigned char a : kinds) {
        for (const unsigned char b : kinds) {
            for (const unsigned char c : kinds) {
                for (const unsigned char d : kinds) {
                    const unsigned char bytes[4] = { a, b, c, d };
                    const std::uint32_t word
                        = scrub::bytes::fourBytes(reinterpret_cast<const char *>(bytes));
                    std::size_t digits = 0;
                    std::size_t value = 0;
                    while (digits < 4 && bytes[digits] >= '0' && bytes[digits] <= '9')
                        value = value * 10 + std::size_t(bytes[digits++] - '0');
                    const QByteArray shown = QByteArray(reinterpret_cast<const char *>(bytes), 4);
                    QVERIFY2(scrub::bytes::leadingDigits(word) == digits,
                             shown.toHex().constData());
                    if (digits > 0)
                        QVERIFY2(scrub::bytes::digitsValue(word, digits) == value,
                                 shown.toHex().constData());
                }
            }
        }
    }
}

QTEST_GUILESS_MAIN(TestScrubLine)
#include "TestScrubLine.moc"
