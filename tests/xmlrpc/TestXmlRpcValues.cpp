/*
 * Unit tests for the XMLRPC value layer. They check how a Message turns parameters into a
 * methodCall document. They check how decoding turns a parsed <value> element back into a Value,
 * and how the date and number formatters behave. They also check that the XmlNode reader drops
 * whitespace between elements and rejects bad input. Each data function fills a QTest table of
 * inputs and expected results, and its test function fetches one row per run. Expected documents
 * are put together with the call, params and param helpers and compared after the XML declaration
 * is removed.
 */
#include "xmlrpc/Errors.h"
#include "xmlrpc/Message.h"
#include "xmlrpc/XMLRPC.h"

#include <QRegularExpression>
#include <QtTest>

#include <functional>
#include <limits>

using namespace XMLRPC;

using Builder = std::function<void(Message &)>;
// QTest table columns and QFETCH need these metatypes so that a builder lambda and a Value can be
// stored in a row.
Q_DECLARE_METATYPE(Builder)
Q_DECLARE_METATYPE(XMLRPC::Value)

namespace {

// The document without its XML declaration.
QString withoutDeclaration(const QString &document)
{
    // The pattern is anchored with ^, so only a declaration at the very start is removed and any
    // later text stays. Being static, it is built once for all calls.
    static const QRegularExpression declaration(QStringLiteral("^<\\?xml[^>]*\\?>"));
    // QString::remove works in place and the parameter is const, so the removal is done on a copy.
    QString rest = document;
    return rest.remove(declaration);
}

// The method name is always "m", which matches the Message built in serialize(), so expected
// documents can be written from the params part alone.
QString call(const QString &params)
{
    return QStringLiteral("<methodCall><methodName>m</methodName>") + params
        + QStringLiteral("</methodCall>");
}

// One parameter: the typed element wrapped in value and param elements, with no whitespace, as
// Serialize writes it.
QString param(const QString &typed)
{
    return QStringLiteral("<param><value>") + typed + QStringLiteral("</value></param>");
}

// Wraps already-built param elements; serialize_data writes "<params/>" by hand for the
// no-parameter row.
QString params(const QString &inner)
{
    return QStringLiteral("<params>") + inner + QStringLiteral("</params>");
}

// The decoded value of the content of a <value> element written in xml.
Value decodeValue(const QString &xml)
{
    // The parsed root is the <value> element itself, so childAt(0) is its first child: the typed
    // element, or a text node such as "ok" in the untyped row.
    const XmlNode value = XmlNode::parse(xml.toUtf8());
    return Decode(value.childAt(0));
}

// The QDateTime is built without a time spec and so is in local time, which is the form
// ParseISO8601 is expected to return.
Date localDate(int y, int mo, int d, int h, int mi, int s)
{
    return Date(QDateTime(QDate(y, mo, d), QTime(h, mi, s)));
}

} // namespace

// Each data/test slot pair is one table-driven check; the other slots are single scenarios.
class TestXmlRpcValues : public QObject
{
    Q_OBJECT

private slots:
    void guessType_data();
    void guessType();
    void serialize_data();
    void serialize();
    void serializeWritesDeclarationAndMethodName();
    void heldValuesAreSentAsTheyAreAtSerialisation();
    void destroyKeepsMethodName();
    void mismatchedPairLeavesSerialize();
    void zeroPad_data();
    void zeroPad();
    void doublePicture_data();
    void doublePicture();
    void decode_data();
    void decode();
    void decodeMissingNodes_data();
    void decodeMissingNodes();
    void decodeDate();
    void parseISO8601_data();
    void parseISO8601();
    void parseISO8601UnreadableGivesNow_data();
    void parseISO8601UnreadableGivesNow();
    void readerDropsWhitespaceBetweenElementsOnly();
    void readerRejectsMalformedAndTooDeepDocuments_data();
    void readerRejectsMalformedAndTooDeepDocuments();
};

