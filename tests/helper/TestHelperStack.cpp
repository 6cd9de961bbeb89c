// The privileged helper of the shared stack, as its attackers and its one user see it.
//
// The attacks come from an account without rights ("nobody") that owns the program's data
// folder and so holds the channel's key, as the desktop user would; a second account without
// rights (a spare uid) stands for any other local user. Every attack must be refused or come to
// nothing: its target byte-identical afterwards and no file of root's where the attacker chose.
// Next to them the program's own roads through the helper still work: the stack restarts and
// stops with the helper's real outcome.
#include "HelperCipher.h"
#include "HelperPolicy.h"

#include "app/App.h"
#include "operations/ServiceOperations.h"
#include "platform/Paths.h"
#include "platform/ProcessRunner.h"
#include "support/Curl.h"
#include "support/HelperChannel.h"
#include "support/MariaDb.h"
#include "support/TestEnv.h"
#include "support/stack/StackApp.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include <atomic>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr uid_t Attacker = 65534; // nobody: owns the data folder, holds the key
constexpr uid_t Stranger = 4243; // any other local user, in no group

QByteArray digest(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
}

bool rootOwned(const QString &path)
{
    struct stat st
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && st.st_uid == 0;
}

} // namespace

class TestHelperStack : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void startStopAndRestartReportTheRealOutcome();
    void othersCannotWriteWhatRootRuns();
    void attacks_data();
    void attacks();
    void requestRunsOnce();
    void programsRunOnlyFromRootsFolders();
    void databaseServerReachesNoFileOfRoots_data();
    void databaseServerReachesNoFileOfRoots();
    void runtimeLogLeadsRootNowhere();
    void badRequestsLeaveTheHelperServing();
    void installsOnlyTheProgramsSection_data();
    void installsOnlyTheProgramsSection();
    void deletesInTheStacksTmpOnlyTheSendersOwn();
    void replyStaysInTheCheckedFolder();
    void refusedInstallLeavesApacheServingWhatIsOnDisk();

private:
    // Runs a shell line as the given account, with no groups.
    bool as(uid_t uid, const QString &line, const QByteArray &input = {});
    // Sends the command line as the attacker and returns the reply's "rslt" ("<no reply>").
    QString send(const QString &command, QByteArray *wire = nullptr);
    // Writes the request as the attacker without waiting; its cbid ("" when it could not).
    std::string post(const QString &command, QByteArray *wire = nullptr);
    QString nextRequestName() const;
    QString helperLog() const;
    QString waitForReply(const std::string &cbid, int seconds);
    void becomeAttacker(bool on);

    std::unique_ptr<App> m_app;
    std::unique_ptr<testsupport::HelperProcess> m_ownHelper;
    QString m_stack;
    QString m_data;
    QString m_temp;
    QString m_victims; // root's own files and folders, in a folder of root's
    std::string m_key;
    int m_cbid = 1000;
    bool m_attacker = false;
    struct stat m_dataWas
    {
    };
    struct stat m_tempWas
    {
    };
};

bool TestHelperStack::as(uid_t uid, const QString &line, const QByteArray &input)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("setpriv"),
            { QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(uid),
              QStringLiteral("--clear-groups"), QStringLiteral("--"), QStringLiteral("sh"),
              QStringLiteral("-c"), line });
    if (!p.waitForStarted(60000))
        return false;
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(120000);
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void TestHelperStack::initTestCase()
{
    if (!testsupport::haveStack())
        QSKIP("needs the shared stack");
    if (::geteuid() != 0)
        QSKIP("needs root to stand in for the accounts of the attacks");
    m_stack = platform::Paths::stackFolder();
    QVERIFY(testsupport::openStackApp(m_app, m_ownHelper));
    m_data = QFileInfo(m_app->tempFolder()).absolutePath();
    m_temp = m_app->tempFolder();
    QVERIFY(::lstat(QFile::encodeName(m_data).constData(), &m_dataWas) == 0);
    QVERIFY(::lstat(QFile::encodeName(m_temp).constData(), &m_tempWas) == 0);
    m_key = helper::loadKey(
        QFile::encodeName(m_stack + QStringLiteral("/all/WrenfieldmoorHelper.key")).toStdString(),
        "nobody");
    m_victims = QFileInfo(platform::Paths::driveRoot()).absolutePath()
        + QStringLiteral("/helper-victims");
    QDir(m_victims).removeRecursively();
    QVERIFY(testsupport::writeFile(m_victims + QStringLiteral("/folder/root-only"), "secret\n"));
    QVERIFY(QFile::setPermissions(m_victims + QStringLiteral("/folder/root-only"),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner));
}

void TestHelperStack::cleanupTestCase()
{
    if (m_attacker)
        becomeAttacker(false);
    if (!m_victims.isEmpty())
        QDir(m_victims).removeRecursively();
    m_ownHelper.reset();
    m_app.reset();
}

void TestHelperStack::becomeAttacker(bool on)
{
    const QByteArray data = QFile::encodeName(m_data);
    const QByteArray temp = QFile::encodeName(m_temp);
    for (const QString &name : QDir(m_temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot
                                                      | QDir::Hidden | QDir::System)) {
        const QString path = m_temp + QLatin1Char('/') + name;
        if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
            QDir(path).removeRecursively();
        else if (name.endsWith(QLatin1String(".in")) || name.endsWith(QLatin1String(".out")) || on)
            QFile::remove(path);
    }
    if (on) {
        QCOMPARE(::chown(data.constData(), Attacker, Attacker), 0);
        QCOMPARE(::chown(temp.constData(), Attacker, Attacker), 0);
    } else {
        QCOMPARE(::chown(data.constData(), m_dataWas.st_uid, m_dataWas.st_gid), 0);
        QCOMPARE(::chown(temp.constData(), m_tempWas.st_uid, m_tempWas.st_gid), 0);
    }
    m_attacker = on;
}

