#include "xmlrpc/Client.h"

#include "app/App.h"
#include "util/Extends_String.h"
#include "util/HttpFetch.h"
#include "xmlrpc/Errors.h"
#include "xmlrpc/XMLRPC.h"
#include "xmlrpc/XmlNode.h"

#include <QCoreApplication>
#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

#include <exception>
#include <optional>
#include <utility>

namespace XMLRPC {

namespace {

const QString HttpErrorText = QStringLiteral("Connection did not complete due to HTTP error #");

bool startsWithHttps(const QString &url)
{
    return url.left(5).compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

// The text an unreadable reply is reported with: its beginning, without markup.
QString strippedText(const QByteArray &body)
{
    return Extends_String::StripTags(QString::fromUtf8(body).left(256));
}

bool isNamed(const XmlNode &node, const char *name)
{
    return node.isElement() && node.name().compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// The text of a value element's content: the text inside its typed element, or the value's own
// text when the server left the type out.
QString valueText(const XmlNode &value)
{
    const XmlNode *content = value.childAt(0);
    if (!content)
        return QString();
    if (content->isText())
        return content->value();
    const XmlNode *text = content->childAt(0);
    return text ? text->value() : QString();
}

qint64 faultCode(const QString &text)
{
    const double code = LeadingNumber(text);
    if (code >= 9.2e18 || code <= -9.2e18)
        return 0;
    return qint64(code); // toward zero
}

} // namespace

std::shared_ptr<Client> Client::create()
{
    return std::make_shared<Client>(Private());
}

Client::Client(Private)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &Client::onTimeout);
    m_totalTimer.setSingleShot(true);
    connect(&m_totalTimer, &QTimer::timeout, this, &Client::onTotalTimeout);
}

Client::~Client()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

qint64 Client::RPCPort() const
{
    if (m_overridePort != 0)
        return m_overridePort;
    return startsWithHttps(m_rpcServer) ? 443 : 80;
}

QString Client::DefaultUserAgent()
{
    // The wizard's title is set once at start-up from the product name and version, and the
    // window lives where this library cannot reach, so the title is made the same way here.
    return QString::fromLatin1(App::ProductName) + QStringLiteral(" - v") + App::ShortVersion()
        + QStringLiteral(" (Linux; ") + App::ShortVersion() + u')';
}

void Client::addCaCertificates(const QList<QSslCertificate> &certificates)
{
    m_extraCertificates += certificates;
}

void Client::SendMessage(const Message &message)
{
    QString agent = m_userAgent;
    const QString body = message.Serialize();
    if (agent.isEmpty())
        agent = DefaultUserAgent();
    m_sentUserAgent = agent.toUtf8();
    m_body = body.toUtf8();
    m_lastMessage = message;

    QUrl url(m_rpcServer);
    if (url.port() == -1 && m_overridePort != 0)
        url.setPort(int(m_overridePort));

    emit SendBegin(message);

    if (m_reply) {
        QNetworkReply *old = m_reply;
        m_reply = nullptr;
        old->disconnect(this);
        old->abort();
        old->deleteLater();
    }
    m_redirects = 0;
    m_self = shared_from_this();
    m_totalTimer.start(m_totalTimeoutMs);
    post(url);
}

void Client::post(const QUrl &url)
{
    if (!m_network)
        m_network = new QNetworkAccessManager(this);

    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", m_sentUserAgent);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/xml"));
    // Redirects are followed here, under the rules of followRedirect.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    if (url.scheme() == QLatin1String("https")) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        if (!m_extraCertificates.isEmpty())
            tls.addCaCertificates(m_extraCertificates);
        request.setSslConfiguration(tls);
    }

    m_timedOut = false;
    m_tooLarge = false;
    m_received.clear();
    QNetworkReply *reply = m_network->post(request, m_body);
    util::HttpFetch::limitReadAhead(reply, ReadAheadBytes);
    m_reply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onFinished(reply); });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { onReadyRead(reply); });
    connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
        m_timer.start(m_timeoutMs);
        emit SendProgress(m_lastMessage, double(sent), double(total));
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        m_timer.start(m_timeoutMs);
        emit ResponseReceiveProgress(m_lastMessage, double(received), double(total));
    });
    m_timer.start(m_timeoutMs);
}

void Client::onTimeout()
{
    if (!m_reply)
        return;
    m_timedOut = true;
    m_reply->abort();
}

