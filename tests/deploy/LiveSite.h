#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include <memory>

namespace testsupport {
class MariaDb;
}

// A live WordPress of the test's own on the stack's Apache, with the companion plug-in active:
// <stack>/htdocs/<name>, served at http://localhost/<name> (and https), database and database
// user <name> with "-" made "_", administrator "admin". Made by stack/liveplugin/live-site and
// removed again when the object goes, so deployments never touch the shared live site.
class LiveSite
{
public:
    explicit LiveSite(const QString &prefix = QStringLiteral("wfm-live"));
    ~LiveSite();
    LiveSite(const LiveSite &) = delete;
    LiveSite &operator=(const LiveSite &) = delete;

    // Makes the site; false with errorText() when the script failed.
    bool create();
    QString errorText() const { return m_error; }

    QString name() const { return m_name; }
    QString root() const; // the site's folder
    QString domain() const; // "localhost/<name>", the export-as name
    QString url() const; // "http://localhost/<name>"
    QString endpoint(bool https = false) const; // its xmlrpc.php
    QString database() const;
    QString adminUser() const { return QStringLiteral("admin"); }
    QString adminPassword() const { return m_password; }

    // Another administrator of the site.
    bool addAdministrator(const QString &user, const QString &password);
    // The plug-in's test switches (option "wrenfieldmoor_test", JSON; "" removes them).
    bool setSwitches(const QByteArray &json);
    bool deactivatePlugin();
    bool activatePlugin();
    // The pieces and posts the plug-in logged (switch "log_pieces"), one line each.
    QStringList pieceLog() const;
    void clearPieceLog();
    // Rows of a query on the site's database, values joined with "|".
    QStringList rows(const QString &sql);

    // The stack's certificate, for HTTPS requests to it.
    static QList<QSslCertificate> stackCertificate();
    // A page of the stack's Apache (synchronous; "" on failure).
    static QString get(const QString &url);
    // A form posted to a page of the stack's Apache, as the runner steps post theirs.
    static QString post(const QString &url, const QByteArray &form);
    // The transfer's private folder the plug-in named (option "wrenfieldmoor_private"), "" when
    // none is open.
    QString privateFolder();
    // Posts an XML-RPC call written by hand to the site's endpoint; the reply's text.
    QString call(const QString &method, const QStringList &params);
    // A deployment session, from a server-details call as the administrator (or as the user
    // given).
    QString newSession(const QString &user = QString(), const QString &password = QString());

private:
    bool run(const QStringList &arguments);

    QString m_name;
    QString m_password;
    QString m_error;
    bool m_created = false;
    std::unique_ptr<testsupport::MariaDb> m_db;
};
