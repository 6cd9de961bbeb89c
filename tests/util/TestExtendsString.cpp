/*
 * Table-driven checks of the Extends_String helpers. operations_data lists rows of operation name,
 * input text, search text, start position and expected result. operations dispatches each row by
 * name to one helper and turns integer results into decimal text, so every row compares as a
 * string. The start column is read only by InStrRev, and the other rows carry 0 there.
 * appendChangesItsArgument stands apart because Append's effect shows in the string it is given
 * rather than in a return value.
 */
#include "util/Extends_String.h"

#include <QtTest>

using namespace Extends_String;

// QtTest runs each private slot as a test function, in declaration order, and a slot named X_data
// supplies the rows for the slot X.
class TestExtendsString : public QObject
{
    Q_OBJECT

private slots:
    void operations_data();
    void operations();
    void appendChangesItsArgument();
};

void TestExtendsString::operations_data()
{
    // QFETCH in operations looks these columns up by name and type, so each newRow must stream its
    // five values in this order and with these types.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("s");
    QTest::addColumn<QString>("find");
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("expected");

    // The delimiter operations on one text.
    QTest::newRow("GetLeftMost a.b.c") << "GetLeftMost"
                                       << "a.b.c"
                                       << "." << 0 << "a";
    // DelLeftMost removes "a" together with the first ".", which leaves "b.c". It splits at the
    // same place as GetLeftMost and keeps the other side.
    QTest::newRow("DelLeftMost a.b.c") << "DelLeftMost"
                                       << "a.b.c"
                                       << "." << 0 << "b.c";
    // DelRightMost drops the last "." and everything after it, the mirror of GetRightMost on the
    // next row.
    QTest::newRow("DelRightMost a.b.c") << "DelRightMost"
                                        << "a.b.c"
                                        << "." << 0 << "a.b";
    QTest::newRow("GetRightMost a.b.c") << "GetRightMost"
                                        << "a.b.c"
                                        << "." << 0 << "c";
    // A start of -1 searches the whole text. The result counts from 1: the last "." sits at
    // zero-based index 3, so 4 comes back, and 0 is left free to mean no match.
    QTest::newRow("InStrRev a.b.c") << "InStrRev"
                                    << "a.b.c"
                                    << "." << -1 << "4";
    // Letter case is ignored; a multi-character delimiter is cut whole.
    QTest::newRow("GetLeftMost case") << "GetLeftMost"
                                      << "Site.ZIP.zip"
                                      << ".zip" << 0 << "Site";
    // The last match here is the upper-case ".ZIP", so that is what goes, and the lower-case
    // ".zip" earlier in the text stays part of the kept left side.
    QTest::newRow("DelRightMost case") << "DelRightMost"
                                       << "a.zip.ZIP"
                                       << ".zip" << 0 << "a.zip";
    // All four characters of " => " are removed along with the first occurrence, so the remaining
    // text starts straight at "value".
    QTest::newRow("DelLeftMost long find") << "DelLeftMost"
                                           << "key => value => x"
                                           << " => " << 0 << "value => x";
    // An absent delimiter gives the whole text back; an empty text stays empty.
    QTest::newRow("GetLeftMost absent") << "GetLeftMost"
                                        << "abc"
                                        << "/" << 0 << "abc";
    QTest::newRow("DelLeftMost absent") << "DelLeftMost"
                                        << "abc"
                                        << "/" << 0 << "abc";
    QTest::newRow("DelRightMost absent") << "DelRightMost"
                                         << "abc"
                                         << "/" << 0 << "abc";
    QTest::newRow("GetRightMost absent") << "GetRightMost"
                                         << "abc"
                                         << "/" << 0 << "abc";
    QTest::newRow("GetRightMost empty") << "GetRightMost"
                                        << ""
                                        << "/" << 0 << "";
    // An empty find is treated like an absent one: GetLeftMost returns the whole text rather than
    // an empty left part.
    QTest::newRow("GetLeftMost empty find") << "GetLeftMost"
                                            << "abc"
                                            << "" << 0 << "abc";
    // Counting without overlap, without regard to case; an empty find counts nothing.
    QTest::newRow("CountString dots") << "CountString"
                                      << "a.b.c"
                                      << "." << 0 << "2";
    // Ignoring case, "Ab" matches "ab" twice in "AbAb", so the count is 2.
    QTest::newRow("CountString case") << "CountString"
                                      << "AbAb"
                                      << "ab" << 0 << "2";
    // After the match at index 0, counting resumes at index 2, where only one "a" is left, so
    // "aaa" holds "aa" once and not twice.
    QTest::newRow("CountString overlap") << "CountString"
                                         << "aaa"
                                         << "aa" << 0 << "1";
    QTest::newRow("CountString none") << "CountString"
                                      << "abc"
                                      << "x" << 0 << "0";
    QTest::newRow("CountString empty find") << "CountString"
                                            << "abc"
                                            << "" << 0 << "0";
    // InStrRev finds the last occurrence that ends at or before start.
    QTest::newRow("InStrRev start 4") << "InStrRev"
                                      << "abcabc"
                                      << "bc" << 4 << "2";
    // Counted from 1, "bc" sits at 2-3 and again at 5-6. A start of 5 stops short of the end of
    // the second match, so the first one, at 2, is returned. The row above gives the same answer
    // for start 4.
    QTest::newRow("InStrRev start 5") << "InStrRev"
                                      << "abcabc"
                                      << "bc" << 5 << "2";
    // A start of 6 reaches the end of the second match, which now counts, so its position 5 is
    // returned.
    QTest::newRow("InStrRev start 6") << "InStrRev"
                                      << "abcabc"
                                      << "bc" << 6 << "5";
    // A start of 2 covers only the "b" of the first match, so no occurrence fits, and the result
    // is 0, the same as no match at all.
    QTest::newRow("InStrRev start 2") << "InStrRev"
                                      << "abcabc"
                                      << "bc" << 2 << "0";
    // The whole text is searched. "AB" matches "ab" without regard to case and starts at the
    // second character, giving 2.
    QTest::newRow("InStrRev case") << "InStrRev"
                                   << "xABx"
                                   << "ab" << -1 << "2";
    QTest::newRow("InStrRev none") << "InStrRev"
                                   << "abc"
                                   << "z" << -1 << "0";
    // An empty find returns 0, the no-match value, rather than a position.
    QTest::newRow("InStrRev empty find") << "InStrRev"
                                         << "abc"
                                         << "" << -1 << "0";
    // Paths and quoting.
    QTest::newRow("StripLastSlash backslash") << "StripLastSlash"
                                              << "c:\\sites\\"
                                              << "" << 0 << "c:\\sites";
    // Only one trailing separator is removed, so a doubled slash leaves one behind. The row above
    // shows that a backslash counts as a separator too.
    QTest::newRow("StripLastSlash one only") << "StripLastSlash"
                                             << "a//"
                                             << "" << 0 << "a/";
    QTest::newRow("StripLastSlash none") << "StripLastSlash"
                                         << "/srv/a"
                                         << "" << 0 << "/srv/a";
    QTest::newRow("StripLastSlash empty") << "StripLastSlash"
                                          << ""
                                          << "" << 0 << "";
    // Quoted wraps even an empty text, giving a pair of double quotes.
    QTest::newRow("Quoted empty") << "Quoted"
                                  << ""
                                  << "" << 0 << "\"\"";
    // Quotes inside the text are not escaped: a"b comes back as "a"b" with three quote characters.
    QTest::newRow("Quoted unescaped") << "Quoted"
                                      << "a\"b"
                                      << "" << 0 << "\"a\"b\"";
    // Reverse works on characters: a letter outside the basic plane stays whole.
    QTest::newRow("Reverse") << "Reverse"
                             << "abc"
                             << "" << 0 << "cba";
    // A single character reverses to itself.
    QTest::newRow("Reverse one") << "Reverse"
                                 << "a"
                                 << "" << 0 << "a";
    // The expected text is built from two adjacent literals because a \x escape takes every hex
    // digit that follows it, and "a" is a hex digit. Written as one literal, the final escape
    // would absorb the "a".
    QTest::newRow("Reverse astral")
        << "Reverse" << QString::fromUtf8("a\xF0\x9F\x98\x80z") << "" << 0
        << QString::fromUtf8("z\xF0\x9F\x98\x80"
                             "a");
    // Tags.
    QTest::newRow("StripTags bold") << "StripTags"
                                    << "x<b>bold</b>y"
                                    << "" << 0 << "xboldy";
    // A "<" with no later ">" is kept as text, so the whole input comes back unchanged.
    QTest::newRow("StripTags no close") << "StripTags"
                                        << "a < b"
                                        << "" << 0 << "a < b";
    // A tag at the very start goes, and the text after it is kept.
    QTest::newRow("StripTags leading") << "StripTags"
                                       << "<p>text"
                                       << "" << 0 << "text";
    // Each tag is removed on its own, and the text between tags is joined with nothing added.
    QTest::newRow("StripTags two") << "StripTags"
                                   << "<p>a</p><p>b</p>"
                                   << "" << 0 << "ab";
    // A ">" outside any tag is text and is not repeated.
    QTest::newRow("StripTags stray >") << "StripTags"
                                       << "1 > 0 <b>x</b>"
                                       << "" << 0 << "1 > 0 x";
    // The ">" comes before any "<", so it closes no tag. The "<" after it is never closed, so
    // nothing is removed.
    QTest::newRow("StripTags > then <") << "StripTags"
                                        << "a>b<c"
                                        << "" << 0 << "a>b<c";
}

