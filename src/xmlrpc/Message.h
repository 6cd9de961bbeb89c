#pragma once

#include "xmlrpc/Value.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace XMLRPC {

// One remote call: a method name and an ordered list of typed parameters, written out as an
// XML-RPC methodCall document. Each parameter is a pair of its XML-RPC type name and its value;
// arrays, dictionaries and dates are held as given (shared), bytes are turned into Base64 text
// at once.
class Message
{
public:
    Message() = default;
    explicit Message(const QString &method);

    QString MethodName;
    QList<Pair> Params;

    // Adds a parameter typed by the value's kind (GuessType); a value of no XML-RPC type (a
    // 64-bit integer, nothing, a single, a pair) adds nothing.
    void AddParam(const Value &value);
    void AddParam_Array(const Array &values);
    // Base64 in lines of 76 characters; no bytes give an empty "base64" parameter.
    void AddParam_Binary(const QByteArray &data);
    void AddParam_Boolean(bool flag);
    void AddParam_Date(const Date &when);
    void AddParam_Dictionary(const Dictionary &members);
    void AddParam_Double(double x);
    // Sent as "int" with all its digits.
    void AddParam_Integer(qint64 n);
    void AddParam_String(const QString &s);

    // Empties the parameters and keeps the method name, so the message can be refilled.
    void Destroy();

    // The methodCall document, or "" when a name or text cannot be written as XML. Throws
    // TypeMismatchError for a hand-made pair whose value does not fit its type name.
    QString Serialize() const;
};

} // namespace XMLRPC
