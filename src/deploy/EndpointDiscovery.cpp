#include "EndpointDiscovery.h"

#include "platform/Dialogs.h"
#include "util/Extends_String.h"

#include <QRegularExpression>
#include <QUrl>

namespace deploy::EndpointDiscovery {

namespace {

// The host (with its port) of an address written without a scheme, lower-cased.
QString fullHostOf(const QString &address)
{
    return address.section(u'/', 0, 0).trimmed().toLower();
}

// The same without a leading "www.".
QString hostOf(const QString &address)
{
    QString host = fullHostOf(address);
    if (host.startsWith(QLatin1String("www.")))
        host.remove(0, 4);
    return host;
}

// An address in the form the rules compare: host, optional port, path.
QString withoutScheme(const QString &url)
{
    const QUrl u(url);
    // An unparsable URL or one without a host gives "", which sameHost rejects because its host is
    // empty.
    if (!u.isValid() || u.host().isEmpty())
        return QString();
    QString out = u.host();
    if (u.port() != -1)
        out += u':' + QString::number(u.port());
    return out + u.path();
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
    // Blanks, quotes, angle brackets and backslashes are what markup around an address would leave
    // in the cut text, so such an address is refused outright.
    static const QRegularExpression unsafe(QStringLiteral("[\\s\"'<>\\\\]"));
    if (address.isEmpty() || address.contains(unsafe))
        return false;
    const QString host = hostOf(address);
    // An empty host never matches, so two inputs that both reduce to "" do not count as the same
    // host.
    return !host.isEmpty() && host == hostOf(domain);
}

Found find(const QString &domain, const Fetch &fetch)
{
    Found found;
    // Where a fetch ended: on the domain's host, or noted as another server's.
    const auto endedHere = [&](const Page &page) {
        const QString address = withoutScheme(page.url);
        if (sameHost(address, domain))
            return true;
        // Only the first foreign host is kept; a later fetch ending elsewhere does not replace it.
        if (found.elsewhere.isEmpty() && !address.isEmpty())
            found.elsewhere = QUrl(page.url).host();
        return false;
    };

    const QString answer = QString::fromLatin1(EndpointAnswer);
    for (const QString &scheme : { QStringLiteral("https://"), QStringLiteral("http://") }) {
        const Page page = fetch(scheme + domain + QStringLiteral("/xmlrpc.php"));
        // Both conditions must hold: the marker alone is not enough when the answering page came
        // from another host.
        if (page.text.contains(answer, Qt::CaseInsensitive) && endedHere(page)) {
            found.endpoint = page.url;
            return found;
        }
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
        const Page page = fetch(step.scheme + domain);
        if (page.text.isEmpty())
            continue;
        // Called only to note a foreign host in elsewhere. Its result is ignored here, because the
        // address checked next is the one the page names, not where the fetch ended.
        endedHere(page);
        const QString address = addressBefore(page.text, step.found, step.scheme);
        if (sameHost(address, domain)) {
            found.endpoint = step.scheme + address + step.tail;
            return found;
        }
    }
    return found;
}

QString otherName(const QString &domain, const QString &endpoint)
{
    const QString address = withoutScheme(endpoint);
    const QString host = fullHostOf(address);
    return host == fullHostOf(domain) ? QString() : host;
}

bool agreedToOtherName(const QString &domain, const QString &endpoint)
{
    const QString other = otherName(domain, endpoint);
    // No other name means the endpoint is on the typed host, so no question is asked.
    if (other.isEmpty())
        return true;
    return platform::askYesNo(
        QStringLiteral("The live site %1 answers under its other name %2: its WordPress is at %3. "
                       "Send the WordPress admin user name and password to %2?")
            .arg(fullHostOf(domain), other, endpoint),
        platform::Dialogs::Icon::Caution);
}

} // namespace deploy::EndpointDiscovery
