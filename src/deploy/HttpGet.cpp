#include "HttpGet.h"

#include "TrustedCertificates.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace deploy {

namespace {

// The most of a page read; the pages read here are a few kilobytes.
constexpr qint64 MaxPageBytes = 8 * 1024 * 1024;

QString finish(QNetworkReply *reply, int timeoutSeconds)
{
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool timedOut = false;
    bool tooLarge = false;
    QByteArray page;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        if (page.size() + reply->bytesAvailable() > MaxPageBytes) {
            tooLarge = true;
            reply->abort();
            return;
        }
        page += reply->readAll();
    });
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
    });
    timer.start(timeoutSeconds * 1000);
    if (!reply->isFinished())
        loop.exec();
    timer.stop();

    QString text;
    const bool transportFailed = reply->error() > QNetworkReply::NoError
        && reply->error() < QNetworkReply::ProxyConnectionRefusedError;
    if (!timedOut && !tooLarge && !transportFailed)
        text = QString::fromUtf8(page + reply->readAll());
    delete reply;
    return text;
}

} // namespace

QString HTTPGetText(const QString &url, int timeoutSeconds)
{
    const QUrl address(url);
    if (!address.isValid() || address.host().isEmpty())
        return QString();

    QNetworkAccessManager network;
    QNetworkRequest request(address);
    TrustedCertificates::apply(request);
    return finish(network.get(request), timeoutSeconds);
}

QString HTTPPostText(const QString &url, const QByteArray &form, int timeoutSeconds)
{
    const QUrl address(url);
    if (!address.isValid() || address.host().isEmpty())
        return QString();

    QNetworkAccessManager network;
    QNetworkRequest request(address);
    TrustedCertificates::apply(request);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    // The form carries a secret: it goes to this address only.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    return finish(network.post(request, form), timeoutSeconds);
}

} // namespace deploy