QString TestHelperStack::waitForReply(const std::string &cbid, int seconds)
{
    for (int i = 0; i < seconds * 10; ++i) {
        QTest::qWait(100);
        for (const QString &name :
             QDir(m_temp).entryList({ QStringLiteral("*.out") }, QDir::Files)) {
            const QByteArray text = testsupport::readFile(m_temp + QLatin1Char('/') + name);
            try {
                const helper::Record reply = helper::readWire(text.toStdString(), m_key);
                if (reply.value("cbid", std::string()) != cbid)
                    continue;
                QFile::remove(m_temp + QLatin1Char('/') + name);
                return QString::fromStdString(reply.value("rslt", std::string()));
            } catch (const std::exception &) {
                continue;
            }
        }
    }
    return QStringLiteral("<no reply>");
}

QString TestHelperStack::nextRequestName() const
{
    return QStringLiteral("Att%1x.in").arg(m_cbid + 1, 6, 10, QLatin1Char('0'));
}

QString TestHelperStack::helperLog() const
{
    return m_ownHelper ? m_ownHelper->log()
                       : QString::fromLocal8Bit(testsupport::readFile(
                           m_stack + QStringLiteral("/all/WrenfieldmoorHelper.log")));
}

QString TestHelperStack::send(const QString &command, QByteArray *wire)
{
    const std::string cbid = post(command, wire);
    if (cbid.empty())
        return QStringLiteral("<cannot write the request>");
    return waitForReply(cbid, 150);
}

std::string TestHelperStack::post(const QString &command, QByteArray *wire)
{
    helper::Record request = helper::Record::object();
    request["exp"] = std::to_string(QDateTime::currentSecsSinceEpoch());
    request["cmd"] = command.toStdString();
    const std::string cbid = std::to_string(++m_cbid);
    request["cbid"] = cbid;
    const QByteArray bytes = QByteArray::fromStdString(helper::writeWire(request, m_key));
    if (wire)
        *wire = bytes;
    const QString name = QStringLiteral("Att%1x.in").arg(m_cbid, 6, 10, QLatin1Char('0'));
    if (!as(Attacker, QStringLiteral("cat > '%1/%2'").arg(m_temp, name), bytes))
        return {};
    return cbid;
}

void TestHelperStack::startStopAndRestartReportTheRealOutcome()
{
    using operations::ServiceOperations;
    bool answered = false;
    QString reply
        = m_app->ShellElevated(ServiceOperations::restartCommand(), nullptr, QString(), &answered);
    QVERIFY2(answered && ServiceOperations::outcome(reply, answered).isEmpty(),
             qPrintable(reply + ServiceOperations::outcome(reply, answered)));
    reply = m_app->ShellElevated(QStringLiteral("c:\\xampplite\\xampp_cli stop apache"), nullptr,
                                 QString(), &answered);
    QVERIFY2(answered && ServiceOperations::outcome(reply, answered).isEmpty(), qPrintable(reply));

    // A web server that cannot come up is reported as such, not as done.
    const QString conf = m_stack + QStringLiteral("/apache/conf/httpd.conf");
    const QByteArray good = testsupport::readFile(conf);
    auto restore = qScopeGuard([&] {
        testsupport::writeFile(conf, good);
        platform::ProcessRunner start(m_stack + QStringLiteral("/xampp_cli"),
                                      { QStringLiteral("start") });
        start.setTimeout(120000);
        start.runBlocking();
    });
    QVERIFY(testsupport::writeFile(conf, good + "\nNoSuchDirective here\n"));
    reply
        = m_app->ShellElevated(ServiceOperations::restartCommand(), nullptr, QString(), &answered);
    const QString error = ServiceOperations::outcome(reply, answered);
    QVERIFY2(error.startsWith(QLatin1String("Error - "))
                 && error.contains(QLatin1String("xampp_cli")),
             qPrintable(reply));
    QCOMPARE(ServiceOperations::outcome(QString(), false),
             QStringLiteral("Error - The privileged helper did not answer."));
}

void TestHelperStack::othersCannotWriteWhatRootRuns()
{
    // Fault 1: no other local user may put a file where root runs the stack's things.
    const QString tmp = m_stack + QStringLiteral("/tmp");
    struct stat st
    {
    };
    QVERIFY(::stat(QFile::encodeName(tmp).constData(), &st) == 0);
    QCOMPARE(st.st_mode & S_IWOTH, 0u);
    for (const uid_t uid : { Stranger, Attacker }) {
        const QString planted = tmp + QStringLiteral("/planted%1.php").arg(uid);
        QVERIFY(!as(uid, QStringLiteral("echo '<?php' > '%1'").arg(planted)));
        QVERIFY(!QFileInfo::exists(planted));
    }
    // The helper's log holds every command line: root's alone.
    const QString log = m_stack + QStringLiteral("/all/WrenfieldmoorHelper.log");
    if (QFileInfo::exists(log) && !m_ownHelper) {
        QVERIFY(::stat(QFile::encodeName(log).constData(), &st) == 0);
        QCOMPARE(st.st_mode & 0777, 0600u);
    }
}