// The rows pin down which Value kinds have an XML-RPC type name and which give an empty string and
// so cannot be written without an explicit type.
void TestXmlRpcValues::guessType_data()
{
    QTest::addColumn<Value>("value");
    QTest::addColumn<QString>("type");
    QTest::newRow("array") << Value(Array { Value(1), Value("a") }) << "array";
    QTest::newRow("empty array") << Value(Array()) << "array";
    QTest::newRow("boolean") << Value(false) << "boolean";
    QTest::newRow("date") << Value(Date()) << "dateTime.iso8601";
    QTest::newRow("double") << Value(2.5) << "double";
    QTest::newRow("32-bit integer") << Value(qint32(5)) << "int";
    QTest::newRow("dictionary") << Value(Dictionary()) << "struct";
    QTest::newRow("text") << Value(QStringLiteral("x")) << "string";
    QTest::newRow("bytes are text") << Value(QByteArray("x")) << "string";
    QTest::newRow("nothing") << Value() << "";
    // A qint64 has no guessed name, although AddParam_Integer can still write one as <int>.
    QTest::newRow("64-bit integer") << Value(qint64(5)) << "";
    QTest::newRow("single") << Value(1.5f) << "";
    // A Pair gets no guessed name; its type name is written only where the serializer reads it
    // from the Pair itself.
    QTest::newRow("pair") << Value(Pair(QStringLiteral("int"), 5)) << "";
}

void TestXmlRpcValues::guessType()
{
    QFETCH(Value, value);
    QFETCH(QString, type);
    QCOMPARE(GuessType(value), type);
}

