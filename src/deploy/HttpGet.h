#pragma once

#include <QString>

namespace deploy {

// One synchronous GET of a page from the live server, on a connection of its own, with a
// time-out in seconds. The event loop keeps running while it waits, so the window stays live.
// The page's text whatever its HTTP status; "" when the request fails or runs out of time.
// HTTPS requests verify the server's certificate (TrustedCertificates adds authorities).
// Pages larger than 8 MB are not read (""). Redirects are followed (never from https down to
// http); with endedAt, the address the page came from is stored there ("" when none came).
QString HTTPGetText(const QString &url, int timeoutSeconds, QString *endedAt = nullptr);
// The same for a form posted (application/x-www-form-urlencoded) to the address; a redirect is
// not followed, so the form never reaches another place.
QString HTTPPostText(const QString &url, const QByteArray &form, int timeoutSeconds);

} // namespace deploy
