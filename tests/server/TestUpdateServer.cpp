#include "HelperPolicy.h"

#include "app/App.h"
#include "platform/Paths.h"
#include "server/ElevatedChannel.h"
#include "server/SecureData.h"
#include "support/HelperChannel.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"

#include <QtTest>

#include <memory>

// The generated virtual-host and hosts files and the install request, in a drive root of its
// own (no helper: the request is read back from the temp folder).
class TestUpdateServer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void sectionsFromRegistry();
    void invalidEntriesLeftOut();
    void emptyRegistryStillInstalls();
    void hostsBackupOnlyInAnOwnDataFolder();
    void unreadableLiveFileInstallsNothing();
    void brokenRecordInstallsNothing();

private:
    QStringList section(const QString &file) const;
    QString requestCommand() const;
    OrderedJson site(const QString &name, const QString &path) const;

    std::unique_ptr<testsupport::TempDriveRoot> m_root;
    std::unique_ptr<App> m_app;
    std::unique_ptr<QTemporaryDir> m_sites;
    QString m_vhosts;
};

static const char *Begin = "### Begin Wrenfieldmoor - do not edit this and proceeding lines ###";
static const char *End = "### End Wrenfieldmoor - do not edit this and preceeding lines ###";
static const QString NoHelper = QStringLiteral(
    "Error - The web server configuration was not installed: the privileged helper did not "
    "answer.");

void TestUpdateServer::init()
{
    m_root = std::make_unique<testsupport::TempDriveRoot>();
    m_sites = std::make_unique<QTemporaryDir>();
    const QString stack = platform::Paths::stackFolder();
    QVERIFY(testsupport::writeChannelKey(stack));
    m_vhosts = stack + QStringLiteral("/apache/conf/extra/httpd-vhosts.conf");
    QVERIFY(testsupport::writeFile(
        m_vhosts, QByteArray("# before\n") + Begin + "\nold line\n" + End + "\n# after\n"));
    QVERIFY(testsupport::writeFile(m_root->hostsFile(),
                                   "#\t127.0.0.1       localhost\n# 127.0.0.1 localhost\n"
                                   "#  127.0.0.1       localhost\n#\t10.0.0.1       other\n"));
    m_app = std::make_unique<App>();
    QVERIFY(m_app->LoadData());
    ElevatedChannel::setPollLimit(1);
}

void TestUpdateServer::cleanup()
{
    m_app.reset();
    m_sites.reset();
    m_root.reset();
}

OrderedJson TestUpdateServer::site(const QString &name, const QString &path) const
{
    if (!path.isEmpty())
        QDir().mkpath(path);
    return OrderedJson { { "siteName", name.toStdString() },
                         { "sitePath", path.toStdString() },
                         { "ipAddress", "127.0.0.1" },
                         { "dbName", "db" },
                         { "dbUser", "db" },
                         { "dbPass", "pw" } };
}

QStringList TestUpdateServer::section(const QString &file) const
{
    QString text = QString::fromUtf8(testsupport::readFile(file));
    text.remove(QLatin1Char('\r'));
    const QStringList lines = text.split(QLatin1Char('\n'));
    const qsizetype b = lines.indexOf(QLatin1String(Begin));
    const qsizetype e = lines.indexOf(QLatin1String(End));
    if (b < 0 || e < b)
        return { QStringLiteral("<no section>") };
    return lines.mid(b + 1, e - b - 1);
}

QString TestUpdateServer::requestCommand() const
{
    const QStringList requests
        = QDir(m_app->tempFolder()).entryList({ QStringLiteral("*.in") }, QDir::Files);
    if (requests.size() != 1)
        return QStringLiteral("<%1 requests>").arg(requests.size());
    SecureData d;
    d.Decrypt(QString::fromUtf8(
        testsupport::readFile(m_app->tempFolder() + QLatin1Char('/') + requests.first())));
    QFile::remove(m_app->tempFolder() + QLatin1Char('/') + requests.first());
    return d.GetData(QStringLiteral("cmd"));
}

