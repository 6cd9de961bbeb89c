#pragma once

#include <QString>

// What may go into the web server's configuration and the hosts file from the site registry.
// The registry is a file the user can edit and a share address can come from the network, so a
// value that could add a line or a directive (a line break, a quote, a blank) never gets in.
namespace ServerNames {

// A DNS host name: labels of letters, digits and "-", separated by ".", at most 253 characters.
bool isHostName(const QString &name);
// An IPv4 or IPv6 address.
bool isAddress(const QString &address);
// A share address: a host name or address, with an optional ":port".
bool isShareAddress(const QString &share);

} // namespace ServerNames
