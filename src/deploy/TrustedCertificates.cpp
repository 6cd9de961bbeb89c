/*
 * Keeps one process-wide list in a function-local static: add appends, keeping duplicates; clear
 * empties it; all returns a reference to the live list.
 */
#include "TrustedCertificates.h"

namespace deploy {

namespace {
QList<QSslCertificate> &store()
{
    static QList<QSslCertificate> certificates;
    return certificates;
}
} // namespace

void TrustedCertificates::add(const QList<QSslCertificate> &certificates)
{
    store() += certificates;
}

void TrustedCertificates::clear()
{
    store().clear();
}

const QList<QSslCertificate> &TrustedCertificates::all()
{
    return store();
}

} // namespace deploy
