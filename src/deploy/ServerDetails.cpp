/*
 * Turns the decoded qj_get_server_details struct into a ServerDetails and judges the plug-in's
 * version. Every member is read as text; required ones that are absent are recorded in missing
 * rather than failing the read.
 */
#include "ServerDetails.h"

#include "util/Extends_String.h"
#include "xmlrpc/XMLRPC.h"

#include <QRegularExpression>

#include <cmath>

namespace deploy {

namespace {

QString memberText(const XMLRPC::Value &value)
{
    // A numeric member becomes its decimal text, so callers never see the difference between a
    // number and a string.
    if (value.isNumber())
        return XMLRPC::FormatDouble(value.toDouble());
    return value.toString();
}

} // namespace

ServerDetails ServerDetails::fromReply(const XMLRPC::Dictionary &reply)
{
    ServerDetails d;
    auto take = [&](const char *name, QString &into, bool required) {
        const XMLRPC::Value key { QString::fromLatin1(name) };
        if (reply.hasKey(key))
            into = memberText(reply.value(key));
        else if (required)
            d.missing << QString::fromLatin1(name);
    };
    take("QJ_VERSION", d.version, true);
    take("DB_HOST", d.dbHost, true);
    take("DB_NAME", d.dbName, true);
    take("DB_PASSWORD", d.dbPassword, true);
    take("DB_USER", d.dbUser, true);
    take("DOCUMENT_ROOT", d.documentRoot, true);
    // Stripped after reading, so a missing DOCUMENT_ROOT stays empty.
    d.documentRoot = Extends_String::StripLastSlash(d.documentRoot);
    take("session_id", d.sessionId, true);
    take("FS_METHOD", d.fsMethod, false);

    const XMLRPC::Value uploadKey { QStringLiteral("MAX_UPLOAD") };
    if (reply.hasKey(uploadKey)) {
        const QString upload = memberText(reply.value(uploadKey));
        // The fraction is dropped and the value capped; 2000000 becomes 1250000 and 16384.7
        // becomes 16384. An absent key keeps DefaultUpload.
        const double bytes = std::trunc(XMLRPC::LeadingNumber(upload));
        d.maxUpload = bytes > double(MaximumUpload) ? MaximumUpload : qint64(bytes);
    }
    return d;
}

bool ServerDetails::versionAccepted(const QString &version)
{
    static const QRegularExpression dotted(QStringLiteral("^\\s*(\\d+)(?:\\.(\\d+))?"));
    const QRegularExpressionMatch m = dotted.match(version);
    if (!m.hasMatch())
        return false;
    // At most nine digits are kept so toLongLong cannot overflow. An absent minor part is empty
    // and reads as 0, so "1" fails and "2" passes; parts after the second are never compared.
    const qint64 major = m.captured(1).left(9).toLongLong();
    const qint64 minor = m.captured(2).left(9).toLongLong();
    return major > MinimumMajor || (major == MinimumMajor && minor >= MinimumMinor);
}

bool ServerDetails::directFileSystem() const
{
    return fsMethod.compare(QLatin1String("direct"), Qt::CaseInsensitive) == 0;
}

} // namespace deploy