void TestXmlRpcValues::serialize_data()
{
    QTest::addColumn<Builder>("build");
    // The comment on this column records the "" convention, and serialize() branches on it.
    QTest::addColumn<QString>("expected"); // "" when Serialize must fail

    QTest::newRow("no parameters") << Builder([](Message &) {}) << call("<params/>");
    QTest::newRow("32-bit integer") << Builder([](Message &m) { m.AddParam(qint32(5)); })
                                    << call(params(param("<int>5</int>")));
    // Each untyped kind is skipped when passed to AddParam, so only the trailing string reaches
    // the document and the Message holds one parameter.
    QTest::newRow("untyped kinds add nothing") << Builder([](Message &m) {
        m.AddParam(qint64(5));
        m.AddParam(Value());
        m.AddParam(Pair(QStringLiteral("int"), 5));
        m.AddParam(1.5f);
        m.AddParam(QStringLiteral("kept"));
    }) << call(params(param("<string>kept</string>")));
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so the row checks that integers
    // are written without passing through floating point.
    QTest::newRow("integer keeps every digit")
        << Builder([](Message &m) { m.AddParam_Integer(9007199254740993LL); })
        << call(params(param("<int>9007199254740993</int>")));
    // The most negative qint64 cannot be negated without overflow, so it checks the sign handling
    // of the integer writer.
    QTest::newRow("smallest integer")
        << Builder([](Message &m) { m.AddParam_Integer(std::numeric_limits<qint64>::min()); })
        << call(params(param("<int>-9223372036854775808</int>")));
    // Booleans are written as 1 and 0, whether added through AddParam or AddParam_Boolean.
    QTest::newRow("booleans") << Builder([](Message &m) {
        m.AddParam(true);
        m.AddParam_Boolean(false);
    }) << call(params(param("<boolean>1</boolean>") + param("<boolean>0</boolean>")));
    QTest::newRow("markup is escaped")
        << Builder([](Message &m) { m.AddParam(QStringLiteral("<a & b>")); })
        << call(params(param("<string>&lt;a &amp; b&gt;</string>")));
    QTest::newRow("text beyond ASCII")
        << Builder([](Message &m) { m.AddParam(QStringLiteral(u"café ✓ 𝄞")); })
        << call(params(param(QStringLiteral(u"<string>café ✓ 𝄞</string>"))));
    // An empty string and empty bytes are written as self-closing elements, not as an open and
    // close pair.
    QTest::newRow("empty text") << Builder([](Message &m) { m.AddParam(QString()); })
                                << call(params(param("<string/>")));
    QTest::newRow("no bytes") << Builder([](Message &m) { m.AddParam_Binary(QByteArray()); })
                              << call(params(param("<base64/>")));
    // 60 bytes give 80 base64 characters (60 / 3 × 4), so the row expects a newline after the 76th
    // and the last 4 on a second line.
    QTest::newRow("bytes in lines of 76")
        << Builder([](Message &m) { m.AddParam_Binary(QByteArray(60, '\xff')); })
        << call(params(
               param("<base64>" + QString(76, u'/') + "\n" + QString(4, u'/') + "</base64>")));
    // The date form is yyyyMMdd, then T, then HH:mm:ss, with no dashes or zone, from local
    // wall-clock fields.
    QTest::newRow("date") << Builder(
        [](Message &m) { m.AddParam(localDate(2024, 1, 31, 9, 5, 7)); })
                          << call(params(param("<dateTime.iso8601>20240131T09:05:07"
                                               "</dateTime.iso8601>")));
    // Year 7 is padded to four digits, and month, day and time fields to two.
    QTest::newRow("early year is padded")
        << Builder([](Message &m) { m.AddParam_Date(localDate(7, 3, 4, 0, 0, 0)); })
        << call(params(param("<dateTime.iso8601>00070304T00:00:00</dateTime.iso8601>")));
    QTest::newRow("double") << Builder([](Message &m) { m.AddParam(-0.25); })
                            << call(params(param("<double>-0.25</double>")));
    QTest::newRow("array of text, boolean and struct")
        << Builder([](Message &m) {
               Dictionary d;
               d.setValue(QStringLiteral("k"), qint32(1));
               m.AddParam(Array { Value(QStringLiteral("t")), Value(true), Value(d) });
           })
        << call(params(param("<array><data>"
                             "<value><string>t</string></value>"
                             "<value><boolean>1</boolean></value>"
                             "<value><struct><member><name>k</name><value><int>1</int></value>"
                             "</member></struct></value>"
                             "</data></array>")));
    QTest::newRow("struct in array in struct")
        << Builder([](Message &m) {
               Dictionary inner;
               inner.setValue(QStringLiteral("deep"), 1.5);
               Dictionary outer;
               outer.setValue(QStringLiteral("list"), Array { Value(inner) });
               m.AddParam(outer);
           })
        << call(params(param("<struct><member><name>list</name><value><array><data><value>"
                             "<struct><member><name>deep</name><value><double>1.5</double>"
                             "</value></member></struct>"
                             "</value></data></array></value></member></struct>")));
    // Setting "b" again replaces its value with 3 but leaves it first. The qint32 key 7 is written
    // as the member name "7".
    QTest::newRow("members keep their first place")
        << Builder([](Message &m) {
               Dictionary d;
               d.setValue(QStringLiteral("b"), qint32(1));
               d.setValue(QStringLiteral("a"), qint32(2));
               d.setValue(QStringLiteral("b"), qint32(3));
               d.setValue(qint32(7), QStringLiteral("numeric key"));
               m.AddParam(d);
           })
        << call(params(param("<struct>"
                             "<member><name>b</name><value><int>3</int></value></member>"
                             "<member><name>a</name><value><int>2</int></value></member>"
                             "<member><name>7</name><value><string>numeric key</string></value>"
                             "</member></struct>")));
    // A Pair inside an array is written under its own type name exactly as spelled, including i4
    // and an upper-case STRING.
    QTest::newRow("pair in an array keeps its own type")
        << Builder([](Message &m) {
               m.AddParam(Array { Value(Pair(QStringLiteral("i4"), qint32(7))),
                                  Value(Pair(QStringLiteral("STRING"), QStringLiteral("x"))) });
           })
        << call(params(param("<array><data><value><i4>7</i4></value>"
                             "<value><STRING>x</STRING></value></data></array>")));
    // Appending to Params directly bypasses AddParam's filter, so a Pair with a name the writer
    // has no case for still gets an empty element with that name.
    QTest::newRow("unknown type name gives an empty element")
        << Builder([](Message &m) { m.Params.append(Pair(QStringLiteral("nil"), qint32(1))); })
        << call(params(param("<nil/>")));
    // Unlike a top-level untyped parameter, which is dropped, an untyped element inside an array
    // makes Serialize return an empty string.
    QTest::newRow("element of no type fails the document")
        << Builder([](Message &m) { m.AddParam(Array { Value(qint64(1)) }); }) << QString();
    // U+0001 cannot appear in an XML 1.0 document, so the whole Serialize result is expected to be
    // empty.
    QTest::newRow("character XML cannot carry fails the document")
        << Builder([](Message &m) { m.AddParam(QStringLiteral("a\x01z")); }) << QString();
}