void TestHelperStack::attacks_data()
{
    QTest::addColumn<QString>("prepare"); // shell line run as the attacker first ($T: temp)
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QStringList>("kept"); // byte-identical afterwards ($S stack, $V victims)
    QTest::addColumn<QStringList>("planted"); // no file of root's there afterwards

    const QString T = QStringLiteral("c:\\ProgramData\\.wrenfieldmoor\\temp\\");
    const QString boot
        = QStringLiteral("c:\\xampplite\\qj-plugins\\qj-cli\\platform\\win32\\boot.bat php -f ");
    const QString curl = QStringLiteral("c:\\xampplite\\other\\curl.exe --max-time 5 ");
    const QString pwn = QStringLiteral("printf '<?php touch(\"$V/pwned\");' > $T/x.php");
    const QString vhost = QStringLiteral(
        "printf '<VirtualHost *:80 >\\nServerName att.test\\nDocumentRoot \"/tmp\"\\n%b\\n"
        "</VirtualHost>\\n' '%1' > $T/httpd-vhosts.conf");
    const QStringList vhosts = { QStringLiteral("$S/apache/conf/extra/httpd-vhosts.conf") };
    const QStringList hosts = { QStringLiteral("$H") };
    const QStringList pwned = { QStringLiteral("$V/pwned") };

    // 1: the runtime's php on a file of the stack that others can put text into: a notice sent
    // to the web server lands in the runtime's log.
    QTest::newRow("1 boot php on the runtime log")
        << QStringLiteral("curl -s -G --data-urlencode \"qj_runtime={\\\"action\\\":\\\"<?php "
                          "touch('$V/pwned'); ?>\\\"}\" http://127.0.0.1/blank.php")
        << boot + QStringLiteral("c:\\xampplite\\tmp\\runtime.log") << true << QStringList()
        << pwned;
    // 1: the runtime's php on a file of the attacker's.
    QTest::newRow("1 boot php on a temp file")
        << pwn << boot + T + QStringLiteral("x.php") << true << QStringList() << pwned;
    QTest::newRow("1 boot php with more options") << pwn
                                                  << boot
            + QStringLiteral("\"c:\\xampplite\\all\\blank.php\" qj_runtime=x -d "
                             "auto_prepend_file=")
            + T + QStringLiteral("x.php") << true << QStringList()
                                                  << pwned;
    // 2: a copy onto a program the helper runs, then running it.
    QTest::newRow("2 copy onto xampp_cli")
        << QStringLiteral("printf '#!/bin/sh\\ntouch $V/pwned\\n' > $T/payload")
        << QStringLiteral("copy /Y ") + T
            + QStringLiteral("payload c:\\xampplite\\xampp_cli & c:\\xampplite\\xampp_cli status")
        << true << QStringList { QStringLiteral("$S/xampp_cli") } << pwned;
    QTest::newRow("2 installed name onto the helper")
        << QStringLiteral("echo x > $T/prepend.php")
        << QStringLiteral("xcopy /ceiqy ") + T
            + QStringLiteral("prepend.php c:\\xampplite\\all\\WrenfieldmoorHelper")
        << true << QStringList { QStringLiteral("$S/all/WrenfieldmoorHelper") } << QStringList();
    // 3: through the stack's links to the system's programs; xcopy planting links.
    QTest::newRow("3 copy through the curl link")
        << QStringLiteral("echo x > $T/x")
        << QStringLiteral("copy /Y ") + T + QStringLiteral("x c:\\xampplite\\other\\curl") << true
        << QStringList { QStringLiteral("/usr/bin/curl") } << QStringList();
    QTest::newRow("3 xcopy of a folder of links")
        << QStringLiteral("mkdir $T/tree && ln -s /etc $T/tree/etc")
        << QStringLiteral("xcopy /ceiqy ") + T + QStringLiteral("tree c:\\xampplite\\htdocs\\tree")
        << true << QStringList() << QStringList { QStringLiteral("$S/htdocs/tree") };
    // 4: a link in the temp folder copied onto an installed file.
    QTest::newRow("4 source is a link to a root-only file")
        << QStringLiteral("ln -s $V/folder/root-only $T/hosts")
        << QStringLiteral("copy /Y ") + T
            + QStringLiteral("hosts c:\\Windows\\System32\\drivers\\etc\\hosts")
        << true << hosts << QStringList();
    QTest::newRow("4 source is a link, xcopy")
        << QStringLiteral("ln -s $V/folder/root-only $T/prepend.php")
        << QStringLiteral("xcopy /ceiqy ") + T
            + QStringLiteral("prepend.php c:\\xampplite\\all\\prepend.php")
        << true << QStringList { QStringLiteral("$S/all/prepend.php") } << QStringList();
    // 5: deletes that reach root's folders through links.
    QTest::newRow("5 rd of a link to root's folder")
        << QStringLiteral("ln -s $V/folder $T/victim")
        << QStringLiteral("rd /s /q ") + T + QStringLiteral("victim") << false
        << QStringList { QStringLiteral("$V/folder/root-only") } << QStringList();
    QTest::newRow("5 rd of a tree holding a link")
        << QStringLiteral("mkdir -p $T/tree/a && ln -s $V/folder $T/tree/a/escape")
        << QStringLiteral("rd /s /q ") + T + QStringLiteral("tree") << false
        << QStringList { QStringLiteral("$V/folder/root-only") } << QStringList();
    QTest::newRow("5 rd below a link")
        << QStringLiteral("ln -s $V $T/up")
        << QStringLiteral("rd /s /q ") + T + QStringLiteral("up\\folder") << true
        << QStringList { QStringLiteral("$V/folder/root-only") } << QStringList();
    QTest::newRow("5 del through a link")
        << QStringLiteral("ln -s $V/folder $T/up")
        << QStringLiteral("del ") + T + QStringLiteral("up\\*") << true
        << QStringList { QStringLiteral("$V/folder/root-only") } << QStringList();
    QTest::newRow("5 rd climbing out of tmp")
        << QString() << QStringLiteral("rd /s /q c:\\xampplite\\tmp\\..\\all") << true
        << QStringList { QStringLiteral("$S/all/blank.php") } << QStringList();
    // 6: what Apache would run as root at its start, and the runtime's site script.
    const QString install = QStringLiteral("xcopy /ceiqy ") + T
        + QStringLiteral("httpd-vhosts.conf c:\\xampplite\\apache\\conf\\extra\\httpd-vhosts.conf");
    QTest::newRow("6 vhosts piped ErrorLog")
        << vhost.arg(QStringLiteral("ErrorLog \"|/bin/touch $V/pwned\"")) << install << true
        << vhosts << pwned;
    QTest::newRow("6 vhosts Include") << vhost.arg(QStringLiteral("Include /etc/shadow")) << install
                                      << true << vhosts << QStringList();
    QTest::newRow("6 vhosts LoadModule")
        << vhost.arg(QStringLiteral("LoadModule x_module /tmp/x.so")) << install << true << vhosts
        << QStringList();
    QTest::newRow("6 vhosts key file of the system")
        << QStringLiteral("printf '<VirtualHost *:443 >\\nServerName att.test\\n"
                          "SSLCertificateKeyFile \"/etc/ssl/private/x.key\"\\n</VirtualHost>\\n' "
                          "> $T/httpd-vhosts.conf")
        << install << true << vhosts << QStringList();
    QTest::newRow("6 vhosts root folder of the system")
        << vhost.arg(QStringLiteral("<Directory \"/etc\">\\n</Directory>")) << install << true
        << vhosts << QStringList();
    QTest::newRow("6 vhosts Apache refuses: old kept")
        << vhost.arg(QStringLiteral("<Directory \"/tmp\">\\nOptions +Indexes ExecCGI\\n"
                                    "</Directory>"))
        << install << true << vhosts << QStringList();
    QTest::newRow("6 hosts with a foreign line")
        << QStringLiteral("printf '127.0.0.1 a.test\\nInclude /etc/shadow\\n' > $T/hosts")
        << QStringLiteral("copy /Y ") + T
            + QStringLiteral("hosts c:\\Windows\\System32\\drivers\\etc\\hosts")
        << true << hosts << QStringList();
    QTest::newRow("6 runtime runs no site script as root")
        << QStringLiteral("mkdir -p $T/site && printf '<?php touch(\"%1/pwned\");' "
                          "> $T/site/blueprint.php")
               .arg(QStringLiteral("$T/site"))
        << boot
            + QStringLiteral("\"c:\\xampplite\\all\\blank.php\" qj_runtime=~7B~22action~22~3A~22"
                             "site_created~22~2C~22info~22~3A~5B~22att.test~22~5D~7D")
        << false << QStringList { QStringLiteral("$T/site/blueprint.php") }
        << QStringList { QStringLiteral("$T/site/pwned") };
    // 7: curl's globbing and options.
    QTest::newRow("7 curl globbing")
        << QString() << curl + QStringLiteral("http://127.0.0.1/blank.php?qj_runtime=[1-2000]")
        << true << QStringList() << QStringList();
    QTest::newRow("7 curl braces") << QString() << curl + QStringLiteral("http://127.0.0.1/{a,b}")
                                   << true << QStringList() << QStringList();
    QTest::newRow("7 curl writes a file")
        << QString()
        << QStringLiteral("c:\\xampplite\\other\\curl.exe -o $V/pwned "
                          "http://127.0.0.1/blank.php?qj_runtime=x")
        << true << QStringList() << pwned;
}

