#include "HttpFetch.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

namespace util::HttpFetch {

namespace {

QNetworkRequest prepare(const QUrl &url, const Options &options)
{
    QNetworkRequest request(url);
    if (!options.extraAuthorities.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(options.extraAuthorities);
        request.setSslConfiguration(tls);
    }
    if (!options.followRedirects)
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
    return request;
}

// The most of an answer read ahead of the checks here.
constexpr qint64 ReadAheadBytes = 256 * 1024;

QByteArray finish(QNetworkReply *reply, const Options &options, QUrl *endedAt = nullptr)
{
    limitReadAhead(reply, ReadAheadBytes);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool timedOut = false;
    bool tooLarge = false;
    QByteArray body;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        if (body.size() + reply->bytesAvailable() > options.maxBytes) {
            tooLarge = true;
            reply->abort();
            return;
        }
        body += reply->readAll();
    });
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
    });
    timer.start(options.timeoutMs);
    if (!reply->isFinished())
        loop.exec();
    timer.stop();

    if (body.size() + reply->bytesAvailable() > options.maxBytes)
        tooLarge = true;
    bool failed = timedOut || tooLarge;
    if (options.okStatusOnly) {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        failed = failed || reply->error() != QNetworkReply::NoError || status != 200;
    } else {
        // An HTTP error status still carries a page; only a failed transport has none.
        failed = failed
            || (reply->error() > QNetworkReply::NoError
                && reply->error() < QNetworkReply::ProxyConnectionRefusedError);
    }
    if (!failed)
        body += reply->readAll();
    if (endedAt)
        *endedAt = failed ? QUrl() : reply->url();
    delete reply;
    return failed ? QByteArray() : body;
}

bool usable(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty();
}

} // namespace

void limitReadAhead(QNetworkReply *reply, qint64 bytes)
{
    reply->setReadBufferSize(bytes);
    // A request with a body starts on a later turn of the event loop, and a limit set before
    // that never reaches the network thread, which then reads on without bound: the limit is
    // set again once that turn has come, before any answer can arrive.
    QMetaObject::invokeMethod(
        reply, [reply, bytes] { reply->setReadBufferSize(bytes); }, Qt::QueuedConnection);
}

QByteArray get(const QUrl &url, const Options &options, QUrl *endedAt)
{
    if (endedAt)
        *endedAt = QUrl();
    if (!usable(url))
        return {};
    QNetworkAccessManager network;
    return finish(network.get(prepare(url, options)), options, endedAt);
}

QByteArray post(const QUrl &url, const QByteArray &form, const Options &options)
{
    if (!usable(url))
        return {};
    QNetworkAccessManager network;
    QNetworkRequest request = prepare(url, options);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    return finish(network.post(request, form), options);
}

} // namespace util::HttpFetch
