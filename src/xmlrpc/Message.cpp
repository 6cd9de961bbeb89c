/*
 * Builds an XML-RPC call. The Add methods append (type name, value) pairs to Params, and Serialize
 * wraps each pair as methodCall/params/param/value and hands it to Encode, which writes the typed
 * element. Nothing is checked when a pair is added, so a value that does not fit its type name
 * surfaces only at Serialize.
 */
#include "xmlrpc/Message.h"

#include "xmlrpc/Errors.h"
#include "xmlrpc/XMLRPC.h"
#include "xmlrpc/XmlNode.h"

namespace XMLRPC {

Message::Message(const QString &method)
    : MethodName(method)
{ }

void Message::AddParam(const Value &value)
{
    // Bytes are guessed as a string, so they are sent as their UTF-8 text, not as Base64;
    // AddParam_Binary gives Base64.
    const QString type = GuessType(value);
    if (type == TypeArray)
        AddParam_Array(value.toArray());
    else if (type == TypeBoolean)
        AddParam_Boolean(value.toBool());
    else if (type == TypeDate)
        AddParam_Date(value.toDate());
    else if (type == TypeDouble)
        AddParam_Double(value.toDouble());
    else if (type == TypeInt)
        AddParam_Integer(value.toInt64());
    else if (type == TypeStruct)
        AddParam_Dictionary(value.toDictionary());
    else if (type == TypeString)
        AddParam_String(value.toString());
}

void Message::AddParam_Array(const Array &values)
{
    Params.append(Pair(TypeArray.toString(), values));
}

void Message::AddParam_Binary(const QByteArray &data)
{
    const QByteArray encoded = data.toBase64();
    QByteArray lines;
    // For example, 100 bytes give 136 Base64 characters, written as a line of 76, a newline and a
    // line of 60; no newline ends the text.
    for (qsizetype at = 0; at < encoded.size(); at += 76) {
        if (at > 0)
            lines += '\n';
        lines += encoded.mid(at, 76);
    }
    Params.append(Pair(TypeBase64.toString(), QString::fromLatin1(lines)));
}

void Message::AddParam_Boolean(bool flag)
{
    Params.append(Pair(TypeBoolean.toString(), flag));
}

void Message::AddParam_Date(const Date &when)
{
    Params.append(Pair(TypeDate.toString(), when));
}

void Message::AddParam_Dictionary(const Dictionary &members)
{
    Params.append(Pair(TypeStruct.toString(), members));
}

void Message::AddParam_Double(double x)
{
    Params.append(Pair(TypeDouble.toString(), x));
}

void Message::AddParam_Integer(qint64 n)
{
    Params.append(Pair(TypeInt.toString(), n));
}

void Message::AddParam_String(const QString &s)
{
    Params.append(Pair(TypeString.toString(), s));
}

void Message::Destroy()
{
    Params.clear();
}

QString Message::Serialize() const
{
    try {
        XmlNode call = XmlNode::element(QStringLiteral("methodCall"));
        call.append(XmlNode::element(QStringLiteral("methodName")))
            .append(XmlNode::text(MethodName));
        // append returns a reference to the node it added, which lets each chained call go one
        // level deeper.
        XmlNode &params = call.append(XmlNode::element(QStringLiteral("params")));
        for (const Pair &param : Params) {
            params.append(XmlNode::element(QStringLiteral("param")))
                .append(XmlNode::element(QStringLiteral("value")))
                .append(Encode(param));
        }
        return call.toDocument();
    } catch (const XmlError &) {
        return QString();
    }
}

} // namespace XMLRPC
