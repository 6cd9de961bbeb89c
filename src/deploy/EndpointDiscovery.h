#pragma once

#include <QString>

#include <functional>

namespace deploy::EndpointDiscovery {

// Fetches one page and returns its text ("" when the fetch fails).
using Fetch = std::function<QString(const QString &url)>;

// The marker a WordPress endpoint answers a GET with.
inline constexpr const char *EndpointAnswer = "XML-RPC server accepts POST requests only.";

// Finds the XML-RPC endpoint of the live site named by domain (a host name, possibly with a
// port and a folder path), fetching pages in this order until one step is accepted:
//   0. https://D/xmlrpc.php answers with EndpointAnswer: that URL;
//   1. http://D/xmlrpc.php answers with EndpointAnswer: that URL;
//   2. http://D names "xmlrpc.php": "http://" + H + "xmlrpc.php";
//   3. http://D names "/wp-content/": "http://" + H + "/xmlrpc.php";
//   4. and 5. the same on https://D, giving https URLs.
// H is the site address the page writes just before the text searched for: the text before its
// first occurrence, after the last "http://" (or "https://") in it. Searches ignore letter case.
// The secure probe comes first, so a site that offers HTTPS gets the administrator's login over
// it. An address taken from a page is accepted only when it names the domain's own host (a
// "www." in front of either side aside) and holds no blank, quote or markup character: the login
// is never sent to a host a page merely mentions. "" when no step is accepted.
QString find(const QString &domain, const Fetch &fetch);

// True when the address H (host, optional port, path) lies on the domain's host.
bool sameHost(const QString &address, const QString &domain);

} // namespace deploy::EndpointDiscovery
