#pragma once

#include "xmlrpc/Array.h"
#include "xmlrpc/Date.h"
#include "xmlrpc/Dictionary.h"
#include "xmlrpc/Pair.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <variant>

namespace XMLRPC {

// The general value that XML-RPC parameters and decoded replies are: nothing, a Boolean, a
// 32-bit or 64-bit integer, a single- or double-precision float, a text, bytes, a date, an array,
// a dictionary or a pair. The kind decides the XML-RPC type a value is sent as, so 32-bit and
// 64-bit integers and the two float sizes stay apart. Arrays, dictionaries and dates are
// handles: copying a value shares them.
class Value
{
public:
    enum class Kind {
        Nil,
        Boolean,
        Int32,
        Int64,
        Single,
        Double,
        String,
        Bytes,
        Date,
        Array,
        Dictionary,
        Pair,
    };

    Value() = default;
    Value(bool b);
    Value(qint32 n);
    Value(qint64 n);
    Value(float x);
    Value(double x);
    Value(const QString &text);
    Value(const char *utf8);
    Value(const QByteArray &bytes);
    Value(const XMLRPC::Date &date);
    Value(const XMLRPC::Array &array);
    Value(const XMLRPC::Dictionary &dictionary);
    Value(const XMLRPC::Pair &pair);

    Kind kind() const { return m_kind; }
    bool isNil() const { return m_kind == Kind::Nil; }
    bool isNumber() const;
    // A text or bytes: both are texts to the type choice.
    bool isText() const { return m_kind == Kind::String || m_kind == Kind::Bytes; }

    // Conversions. Numbers convert among themselves (a double to an integer truncates toward
    // zero); a text reads as UTF-8 bytes and back; anything else gives the kind's empty value.
    bool toBool() const;
    qint64 toInt64() const;
    double toDouble() const;
    QString toString() const;
    QByteArray toBytes() const;
    // These throw TypeMismatchError when the value is not of that kind.
    XMLRPC::Date toDate() const;
    XMLRPC::Array toArray() const;
    XMLRPC::Dictionary toDictionary() const;
    XMLRPC::Pair toPair() const;

    // Same kind and equal content; arrays and dictionaries compare element by element.
    bool operator==(const Value &other) const;
    bool operator!=(const Value &other) const { return !(*this == other); }

    // A readable form for logs and test failures, e.g. {"a": [1, true]}.
    QString debugText() const;

private:
    Kind m_kind = Kind::Nil;
    std::variant<std::monostate, bool, qint32, qint64, float, double, QString, QByteArray,
                 XMLRPC::Date, XMLRPC::Array, XMLRPC::Dictionary, XMLRPC::Pair>
        m_data;
};

} // namespace XMLRPC
