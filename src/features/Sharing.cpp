#include "Sharing.h"

#include "app/App.h"
#include "platform/Dialogs.h"
#include "platform/NetworkListing.h"
#include "server/ServerNames.h"
#include "util/Extends_String.h"
#include "util/HttpFetch.h"
#include "util/Sys.h"
#include "wizard/ui/winWait.h"
#include "wizard/ui/winWizard.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QUrl>

namespace features {

namespace {

std::function<QString()> s_ipconfigSource;
int s_timeoutMs = 20000;

const QString Gateway = QStringLiteral("Default Gateway");
const QChar CarriageReturn = QLatin1Char('\r');

// The page's own test for an address: exactly three ".".
bool hasThreeDots(const QString &s)
{
    return Extends_String::CountString(s, QStringLiteral(".")) == 3;
}

const QString PageText = QStringLiteral(
    "To share a website, select it from the list followed by one of the options below.");
const QString NoWan = QStringLiteral(
    "\"External IP\" cannot be chosen: the external IP address could not be found.");
const QString NoLan
    = QStringLiteral("\"Local Area Network\" cannot be chosen: this computer's address on the "
                     "local network could not be found.");

QString storedShare(const OrderedJson &record)
{
    if (!record.is_object() || !record.contains("share") || !record["share"].is_string())
        return {};
    return QString::fromStdString(record["share"].get<std::string>());
}

// "a", "a and b", "a, b and c".
QString listed(const QStringList &names)
{
    if (names.size() < 2)
        return names.join(QString());
    return names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ")
        + names.last();
}

QString shownShare(const OrderedJson &record)
{
    if (!record.is_object() || !record.contains("share") || !record["share"].is_string())
        return {};
    const QString share = QString::fromStdString(record["share"].get<std::string>());
    return hasThreeDots(share) ? QStringLiteral("http://") + share : share;
}

} // namespace

Sharing::Sharing(ui::winWizard &wizard)
    : w(wizard)
{ }

// --- Rules -----------------------------------------------------------------------------------

QString Sharing::LanAddressFromIpconfig(const QString &listing)
{
    QString remaining = listing;
    remaining.replace(QLatin1Char('\n'), CarriageReturn);
    QString section;
    for (;;) {
        const qsizetype at = remaining.indexOf(Gateway, 0, Qt::CaseInsensitive);
        if (at < 0)
            break;
        // A section is everything up to a gateway line, with that line's value (the label
        // itself is left out).
        const QString after = remaining.mid(at + Gateway.size());
        const qsizetype end = after.indexOf(CarriageReturn);
        section = remaining.left(at) + (end < 0 ? after : after.left(end));
        remaining = end < 0 ? after : after.mid(end + 1);
        if (!Extends_String::GetRightMost(section, QStringLiteral("/")).trimmed().isEmpty()
            && section.contains(QLatin1String("IPv4 Address"), Qt::CaseInsensitive))
            break;
    }
    QString address = Extends_String::DelLeftMost(section, QStringLiteral("IPv4 Address. ."));
    address = Extends_String::DelLeftMost(address, QStringLiteral(": "));
    address = Extends_String::GetLeftMost(address, QString(CarriageReturn));
    return address.trimmed();
}

bool Sharing::isIPv4(const QString &text)
{
    static const QRegularExpression rx(
        QStringLiteral("\\A([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})\\z"));
    const QRegularExpressionMatch m = rx.match(text);
    if (!m.hasMatch())
        return false;
    for (int i = 1; i <= 4; ++i) {
        if (m.captured(i).toInt() > 255)
            return false;
    }
    return true;
}

QString Sharing::WanAddressFromReply(const QByteArray &reply)
{
    // The reply goes into the web server's configuration and into PHP source: only a plain
    // address passes. A service that ends its line with a line break is still understood.
    const QString address = QString::fromUtf8(reply).trimmed();
    if (address.size() > 15 || !hasThreeDots(address) || !isIPv4(address))
        return {};
    return address;
}

QString Sharing::rowAddress(const QString &shown)
{
    return shown.isEmpty() ? QString() : Extends_String::DelLeftMost(shown, QStringLiteral("//"));
}

// --- Settings --------------------------------------------------------------------------------

QString Sharing::addressServiceHost()
{
    const OrderedJson &prefs = App::instance()->jPreferences;
    if (prefs.is_object() && prefs.contains(AddressServiceHostKey)
        && prefs[AddressServiceHostKey].is_string()) {
        const QString host
            = QString::fromStdString(prefs[AddressServiceHostKey].get<std::string>()).trimmed();
        if (!host.isEmpty())
            return host;
    }
    return QString::fromLatin1(DefaultAddressServiceHost);
}

int Sharing::addressServiceTimeoutMs()
{
    return s_timeoutMs;
}

void Sharing::setAddressServiceTimeoutMs(int ms)
{
    s_timeoutMs = ms;
}

void Sharing::setIpconfigSource(std::function<QString()> source)
{
    s_ipconfigSource = std::move(source);
}

// --- The page --------------------------------------------------------------------------------

void Sharing::OpListShareSites()
{
    App *app = App::instance();
    QPointer<ui::winWait> wait
        = ui::winWait::openOver(&w, QStringLiteral("Please wait... Finding your IP addresses."));
    Sys::WaitSeconds(1);

    if (w.sLANIP.isEmpty()) {
        const QString listing
            = s_ipconfigSource ? s_ipconfigSource() : platform::NetworkListing::ipconfigText();
        // Anything but an address (a listing in another language, no adapter) leaves it
        // unknown, to be looked up again on the next visit.
        const QString lan = LanAddressFromIpconfig(listing);
        if (isIPv4(lan))
            w.sLANIP = lan;
    }

    if (w.sWANIP.isEmpty()) {
        const QString host = addressServiceHost();
        QString wan;
        if (ServerNames::isShareAddress(host)) {
            const QUrl url(QStringLiteral("http://") + host + QStringLiteral("/whats-my-ip.php"));
            util::HttpFetch::Options options;
            options.timeoutMs = s_timeoutMs;
            wan = WanAddressFromReply(util::HttpFetch::get(url, options));
        }
        if (wan.isEmpty())
            platform::showMessage(QStringLiteral("Error - We're sorry, we were unable to "
                                                 "determine your external IP address."),
                                  platform::Dialogs::Icon::Stop);
        else
            w.sWANIP = wan;
    }

    if (wait)
        wait->close();

    chooseOption(QString());
    // An option offers an address only once it is known; the page says why it waits.
    w.optWAN()->setEnabled(!w.sWANIP.isEmpty());
    w.optWAN()->setToolTip(w.sWANIP.isEmpty() ? NoWan : QString());
    w.optLAN()->setEnabled(!w.sLANIP.isEmpty());
    w.optLAN()->setToolTip(w.sLANIP.isEmpty() ? NoLan : QString());

    ui::ListBox *list = w.listShareSites();
    list->deleteAllRows();
    list->setHeadings({ QStringLiteral("Site Name"), QStringLiteral("Share As") });
    list->setColumnWidths(QStringLiteral("35%,65%"));
    for (auto it = app->Sites.begin(); it != app->Sites.end(); ++it)
        list->addRow({ QString::fromStdString(it.key()), shownShare(it.value()) });
    showNotes();
}

void Sharing::showNotes()
{
    App *app = App::instance();
    QStringList notes { PageText };
    if (w.sWANIP.isEmpty())
        notes << NoWan;
    if (w.sLANIP.isEmpty())
        notes << NoLan;
    // A site shared now whose row another site's share has emptied.
    ui::ListBox *list = w.listShareSites();
    bool anotherShared = false;
    QStringList dropped;
    for (int r = 0; r < list->rowCount(); ++r) {
        const std::string site = list->cell(r, 0).toStdString();
        const QString row = list->cell(r, 1);
        if (hasThreeDots(row))
            anotherShared = true;
        if (row.isEmpty() && app->Sites.contains(site)
            && hasThreeDots(storedShare(app->Sites[site])))
            dropped << list->cell(r, 0);
    }
    if (anotherShared && !dropped.isEmpty())
        notes << listed(dropped)
                + QStringLiteral(" will no longer be shared: one site is shared at a time.");
    w.lblShareSites()->setText(notes.join(QLatin1Char('\n')));
}

void Sharing::chooseOption(const QString &address)
{
    QRadioButton *option = w.optNoShare();
    if (!address.isEmpty()) {
        if (address.compare(w.sWANIP, Qt::CaseInsensitive) == 0)
            option = w.optWAN();
        else if (address.compare(w.sLANIP, Qt::CaseInsensitive) == 0)
            option = w.optLAN();
    }
    // The options show the row's state; only the user's own click acts on the rows.
    const QSignalBlocker b1(w.optNoShare());
    const QSignalBlocker b2(w.optWAN());
    const QSignalBlocker b3(w.optLAN());
    option->setChecked(true);
}

void Sharing::listShareSites_Change()
{
    ui::ListBox *list = w.listShareSites();
    const int row = list->listIndex();
    w.pbShareSitesAction()->setEnabled(row >= 0);
    if (row >= 0)
        chooseOption(rowAddress(list->cell(row, 1)));
}

void Sharing::optNoShare_Action()
{
    ui::ListBox *list = w.listShareSites();
    const int row = list->listIndex();
    if (row >= 0)
        list->setCell(row, 1, QString());
    showNotes();
}

void Sharing::shareSelectedUnder(const QString &address)
{
    ui::ListBox *list = w.listShareSites();
    const int row = list->listIndex();
    // An address not found shares nothing (its option is disabled until it is known).
    if (row < 0 || address.isEmpty())
        return;
    // One site is shared at a time.
    for (int r = 0; r < list->rowCount(); ++r) {
        if (r != row && hasThreeDots(list->cell(r, 1)))
            list->setCell(r, 1, QString());
    }
    list->setCell(row, 1, QStringLiteral("http://") + address);
    showNotes();
}

void Sharing::optWAN_Action()
{
    shareSelectedUnder(w.sWANIP);
}

void Sharing::optLAN_Action()
{
    shareSelectedUnder(w.sLANIP);
}

void Sharing::pbShareSitesAction_Action()
{
    App *app = App::instance();
    ui::ListBox *list = w.listShareSites();
    const OrderedJson sitesBefore = app->Sites;
    const QString shareBefore = w.lblShare()->text();
    const int nextBefore = w.updateNext;
    for (int r = 0; r < list->rowCount(); ++r) {
        const std::string site = list->cell(r, 0).toStdString();
        if (!app->Sites.contains(site) || !app->Sites[site].is_object())
            continue;
        const QString shown = list->cell(r, 1);
        QString address = rowAddress(shown);
        // The share becomes a ServerAlias line and a PHP string: a stored value that is no
        // address or host name (the preferences file can be edited by hand) is not kept.
        if (!address.isEmpty() && !isIPv4(address) && !ServerNames::isShareAddress(address))
            address.clear();
        app->Sites[site]["share"] = address.toStdString();
        if (!address.isEmpty()) {
            w.lblShare()->setText(shown);
            w.updateNext = 25;
        }
    }
    app->WritePrefs();
    // The install writes the PHP files it copies (the share-support script among them) from the
    // registry as it is now.
    if (!app->UpdateServer()) {
        // Not installed (the box says why): the shares stay as they were, and so does the
        // registry. The page stays, for another choice. The next install writes the PHP files
        // anew, from the registry as it is then.
        app->Sites = sitesBefore;
        app->WritePrefs();
        w.lblShare()->setText(shareBefore);
        w.updateNext = nextBefore;
        return;
    }
    app->last_ui_event = OrderedJson { { "action", "shares_edited" } };
    w.ppWiz()->setValue(7);
}

} // namespace features
