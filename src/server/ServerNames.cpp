/*
 * Checks host names, addresses and share addresses from the site registry before they reach server
 * files.
 */
#include "ServerNames.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace ServerNames {

bool isHostName(const QString &name)
{
    // Labels of 1 to 63 characters, no hyphen at either end; \A and \z anchor the whole string, so
    // a trailing line break fails.
    static const QRegularExpression rx(
        QStringLiteral("\\A[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]{"
                       "0,61}[A-Za-z0-9])?)*\\z"));
    return name.size() <= 253 && rx.match(name).hasMatch();
}

bool isAddress(const QString &address)
{
    QHostAddress a;
    // A '%' is refused, so a scoped IPv6 address does not pass.
    return !address.contains(QLatin1Char('%')) && a.setAddress(address);
}

bool isShareAddress(const QString &share)
{
    QString host = share;
    static const QRegularExpression port(QStringLiteral("\\A(.*):([0-9]{1,5})\\z"));
    if (host.startsWith(QLatin1Char('['))) {
        const qsizetype close = host.indexOf(QLatin1Char(']'));
        if (close < 0)
            return false;
        const QString rest = host.mid(close + 1);
        if (!rest.isEmpty()
            && !QRegularExpression(QStringLiteral("\\A:[0-9]{1,5}\\z")).match(rest).hasMatch())
            return false;
        return isAddress(host.mid(1, close - 1));
    }
    const auto m = port.match(host);
    // The port goes only when the rest has no colon, so "::1" stays whole.
    if (m.hasMatch() && !m.captured(1).contains(QLatin1Char(':')))
        host = m.captured(1);
    return isAddress(host) || isHostName(host);
}

} // namespace ServerNames
