/*
 * Checks the stack's live test site as a user would reach it, and skips every check when the stack
 * is not running. One check reads the hosts file the stack's set-up writes, and another runs the
 * credentials dialog's endpoint search over curl. The last sends the server-details XML-RPC call
 * with the administrator login read from the stack's admin.json. Every request goes through the
 * curl helper, which points live.test at the loopback address.
 */
#include "deploy/EndpointDiscovery.h"
#include "support/Curl.h"
#include "support/TestEnv.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

// The stack's live test site, as a user reaches it: by its own host name, through the hosts line
// the stack's set-up writes, with the administrator's login where the README says it is.
class TestLiveTestSite : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void hostsLineNamesIt();
    void answersByItsName();
    void serverDetailsWithTheReadmeLogin();

private:
    // curl with live.test resolved as the hosts line says.
    static QByteArray curl(const QStringList &arguments);
};

namespace {
const QString Host = QStringLiteral("live.test");
}

void TestLiveTestSite::initTestCase()
{
    // Skipping in initTestCase skips every slot, since each of them needs the running site.
    if (!testsupport::haveStack())
        QSKIP("needs the stack");
}

QByteArray TestLiveTestSite::curl(const QStringList &arguments)
{
    // The resolution arguments come before the caller's own, so every URL naming live.test reaches
    // the loopback address, as the hosts line maps it.
    return testsupport::curl(testsupport::resolvedToLoopback(Host) + arguments, 30);
}

void TestLiveTestSite::hostsLineNamesIt()
{
    const QString hosts = qEnvironmentVariable("WRENFIELDMOOR_HOSTS_FILE");
    QVERIFY(!hosts.isEmpty());
    const QStringList lines = QString::fromUtf8(testsupport::readFile(hosts)).split(u'\n');
    // \A anchors at the start of a line and \b ends the name, so "live.testing" does not count; a
    // duplicate line fails as surely as a missing one.
    QCOMPARE(
        lines.filter(QRegularExpression(QStringLiteral("\\A127\\.0\\.0\\.1\\s+live\\.test\\b")))
            .size(),
        1);
}

void TestLiveTestSite::answersByItsName()
{
    // The endpoint search the credentials dialog runs finds it by that name.
    const QString endpoint
        = deploy::EndpointDiscovery::find(Host, [](const QString &url) {
              return deploy::EndpointDiscovery::Page { url.startsWith(QLatin1String("http://"))
                                                           ? QString::fromUtf8(curl({ url }))
                                                           : QString(),
                                                       url };
          }).endpoint;
    QCOMPARE(endpoint, QStringLiteral("http://live.test/xmlrpc.php"));
    // WordPress knows itself by that name.
    QVERIFY(curl({ QStringLiteral("http://live.test/") }).contains("http://live.test"));
}

void TestLiveTestSite::serverDetailsWithTheReadmeLogin()
{
    const QJsonObject admin
        = QJsonDocument::fromJson(testsupport::readFile(testsupport::stackFolder()
                                                        + QStringLiteral("/live/admin.json")))
              .object();
    const QString user = admin.value(QStringLiteral("user")).toString();
    const QString password = admin.value(QStringLiteral("password")).toString();
    QVERIFY(!password.isEmpty());
    // The request is built by hand, with the user and the password as the call's two string
    // parameters in that order.
    const QByteArray call = "<?xml version=\"1.0\"?><methodCall><methodName>qj_get_server_details"
                            "</methodName><params><param><value><string>"
        + user.toUtf8() + "</string></value></param><param><value><string>" + password.toUtf8()
        + "</string></value></param></params></methodCall>";
    const QByteArray reply = curl({ QStringLiteral("-H"), QStringLiteral("Content-Type: text/xml"),
                                    QStringLiteral("--data-binary"), QString::fromUtf8(call),
                                    QStringLiteral("http://live.test/xmlrpc.php") });
    // The whole reply is printed on failure, so a fault or login error shows in the log.
    QVERIFY2(reply.contains("<name>session_id</name>"), reply.constData());
    // The site must report direct file-system access, which ServerDetails::directFileSystem needs
    // before deployment.
    QVERIFY(reply.contains("<name>FS_METHOD</name><value><string>direct</string>"));
}

QTEST_GUILESS_MAIN(TestLiveTestSite)
#include "TestLiveTestSite.moc"
