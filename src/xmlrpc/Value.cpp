#include "xmlrpc/Value.h"

#include "xmlrpc/Errors.h"

#include <QStringList>

#include <cmath>
#include <limits>

namespace XMLRPC {

Value::Value(bool b)
    : m_kind(Kind::Boolean)
    , m_data(b)
{ }

Value::Value(qint32 n)
    : m_kind(Kind::Int32)
    , m_data(n)
{ }

Value::Value(qint64 n)
    : m_kind(Kind::Int64)
    , m_data(n)
{ }

Value::Value(float x)
    : m_kind(Kind::Single)
    , m_data(x)
{ }

Value::Value(double x)
    : m_kind(Kind::Double)
    , m_data(x)
{ }

Value::Value(const QString &text)
    : m_kind(Kind::String)
    , m_data(text)
{ }

// Without this overload a string literal would convert to bool and become a Boolean, since a
// pointer-to-bool conversion beats the user-defined conversion to QString.
Value::Value(const char *utf8)
    : m_kind(Kind::String)
    , m_data(QString::fromUtf8(utf8))
{ }

Value::Value(const QByteArray &bytes)
    : m_kind(Kind::Bytes)
    , m_data(bytes)
{ }

Value::Value(const XMLRPC::Date &date)
    : m_kind(Kind::Date)
    , m_data(date)
{ }

Value::Value(const XMLRPC::Array &array)
    : m_kind(Kind::Array)
    , m_data(array)
{ }

Value::Value(const XMLRPC::Dictionary &dictionary)
    : m_kind(Kind::Dictionary)
    , m_data(dictionary)
{ }

Value::Value(const XMLRPC::Pair &pair)
    : m_kind(Kind::Pair)
    , m_data(pair)
{ }

bool Value::isNumber() const
{
    switch (m_kind) {
    case Kind::Int32:
    case Kind::Int64:
    case Kind::Single:
    case Kind::Double:
        return true;
    default:
        return false;
    }
}

namespace {

// Clamps rather than casting out of range. NaN gives 0, anything at or above 2^63 gives the
// largest qint64 (the first literal rounds to exactly that double), and anything at or below -2^63
// gives the smallest. The rest truncate toward zero, so -2.7 gives -2.
qint64 truncated(double x)
{
    if (std::isnan(x))
        return 0;
    if (x >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (x <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return qint64(x);
}

} // namespace

bool Value::toBool() const
{
    switch (m_kind) {
    case Kind::Boolean:
        return std::get<bool>(m_data);
    case Kind::Int32:
    case Kind::Int64:
    case Kind::Single:
    case Kind::Double:
        // NaN compares unequal to 0, so a NaN number reads as true; 0.0 and -0.0 read as false.
        return toDouble() != 0;
    default:
        return false;
    }
}

qint64 Value::toInt64() const
{
    switch (m_kind) {
    case Kind::Boolean:
        return std::get<bool>(m_data) ? 1 : 0;
    case Kind::Int32:
        return std::get<qint32>(m_data);
    case Kind::Int64:
        return std::get<qint64>(m_data);
    case Kind::Single:
        return truncated(std::get<float>(m_data));
    case Kind::Double:
        return truncated(std::get<double>(m_data));
    default:
        return 0;
    }
}

double Value::toDouble() const
{
    switch (m_kind) {
    case Kind::Boolean:
        return std::get<bool>(m_data) ? 1 : 0;
    case Kind::Int32:
        return std::get<qint32>(m_data);
    case Kind::Int64:
        // Integers beyond 2^53 round to the nearest double here.
        return double(std::get<qint64>(m_data));
    case Kind::Single:
        return std::get<float>(m_data);
    case Kind::Double:
        return std::get<double>(m_data);
    default:
        return 0;
    }
}

QString Value::toString() const
{
    switch (m_kind) {
    case Kind::String:
        return std::get<QString>(m_data);
    case Kind::Bytes:
        return QString::fromUtf8(std::get<QByteArray>(m_data));
    case Kind::Boolean:
        return std::get<bool>(m_data) ? QStringLiteral("True") : QStringLiteral("False");
    case Kind::Int32:
    case Kind::Int64:
        // Both integer sizes print their exact digits through toInt64, not through a double.
        return QString::number(toInt64());
    case Kind::Single:
        // Formatting the float itself gives its own shortest digits, so 0.1f prints as 0.1 rather
        // than the longer digits of its widened double.
        return QString::number(std::get<float>(m_data), 'g', QLocale::FloatingPointShortest);
    case Kind::Double:
        return QString::number(std::get<double>(m_data), 'g', QLocale::FloatingPointShortest);
    case Kind::Date:
        return std::get<XMLRPC::Date>(m_data).toDateTime().toString(Qt::ISODate);
    default:
        return QString();
    }
}

QByteArray Value::toBytes() const
{
    if (m_kind == Kind::Bytes)
        return std::get<QByteArray>(m_data);
    // Every other kind goes through toString, so a Boolean becomes the bytes of "True" or "False"
    // and Nil gives empty bytes.
    return toString().toUtf8();
}

namespace {

const char *kindName(Value::Kind kind)
{
    switch (kind) {
    case Value::Kind::Nil:
        return "nothing";
    case Value::Kind::Boolean:
        return "a Boolean";
    case Value::Kind::Int32:
        return "a 32-bit integer";
    case Value::Kind::Int64:
        return "a 64-bit integer";
    case Value::Kind::Single:
        return "a single";
    case Value::Kind::Double:
        return "a double";
    case Value::Kind::String:
        return "a text";
    case Value::Kind::Bytes:
        return "bytes";
    case Value::Kind::Date:
        return "a date";
    case Value::Kind::Array:
        return "an array";
    case Value::Kind::Dictionary:
        return "a dictionary";
    case Value::Kind::Pair:
        return "a pair";
    }
    return "?";
}

[[noreturn]] void mismatch(Value::Kind wanted, Value::Kind held)
{
    // The message names the held kind first, e.g. "Type mismatch: a text where a date is needed".
    throw TypeMismatchError(
        QStringLiteral("Type mismatch: %1 where %2 is needed")
            .arg(QLatin1String(kindName(held)), QLatin1String(kindName(wanted))));
}

} // namespace

XMLRPC::Date Value::toDate() const
{
    if (m_kind != Kind::Date)
        mismatch(Kind::Date, m_kind);
    return std::get<XMLRPC::Date>(m_data);
}

XMLRPC::Array Value::toArray() const
{
    if (m_kind != Kind::Array)
        mismatch(Kind::Array, m_kind);
    return std::get<XMLRPC::Array>(m_data);
}

XMLRPC::Dictionary Value::toDictionary() const
{
    if (m_kind != Kind::Dictionary)
        mismatch(Kind::Dictionary, m_kind);
    return std::get<XMLRPC::Dictionary>(m_data);
}

XMLRPC::Pair Value::toPair() const
{
    if (m_kind != Kind::Pair)
        mismatch(Kind::Pair, m_kind);
    return std::get<XMLRPC::Pair>(m_data);
}

bool Value::operator==(const Value &other) const
{
    // Different kinds are never equal even when their numbers are, so qint32 1 and qint64 1
    // differ; for equal kinds the variant compares the held values.
    if (m_kind != other.m_kind)
        return false;
    return m_data == other.m_data;
}

QString Value::debugText() const
{
    switch (m_kind) {
    case Kind::Nil:
        return QStringLiteral("nil");
    case Kind::String:
        return u'"' + toString() + u'"';
    case Kind::Bytes:
        // Bytes 0x0a and 0xff print as bytes(0aff).
        return QStringLiteral("bytes(") + QString::fromLatin1(toBytes().toHex()) + u')';
    case Kind::Boolean:
        return std::get<bool>(m_data) ? QStringLiteral("true") : QStringLiteral("false");
    case Kind::Int32:
        // The suffix shows the kind (5i32, 5i64, 2.5f, 2.5d), so numbers that print alike can be
        // told apart.
        return toString() + QStringLiteral("i32");
    case Kind::Int64:
        return toString() + QStringLiteral("i64");
    case Kind::Single:
        return toString() + u'f';
    case Kind::Double:
        return toString() + u'd';
    case Kind::Date:
        return QStringLiteral("date(") + toString() + u')';
    case Kind::Array: {
        QStringList parts;
        const XMLRPC::Array a = std::get<XMLRPC::Array>(m_data);
        for (int i = 0; i < a.count(); ++i)
            parts << a.at(i).debugText();
        return u'[' + parts.join(QStringLiteral(", ")) + u']';
    }
    case Kind::Dictionary: {
        QStringList parts;
        const XMLRPC::Dictionary dict = std::get<XMLRPC::Dictionary>(m_data);
        for (int i = 0; i < dict.count(); ++i)
            parts << dict.key(i).debugText() + QStringLiteral(": ") + dict.valueAt(i).debugText();
        return u'{' + parts.join(QStringLiteral(", ")) + u'}';
    }
    case Kind::Pair: {
        const XMLRPC::Pair p = std::get<XMLRPC::Pair>(m_data);
        return u'(' + p.left().debugText() + QStringLiteral(", ") + p.right().debugText() + u')';
    }
    }
    // Reached only if m_kind holds a value outside the enumerators.
    return QString();
}

} // namespace XMLRPC