void Client::onTotalTimeout()
{
    onTimeout();
}

// The reply is taken as it comes, so a reply larger than the cap is stopped there rather than
// held whole in memory first.
void Client::onReadyRead(QNetworkReply *reply)
{
    if (reply != m_reply || m_tooLarge)
        return;
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if ((length.isValid() && length.toLongLong() > MaxReplyBytes)
        || m_received.size() + reply->bytesAvailable() > MaxReplyBytes) {
        m_tooLarge = true;
        reply->abort();
        return;
    }
    m_received += reply->readAll();
}

int Client::socketErrorNumber(int networkError)
{
    switch (QNetworkReply::NetworkError(networkError)) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TimeoutError:
        return 102;
    case QNetworkReply::HostNotFoundError:
        return 103;
    case QNetworkReply::NetworkSessionFailedError:
        return 100;
    default:
        return networkError;
    }
}

void Client::onFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    if (reply != m_reply)
        return; // dropped by a later send
    m_timer.stop();
    m_reply = nullptr;
    if (!m_tooLarge && m_received.size() + reply->bytesAvailable() > MaxReplyBytes)
        m_tooLarge = true;
    if (!m_tooLarge)
        m_received += reply->readAll();

    // Nothing may leave a slot: whatever a receiver throws ends here.
    try {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const QNetworkReply::NetworkError error = reply->error();
        const bool transportFailed
            = error > QNetworkReply::NoError && error < QNetworkReply::ProxyConnectionRefusedError;
        if (m_tooLarge) {
            IssueError(500,
                       QStringLiteral("The server's reply is larger than %1 MB and was not read.")
                           .arg(MaxReplyBytes / (1024 * 1024)));
        } else if (m_timedOut) {
            IssueError(TimeoutError, QStringLiteral("Server connection timed out"));
        } else if (transportFailed || !status.isValid()) {
            Event_Error(socketErrorNumber(int(error)));
        } else {
            Event_PageReceived(reply->url(), status.toInt(), reply->rawHeader("Location"),
                               std::exchange(m_received, QByteArray()));
        }
    } catch (const std::exception &e) {
        qCritical() << "The owner of XML-RPC client" << m_id << "failed on a notice:" << e.what();
    } catch (...) {
        qCritical() << "The owner of XML-RPC client" << m_id << "failed on a notice";
    }

    if (!m_reply) {
        m_totalTimer.stop();
        releaseSelf();
    }
}

void Client::releaseSelf()
{
    // Deferred: the last reference may be this one, and the client is inside its own slot.
    std::shared_ptr<Client> keep = std::move(m_self);
    if (keep && QCoreApplication::instance())
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [keep] {}, Qt::QueuedConnection);
}

void Client::Event_PageReceived(const QUrl &url, int status, const QByteArray &location,
                                const QByteArray &body)
{
    emit SendComplete(m_lastMessage);
    if (status == 200) {
        const int errorsBefore = m_errorsIssued;
        const Value value = ProcessResponse(body);
        if (!value.isNil())
            deliverResponse(value);
        else if (m_errorsIssued == errorsBefore)
            // A reply without a typed value would otherwise end the request with no notice at
            // all, and an owner waiting for one would wait for ever.
            IssueError(500, strippedText(body));
        return;
    }
    if (status == 301 || status == 302) {
        followRedirect(url, status, location);
        return;
    }
    IssueError(502, HttpErrorText + QString::number(status));
}

namespace {

int effectivePort(const QUrl &url)
{
    return url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443
                                                                                           : 80);
}

bool isHttps(const QUrl &url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

bool isHttp(const QUrl &url)
{
    return url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0;
}

// The request carries the owner's login: it may go on to the same scheme, host and port, or
// from http up to https on the same host and port, the web's own ports counting as one (80 to
// 443), so the login travels encrypted to the service it was meant for. Never to another host
// or another port (another service may listen there), and never down from https.
bool mayFollow(const QUrl &from, const QUrl &to)
{
    if (from.host().compare(to.host(), Qt::CaseInsensitive) != 0)
        return false;
    if (from.scheme().compare(to.scheme(), Qt::CaseInsensitive) == 0)
        return effectivePort(from) == effectivePort(to);
    if (!isHttp(from) || !isHttps(to))
        return false;
    return effectivePort(from) == effectivePort(to)
        || (effectivePort(from) == 80 && effectivePort(to) == 443);
}

QString refusedPlace(const QUrl &from, const QUrl &to)
{
    if (from.host().compare(to.host(), Qt::CaseInsensitive) != 0)
        return QStringLiteral(", another server, where it was not sent.");
    if (isHttp(from) && isHttps(to))
        return QStringLiteral(", another port of the server, where it was not sent.");
    return QStringLiteral(", a less safe connection, where it was not sent.");
}

} // namespace