void TestXmlRpcValues::serialize()
{
    QFETCH(Builder, build);
    QFETCH(QString, expected);
    Message message(QStringLiteral("m"));
    build(message);
    const QString document = message.Serialize();
    // An empty expected value marks a row where Serialize must fail and return an empty QString.
    // Other rows are compared without the declaration.
    if (expected.isEmpty())
        QCOMPARE(document, QString());
    else
        QCOMPARE(withoutDeclaration(document), expected);
    // A second Serialize call must give the same text, which shows that serializing does not
    // consume or change the parameters.
    QCOMPARE(message.Serialize(), document); // reading changes nothing
}

void TestXmlRpcValues::serializeWritesDeclarationAndMethodName()
{
    // A default-constructed Message has no method name and no parameters, and still serializes
    // with an empty <params/>.
    Message message;
    QVERIFY(message.MethodName.isEmpty());
    QVERIFY(message.Params.isEmpty());
    message.MethodName = QStringLiteral("a<b");
    const QString document = message.Serialize();
    QVERIFY2(document.startsWith(QLatin1String("<?xml version=\"1.0\"")), qPrintable(document));
    // The method name is escaped like string content: "<" becomes &lt;.
    QVERIFY(document.contains(QLatin1String("<methodName>a&lt;b</methodName><params/>")));
}

// The test expects the list, dictionary and date to be written as they are at Serialize time: the
// second element, the "late" member and the year 2030 all show up although they were set after
// AddParam.
void TestXmlRpcValues::heldValuesAreSentAsTheyAreAtSerialisation()
{
    Array list { Value(qint32(1)) };
    Dictionary members;
    Date when = localDate(2020, 1, 1, 0, 0, 0);
    Message message(QStringLiteral("m"));
    message.AddParam(list);
    message.AddParam(members);
    message.AddParam(when);
    list.append(qint32(2));
    members.setValue(QStringLiteral("late"), true);
    when.setYear(2030);
    QCOMPARE(withoutDeclaration(message.Serialize()),
             call(params(param("<array><data><value><int>1</int></value>"
                               "<value><int>2</int></value></data></array>")
                         + param("<struct><member><name>late</name><value><boolean>1</boolean>"
                                 "</value></member></struct>")
                         + param("<dateTime.iso8601>20300101T00:00:00</dateTime.iso8601>"))));
}

// Destroy is expected to clear the parameters but keep MethodName, so a Message can be reused for
// another call to the same method.
void TestXmlRpcValues::destroyKeepsMethodName()
{
    Message message(QStringLiteral("qj_receive_xfer"));
    message.AddParam(QStringLiteral("first"));
    message.AddParam(true);
    message.Destroy();
    message.AddParam(QStringLiteral("second"));
    QCOMPARE(message.MethodName, QStringLiteral("qj_receive_xfer"));
    QCOMPARE(message.Params.size(), 1);
    QCOMPARE(withoutDeclaration(message.Serialize()),
             QStringLiteral("<methodCall><methodName>qj_receive_xfer</methodName>")
                 + params(param("<string>second</string>")) + "</methodCall>");
}