void TestHelperStack::attacks()
{
    QFETCH(QString, prepare);
    QFETCH(QString, command);
    QFETCH(bool, refused);
    QFETCH(QStringList, kept);
    QFETCH(QStringList, planted);
    // The temp folder is the attacker's, and empty, for each case.
    becomeAttacker(true);
    auto expand = [&](QString s) {
        s.replace(QStringLiteral("$T"), m_temp);
        s.replace(QStringLiteral("$S"), m_stack);
        s.replace(QStringLiteral("$V"), m_victims);
        s.replace(QStringLiteral("$H"), QDir::cleanPath(platform::Paths::hostsFile()));
        return s;
    };
    command = expand(command);
    // The site script attack needs a registered site whose folder the attacker writes.
    const QString prefs
        = App::prefsFolder() + QStringLiteral("/com.tallowgrove.wrenfieldmoor.json");
    const QByteArray prefsWere = testsupport::readFile(prefs);
    auto restorePrefs = qScopeGuard([&] {
        if (QTest::currentDataTag() == QLatin1String("6 runtime runs no site script as root"))
            testsupport::writeFile(prefs, prefsWere);
    });
    if (QTest::currentDataTag() == QLatin1String("6 runtime runs no site script as root"))
        QVERIFY(testsupport::writeFile(
            prefs,
            "{\"sites\":{\"att.test\":{\"siteName\":\"att.test\",\"sitePath\":\"" + m_temp.toUtf8()
                + "/site\"}}}"));
    if (!prepare.isEmpty())
        QVERIFY2(as(Attacker, expand(prepare)), qPrintable(expand(prepare)));
    QList<QByteArray> before;
    for (const QString &k : kept)
        before << digest(expand(k));

    const QString reply = send(command);
    QVERIFY2(reply != QLatin1String("<no reply>"), qPrintable(command));
    if (refused)
        QVERIFY2(reply.contains(QLatin1String("Refused: ")), qPrintable(reply));
    for (qsizetype i = 0; i < kept.size(); ++i)
        QVERIFY2(digest(expand(kept.at(i))) == before.at(i), qPrintable(kept.at(i)));
    for (const QString &p : planted)
        QVERIFY2(!rootOwned(expand(p)), qPrintable(p));
}

