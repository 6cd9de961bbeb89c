/*
 * Runs one GET inside a local event loop until the reply finishes, while a timer and a size check
 * can abort it early. The manager, loop and timer all live on this call's stack.
 */
#include "HttpGet.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace features {

QByteArray HttpGet::fetch(const QUrl &url, int timeoutMs, qint64 maxBytes)
{
    if (!url.isValid())
        return {};
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    // The caller asked for this one address; an answer elsewhere is no answer.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = manager.get(request);

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool tooLarge = false;
    // An abort ends the reply with an error, which emits finished and so ends the wait; that error
    // also keeps the body from being returned.
    QObject::connect(&timer, &QTimer::timeout, reply, &QNetworkReply::abort);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, maxBytes, &tooLarge](qint64 received, qint64) {
                         if (received > maxBytes) {
                             tooLarge = true;
                             reply->abort();
                         }
                     });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    // A reply that has already finished will not emit finished again, so the loop is entered only
    // while the reply is still pending.
    if (!reply->isFinished())
        loop.exec();
    timer.stop();

    QByteArray body;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!tooLarge && reply->error() == QNetworkReply::NoError && status == 200)
        body = reply->readAll();
    // The reply belongs to the manager, which goes with this call.
    return body;
}

} // namespace features
