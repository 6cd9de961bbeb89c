/*
 * Translates between Values and XML-RPC elements. On the way out, GuessType names a type from a
 * value's kind and Encode writes an element named after the pair's left text; encodeInto fills
 * that element and recurses through arrays and structs. On the way in, Decode picks a Value by the
 * element's name and recurses the same way. Type names match without regard to case in both
 * directions.
 */
#include "xmlrpc/XMLRPC.h"

#include "xmlrpc/Errors.h"

#include <QRegularExpression>

#include <cmath>

namespace XMLRPC {

namespace {

bool is(const QString &name, QStringView type)
{
    return name.compare(type, Qt::CaseInsensitive) == 0;
}

// Doubles hold every integer up to 2^53 exactly; beyond that a 64-bit integer keeps the value.
constexpr qint64 ExactInDouble = qint64(1) << 53;

} // namespace

QString GuessType(const Value &value)
{
    switch (value.kind()) {
    case Value::Kind::Array:
        return TypeArray.toString();
    case Value::Kind::Boolean:
        return TypeBoolean.toString();
    case Value::Kind::Date:
        return TypeDate.toString();
    case Value::Kind::Double:
        return TypeDouble.toString();
    case Value::Kind::Int32:
        return TypeInt.toString();
    case Value::Kind::Dictionary:
        return TypeStruct.toString();
    case Value::Kind::String:
    case Value::Kind::Bytes:
        return TypeString.toString();
    case Value::Kind::Nil:
    case Value::Kind::Int64:
    case Value::Kind::Single:
    case Value::Kind::Pair:
        break;
    }
    return QString();
}

Pair VariantToPair(const Value &value)
{
    // A value that is already a pair keeps its own type name, so a caller can force a type such as
    // i4 or base64 onto nested values.
    if (value.kind() == Value::Kind::Pair)
        return value.toPair();
    return Pair(GuessType(value), value);
}

QString ZeroPad(qint64 n, qint64 width)
{
    const QString digits = QString::number(n);
    // A number already as wide as asked is left as it is: ZeroPad(7, 2) gives "07", ZeroPad(12345,
    // 4) gives "12345".
    if (width <= digits.size())
        return digits;
    return QString(width - digits.size(), u'0') + digits;
}

QString FormatDouble(double x)
{
    if (std::isnan(x))
        return QStringLiteral("nan");
    if (std::isinf(x))
        return x < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");

    // The shortest digits that read back as the same double, unless that needs more than
    // twenty fraction digits; then the value is rounded to twenty.
    QString text = QString::number(std::fabs(x), 'f', QLocale::FloatingPointShortest);
    // 'f' never writes an exponent, so 1e21 comes out as 1 followed by 21 zeros; the sign is added
    // back at the end.
    const qsizetype dot = text.indexOf(u'.');
    // Example: 1e-25 needs more than twenty fraction digits, rounds to twenty zeros, and trimming
    // leaves "0".
    if (dot >= 0 && text.size() - dot - 1 > 20) {
        text = QString::number(std::fabs(x), 'f', 20);
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    // Only zeros and a dot means the value rounded to zero, so -0.0 and tiny negatives give "0"
    // with no minus sign.
    const bool zero = text.count(u'0') + text.count(u'.') == text.size();
    if (zero)
        return QStringLiteral("0");
    return x < 0 ? u'-' + text : text;
}

double LeadingNumber(const QString &text)
{
    // Takes the number at the start after blanks: " +3.5abc" gives 3.5, "1e5x" gives 100000, and
    // text with no leading number gives 0.
    static const QRegularExpression number(
        QStringLiteral("^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?"));
    const QRegularExpressionMatch m = number.match(text);
    if (!m.hasMatch())
        return 0;
    QString digits = m.captured(0).trimmed();
    if (digits.startsWith(u'+'))
        digits.remove(0, 1);
    return digits.toDouble();
}

namespace {

// The value of an integer element: a double as the reply's numbers are, unless the integer is
// too large for a double to hold exactly.
Value integerValue(const QString &text)
{
    static const QRegularExpression integer(QStringLiteral("^\\s*([+-]?\\d+)\\s*$"));
    const QRegularExpressionMatch m = integer.match(text);
    if (m.hasMatch()) {
        bool ok = false;
        const qint64 n = m.captured(1).toLongLong(&ok);
        // "42" becomes the double 42, while "9007199254740993" stays a 64-bit integer; digits too
        // many for qint64 fail toLongLong and fall back to a rounded double.
        if (ok && (n > ExactInDouble || n < -ExactInDouble))
            return Value(n);
    }
    return Value(LeadingNumber(text));
}

void encodeInto(XmlNode &element, const QString &type, const Value &value)
{
    // Each branch converts the value for its type, so a wrong kind throws TypeMismatchError for
    // arrays, dates and structs, while numbers and texts convert with fallbacks.
    if (is(type, TypeArray)) {
        const Array items = value.toArray();
        XmlNode &data = element.append(XmlNode::element(QStringLiteral("data")));
        for (int i = 0; i < items.count(); ++i) {
            XmlNode &wrapper = data.append(XmlNode::element(QStringLiteral("value")));
            wrapper.append(Encode(VariantToPair(items.at(i))));
        }
    } else if (is(type, TypeBoolean)) {
        element.append(XmlNode::text(value.toBool() ? QStringLiteral("1") : QStringLiteral("0")));
    } else if (is(type, TypeDate)) {
        const Date when = value.toDate();
        // Each field is zero-padded (year 987 gives "0987", month 3 gives "03") and joined as
        // yyyymmddThh:mm:ss with no zone.
        element.append(XmlNode::text(ZeroPad(when.year(), 4) + ZeroPad(when.month(), 2)
                                     + ZeroPad(when.day(), 2) + u'T' + ZeroPad(when.hour(), 2)
                                     + u':' + ZeroPad(when.minute(), 2) + u':'
                                     + ZeroPad(when.second(), 2)));
    } else if (is(type, TypeStruct)) {
        const Dictionary members = value.toDictionary();
        for (int i = 0; i < members.count(); ++i) {
            XmlNode &member = element.append(XmlNode::element(QStringLiteral("member")));
            member.append(XmlNode::element(QStringLiteral("name")))
                .append(XmlNode::text(members.key(i).toString()));
            member.append(XmlNode::element(QStringLiteral("value")))
                .append(Encode(VariantToPair(members.valueAt(i))));
        }
    } else if (is(type, TypeDouble)) {
        element.append(XmlNode::text(FormatDouble(value.toDouble())));
    } else if (is(type, TypeInt) || is(type, TypeI4)) {
        // The integer's own digits: going through a double would round values beyond 2^53.
        element.append(XmlNode::text(QString::number(value.toInt64())));
    } else if (is(type, TypeString) || is(type, TypeBase64)) {
        const QString text = value.toString();
        // An empty text adds no child, and Decode reads the empty element back as an empty text.
        if (!text.isEmpty())
            element.append(XmlNode::text(text));
    }
}

} // namespace

XmlNode Encode(const Pair &param)
{
    const QString type = param.left().toString();
    XmlNode element = XmlNode::element(type);
    encodeInto(element, type, param.right());
    return element;
}

Date ParseISO8601(const QString &s)
{
    static const QRegularExpression iso(
        QStringLiteral("^(\\d\\d\\d\\d)\\-?(\\d\\d)\\-?(\\d\\d)T(\\d\\d)\\:(\\d\\d)\\:(\\d\\d)"));
    Date when;
    const QRegularExpressionMatch m = iso.match(s);
    // Without a match the result is the current local date and time. Text after the seconds, such
    // as a zone, is ignored, and set carries out-of-range fields into larger ones.
    if (m.hasMatch()) {
        when.set(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                 m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    }
    return when;
}

namespace {

QString textOf(const XmlNode &element)
{
    return element.child(0).value();
}

} // namespace

Value Decode(const XmlNode *node)
{
    // A null node reads as an empty text.
    if (!node)
        return Value(QString());
    const QString name = node->name();
    const bool empty = node->childCount() == 0;

    if (is(name, TypeArray)) {
        const XmlNode &data = node->child(0);
        Array items;
        for (int i = 0; i < data.childCount(); ++i)
            items.append(Decode(data.childAt(i)->childAt(0)));
        return items;
    }
    if (is(name, TypeBase64))
        return empty ? Value(QString()) : Value(QByteArray::fromBase64(textOf(*node).toLatin1()));
    if (is(name, TypeBoolean))
        return empty ? false : textOf(*node) == QLatin1String("1");
    if (is(name, TypeDate))
        return empty ? Date() : ParseISO8601(textOf(*node));
    if (is(name, TypeStruct)) {
        Dictionary members;
        for (int i = 0; i < node->childCount(); ++i) {
            const XmlNode &member = *node->childAt(i);
            const QString key = member.child(0).child(0).value();
            // A repeated member name replaces the earlier value, keeping its position.
            members.setValue(key, Decode(member.child(1).childAt(0)));
        }
        return members;
    }
    if (is(name, TypeInt) || is(name, TypeI4))
        return empty ? Value(qint64(0)) : integerValue(textOf(*node));
    if (is(name, TypeDouble))
        return empty ? Value(qint64(0)) : Value(LeadingNumber(textOf(*node)));
    if (is(name, TypeString))
        return empty ? Value(QString()) : Value(textOf(*node));
    // An unknown element name gives Nil.
    return Value();
}

} // namespace XMLRPC
