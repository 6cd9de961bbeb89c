#pragma once

#include "xmlrpc/Value.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace deploy {

// The reply of qj_get_server_details: what the companion plug-in on the live server tells about
// its site. Members are read by name, every one as text (a number as its decimal text).
struct ServerDetails
{
    // The oldest companion plug-in the transfer works with.
    static constexpr int MinimumMajor = 1;
    static constexpr int MinimumMinor = 2;
    // The budget of one upload post when the server names none, and the most it may name.
    static constexpr qint64 DefaultUpload = 16384;
    static constexpr qint64 MaximumUpload = 1250000;

    QString version; // QJ_VERSION
    QString dbHost; // DB_HOST
    QString dbName; // DB_NAME
    QString dbPassword; // DB_PASSWORD
    QString dbUser; // DB_USER
    QString documentRoot; // DOCUMENT_ROOT, one trailing "/" or "\" dropped
    QString sessionId; // session_id
    qint64 maxUpload = DefaultUpload; // MAX_UPLOAD, whole bytes, at most MaximumUpload
    QString fsMethod = QStringLiteral("fail"); // FS_METHOD
    // The required members the reply lacks, in the order above.
    QStringList missing;

    // Reads a decoded reply struct.
    static ServerDetails fromReply(const XMLRPC::Dictionary &reply);

    // The plug-in is recent enough: its dotted version, compared part by part as numbers, is
    // at least 1.2 ("1.2", "1.2.0", "1.10.0" and "2.0.1" pass; "1.1.9" and a text without a
    // number do not).
    static bool versionAccepted(const QString &version);
    // The server lets the plug-in write files directly ("direct", letter case ignored).
    bool directFileSystem() const;
};

} // namespace deploy
