#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QUrl>

class QNetworkReply;

// One synchronous HTTP request on a connection of its own. The event loop keeps running while it
// waits, so a window stays live. A failed request, one that runs out of time and an answer larger
// than the cap all give "".
namespace util::HttpFetch {

struct Options
{
    int timeoutMs = 10000;
    // The most of an answer read; a larger one is abandoned.
    qint64 maxBytes = 4096;
    // When false, a redirect is not followed: the answer is the redirect itself.
    bool followRedirects = false;
    // When true, only a 200 answer's body is returned; otherwise the body whatever the status.
    bool okStatusOnly = true;
    // Authorities trusted besides the system's for HTTPS; the server's certificate is always
    // verified.
    QList<QSslCertificate> extraAuthorities;
};

// Bounds how much of the reply the network thread takes in ahead of this thread's reading, so a
// cap checked here holds however busy this thread is.
void limitReadAhead(QNetworkReply *reply, qint64 bytes);

// With endedAt, the address the answer came from (after any redirects followed) is stored there.
QByteArray get(const QUrl &url, const Options &options, QUrl *endedAt = nullptr);
// A form (application/x-www-form-urlencoded) posted to the address.
QByteArray post(const QUrl &url, const QByteArray &form, const Options &options);

} // namespace util::HttpFetch