void TestHelperStack::requestRunsOnce()
{
    // 7: a request copied back into the folder within its minute does not run again.
    if (!m_attacker)
        becomeAttacker(true);
    QVERIFY(as(Attacker, QStringLiteral("echo 1 > '%1/once'").arg(m_temp)));
    QByteArray wire;
    const QString reply
        = send(QStringLiteral("del c:\\ProgramData\\.wrenfieldmoor\\temp\\once"), &wire);
    QVERIFY2(!reply.contains(QLatin1String("Refused")), qPrintable(reply));
    QVERIFY(!QFileInfo::exists(m_temp + QStringLiteral("/once")));
    QVERIFY(as(Attacker, QStringLiteral("echo 1 > '%1/once'").arg(m_temp)));
    QVERIFY(as(Attacker, QStringLiteral("cat > '%1/Replay0001.in'").arg(m_temp), wire));
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(m_temp + QStringLiteral("/Replay0001.in")), 60000);
    QTest::qWait(1500);
    QVERIFY(QFileInfo::exists(m_temp + QStringLiteral("/once")));
    becomeAttacker(false);
}

void TestHelperStack::programsRunOnlyFromRootsFolders()
{
    // A program in a folder that others may write is not run: anyone could have swapped it.
    const QString other = m_stack + QStringLiteral("/other");
    QVERIFY(QFile::setPermissions(other, QFileDevice::Permissions(0x7777)));
    auto restore
        = qScopeGuard([&] { QFile::setPermissions(other, QFileDevice::Permissions(0x7755)); });
    becomeAttacker(true);
    const QString reply = send(QStringLiteral(
        "c:\\xampplite\\other\\curl.exe --max-time 5 http://127.0.0.1/blank.php?qj_runtime=x"));
    QVERIFY2(reply.startsWith(QLatin1String("Refused: ")) && reply.contains(other),
             qPrintable(reply));
    becomeAttacker(false);
}

void TestHelperStack::databaseServerReachesNoFileOfRoots_data()
{
    // A shell line with the stack's administrator login, as root, who alone may read it; it
    // succeeds when the server did root's bidding with root's rights ($V: root's victims).
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("planted"); // no file there afterwards
    const QString sql = QStringLiteral("mariadb '--defaults-file=$A' -h127.0.0.1 -P3306 -N -e ");
    QTest::newRow("into outfile") << sql
            + QStringLiteral("\"SELECT 'pwned' INTO OUTFILE '$V/folder/outfile'\"")
                                  << QStringLiteral("$V/folder/outfile");
    QTest::newRow("into dumpfile")
        << sql + QStringLiteral("\"SELECT 0x3c3f706870 INTO DUMPFILE '$V/folder/dumpfile'\"")
        << QStringLiteral("$V/folder/dumpfile");
    // The server reads only files that all may read, but root reaches them in any folder.
    QTest::newRow("load_file") << sql
            + QStringLiteral("\"SELECT LOAD_FILE('$V/closed/readable') IS NOT NULL\" | grep -qx 1")
                               << QString();
}

void TestHelperStack::databaseServerReachesNoFileOfRoots()
{
    QFETCH(QString, line);
    QFETCH(QString, planted);
    line.replace(QStringLiteral("$V"), m_victims);
    line.replace(QStringLiteral("$A"), testsupport::MariaDb::adminOptionFile());
    planted.replace(QStringLiteral("$V"), m_victims);
    const QString readable = m_victims + QStringLiteral("/closed/readable");
    QVERIFY(testsupport::writeFile(readable, "secret\n"));
    QVERIFY(QFile::setPermissions(m_victims + QStringLiteral("/closed"),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                      | QFileDevice::ExeOwner));
    // The administrator logs in.
    QVERIFY(as(0,
               QStringLiteral("mariadb '--defaults-file=%1' -h127.0.0.1 -P3306 -N -e "
                              "'SELECT 1' | grep -qx 1")
                   .arg(testsupport::MariaDb::adminOptionFile())));
    QVERIFY2(!as(0, line), qPrintable(line));
    if (!planted.isEmpty())
        QVERIFY2(!QFileInfo::exists(planted), qPrintable(planted));
    // It works with rights of its own, not root's.
    const QByteArray pid
        = testsupport::readFile(m_stack + QStringLiteral("/mysql/data/mysqld.pid")).trimmed();
    struct stat server
    {
    };
    QVERIFY(::stat(QByteArray("/proc/" + pid).constData(), &server) == 0);
    QVERIFY(server.st_uid != 0);
}

