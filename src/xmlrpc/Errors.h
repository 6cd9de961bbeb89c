#pragma once

#include <QString>

#include <stdexcept>

namespace XMLRPC {

// The three ways reading or writing XML-RPC fails. They stay inside this library: the client
// turns each of them into a numbered error for its owner.
class Error : public std::runtime_error
{
public:
    explicit Error(const QString &message)
        : std::runtime_error(message.toStdString())
    { }
    QString message() const { return QString::fromStdString(what()); }
};

// Text that is not well-formed XML, or a name or character the XML document cannot hold.
class XmlError : public Error
{
public:
    using Error::Error;
};

// A reply without a node where the reading expects one (an array without data, a member
// without a value).
class MissingNodeError : public Error
{
public:
    using Error::Error;
};

// A value of another kind than the one asked for (a "struct" pair that holds no dictionary).
class TypeMismatchError : public Error
{
public:
    using Error::Error;
};

} // namespace XMLRPC