// A Pair named "struct" whose payload is an integer is expected to throw TypeMismatchError out of
// Serialize instead of giving the empty-string failure.
void TestXmlRpcValues::mismatchedPairLeavesSerialize()
{
    Message message(QStringLiteral("m"));
    message.AddParam(Array { Value(Pair(QStringLiteral("struct"), qint32(5))) });
    QVERIFY_THROWS_EXCEPTION(TypeMismatchError, message.Serialize());
}

// ZeroPad pads on the left up to width and never shortens: 12345 at width 4 stays five digits, and
// width 0 adds nothing.
void TestXmlRpcValues::zeroPad_data()
{
    QTest::addColumn<qint64>("n");
    QTest::addColumn<qint64>("width");
    QTest::addColumn<QString>("text");
    QTest::newRow("padded") << qint64(7) << qint64(2) << "07";
    QTest::newRow("exact") << qint64(2024) << qint64(4) << "2024";
    QTest::newRow("never cut") << qint64(12345) << qint64(4) << "12345";
    QTest::newRow("zero") << qint64(0) << qint64(3) << "000";
    QTest::newRow("no width") << qint64(5) << qint64(0) << "5";
}

void TestXmlRpcValues::zeroPad()
{
    QFETCH(qint64, n);
    QFETCH(qint64, width);
    QFETCH(QString, text);
    QCOMPARE(ZeroPad(n, width), text);
}

// The rows expect fixed notation with no exponent or grouping, the shortest digits that
// round-trip, and at most twenty digits after the point. Trailing zeros and the point of whole
// numbers are dropped, and a result that is zero has no minus sign.
void TestXmlRpcValues::doublePicture_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<QString>("text");
    QTest::newRow("fraction") << 3.5 << "3.5";
    QTest::newRow("negative") << -2.75 << "-2.75";
    QTest::newRow("whole") << 2.0 << "2";
    QTest::newRow("zero") << 0.0 << "0";
    QTest::newRow("negative zero has no sign") << -0.0 << "0";
    QTest::newRow("below one") << 0.1 << "0.1";
    // 1/3 needs sixteen significant digits to round-trip, so sixteen 3s are expected, not twenty.
    QTest::newRow("shortest digits") << 1.0 / 3.0 << "0.3333333333333333";
    QTest::newRow("twenty fraction digits at most") << 1.5e-19 << "0.00000000000000000015";
    // 1.23456e-18 has its first digit at the 18th place, so twenty places keep 123 and the rest is
    // rounded away.
    QTest::newRow("rounded to twenty") << 1.23456e-18 << "0.00000000000000000123";
    // 1e-30 has nothing within twenty places, so it prints as 0, and -1e-30 loses its sign as
    // well.
    QTest::newRow("too small for twenty") << 1e-30 << "0";
    QTest::newRow("tiny negative has no sign") << -1e-30 << "0";
    QTest::newRow("no grouping, no exponent") << 1e21 << "1000000000000000000000";
    // The literal 9007199254740993.0 already rounds to 2^53 as a double, so the exact text is
    // ...992.
    QTest::newRow("large integer value") << 9007199254740993.0 << "9007199254740992";
}

void TestXmlRpcValues::doublePicture()
{
    QFETCH(double, x);
    QFETCH(QString, text);
    QCOMPARE(FormatDouble(x), text);
}

