/*
 * Decides whether a live site's endpoint may be reached over plain http and keeps each Yes for the
 * rest of the run. A process-wide set holds one key per agreed host and port; agreed() consults
 * and fills it, and forget() empties it.
 */
#include "PlainHttp.h"

#include "platform/Dialogs.h"

#include <QSet>
#include <QUrl>

namespace deploy::PlainHttp {

namespace {

QSet<QString> &agreements()
{
    static QSet<QString> places;
    return places;
}

QString place(const QUrl &url)
{
    return url.host().toLower() + u':' + QString::number(url.port(80));
}

} // namespace

bool agreed(const QString &url)
{
    const QUrl address(url);
    if (address.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        return true;
    const QString key = place(address);
    if (agreements().contains(key))
        return true;
    // The name shown to the user carries a port only when the URL names one.
    const QString host = address.port() == -1
        ? address.host()
        : address.host() + u':' + QString::number(address.port());
    const bool yes = platform::askYesNo(
        QStringLiteral("The live site ") + host
            + QStringLiteral(" does not answer over a secure connection (https). Continue over "
                             "plain http? The WordPress admin user name and password, the live "
                             "database password and every file and database of the deployed "
                             "site would travel in clear, readable by anyone on the way."),
        platform::Dialogs::Icon::Caution);
    if (!yes) {
        platform::showMessage(QStringLiteral("Nothing was sent to ") + host
                                  + QStringLiteral(": it offers no secure connection."),
                              platform::Dialogs::Icon::Stop);
        return false;
    }
    // Only a Yes is stored, so a No is asked again next time.
    agreements().insert(key);
    return true;
}

void forget()
{
    agreements().clear();
}

} // namespace deploy::PlainHttp