void TestExtendsString::operations()
{
    // QFETCH declares a local variable named after each column and fills it from the current row.
    QFETCH(QString, operation);
    QFETCH(QString, s);
    QFETCH(QString, find);
    QFETCH(int, start);
    QFETCH(QString, expected);

    QString actual;
    // The row's name picks the helper. InStrRev and CountString return integers, which are turned
    // into decimal text so all rows share the QString expected column.
    if (operation == QLatin1String("GetLeftMost"))
        actual = GetLeftMost(s, find);
    else if (operation == QLatin1String("DelLeftMost"))
        actual = DelLeftMost(s, find);
    else if (operation == QLatin1String("DelRightMost"))
        actual = DelRightMost(s, find);
    else if (operation == QLatin1String("GetRightMost"))
        actual = GetRightMost(s, find);
    else if (operation == QLatin1String("InStrRev"))
        actual = QString::number(InStrRev(s, start, find));
    else if (operation == QLatin1String("CountString"))
        actual = QString::number(CountString(s, find));
    else if (operation == QLatin1String("StripLastSlash"))
        actual = StripLastSlash(s);
    else if (operation == QLatin1String("Quoted"))
        actual = Quoted(s);
    else if (operation == QLatin1String("Reverse"))
        actual = Reverse(s);
    else if (operation == QLatin1String("StripTags"))
        actual = StripTags(s);
    else
        QFAIL("unknown operation");
    // QFAIL returns from the function, so only a known operation reaches this comparison.
    QCOMPARE(actual, expected);
}

void TestExtendsString::appendChangesItsArgument()
{
    QString s = QStringLiteral("ab");
    // The call's result is not checked. The test looks only at s, which Append extends in place.
    Append(s, QStringLiteral("cd"));
    QCOMPARE(s, QStringLiteral("abcd"));
}

// QTEST_GUILESS_MAIN builds a main that creates a QCoreApplication without a GUI and runs every
// private slot of the class.
QTEST_GUILESS_MAIN(TestExtendsString)
#include "TestExtendsString.moc"