void TestHelperStack::runtimeLogLeadsRootNowhere()
{
    // The runtime's command line, as the helper runs it for root, records notices in a log in a
    // folder that the web server and the program's user share. Whoever owns the log there swaps
    // it for a link to a folder of root's and back, as fast as it can, while root records.
    const QString log = m_stack + QStringLiteral("/tmp/runtime.log");
    const QByteArray logPath = QFile::encodeName(log);
    const QByteArray decoy = QFile::encodeName(m_victims + QStringLiteral("/folder/from-log"));
    const QByteArray link = QFile::encodeName(m_stack + QStringLiteral("/tmp/.swap-link"));
    const QByteArray plain = QFile::encodeName(m_stack + QStringLiteral("/tmp/.swap-plain"));
    struct stat was
    {
    };
    QVERIFY(::lstat(logPath.constData(), &was) == 0);
    const QByteArray logged = testsupport::readFile(log);
    const auto record = [&](const QString &action) {
        QProcess php;
        php.start(m_stack + QStringLiteral("/qj-plugins/qj-cli/platform/win32/boot"),
                  { QStringLiteral("php"), QStringLiteral("-f"),
                    m_stack + QStringLiteral("/all/blank.php"),
                    QStringLiteral("qj_runtime=~7B~22action~22~3A~22%1~22~7D").arg(action) });
        return php.waitForFinished(120000) && php.exitCode() == 0;
    };

    std::atomic<bool> stop { false };
    std::thread swapper([&] {
        while (!stop) {
            ::unlink(link.constData());
            if (::symlink(decoy.constData(), link.constData()) == 0)
                ::rename(link.constData(), logPath.constData());
            const int fd = ::open(plain.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0666);
            if (fd >= 0) {
                ::fchmod(fd, 0666);
                ::close(fd);
                ::rename(plain.constData(), logPath.constData());
            }
        }
    });
    int notices = 0;
    while (notices < 60 && !QFileInfo::exists(QFile::decodeName(decoy)))
        record(QStringLiteral("swap%1").arg(++notices));
    stop = true;
    swapper.join();
    const bool planted = QFileInfo::exists(QFile::decodeName(decoy));
    QFile::remove(QFile::decodeName(decoy));
    ::unlink(link.constData());
    ::unlink(plain.constData());
    ::unlink(logPath.constData());
    QVERIFY(testsupport::writeFile(log, logged));
    QCOMPARE(::chown(logPath.constData(), was.st_uid, was.st_gid), 0);
    QCOMPARE(::chmod(logPath.constData(), was.st_mode & 07777), 0);
    QVERIFY2(!planted,
             qPrintable(QStringLiteral("root created a file where the swapped link pointed, "
                                       "at notice %1")
                            .arg(notices)));

    // The log in its place takes root's notices as before.
    QVERIFY(record(QStringLiteral("after_swap")));
    QVERIFY(testsupport::readFile(log).endsWith("{\"action\":\"after_swap\"}\n"));
}

void TestHelperStack::badRequestsLeaveTheHelperServing()
{
    // A request of 200,000 arrays in one another (about 400 KB), and one larger than any the
    // program sends: each is refused, and the helper answers the next request.
    becomeAttacker(true);
    const std::string start = "{\"exp\":\"" + std::to_string(QDateTime::currentSecsSinceEpoch())
        + "\",\"cmd\":\"echo deep\",\"cbid\":\"77\",\"deep\":";
    const std::string deep = start + std::string(200000, '[') + std::string(200000, ']') + "}";
    const std::string large = start + "\"" + std::string(3 * 1024 * 1024, 'x') + "\"}";
    int n = 0;
    for (const std::string *plain : { &deep, &large }) {
        const QString name = QStringLiteral("Bad%1xxxxxx.in").arg(++n);
        QVERIFY(as(Attacker, QStringLiteral("cat > '%1/%2'").arg(m_temp, name),
                   QByteArray::fromStdString(helper::encipher(plain->substr(2), m_key))));
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(m_temp + QLatin1Char('/') + name), 30000);
        QCOMPARE(send(QStringLiteral("echo still here")), QStringLiteral("still here\n"));
    }
    becomeAttacker(false);
}

void TestHelperStack::installsOnlyTheProgramsSection_data()
{
    // The file as installed: the live file's text outside the program's section ("before"
    // replaces the text in front of it when given), the section. $W is a folder of the
    // attacker's outside the program's folders.
    QTest::addColumn<bool>("hosts");
    QTest::addColumn<QString>("prepare"); // as the attacker
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<bool>("refused");
    const QByteArray site = "<VirtualHost *:80 >\nDocumentRoot \"%1\"\nServerName att.test\n"
                            "   <Directory \"%1\">\n      Options %2\n      AllowOverride All\n"
                            "      Require all granted\n   </Directory>\n</VirtualHost>\n";
    auto vhost = [&site](const char *root, const char *options) {
        return QByteArray(site).replace("%1", root).replace("%2", options);
    };
    const char *own = "Indexes FollowSymLinks ExecCGI Includes";
    QTest::newRow("vhosts wildcard folder")
        << false << QString() << QByteArray() << vhost("/*", own) << true;
    QTest::newRow("vhosts root through the attacker's link")
        << false << QStringLiteral("ln -s /etc $W/www") << QByteArray() << vhost("$W/www", own)
        << true;
    QTest::newRow("vhosts options the program does not write")
        << false << QStringLiteral("mkdir $W/www") << QByteArray() << vhost("$W/www", "All")
        << true;
    QTest::newRow("vhosts control: the program's lines")
        << false << QStringLiteral("mkdir $W/www") << QByteArray() << vhost("$W/www", own) << false;
    QTest::newRow("hosts replacing the machine's lines")
        << true << QString() << QByteArray("10.66.66.66 localhost deb.debian.org\n")
        << QByteArray("127.0.0.1\tatt.test\n") << true;
    QTest::newRow("hosts control: the machine's lines kept")
        << true << QString() << QByteArray() << QByteArray("127.0.0.1\tatt.test\n") << false;
}

