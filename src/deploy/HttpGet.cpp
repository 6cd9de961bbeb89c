#include "HttpGet.h"

#include "TrustedCertificates.h"

#include "util/HttpFetch.h"

#include <QUrl>

namespace deploy {

namespace {

// The most of a page read; the pages read here are a few kilobytes. Any status's page is read.
util::HttpFetch::Options liveServer(int timeoutSeconds, bool followRedirects)
{
    util::HttpFetch::Options options;
    options.timeoutMs = timeoutSeconds * 1000;
    options.maxBytes = 8 * 1024 * 1024;
    options.followRedirects = followRedirects;
    options.okStatusOnly = false;
    options.extraAuthorities = TrustedCertificates::all();
    return options;
}

} // namespace

QString HTTPGetText(const QString &url, int timeoutSeconds, QString *endedAt)
{
    QUrl ended;
    const QByteArray page = util::HttpFetch::get(
        QUrl(url), liveServer(timeoutSeconds, /*followRedirects=*/true), &ended);
    if (endedAt)
        *endedAt = ended.toString();
    return QString::fromUtf8(page);
}

QString HTTPPostText(const QString &url, const QByteArray &form, int timeoutSeconds)
{
    // The form carries a secret: it goes to this address only.
    return QString::fromUtf8(util::HttpFetch::post(
        QUrl(url), form, liveServer(timeoutSeconds, /*followRedirects=*/false)));
}

} // namespace deploy