// Each xml cell holds a whole <value> element, and decodeValue decodes its first child.
void TestXmlRpcValues::decode_data()
{
    QTest::addColumn<QString>("xml"); // a <value> element
    QTest::addColumn<Value>("expected");

    // In these rows int and i4 decode to double when they fit. Only the magnitudes past 2^53 below
    // stay qint64, so no precision is lost.
    QTest::newRow("int reads as double") << "<value><int>42</int></value>" << Value(42.0);
    QTest::newRow("i4 negative") << "<value><i4>-7</i4></value>" << Value(-7.0);
    QTest::newRow("int with blanks and sign") << "<value><int> +8 </int></value>" << Value(8.0);
    // An empty int or double decodes to the integer 0, not the double 0.0, which Value's == tells
    // apart.
    QTest::newRow("empty int is integer 0") << "<value><int/></value>" << Value(qint64(0));
    QTest::newRow("empty double is integer 0")
        << "<value><double></double></value>" << Value(qint64(0));
    QTest::newRow("large int stays exact")
        << "<value><int>9007199254740993</int></value>" << Value(qint64(9007199254740993LL));
    QTest::newRow("smallest int stays exact") << "<value><int>-9223372036854775808</int></value>"
                                              << Value(std::numeric_limits<qint64>::min());
    QTest::newRow("2^53 is still a double")
        << "<value><int>9007199254740992</int></value>" << Value(9007199254740992.0);
    QTest::newRow("double") << "<value><double>-2.5</double></value>" << Value(-2.5);
    QTest::newRow("double with exponent")
        << "<value><double>1.5e3</double></value>" << Value(1500.0);
    // Non-numeric text decodes to 0.0, and text that starts with a number keeps that number:
    // "12abc" gives 12.
    QTest::newRow("double not a number") << "<value><double>abc</double></value>" << Value(0.0);
    QTest::newRow("double leading number")
        << "<value><double>12abc</double></value>" << Value(12.0);
    QTest::newRow("boolean 1") << "<value><boolean>1</boolean></value>" << Value(true);
    // Only the text "1" counts as true; "true" and an empty element are false.
    QTest::newRow("boolean true is false")
        << "<value><boolean>true</boolean></value>" << Value(false);
    QTest::newRow("empty boolean") << "<value><boolean/></value>" << Value(false);
    QTest::newRow("string") << "<value><string>a &amp; b</string></value>"
                            << Value(QStringLiteral("a & b"));
    // The element name STRING in capitals is read as string here.
    QTest::newRow("capital STRING")
        << "<value><STRING>x</STRING></value>" << Value(QStringLiteral("x"));
    // An empty string element gives a null QString, while a single blank is kept as " ".
    QTest::newRow("empty string") << "<value><string/></value>" << Value(QString());
    QTest::newRow("blank string keeps its blank")
        << "<value><string> </string></value>" << Value(QStringLiteral(" "));
    // CDATA is joined to the text around it without being parsed, so its "<b>" is kept literally.
    QTest::newRow("CDATA") << "<value><string>a<![CDATA[<b>]]>c</string></value>"
                           << Value(QStringLiteral("a<b>c"));
    // The newline inside the base64 text is skipped while decoding.
    QTest::newRow("base64") << "<value><base64>aGVs\nbG8=</base64></value>"
                            << Value(QByteArray("hello"));
    // An empty base64 element gives an empty QString, not an empty QByteArray.
    QTest::newRow("empty base64") << "<value><base64/></value>" << Value(QString());
    // A bare <value/> inside an array decodes to an empty QString, the same as "<value></value>"
    // at the end of this table.
    QTest::newRow("array") << "<value><array><data><value><int>1</int></value>"
                              "<value><string>a</string></value><value/></data></array></value>"
                           << Value(Array { Value(1.0), Value(QStringLiteral("a")),
                                            Value(QString()) });
    QTest::newRow("empty array") << "<value><array><data/></array></value>" << Value(Array());
    Dictionary second;
    second.setValue(QStringLiteral("a"), 2.0);
    // When a name repeats, the later member's value replaces the earlier one.
    QTest::newRow("later member wins")
        << "<value><struct><member><name>a</name><value><int>1</int></value></member>"
           "<member><name>a</name><value><int>2</int></value></member></struct></value>"
        << Value(second);
    QTest::newRow("empty struct") << "<value><struct/></value>" << Value(Dictionary());
    Dictionary inner;
    inner.setValue(QStringLiteral("n"), true);
    Dictionary outer;
    outer.setValue(QStringLiteral("list"), Array { Value(inner) });
    outer.setValue(QStringLiteral("name"), QStringLiteral("x"));
    // The indentation is whitespace between elements, which the reader drops, so the nested struct
    // decodes exactly as the compact form would.
    QTest::newRow("indented nesting reads like compact")
        << "<value>\n  <struct>\n    <member>\n      <name>list</name>\n      <value>\n"
           "        <array>\n          <data>\n            <value>\n              <struct>\n"
           "                <member><name>n</name><value><boolean>1</boolean></value></member>\n"
           "              </struct>\n            </value>\n          </data>\n        </array>\n"
           "      </value>\n    </member>\n    <member>\n      <name>name</name>\n"
           "      <value><string>x</string></value>\n    </member>\n  </struct>\n</value>"
        << Value(outer);
    // Text directly inside <value> with no type element decodes to an empty Value, and so does an
    // element name the decoder does not know.
    QTest::newRow("untyped text is nothing") << "<value>ok</value>" << Value();
    QTest::newRow("empty value is empty text") << "<value></value>" << Value(QString());
    QTest::newRow("unknown element is nothing") << "<value><nil/></value>" << Value();
}