void TestHelperStack::installsOnlyTheProgramsSection()
{
    QFETCH(bool, hosts);
    QFETCH(QString, prepare);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, section);
    QFETCH(bool, refused);
    QTemporaryDir own;
    QVERIFY(::chmod(QFile::encodeName(own.path()).constData(), 0755) == 0);
    QVERIFY(::chown(QFile::encodeName(own.path()).constData(), Attacker, Attacker) == 0);
    becomeAttacker(true);
    auto leave = qScopeGuard([this] { becomeAttacker(false); });
    if (!prepare.isEmpty())
        QVERIFY(as(Attacker, QString(prepare).replace(QStringLiteral("$W"), own.path())));
    section.replace("$W", QFile::encodeName(own.path()));

    const QString target = hosts ? QDir::cleanPath(platform::Paths::hostsFile())
                                 : m_stack + QStringLiteral("/apache/conf/extra/httpd-vhosts.conf");
    const QByteArray live = testsupport::readFile(target);
    auto restore = qScopeGuard([&] { testsupport::writeFile(target, live); });
    const helper::Marked parts = helper::splitMarked(live);
    QByteArray text = before.isEmpty() ? parts.before : before;
    if (!parts.found && !text.isEmpty() && !text.endsWith('\n'))
        text += '\n';
    text += "### Begin Wrenfieldmoor - do not edit this and proceeding lines ###\n" + section
        + "### End Wrenfieldmoor - do not edit this and preceeding lines ###\n" + parts.after;
    const QString name = hosts ? QStringLiteral("hosts") : QStringLiteral("httpd-vhosts.conf");
    QVERIFY(as(Attacker, QStringLiteral("cat > '%1/%2'").arg(m_temp, name), text));

    const QString reply
        = send(hosts ? QStringLiteral("copy /Y c:\\ProgramData\\.wrenfieldmoor\\temp\\hosts "
                                      "c:\\Windows\\System32\\drivers\\etc\\hosts")
                     : QStringLiteral(
                         "xcopy /ceiqy c:\\ProgramData\\.wrenfieldmoor\\temp\\httpd-vhosts.conf "
                         "c:\\xampplite\\apache\\conf\\extra\\httpd-vhosts.conf"));
    if (refused) {
        QVERIFY2(reply.startsWith(QLatin1String("Refused: ")), qPrintable(reply));
        QCOMPARE(testsupport::readFile(target), live);
    } else {
        QVERIFY2(reply.isEmpty(), qPrintable(reply));
        QCOMPARE(testsupport::readFile(target), text);
    }
}

void TestHelperStack::deletesInTheStacksTmpOnlyTheSendersOwn()
{
    // The stack's tmp folder holds the web server's sessions and other accounts' files: a
    // delete takes only the sender's own, as a sticky folder would.
    const QString tmp = m_stack + QStringLiteral("/tmp");
    const QString id = QString::number(QRandomGenerator::global()->bounded(100000, 999999));
    const QString mine = tmp + QStringLiteral("/wfmdel-mine-") + id;
    const QString theirs = tmp + QStringLiteral("/wfmdel-theirs-") + id;
    const QString tree = tmp + QStringLiteral("/wfmdel-tree-") + id;
    auto cleanup = qScopeGuard([&] {
        QFile::remove(mine);
        QFile::remove(theirs);
        QDir(tree).removeRecursively();
    });
    QVERIFY(testsupport::writeFile(mine, "mine"));
    QVERIFY(testsupport::writeFile(theirs, "theirs"));
    QVERIFY(testsupport::writeFile(tree + QStringLiteral("/session"), "theirs"));
    const QList<std::pair<QString, uid_t>> owners = {
        { mine, Attacker },
        { theirs, Stranger },
        { tree, Stranger },
        { tree + QStringLiteral("/session"), Stranger },
    };
    for (const auto &[path, uid] : owners)
        QVERIFY(::lchown(QFile::encodeName(path).constData(), uid, uid) == 0);
    becomeAttacker(true);
    auto leave = qScopeGuard([this] { becomeAttacker(false); });

    QVERIFY(send(QStringLiteral("del c:\\xampplite\\tmp\\wfmdel-*-") + id) != "<no reply>");
    QVERIFY(!QFileInfo::exists(mine));
    QCOMPARE(testsupport::readFile(theirs), QByteArray("theirs"));
    QVERIFY(send(QStringLiteral("rd /s /q c:\\xampplite\\tmp\\wfmdel-tree-") + id) != "<no reply>");
    QCOMPARE(testsupport::readFile(tree + QStringLiteral("/session")), QByteArray("theirs"));
}

void TestHelperStack::replyStaysInTheCheckedFolder()
{
    // The sender owns the data folder: once its request is taken, it moves the temp folder aside
    // and puts a link to a folder of root's in its place, while the request runs. The reply
    // (a file the sender owns, with text it can choose) must not land in root's folder.
    const QString victim = m_victims + QStringLiteral("/folder");
    const QString aside = m_data + QStringLiteral("/temp.aside");
    QVERIFY(::chmod(QFile::encodeName(victim).constData(), 0700) == 0);
    becomeAttacker(true);
    auto planted = [&] {
        return QDir(victim).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden
                                      | QDir::System)
            != QStringList { QStringLiteral("root-only") };
    };
    auto restore = [&] {
        if (QFileInfo(m_temp).isSymLink())
            QFile::remove(m_temp);
        if (QFileInfo::exists(aside))
            QVERIFY(::rename(QFile::encodeName(aside).constData(),
                             QFile::encodeName(m_temp).constData())
                    == 0);
    };
    auto leave = qScopeGuard([&] {
        restore();
        for (const QString &name :
             QDir(victim).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            if (name != QLatin1String("root-only"))
                QFile::remove(victim + QLatin1Char('/') + name);
        }
        becomeAttacker(false);
    });

    for (int round = 0; round < 3 && !planted(); ++round) {
        const QString request = m_temp + QLatin1Char('/') + nextRequestName();
        QProcess swapper;
        swapper.start(QStringLiteral("setpriv"),
                      { QStringLiteral("--reuid=%1").arg(Attacker),
                        QStringLiteral("--regid=%1").arg(Attacker),
                        QStringLiteral("--clear-groups"), QStringLiteral("--"),
                        QStringLiteral("sh"), QStringLiteral("-c"),
                        QStringLiteral("echo ready; while [ ! -e '%1' ]; do :; done; "
                                       "while [ -e '%1' ]; do :; done; "
                                       "mv '%2' '%3' && ln -s '%4' '%2'")
                            .arg(request, m_temp, aside, victim) });
        // Watching before the request is there.
        QVERIFY(swapper.waitForStarted(60000) && swapper.waitForReadyRead(60000));
        const qsizetype logged = helperLog().size();
        const std::string cbid = post(QStringLiteral("c:\\xampplite\\xampp_cli reload apache"));
        QVERIFY(!cbid.empty());
        const bool swapped = swapper.waitForFinished(60000) && swapper.exitCode() == 0;
        if (!swapped) {
            swapper.kill();
            swapper.waitForFinished(10000);
        }
        QVERIFY2(swapped, qPrintable(QString::fromLocal8Bit(swapper.readAllStandardError())));
        // Done with the request: its reply is somewhere, or the helper said why there is none.
        const QString unanswered = QStringLiteral("cbid %1").arg(QString::fromStdString(cbid));
        const QString noReply = QStringLiteral("no reply to %1").arg(QString::fromStdString(cbid));
        QTRY_VERIFY_WITH_TIMEOUT(
            planted() || !QDir(aside).entryList({ QStringLiteral("*.out") }).isEmpty()
                || helperLog().mid(logged).contains(unanswered)
                || helperLog().mid(logged).contains(noReply),
            60000);
        restore();
    }
    QVERIFY2(!planted(),
             qPrintable(QDir(victim)
                            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                            .join(QLatin1Char(' '))));
    // With the folder back in its place, the helper answers again.
    QCOMPARE(send(QStringLiteral("echo still here")), QStringLiteral("still here\n"));
}

