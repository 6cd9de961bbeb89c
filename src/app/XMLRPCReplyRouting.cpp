/*
 * Routes each XML-RPC client notice to the receiver that owns it. A table keyed by the lower-cased
 * identifier holds accessors; registerReplyReceiver fills it and unregisterReplyReceiver empties
 * it. An identifier equal to the credentials dialog's, in any letter case, goes to that dialog's
 * entry, and every other identifier goes to the deploy control's. With no entry or a null
 * receiver, the notice is dropped with a warning, and an error then counts as unclaimed.
 */
#include "App.h"

#include "app/XMLRPCReplyReceiver.h"

#include <QDebug>
#include <QHash>

// App's routing of XML-RPC notices to the owners of the clients.

namespace {

QHash<QString, App::ReplyReceiverAccessor> &replyReceiverTable()
{
    // A function-local static is built on its first call, so registration works whenever it
    // happens during start-up.
    static QHash<QString, App::ReplyReceiverAccessor> table;
    return table;
}

QString keyOf(const QString &id)
{
    return id.toLower();
}

// The credentials dialog answers for its own identifier; every other client belongs to the
// deploy control.
XMLRPCReplyReceiver *receiverFor(const QString &id)
{
    const QString route
        = id.compare(QLatin1String(App::CredentialsReceiverID), Qt::CaseInsensitive) == 0
        ? QString::fromLatin1(App::CredentialsReceiverID)
        : QString::fromLatin1(App::DeployReceiverID);
    const auto it = replyReceiverTable().constFind(keyOf(route));
    if (it == replyReceiverTable().constEnd() || !*it) {
        qWarning() << "No receiver for the XML-RPC client" << id;
        return nullptr;
    }
    // The accessor runs at each notice rather than once at registration, so it can hand back
    // whichever object is current then.
    XMLRPCReplyReceiver *receiver = (*it)();
    if (!receiver)
        qWarning() << "No receiver for the XML-RPC client" << id;
    return receiver;
}

} // namespace

bool App::XMLRPC_Client_Error(const QString &id, qint64 code, const QString &text)
{
    XMLRPCReplyReceiver *receiver = receiverFor(id);
    return receiver ? receiver->DoError(code, text) : false;
}

void App::XMLRPC_Client_ResponseReceived(const QString &id, const QString &method,
                                         const XMLRPC::Value &value)
{
    if (XMLRPCReplyReceiver *receiver = receiverFor(id))
        receiver->ResponseReceived(method, value);
}

void App::registerReplyReceiver(const QString &id, ReplyReceiverAccessor accessor)
{
    replyReceiverTable().insert(keyOf(id), std::move(accessor));
}

void App::registerReplyReceiver(const QString &id, XMLRPCReplyReceiver *receiver)
{
    // The raw pointer is captured and not owned, so it must be unregistered before that receiver
    // is destroyed.
    registerReplyReceiver(id, ReplyReceiverAccessor([receiver] { return receiver; }));
}

void App::unregisterReplyReceiver(const QString &id)
{
    replyReceiverTable().remove(keyOf(id));
}