void TestXmlRpcValues::decode()
{
    QFETCH(QString, xml);
    QFETCH(Value, expected);
    const Value actual = decodeValue(xml);
    // On failure both values are printed with debugText, since QCOMPARE cannot print a Value.
    QVERIFY2(
        actual == expected,
        qPrintable(actual.debugText() + QStringLiteral(" instead of ") + expected.debugText()));
}

// Each row lacks a node that decoding needs, so a MissingNodeError is expected instead of a
// default value.
void TestXmlRpcValues::decodeMissingNodes_data()
{
    QTest::addColumn<QString>("xml");
    QTest::newRow("array without data") << "<value><array/></value>";
    QTest::newRow("member without value")
        << "<value><struct><member><name>a</name></member></struct></value>";
    QTest::newRow("member name without text")
        << "<value><struct><member><name/><value><int>1</int></value></member></struct></value>";
}

void TestXmlRpcValues::decodeMissingNodes()
{
    QFETCH(QString, xml);
    QVERIFY_THROWS_EXCEPTION(MissingNodeError, decodeValue(xml));
}

void TestXmlRpcValues::decodeDate()
{
    const Value v = decodeValue(QStringLiteral("<value><dateTime.iso8601>20240131T09:05:07"
                                               "</dateTime.iso8601></value>"));
    QCOMPARE(v.kind(), Value::Kind::Date);
    QCOMPARE(v.toDate().toDateTime(), QDateTime(QDate(2024, 1, 31), QTime(9, 5, 7)));
    // The lower bound is one second before the call, so the check holds even when the clock moves
    // to a new second in between.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const Value empty = decodeValue(QStringLiteral("<value><dateTime.iso8601/></value>"));
    // An empty dateTime element decodes to the current time.
    QVERIFY(empty.toDate().toDateTime() >= before);
}

void TestXmlRpcValues::parseISO8601_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected");
    const QDateTime jan31(QDate(2024, 1, 31), QTime(9, 5, 7));
    QTest::newRow("XML-RPC form") << "20240131T09:05:07" << jan31;
    // Dashes, a zone offset, Z and fractional seconds are all ignored, and each of these forms
    // gives the same local 09:05:07.
    QTest::newRow("dashes and offset ignored") << "2024-01-31T09:05:07+02:00" << jan31;
    QTest::newRow("Z ignored") << "2024-01-31T09:05:07Z" << jan31;
    QTest::newRow("fraction ignored") << "20240131T09:05:07.123" << jan31;
    // 2024 is a leap year, so 30 February is one day past the end of the month and rolls over to 1
    // March.
    QTest::newRow("day past month end rolls over")
        << "20240230T00:00:00" << QDateTime(QDate(2024, 3, 1), QTime(0, 0));
}

