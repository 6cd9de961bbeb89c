/*
 * Creates and drives a throwaway WordPress site for deployment tests. The constructor picks a
 * random name and administrator password. create() and the destructor call the stack's live-site
 * script to build and remove the site. The other methods read or change the site through m_db's
 * admin connection, its files or HTTP. The database methods qualify tables with database(), so
 * they need a successful create() first. Script failures and some query failures leave their text
 * in m_error.
 */
#include "LiveSite.h"

#include "deploy/HttpGet.h"
#include "support/MariaDb.h"
#include "support/TestEnv.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

LiveSite::LiveSite(const QString &prefix)
    : m_db(std::make_unique<testsupport::MariaDb>())
{
    auto *random = QRandomGenerator::global();
    // A hex suffix from a 32-bit random value keeps parallel sites apart, e.g. prefix "wfm-live"
    // and value 0x1a2b3c4d give "wfm-live-1a2b3c4d".
    m_name = prefix + u'-' + QString::number(random->generate(), 16);
    // The set leaves out look-alike characters such as 0, O, 1 and l. Twenty picks from it make
    // the administrator password that create() hands to the script.
    const QString letters
        = QStringLiteral("abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789");
    for (int i = 0; i < 20; ++i)
        m_password += letters.at(random->bounded(letters.size()));
}

LiveSite::~LiveSite()
{
    // Only a site that create() was called for is destroyed, and the result of this run is
    // ignored.
    if (m_created)
        run({ QStringLiteral("destroy"), testsupport::stackFolder(), m_name });
}

bool LiveSite::run(const QStringList &arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(testsupport::sourceDir() + QStringLiteral("/stack/liveplugin/live-site"), arguments);
    // The limit is 300000 ms, five minutes. A script that never started or ran too long also fails
    // here, and errorString() names the reason.
    if (!p.waitForFinished(300000) || p.exitCode() != 0) {
        m_error = QString::fromUtf8(p.readAll()) + p.errorString();
        return false;
    }
    return true;
}

bool LiveSite::create()
{
    // The flag is set before the script runs, so the destructor still removes a site whose
    // creation failed partway.
    m_created = true;
    return run({ QStringLiteral("create"), testsupport::stackFolder(), m_name, m_password });
}

bool LiveSite::addAdministrator(const QString &user, const QString &password)
{
    return run({ QStringLiteral("add-admin"), testsupport::stackFolder(), m_name, user, password });
}

QString LiveSite::root() const
{
    return testsupport::stackFolder() + QStringLiteral("/htdocs/") + m_name;
}

QString LiveSite::domain() const
{
    return QStringLiteral("localhost/") + m_name;
}

QString LiveSite::url() const
{
    return QStringLiteral("http://") + domain();
}

QString LiveSite::endpoint(bool https) const
{
    return (https ? QStringLiteral("https://") : QStringLiteral("http://")) + domain()
        + QStringLiteral("/xmlrpc.php");
}

QString LiveSite::database() const
{
    // e.g. "wfm-live-1a2b3c4d" becomes "wfm_live_1a2b3c4d".
    return QString(m_name).replace(u'-', u'_');
}

bool LiveSite::setSwitches(const QByteArray &json)
{
    QSqlQuery q(m_db->admin());
    // An empty payload deletes the option rather than storing an empty value. A failed delete
    // returns false without setting m_error.
    if (json.isEmpty()) {
        return q.exec(QStringLiteral("DELETE FROM `") + database()
                      + QStringLiteral("`.wp_options WHERE option_name = 'wrenfieldmoor_test'"));
    }
    q.prepare(QStringLiteral("REPLACE INTO `") + database()
              + QStringLiteral("`.wp_options (option_name, option_value, autoload) "
                               "VALUES ('wrenfieldmoor_test', ?, 'no')"));
    // The value is bound rather than spliced into the statement, so quotes in the JSON need no
    // escaping.
    q.addBindValue(QString::fromUtf8(json));
    if (!q.exec()) {
        m_error = q.lastError().text();
        return false;
    }
    return true;
}

