#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace testsupport {

// curl -s with a time limit and the arguments given: what it wrote to its standard output.
QByteArray curl(const QStringList &arguments, int seconds);
// The arguments that send the requests for a host name's port 80 to this machine's loopback.
QStringList resolvedToLoopback(const QString &host);
// The page at http://<host><path>, the host's name resolved to 127.0.0.1.
QByteArray fetchPage(const QString &host, const QString &path, int seconds);

} // namespace testsupport