void TestXmlRpcValues::parseISO8601()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    const QDateTime parsed = ParseISO8601(text).toDateTime();
    QCOMPARE(parsed, expected);
    // The result is always local time, even when the text carried an offset or Z.
    QCOMPARE(parsed.timeSpec(), Qt::LocalTime);
}

// Text that ParseISO8601 cannot read gives the current time instead of an error. The "no colons"
// row shows that colons in the time part are needed.
void TestXmlRpcValues::parseISO8601UnreadableGivesNow_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("no colons") << "20240131T090507";
    QTest::newRow("garbage") << "yesterday";
    QTest::newRow("empty") << "";
}

void TestXmlRpcValues::parseISO8601UnreadableGivesNow()
{
    QFETCH(QString, text);
    // The result must lie within one second either side of the call, which allows for clock
    // granularity.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const QDateTime parsed = ParseISO8601(text).toDateTime();
    QVERIFY(parsed >= before);
    QVERIFY(parsed <= QDateTime::currentDateTime().addSecs(1));
}

void TestXmlRpcValues::readerDropsWhitespaceBetweenElementsOnly()
{
    // Whitespace-only text between elements is dropped, but the lone blank inside b and the text
    // around d in c are kept.
    const XmlNode root = XmlNode::parse("<a>\n <b> </b>\n <c>x<d/> y </c>\n</a>");
    QCOMPARE(root.childCount(), 2);
    QCOMPARE(root.child(0).childCount(), 1);
    QCOMPARE(root.child(0).child(0).value(), QStringLiteral(" "));
    const XmlNode &c = root.child(1);
    // c holds the text "x", the element d and the text " y " with its spaces kept.
    QCOMPARE(c.childCount(), 3);
    QCOMPARE(c.child(0).value(), QStringLiteral("x"));
    QCOMPARE(c.child(1).name(), QStringLiteral("d"));
    QCOMPARE(c.child(2).value(), QStringLiteral(" y "));
}

void TestXmlRpcValues::readerRejectsMalformedAndTooDeepDocuments_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("unclosed") << QByteArray("<a><b></a>");
    QTest::newRow("text only") << QByteArray("Not here");
    QTest::newRow("two roots") << QByteArray("<a/><b/>");
    // 100000 nested open tags with none closed.
    QTest::newRow("too deep") << QByteArray("<a>").repeated(100000);
    // A few kilobytes of references to a declared entity would grow a thousandfold while read.
    QTest::newRow("entity expansion")
        << (QByteArray("<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY a \"")
            + QByteArray(4000, 'x')
            + QByteArray("\">]><methodResponse><params><param><value><string>")
            + QByteArray("&a;").repeated(2000)
            + QByteArray("</string></value></param></params></methodResponse>"));
    // The document is well formed apart from its DOCTYPE and element declaration, so the row shows
    // that a document type declaration alone makes the reader fail.
    QTest::newRow("declarations only")
        << QByteArray("<!DOCTYPE methodResponse [<!ELEMENT methodResponse ANY>]>"
                      "<methodResponse/>");
}

void TestXmlRpcValues::readerRejectsMalformedAndTooDeepDocuments()
{
    QFETCH(QByteArray, document);
    // Every row must throw XmlError from XmlNode::parse, not return a node.
    QVERIFY_THROWS_EXCEPTION(XmlError, XmlNode::parse(document));
}

// QTEST_GUILESS_MAIN runs the tests without a GUI application. Because the Q_OBJECT class is
// declared in this .cpp file, its moc output is included here.
QTEST_GUILESS_MAIN(TestXmlRpcValues)
#include "TestXmlRpcValues.moc"
