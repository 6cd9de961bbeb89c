#pragma once

#include <QList>
#include <QSslCertificate>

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
};

} // namespace deploy
