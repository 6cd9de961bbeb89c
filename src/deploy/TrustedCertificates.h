#pragma once

#include <QList>
#include <QSslCertificate>

class QNetworkRequest;

namespace deploy {

// Certificates the live-server connections of this subsystem trust besides the system's: the
// discovery and runner fetches and the two XML-RPC clients. The server's certificate is always
// verified; this only widens the set of authorities (the test suites add the stand-in stack's
// own certificate here).
class TrustedCertificates
{
public:
    static void add(const QList<QSslCertificate> &certificates);
    static void clear();
    static const QList<QSslCertificate> &all();
    // Puts the extra authorities into an HTTPS request's TLS settings.
    static void apply(QNetworkRequest &request);
};

} // namespace deploy