// At most MaxRedirects times, and only where mayFollow allows. A redirect elsewhere ends the
// request with error 502 naming the place, as a redirect without a place to go does; nothing is
// sent there.
void Client::followRedirect(const QUrl &from, int status, const QByteArray &location)
{
    const QString place = QString::fromUtf8(location).trimmed();
    const QUrl target = from.resolved(QUrl(place));
    if (place.isEmpty() || !target.isValid() || m_redirects >= MaxRedirects) {
        IssueError(502, HttpErrorText + QString::number(status));
        return;
    }
    if (!mayFollow(from, target)) {
        IssueError(
            502,
            HttpErrorText + QString::number(status)
                + QStringLiteral(": the server sent the request on to ")
                + target.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
                      .left(200)
                + refusedPlace(from, target));
        return;
    }
    ++m_redirects;
    post(target);
}

void Client::deliverResponse(const Value &value)
{
    if (App *app = App::instance())
        app->XMLRPC_Client_ResponseReceived(m_id, m_lastMessage.MethodName, value);
    else
        qWarning() << "XML-RPC reply without an application object to route it, client" << m_id;
}

bool Client::IssueError(qint64 code, const QString &text)
{
    m_lastError = code;
    m_lastErrorString = text;
    ++m_errorsIssued;
    bool claimed = false;
    if (App *app = App::instance())
        claimed = app->XMLRPC_Client_Error(m_id, code, text);
    else
        qWarning() << "XML-RPC error without an application object to route it:" << code << text;
    return !claimed;
}

Value Client::ProcessResponse(const QByteArray &body)
{
    if (body.isEmpty()) {
        if (IssueError(501, QString()))
            return Value();
    }

    // The reply is read whole first and the owner told afterwards, so that nothing an owner
    // does can be taken for a fault of the reply.
    enum class Content { Value, Fault, Unreadable };
    std::optional<XmlNode> root;
    Content content = Content::Unreadable;
    Value value;
    qint64 code = 0;
    QString faultString;
    try {
        root = XmlNode::parse(body);
        const XmlNode &first = root->child(0);
        if (isNamed(first, "params")) {
            value = Decode(first.child(0).child(0).childAt(0));
            content = Content::Value;
        } else {
            // A fault, read by position: the first member holds the code and the second the
            // text, whatever the members are called.
            const XmlNode &members = first.child(0).child(0);
            code = faultCode(valueText(members.child(0).child(1)));
            faultString = valueText(members.child(1).child(1));
            content = Content::Fault;
        }
    } catch (const Error &) {
        content = Content::Unreadable;
    }

    if (!root) { // not well-formed
        IssueError(500, strippedText(body));
        return Value();
    }
    if (!isNamed(*root, "methodResponse")) {
        if (IssueError(500, strippedText(body)))
            return Value();
    }
    switch (content) {
    case Content::Value:
        return value;
    case Content::Fault:
        IssueError(code, faultString);
        return Value();
    case Content::Unreadable:
        // Parts missing where a response or a fault has them.
        IssueError(500, strippedText(body));
        return Value();
    }
    return Value();
}

void Client::Event_Error(int socketError)
{
    qint64 code = 505;
    QString text;
    switch (socketError) {
    case 100:
        text = QStringLiteral("Socket drivers could not be initialized");
        break;
    case 102:
        code = 504;
        text = QStringLiteral("Server connection has been lost");
        break;
    case 103:
        code = 503;
        text = QStringLiteral("Could not find server at specified location");
        break;
    case 105:
        text = QStringLiteral("Cannot bind to port: in use");
        break;
    case 106:
        text = QStringLiteral("Socket was left in invalid state");
        break;
    case 107:
        text = QStringLiteral("Cannot bind to port: permission denied");
        break;
    case 108:
        text = QStringLiteral("Out of memory");
        break;
    default:
        text = QStringLiteral("Unknown socket error #") + QString::number(socketError);
        break;
    }
    IssueError(code, text);
}

} // namespace XMLRPC
