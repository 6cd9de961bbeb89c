#pragma once

#include "xmlrpc/Value.h"
#include "xmlrpc/XmlNode.h"

#include <QString>
#include <QStringView>

// The value layer of XML-RPC: which XML-RPC type a general value is sent as, how a typed value
// is written as XML, and how the type element of a reply reads back.
namespace XMLRPC {

// The XML-RPC type names, as written on the wire and held in a parameter's pair.
inline constexpr QStringView TypeArray = u"array";
inline constexpr QStringView TypeBase64 = u"base64";
inline constexpr QStringView TypeBoolean = u"boolean";
inline constexpr QStringView TypeDate = u"dateTime.iso8601";
inline constexpr QStringView TypeDouble = u"double";
inline constexpr QStringView TypeInt = u"int";
inline constexpr QStringView TypeI4 = u"i4";
inline constexpr QStringView TypeString = u"string";
inline constexpr QStringView TypeStruct = u"struct";

// The type name for the value's kind, or "" for a kind XML-RPC has no type for (nothing, a
// 64-bit integer, a single, a pair).
QString GuessType(const Value &value);

// A pair is returned as it is (its left part names its type); any other value is paired with
// the type GuessType chooses for it.
Pair VariantToPair(const Value &value);

// The type element of one value. Throws XmlError when the type name is not a valid element
// name or a text cannot be written as XML, and TypeMismatchError when an "array", "struct" or
// "dateTime.iso8601" pair holds a value of another kind.
XmlNode Encode(const Pair &param);

// The decimal digits of n with zeros in front up to width characters; never cut.
QString ZeroPad(qint64 n, qint64 width);

// The value of one type element of a reply (nullptr gives the empty text). Integers and
// doubles read as a double; an integer too large for a double to hold exactly reads as a
// 64-bit integer instead, so it keeps its value. Throws MissingNodeError for an array without
// its data element or a struct member without its name text or its value element.
Value Decode(const XmlNode *node);

// The date and time written in s (dashes between the date parts optional, whatever follows
// the seconds ignored), in the local time zone; the current local date and time when s does
// not match.
Date ParseISO8601(const QString &s);

// A number written with the picture "-#.####################": a minus sign only for a
// negative value, the integer digits without grouping, then at most twenty fraction digits.
QString FormatDouble(double x);

// The leading decimal number of a text, as far as the text is numeric (0 when it does not begin
// with a number); blanks in front are skipped.
double LeadingNumber(const QString &text);

} // namespace XMLRPC