void TestUpdateServer::sectionsFromRegistry()
{
    testsupport::ScriptedDialogs dialogs;
    const QString a = m_sites->path() + QStringLiteral("/a site");
    OrderedJson shared = site(QStringLiteral("a.test"), a + QStringLiteral("\\"));
    shared["sitePath"] = QString(m_sites->path() + QStringLiteral("/a\\ site")).toStdString();
    QDir().mkpath(a);
    shared["share"] = "192.168.1.5";
    shared["aliases"] = { "a1.test", "a2.test" };
    m_app->Sites["a.test"] = shared;
    m_app->Sites["gone.test"] = site(QStringLiteral("gone.test"), QString());
    m_app->Sites["gone.test"]["sitePath"] = "/no/such/folder";
    m_app->Sites["b.test"] = site(QStringLiteral("b.test"), m_sites->path() + QStringLiteral("/b"));
    m_app->qjPlugins["dev-plugin"] = "/x/dev-plugin.php";
    const QByteArray liveHosts = testsupport::readFile(m_root->hostsFile());

    // No helper runs here: the update says so, and that it installed nothing.
    QVERIFY(!m_app->UpdateServer());
    QCOMPARE(dialogs.messages(), QStringList { NoHelper });

    const QStringList vhosts = section(m_app->tempFolder() + QStringLiteral("/httpd-vhosts.conf"));
    // Per site 25 lines, +2 for the share, +2 per alias, +12 for the plug-in group.
    QCOMPARE(vhosts.size(), (25 + 2 + 4 + 12) + (25 + 12));
    const QString stack = platform::Paths::stackFolder();
    const QStringList firstBlock = vhosts.mid(0, 24);
    QCOMPARE(firstBlock,
             QStringList({
                 "<VirtualHost *:80 >",
                 "DocumentRoot \"" + a + "\"",
                 "ServerName a.test",
                 "ServerAlias 192.168.1.5",
                 "ServerAlias a1.test",
                 "ServerAlias a2.test",
                 "   <Directory \"" + a + "\">",
                 "      Options Indexes FollowSymLinks ExecCGI Includes",
                 "      AllowOverride All",
                 "      Order allow,deny",
                 "      Allow from all",
                 "      Require all granted",
                 "   </Directory>",
                 "Alias /qj-plugins \"" + stack + "/qj-plugins\"",
                 "   <Directory \"" + stack + "/qj-plugins\">",
                 "     Order allow,deny",
                 "     allow from all",
                 "     Require ip 127.0.0.1 ::1",
                 "   </Directory>",
                 "</VirtualHost>",
                 "<VirtualHost *:443 >",
                 "DocumentRoot \"" + a + "\"",
                 "ServerName a.test",
                 "ServerAlias 192.168.1.5",
             }));
    QCOMPARE(
        vhosts.mid(39, 4),
        QStringList({ "   SSLEngine on",
                      "   SSLCertificateFile \"" + stack + "/apache/conf/ssl.crt/server.crt\"",
                      "   SSLCertificateKeyFile \"" + stack + "/apache/conf/ssl.key/server.key\"",
                      "</VirtualHost>" }));
    QCOMPARE(vhosts.at(43 + 2), QStringLiteral("ServerName b.test"));

    QCOMPARE(section(m_app->tempFolder() + QStringLiteral("/hosts")),
             QStringList({ "127.0.0.1\ta1.test", "127.0.0.1\ta2.test", "127.0.0.1\ta.test",
                           "127.0.0.1\tb.test" }));

    // Outside the sections: the text is kept; only the tab-commented localhost line opens up.
    QString hostsText
        = QString::fromUtf8(testsupport::readFile(m_app->tempFolder() + QStringLiteral("/hosts")));
    QVERIFY(hostsText.startsWith(
        QStringLiteral("\t127.0.0.1       localhost\n# 127.0.0.1 localhost\n"
                       "#  127.0.0.1       localhost\n#\t10.0.0.1       other\n")));
    QString vhostsText = QString::fromUtf8(
        testsupport::readFile(m_app->tempFolder() + QStringLiteral("/httpd-vhosts.conf")));
    QVERIFY(vhostsText.startsWith(QStringLiteral("# before\n")));
    QVERIFY(vhostsText.endsWith(QStringLiteral("# after\n")));
    // The helper installs both as they are over the live files: nothing in them that it refuses.
    QVERIFY(testsupport::writeFile(stack + QStringLiteral("/apache/conf/ssl.crt/server.crt"), "c"));
    QVERIFY(testsupport::writeFile(stack + QStringLiteral("/apache/conf/ssl.key/server.key"), "k"));
    QVERIFY(QDir().mkpath(stack + QStringLiteral("/qj-plugins")));
    QCOMPARE(helper::installRefusal(
                 helper::Action::Check::VirtualHosts,
                 testsupport::readFile(m_app->tempFolder() + QStringLiteral("/httpd-vhosts.conf")),
                 testsupport::readFile(m_vhosts), true, helper::places()),
             QString());
    QCOMPARE(helper::installRefusal(
                 helper::Action::Check::Hosts,
                 testsupport::readFile(m_app->tempFolder() + QStringLiteral("/hosts")), liveHosts,
                 true, helper::places()),
             QString());

    // The backup is the live file before the update, made once.
    const QString backup = m_app->dataFolder() + QStringLiteral("/hosts.qj_backup");
    QCOMPARE(testsupport::readFile(backup), liveHosts);
    QCOMPARE(requestCommand(), App::installCommand());
    QVERIFY(App::installCommand().endsWith(
        QStringLiteral("\"c:\\xampplite\\all\\blank.php\" "
                       "qj_runtime=~7B~22action~22~3A~22update_server~22~7D & ")));

    QVERIFY(testsupport::writeFile(m_root->hostsFile(), "changed\n"));
    m_app->UpdateServer();
    QCOMPARE(testsupport::readFile(backup), liveHosts);
    requestCommand();
}

