#pragma once

#include <QString>

#include <functional>

namespace ui {
class winWizard;
}

namespace features {

// The share page (page 23, pgShareSites): one registered site at a time is shared under this
// computer's local-network address (winWizard::sLANIP) or its external address
// (winWizard::sWANIP). The rows of listShareSites are the page's working copy; Next stores every
// site's "share", rewrites the PHP settings and the server configuration and restarts the
// services on page 7, after which the page held in updateNext follows (25 when a site is
// shared).
//
// A view on the wizard's page-23 and page-25 controls, made whenever a hook runs:
// features::Sharing(*this).optLAN_Action().
class Sharing
{
public:
    explicit Sharing(ui::winWizard &wizard);

    // WizardAction, when page 23 is shown: finds the addresses still unknown (the network
    // listing for the LAN address, the external-address service for the other) behind the wait
    // window, then lists every site with the address it is shared under.
    void OpListShareSites();
    // Hook listShareSites_Change: Next follows the selection; the options show the selected
    // row's address.
    void listShareSites_Change();
    // Hooks optNoShare_Action, optWAN_Action, optLAN_Action: set the selected row's address
    // (WAN and LAN empty every other row that holds an IPv4 address: one share at a time).
    void optNoShare_Action();
    void optWAN_Action();
    void optLAN_Action();
    // Hook pbShareSitesAction_Action (Next): stores the shares, saves the preferences, writes
    // the PHP settings and the server configuration, records "shares_edited", shows page 7.
    void pbShareSitesAction_Action();

    // --- The rules of the page, for the page and its tests ---

    // The LAN address in a listing of the Windows "ipconfig" form: the IPv4 address of the
    // first adapter section that ends in a "Default Gateway" line and holds "IPv4 Address";
    // otherwise what the last section gives. "" when the listing has no gateway line at all.
    static QString LanAddressFromIpconfig(const QString &listing);
    // True for a dotted-quad IPv4 address (four numbers of 0 to 255), nothing around it.
    static bool isIPv4(const QString &text);
    // The external address in a reply of the address service, or "" when the reply is refused.
    // Surrounding white space (a service that ends its line) is dropped; what is left must be
    // an IPv4 address of at most 15 characters.
    static QString WanAddressFromReply(const QByteArray &reply);
    // The address of a row: column 1 after its first "//".
    static QString rowAddress(const QString &shown);

    // --- Settings ---

    // The external-address service's host (a host name or address, with an optional ":port"):
    // the runtime preferences' "ipLookupHost" when set, else the vendor's host.
    static constexpr const char *DefaultAddressServiceHost = "www.tallowgrove.com";
    static constexpr const char *AddressServiceHostKey = "ipLookupHost";
    static QString addressServiceHost();
    // How long the external-address lookup may take.
    static int addressServiceTimeoutMs();
    static void setAddressServiceTimeoutMs(int ms);
    // Where the network listing comes from (tests give a listing of their own); nullptr for the
    // machine's own.
    static void setIpconfigSource(std::function<QString()> source);

private:
    void chooseOption(const QString &address);
    void shareSelectedUnder(const QString &address);
    // The page's text, then why an option cannot be chosen, then which shared sites the rows
    // now leave unshared.
    void showNotes();

    ui::winWizard &w;
};

} // namespace features