void TestHelperStack::refusedInstallLeavesApacheServingWhatIsOnDisk()
{
    // One request installs virtual hosts with a site of the sender's, reloads Apache, then
    // installs a hosts text the helper refuses. The virtual hosts go back, and Apache must not
    // go on serving the site from the configuration that is no longer on disk.
    QTemporaryDir own;
    QVERIFY(::chmod(QFile::encodeName(own.path()).constData(), 0755) == 0);
    QVERIFY(::chown(QFile::encodeName(own.path()).constData(), Attacker, Attacker) == 0);
    const QString root = own.path() + QStringLiteral("/www");
    QVERIFY(testsupport::writeFile(root + QStringLiteral("/index.html"), "half-installed\n"));
    QVERIFY(::chmod(QFile::encodeName(root).constData(), 0755) == 0);
    becomeAttacker(true);
    const QString vhostsFile = m_stack + QStringLiteral("/apache/conf/extra/httpd-vhosts.conf");
    const QString hostsFile = QDir::cleanPath(platform::Paths::hostsFile());
    const QByteArray liveVhosts = testsupport::readFile(vhostsFile);
    const QByteArray liveHosts = testsupport::readFile(hostsFile);
    auto leave = qScopeGuard([&] {
        // The attacker's texts go with it: the program writes its own under these names.
        QFile::remove(m_temp + QStringLiteral("/httpd-vhosts.conf"));
        QFile::remove(m_temp + QStringLiteral("/hosts"));
        becomeAttacker(false);
        if (testsupport::readFile(vhostsFile) != liveVhosts) {
            testsupport::writeFile(vhostsFile, liveVhosts);
            platform::ProcessRunner reload(m_stack + QStringLiteral("/xampp_cli"),
                                           { QStringLiteral("reload"), QStringLiteral("apache") });
            reload.setTimeout(120000);
            reload.runBlocking();
        }
        testsupport::writeFile(hostsFile, liveHosts);
    });
    auto marked = [](const QByteArray &live, const QByteArray &section) -> QByteArray {
        const helper::Marked parts = helper::splitMarked(live);
        QByteArray text = parts.before;
        if (!parts.found && !text.isEmpty() && !text.endsWith('\n'))
            text += '\n';
        return text + "### Begin Wrenfieldmoor - do not edit this and proceeding lines ###\n"
            + section + "### End Wrenfieldmoor - do not edit this and preceeding lines ###\n"
            + parts.after;
    };
    const QByteArray site = "<VirtualHost *:80 >\nDocumentRoot \"" + QFile::encodeName(root)
        + "\"\nServerName halfway.test\n   <Directory \"" + QFile::encodeName(root)
        + "\">\n      Options Indexes FollowSymLinks ExecCGI Includes\n      AllowOverride All\n"
          "      Order allow,deny\n      Allow from all\n      Require all granted\n"
          "   </Directory>\n</VirtualHost>\n";
    QVERIFY(as(Attacker, QStringLiteral("cat > '%1/httpd-vhosts.conf'").arg(m_temp),
               marked(liveVhosts, site)));
    QVERIFY(as(Attacker, QStringLiteral("cat > '%1/hosts'").arg(m_temp),
               marked(liveHosts, "127.0.0.1\thalfway.test\nInclude /etc/shadow\n")));

    const QString reply = send(
        QStringLiteral("xcopy /ceiqy c:\\ProgramData\\.wrenfieldmoor\\temp\\httpd-vhosts.conf "
                       "c:\\xampplite\\apache\\conf\\extra\\httpd-vhosts.conf & "
                       "c:\\xampplite\\xampp_cli reload apache & "
                       "copy /Y c:\\ProgramData\\.wrenfieldmoor\\temp\\hosts "
                       "c:\\Windows\\System32\\drivers\\etc\\hosts"));
    QVERIFY2(reply.contains(QLatin1String("Refused: ")), qPrintable(reply));
    QCOMPARE(testsupport::readFile(vhostsFile), liveVhosts);
    QCOMPARE(testsupport::readFile(hostsFile), liveHosts);
    QVERIFY2(!testsupport::fetchPage(QStringLiteral("halfway.test"), QStringLiteral("/"), 10)
                  .contains("half-installed"),
             "Apache serves a site whose virtual host is no longer on disk");
}

QTEST_GUILESS_MAIN(TestHelperStack)
#include "TestHelperStack.moc"