void TestUpdateServer::invalidEntriesLeftOut()
{
    testsupport::ScriptedDialogs dialogs;
    OrderedJson good = site(QStringLiteral("good.test"), m_sites->path() + QStringLiteral("/good"));
    good["aliases"] = { "ok.test", "bad\nInclude /etc/passwd", "two words.test" };
    good["share"] = "1.2.3.4\" evil";
    m_app->Sites["good.test"] = good;
    m_app->Sites["bad name.test"]
        = site(QStringLiteral("bad name.test"), m_sites->path() + QStringLiteral("/n"));
    m_app->Sites["quote.test"]
        = site(QStringLiteral("quote.test"), m_sites->path() + QStringLiteral("/q\"x"));
    OrderedJson addr = site(QStringLiteral("addr.test"), m_sites->path() + QStringLiteral("/addr"));
    addr["ipAddress"] = "127.0.0.1 evil.test";
    m_app->Sites["addr.test"] = addr;
    // A line break at the very end is still a line break, and "${...}" is an Apache variable.
    good["aliases"].push_back("trail.test\n");
    good["share"] = "share.test\n";
    m_app->Sites["good.test"] = good;
    m_app->Sites["nl.test\n"]
        = site(QStringLiteral("nl.test\n"), m_sites->path() + QStringLiteral("/nl"));
    m_app->Sites["dollar.test"]
        = site(QStringLiteral("dollar.test"), m_sites->path() + QStringLiteral("/d${PATH}x"));

    m_app->UpdateServer();
    QCOMPARE(dialogs.messages().size(), 9 + 1);
    QCOMPARE(dialogs.messages().last(), NoHelper);
    const QStringList vhosts = section(m_app->tempFolder() + QStringLiteral("/httpd-vhosts.conf"));
    QCOMPARE(vhosts.size(), 25 + 2);
    QVERIFY(!vhosts.join('\n').contains(QLatin1String("evil")));
    QVERIFY(!vhosts.join('\n').contains(QLatin1String("Include /etc")));
    QVERIFY(!vhosts.join('\n').contains(QLatin1String("${")));
    QVERIFY(!vhosts.join('\n').contains(QLatin1String("share.test")));
    QCOMPARE(section(m_app->tempFolder() + QStringLiteral("/hosts")),
             QStringList({ "127.0.0.1\tok.test", "127.0.0.1\tgood.test" }));
    requestCommand();
}

void TestUpdateServer::emptyRegistryStillInstalls()
{
    m_app->UpdateServer();
    QCOMPARE(section(m_app->tempFolder() + QStringLiteral("/httpd-vhosts.conf")), QStringList());
    QCOMPARE(section(m_app->tempFolder() + QStringLiteral("/hosts")), QStringList());
    QVERIFY(QFileInfo::exists(m_app->dataFolder() + QStringLiteral("/hosts.qj_backup")));
    QCOMPARE(requestCommand(), App::installCommand());
}

void TestUpdateServer::hostsBackupOnlyInAnOwnDataFolder()
{
    // Opened to other accounts after start-up: whoever could write there could lead the copy
    // elsewhere. The backup is not made, the user is told, the install goes on.
    testsupport::ScriptedDialogs dialogs;
    QVERIFY(QFile::setPermissions(m_app->dataFolder(), QFileDevice::Permissions(0x7777)));
    m_app->UpdateServer();
    QVERIFY(!QFileInfo::exists(m_app->dataFolder() + QStringLiteral("/hosts.qj_backup")));
    QCOMPARE(dialogs.messages().size(), 2);
    QCOMPARE(dialogs.messages().first(),
             QStringLiteral("Error - The hosts file was not backed up: Other accounts can write "
                            "the folder %1.")
                 .arg(m_app->dataFolder()));
    QCOMPARE(dialogs.messages().last(), NoHelper);
    QCOMPARE(requestCommand(), App::installCommand());
}

void TestUpdateServer::unreadableLiveFileInstallsNothing()
{
    testsupport::ScriptedDialogs dialogs;
    // A hosts "file" that cannot be read as one.
    QVERIFY(QFile::remove(m_root->hostsFile()));
    QVERIFY(QDir().mkpath(m_root->hostsFile()));
    m_app->UpdateServer();
    QVERIFY(!dialogs.messages().isEmpty());
    QVERIFY(!QFileInfo::exists(m_app->tempFolder() + QStringLiteral("/hosts")));
    QCOMPARE(requestCommand(), QStringLiteral("<0 requests>"));
}

void TestUpdateServer::brokenRecordInstallsNothing()
{
    testsupport::ScriptedDialogs dialogs;
    m_app->Sites["a.test"] = OrderedJson { { "siteName", "a.test" } };
    m_app->UpdateServer();
    QCOMPARE(dialogs.messages().size(), 1);
    QVERIFY(!QFileInfo::exists(m_app->tempFolder() + QStringLiteral("/httpd-vhosts.conf")));
    QCOMPARE(requestCommand(), QStringLiteral("<0 requests>"));
}

QTEST_GUILESS_MAIN(TestUpdateServer)
#include "TestUpdateServer.moc"
