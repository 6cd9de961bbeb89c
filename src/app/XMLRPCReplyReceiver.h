#pragma once

#include <QString>
#include <QtGlobal>

namespace XMLRPC {
class Value;
}

// The owner side of an XML-RPC client: App hands every reply and error of a client to the
// receiver registered for the client's identifier (App::registerReplyReceiver). The credentials
// dialog and the deploy control are the two receivers.
class XMLRPCReplyReceiver
{
public:
    virtual ~XMLRPCReplyReceiver() = default;
    // A reply of the client, with the name of the method it answers.
    virtual void ResponseReceived(const QString &method, const XMLRPC::Value &value) = 0;
    // An error of the client, XML-RPC faults included (the server's fault code and string).
    // True claims the error and lets the client read on; false lets it stand.
    virtual bool DoError(qint64 code, const QString &text) = 0;
};