bool LiveSite::deactivatePlugin()
{
    QSqlQuery q(m_db->admin());
    // 'a:0:{}' is an empty PHP-serialized array, which leaves no plug-in active.
    return q.exec(QStringLiteral("UPDATE `") + database()
                  + QStringLiteral("`.wp_options SET option_value = 'a:0:{}' "
                                   "WHERE option_name = 'active_plugins'"));
}

bool LiveSite::activatePlugin()
{
    QSqlQuery q(m_db->admin());
    // This is a one-element PHP-serialized list. s:31 must equal the length of
    // "wrenfieldmoor/wrenfieldmoor.php" (13 + 1 + 17).
    return q.exec(QStringLiteral("UPDATE `") + database()
                  + QStringLiteral("`.wp_options SET option_value = "
                                   "'a:1:{i:0;s:31:\"wrenfieldmoor/wrenfieldmoor.php\";}' "
                                   "WHERE option_name = 'active_plugins'"));
}

QStringList LiveSite::pieceLog() const
{
    QFile f(root() + QStringLiteral("/wp-content/wrenfieldmoor-test.log"));
    // A missing log file, whether logging is off or the log was cleared, yields an empty list.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

void LiveSite::clearPieceLog()
{
    QFile::remove(root() + QStringLiteral("/wp-content/wrenfieldmoor-test.log"));
}

QStringList LiveSite::rows(const QString &sql)
{
    QSqlQuery q(m_db->admin());
    QStringList out;
    // Selecting the database first lets callers write unqualified table names. Either failure
    // gives an empty list, with the error in m_error.
    if (!q.exec(QStringLiteral("USE `") + database() + u'`') || !q.exec(sql)) {
        m_error = q.lastError().text();
        return out;
    }
    while (q.next()) {
        QStringList values;
        // e.g. a row (3, "x") becomes "3|x".
        for (int i = 0; i < q.record().count(); ++i)
            values << q.value(i).toString();
        out << values.join(u'|');
    }
    return out;
}

QList<QSslCertificate> LiveSite::stackCertificate()
{
    QFile f(testsupport::stackFolder() + QStringLiteral("/apache/conf/ssl.crt/server.crt"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QSslCertificate::fromData(f.readAll(), QSsl::Pem);
}

QString LiveSite::get(const QString &url)
{
    return deploy::HTTPGetText(url, 30);
}

QString LiveSite::post(const QString &url, const QByteArray &form)
{
    return deploy::HTTPPostText(url, form, 30);
}

QString LiveSite::privateFolder()
{
    // No row joins to "".
    return rows(QStringLiteral("SELECT option_value FROM wp_options WHERE option_name = "
                               "'wrenfieldmoor_private'"))
        .join(QString());
}

QString LiveSite::call(const QString &method, const QStringList &params)
{
    // Params are inserted verbatim, so each must already carry its XML-RPC type markup, as
    // newSession's <string> wrappers do.
    QByteArray body = "<?xml version=\"1.0\"?><methodCall><methodName>" + method.toUtf8()
        + "</methodName><params>";
    for (const QString &p : params)
        body += "<param><value>" + p.toUtf8() + "</value></param>";
    body += "</params></methodCall>";
    QNetworkAccessManager network;
    QNetworkRequest request { QUrl(endpoint()) };
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/xml"));
    QNetworkReply *reply = network.post(request, body);
    // The local loop makes the call synchronous. It returns only when the reply finishes and has
    // no timeout of its own.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QString text = QString::fromUtf8(reply->readAll());
    delete reply;
    return text;
}

QString LiveSite::newSession(const QString &user, const QString &password)
{
    // An empty user means the administrator with the generated password, and the password argument
    // is then ignored.
    const QString reply
        = call(QStringLiteral("qj_get_server_details"),
               { QStringLiteral("<string>") + (user.isEmpty() ? adminUser() : user)
                     + QStringLiteral("</string>"),
                 QStringLiteral("<string>") + (user.isEmpty() ? m_password : password)
                     + QStringLiteral("</string>") });
    static const QRegularExpression session(
        QStringLiteral("<name>session_id</name><value><string>([0-9a-f]+)</string>"));
    // A reply without a session id, such as a fault, gives an empty string.
    return session.match(reply).captured(1);
}
