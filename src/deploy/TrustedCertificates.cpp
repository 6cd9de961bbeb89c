#include "TrustedCertificates.h"

#include <QNetworkRequest>
#include <QSslConfiguration>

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

void TrustedCertificates::apply(QNetworkRequest &request)
{
    if (store().isEmpty())
        return;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(store());
    request.setSslConfiguration(tls);
}

} // namespace deploy
