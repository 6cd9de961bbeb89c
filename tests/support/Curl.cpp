/*
 * Runs curl silently and synchronously under a time limit and returns only its standard output;
 * fetchPage first pins the host name's port 80 to 127.0.0.1.
 */
#include "Curl.h"

#include "platform/ProcessRunner.h"

namespace testsupport {

QByteArray curl(const QStringList &arguments, int seconds)
{
    platform::ProcessRunner curl(
        QStringLiteral("curl"),
        QStringList { QStringLiteral("-s"), QStringLiteral("--max-time"), QString::number(seconds) }
            + arguments);
    curl.setMergedChannels(false);
    // The runner's limit is curl's own plus 30 seconds, so curl's --max-time normally ends it
    // first: 10 seconds gives 40000 ms.
    curl.setTimeout((seconds + 30) * 1000);
    curl.runBlocking();
    return curl.outputBytes();
}

QStringList resolvedToLoopback(const QString &host)
{
    return { QStringLiteral("--resolve"), host + QStringLiteral(":80:127.0.0.1") };
}

QByteArray fetchPage(const QString &host, const QString &path, int seconds)
{
    return curl(resolvedToLoopback(host) + QStringList { QStringLiteral("http://") + host + path },
                seconds);
}

} // namespace testsupport
