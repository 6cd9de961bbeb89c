#pragma once

#include <QString>

#include <functional>

namespace deploy::EndpointDiscovery {

// A page fetched: its text ("" when the fetch failed) and the address it came from, after any
// redirects the fetch followed.
struct Page
{
    QString text;
    QString url;
};

// Fetches one page.
using Fetch = std::function<Page(const QString &url)>;

// The marker a WordPress endpoint answers a GET with.
inline constexpr const char *EndpointAnswer = "XML-RPC server accepts POST requests only.";

struct Found
{
    // The endpoint, "" when no step was accepted.
    QString endpoint;
    // The host of another server a fetch was sent on to (and not taken), for the message when
    // nothing was found.
    QString elsewhere;
};

// Finds the XML-RPC endpoint of the live site named by domain (a host name, possibly with a
// port and a folder path), fetching pages in this order until one step is accepted:
//   0. https://D/xmlrpc.php answers with EndpointAnswer: the address that answer came from;
//   1. http://D/xmlrpc.php answers with EndpointAnswer: the same;
//   2. http://D names "xmlrpc.php": "http://" + H + "xmlrpc.php";
//   3. http://D names "/wp-content/": "http://" + H + "/xmlrpc.php";
//   4. and 5. the same on https://D, giving https URLs.
// H is the site address the page writes just before the text searched for: the text before its
// first occurrence, after the last "http://" (or "https://") in it. Searches ignore letter case.
// The secure probe comes first, so a site that offers HTTPS gets the administrator's login over
// it. A probe that a server sends on keeps the address it ended on, so the login later goes
// where the endpoint really is (http upgraded to https, the bare name sent on to its "www."
// name). An address, whether a page names it or a redirect ends there, is accepted only when it
// lies on the domain's own host (a "www." in front of either side aside) and holds no blank,
// quote or markup character: the login never goes to a host a page merely mentions or a
// redirect points to.
Found find(const QString &domain, const Fetch &fetch);

// True when the address H (host, optional port, path) lies on the domain's host.
bool sameHost(const QString &address, const QString &domain);

// The endpoint's host (with its port) when it is not the name the user typed but its "www."
// or bare form; "" when it is the typed name.
QString otherName(const QString &domain, const QString &endpoint);

// Whether the login may go to the endpoint: at once when it lies on the typed name; at the
// site's other name only once the user, shown the new address, agrees.
bool agreedToOtherName(const QString &domain, const QString &endpoint);

} // namespace deploy::EndpointDiscovery
