#include "HttpGet.h"

#include "TrustedCertificates.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace deploy {

QString HTTPGetText(const QString &url, int timeoutSeconds)
{
    const QUrl address(url);
    if (!address.isValid() || address.host().isEmpty())
        return QString();

    QNetworkAccessManager network;
    QNetworkRequest request(address);
    TrustedCertificates::apply(request);
    QNetworkReply *reply = network.get(request);

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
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
    if (!timedOut && !transportFailed)
        text = QString::fromUtf8(reply->readAll());
    delete reply;
    return text;
}

} // namespace deploy
