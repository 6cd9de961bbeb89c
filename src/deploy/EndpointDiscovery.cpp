#include "EndpointDiscovery.h"

#include "util/Extends_String.h"

#include <QRegularExpression>

namespace deploy::EndpointDiscovery {

namespace {

// The host (with its port) of an address written without a scheme, lower-cased, without a
// leading "www.".
QString hostOf(const QString &address)
{
    QString host = address.section(u'/', 0, 0).trimmed().toLower();
    if (host.startsWith(QLatin1String("www.")))
        host.remove(0, 4);
    return host;
}

// The address a page writes before `found`, after the last `scheme`; "" when the page does not
// hold `found`.
QString addressBefore(const QString &page, const QString &found, const QString &scheme)
{
    if (!page.contains(found, Qt::CaseInsensitive))
        return QString();
    return Extends_String::GetRightMost(Extends_String::GetLeftMost(page, found), scheme);
}

} // namespace

bool sameHost(const QString &address, const QString &domain)
{
    static const QRegularExpression unsafe(QStringLiteral("[\\s\"'<>\\\\]"));
    if (address.isEmpty() || address.contains(unsafe))
        return false;
    const QString host = hostOf(address);
    return !host.isEmpty() && host == hostOf(domain);
}

QString find(const QString &domain, const Fetch &fetch)
{
    const QString answer = QString::fromLatin1(EndpointAnswer);
    for (const QString &scheme : { QStringLiteral("https://"), QStringLiteral("http://") }) {
        const QString url = scheme + domain + QStringLiteral("/xmlrpc.php");
        if (fetch(url).contains(answer, Qt::CaseInsensitive))
            return url;
    }

    struct Step
    {
        QString scheme;
        QString found;
        QString tail;
    };
    const Step steps[] = {
        { QStringLiteral("http://"), QStringLiteral("xmlrpc.php"), QStringLiteral("xmlrpc.php") },
        { QStringLiteral("http://"), QStringLiteral("/wp-content/"),
          QStringLiteral("/xmlrpc.php") },
        { QStringLiteral("https://"), QStringLiteral("xmlrpc.php"), QStringLiteral("xmlrpc.php") },
        { QStringLiteral("https://"), QStringLiteral("/wp-content/"),
          QStringLiteral("/xmlrpc.php") },
    };
    for (const Step &step : steps) {
        // The home page is fetched afresh for every step.
        const QString page = fetch(step.scheme + domain);
        const QString address = addressBefore(page, step.found, step.scheme);
        if (sameHost(address, domain))
            return step.scheme + address + step.tail;
    }
    return QString();
}

} // namespace deploy::EndpointDiscovery
