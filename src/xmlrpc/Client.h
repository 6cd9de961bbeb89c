#pragma once

#include "xmlrpc/Message.h"
#include "xmlrpc/Value.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;

namespace XMLRPC {

// Posts one Message at a time to an XML-RPC endpoint over HTTP or HTTPS and turns every outcome
// into one notice to the client's owner: a reply value through App::XMLRPC_Client_ResponseReceived
// or a numbered error through App::XMLRPC_Client_Error, both with the client's ID, which App uses
// to find the owner (XMLRPCReplyReceiver).
//
// A client is always held by shared pointer (create()). While a request is in flight the client
// holds itself, so an owner that closes right after sending (the credentials dialog) still has
// its notice delivered through App.
//
// Errors: 500 an unreadable reply (text: its first 256 characters without tags) or one larger
// than MaxReplyBytes, 501 an empty reply, 502 an HTTP status other than 200 (or a redirect that
// is not followed), 503 an unknown host, 504 a lost or refused connection, no data for
// timeoutMs or no whole answer within totalTimeoutMs, 505 other socket failures, and the
// server's own code for an XML-RPC fault.
//
// A request carries the owner's login, so a redirect is followed only to the same scheme, host
// and port, or from http up to https on the same host and port (80 going to 443); a redirect
// anywhere else (another host, another port, or down from https) ends the request with error 502
// naming the new place, and nothing is sent there.
class Client : public QObject, public std::enable_shared_from_this<Client>
{
    Q_OBJECT

    struct Private
    {
        explicit Private() = default;
    };

public:
    static constexpr int DefaultTimeoutMs = 120000;
    // The longest a whole request may take, redirects included, however steadily data moves.
    static constexpr int DefaultTotalTimeoutMs = 600000;
    // The largest reply read; real replies (server details, "ok") are a few kilobytes.
    static constexpr qint64 MaxReplyBytes = 8 * 1024 * 1024;
    // The most of a reply the network thread reads ahead of the cap's check.
    static constexpr qint64 ReadAheadBytes = 256 * 1024;
    static constexpr int MaxRedirects = 5;
    static constexpr qint64 TimeoutError = 504;

    static std::shared_ptr<Client> create();
    explicit Client(Private);
    ~Client() override;

    // Routing key passed with every notice; "0" until the owner sets it.
    QString ID() const { return m_id; }
    void setID(const QString &id) { m_id = id; }
    // URL of the endpoint.
    QString RPCServer() const { return m_rpcServer; }
    void setRPCServer(const QString &url) { m_rpcServer = url; }
    // Port used instead of the scheme's default; 0 for none. A port written in the URL wins.
    qint64 OverridePort() const { return m_overridePort; }
    void setOverridePort(qint64 port) { m_overridePort = port; }
    // OverridePort when set, else 443 for an "https" RPCServer, else 80. Writing sets
    // OverridePort.
    qint64 RPCPort() const;
    void setRPCPort(qint64 port) { m_overridePort = port; }

    // The message most recently sent.
    const Message &LastMessage() const { return m_lastMessage; }
    // The code and text of the last error reported.
    qint64 LastError() const { return m_lastError; }
    QString LastErrorString() const { return m_lastErrorString; }

    // The user agent sent with every request; "" selects DefaultUserAgent.
    QString userAgent() const { return m_userAgent; }
    void setUserAgent(const QString &agent) { m_userAgent = agent; }
    // The wizard window's title, then the platform and the short version.
    static QString DefaultUserAgent();

    // Certificates trusted for this client's HTTPS requests besides the system's; the server's
    // certificate is always verified.
    void addCaCertificates(const QList<QSslCertificate> &certificates);
    // How long a request may go without any data moving before it ends with error 504.
    int timeoutMs() const { return m_timeoutMs; }
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    // How long a whole request may take before it ends with error 504.
    int totalTimeoutMs() const { return m_totalTimeoutMs; }
    void setTotalTimeoutMs(int ms) { m_totalTimeoutMs = ms; }

    // Posts the message to RPCServer and returns at once; the notice comes later on the event
    // loop. A request still in flight is dropped without a notice.
    void SendMessage(const Message &message);
    bool isBusy() const { return m_reply != nullptr; }

    // Stores the error as the last one and hands it to the owner; true when the error stands
    // (the owner did not claim it).
    bool IssueError(qint64 code, const QString &text);
    // Reads a methodResponse body: the value of its first param, or nothing once an error has
    // been reported (faults included).
    Value ProcessResponse(const QByteArray &body);
    // A failure of the connection, by the socket error numbers of the error table
    // (100 drivers, 102 connection lost, 103 host not found, 105 port in use, 106 invalid state,
    // 107 port not permitted, 108 out of memory; any other number is unknown).
    void Event_Error(int socketError);

    // The socket error number a network failure stands for: refused, closed and timed-out
    // connections are lost connections (102), an unknown host is 103, a network that cannot be
    // brought up is 100; any other failure keeps its own number.
    static int socketErrorNumber(int networkError);

signals:
    void SendBegin(const XMLRPC::Message &message);
    void SendComplete(const XMLRPC::Message &message);
    void SendProgress(const XMLRPC::Message &message, double sent, double total);
    void ResponseReceiveProgress(const XMLRPC::Message &message, double received, double total);

private:
    void post(const QUrl &url);
    void onFinished(QNetworkReply *reply);
    void onTimeout();
    void onTotalTimeout();
    void onReadyRead(QNetworkReply *reply);
    void Event_PageReceived(const QUrl &url, int status, const QByteArray &location,
                            const QByteArray &body);
    void followRedirect(const QUrl &from, int status, const QByteArray &location);
    void deliverResponse(const Value &value);
    void releaseSelf();

    QString m_id = QStringLiteral("0");
    QString m_rpcServer;
    qint64 m_overridePort = 0;
    Message m_lastMessage;
    qint64 m_lastError = 0;
    QString m_lastErrorString;
    int m_errorsIssued = 0;
    QString m_userAgent;
    QList<QSslCertificate> m_extraCertificates;
    int m_timeoutMs = DefaultTimeoutMs;
    int m_totalTimeoutMs = DefaultTotalTimeoutMs;

    // The request in flight.
    QNetworkAccessManager *m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    QByteArray m_body;
    QByteArray m_sentUserAgent;
    int m_redirects = 0;
    bool m_timedOut = false;
    bool m_tooLarge = false;
    QByteArray m_received; // the reply read so far
    QTimer m_timer;
    QTimer m_totalTimer;
    std::shared_ptr<Client> m_self;
};

} // namespace XMLRPC
