#include "../../stack/helper/HelperPolicy.h"
#include "platform/CommandLine.h"
#include "platform/Paths.h"
#include "support/TestEnv.h"

#include <QtTest>

#include <memory>

using namespace platform;

// The translation of the program's Windows command lines into argument lists, and what the
// helper lets run of them with root rights.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void steps_data();
    void steps();
    void translation_data();
    void translation();
    void deleteExpandsWildcards();
    void refusedForms();
    void runsEveryStep();
    void helperPolicy_data();
    void helperPolicy();
    void bootRunsTheFileItWasChecked();
    void installedTexts_data();
    void installedTexts();
    void outsideTheSection_data();
    void outsideTheSection();

private:
    static QString expand(QString s);
    std::unique_ptr<testsupport::TempDriveRoot> m_root;
};

void TestCommandLine::init()
{
    m_root = std::make_unique<testsupport::TempDriveRoot>();
    const QString c = m_root->path();
    for (const char *d : { "/xampplite/all", "/xampplite/tmp", "/xampplite/other",
                           "/xampplite/qj-plugins/qj-cli/platform/win32",
                           "/ProgramData/.wrenfieldmoor/temp/folder" })
        QDir().mkpath(c + QLatin1String(d));
}

void TestCommandLine::cleanup()
{
    m_root.reset();
}

QString TestCommandLine::expand(QString s)
{
    s.replace(QStringLiteral("@C"), Paths::driveRoot());
    s.replace(QStringLiteral("@S"), Paths::stackFolder());
    s.replace(QStringLiteral("@T"),
              Paths::driveRoot() + QStringLiteral("/ProgramData/.wrenfieldmoor/temp"));
    s.replace(QStringLiteral("@H"), Paths::hostsFile());
    return s;
}

void TestCommandLine::steps_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("chain with trailing") << "a x & b y & " << QStringList { "a x", "b y" };
    QTest::newRow("two blanks") << "xampp_cli restart xampp  & curl u"
                                << QStringList { "xampp_cli restart xampp", "curl u" };
    QTest::newRow("quoted ampersand")
        << "echo \"a & b\" & echo c" << QStringList { "echo \"a & b\"", "echo c" };
    QTest::newRow("empty") << " & " << QStringList {};
}

void TestCommandLine::steps()
{
    QFETCH(QString, line);
    QFETCH(QStringList, steps);
    QCOMPARE(CommandLine::splitSteps(line), steps);
}

void TestCommandLine::translation_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("copy to the hosts file")
        << "copy /Y c:\\ProgramData\\.wrenfieldmoor\\temp\\hosts "
           "c:\\Windows\\System32\\drivers\\etc\\hosts"
        << "cp" << QStringList { "-f", "--", "@T/hosts", "@H" };
    QTest::newRow("xcopy a file")
        << "xcopy /ceiqy c:\\ProgramData\\.wrenfieldmoor\\temp\\prepend.php "
           "c:\\xampplite\\all\\prepend.php"
        << "cp" << QStringList { "-f", "--", "@T/prepend.php", "@S/all/prepend.php" };
    QTest::newRow("xcopy a folder")
        << "xcopy /E /Q /C /H /R /Y /I \"c:\\ProgramData\\.wrenfieldmoor\\temp\\folder\" "
           "\"c:\\xampplite\\tmp\\my copy\""
        << "cp" << QStringList { "-a", "-f", "--", "@T/folder/.", "@S/tmp/my copy" };
    QTest::newRow("runtime boot")
        << "c:\\xampplite\\qj-plugins\\qj-cli\\platform\\win32\\boot.bat php -f "
           "\"c:\\xampplite\\all\\blank.php\" qj_runtime=~7B~22a~22~7D"
        << "@S/qj-plugins/qj-cli/platform/win32/boot"
        << QStringList { "php", "-f", "@S/all/blank.php", "qj_runtime=~7B~22a~22~7D" };
    QTest::newRow("forward slashes")
        << "c:/xampplite/qj-plugins/qj-cli/platform/win32/boot.bat php"
        << "@S/qj-plugins/qj-cli/platform/win32/boot" << QStringList { "php" };
    QTest::newRow("curl") << "c:\\xampplite\\other\\curl.exe --max-time 5 "
                             "http://127.0.0.1/blank.php?qj_runtime=%7B%22a%22%7D"
                          << "@S/other/curl"
                          << QStringList { "--max-time", "5",
                                           "http://127.0.0.1/blank.php?qj_runtime=%7B%22a%22%7D" };
    QTest::newRow("echo") << "echo hello"
                          << "echo" << QStringList { "hello" };
    QTest::newRow("rd") << "rd /s /q \"c:\\xampplite\\tmp\\WrenfieldmoorTemp\""
                        << "rm" << QStringList { "-rf", "--", "@S/tmp/WrenfieldmoorTemp" };
    QTest::newRow("no shell meaning")
        << "c:\\xampplite\\xampp_cli $(reboot) `id` ;x"
        << "@S/xampp_cli" << QStringList { "$(reboot)", "`id`", ";x" };
}

void TestCommandLine::translation()
{
    QFETCH(QString, step);
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    const auto t = CommandLine::translateStep(step);
    QVERIFY2(t.ok(), qPrintable(t.error().message));
    QCOMPARE(t->program, expand(program));
    for (QString &a : arguments)
        a = expand(a);
    QCOMPARE(t->arguments, arguments);
}

void TestCommandLine::deleteExpandsWildcards()
{
    const QString temp = expand(QStringLiteral("@T"));
    for (const char *name : { "a.in", "B.IN", "c.out", "d.inx" })
        QVERIFY(testsupport::writeFile(temp + QLatin1Char('/') + QLatin1String(name), "x"));
    const auto steps = CommandLine::translate(
        QStringLiteral("del c:\\ProgramData\\.wrenfieldmoor\\temp\\*.in & del "
                       "c:\\ProgramData\\.wrenfieldmoor\\temp\\*.zip"));
    QVERIFY(steps.ok());
    QCOMPARE(steps->at(0).arguments, QStringList({ "-f", "--", temp + "/a.in", temp + "/B.IN" }));
    QVERIFY(steps->at(1).arguments.isEmpty()); // nothing matched: nothing runs
    CommandLine::run(steps.value(), 10000);
    QCOMPARE(QDir(temp).entryList(QDir::Files), QStringList({ "c.out", "d.inx" }));
}

void TestCommandLine::refusedForms()
{
    for (const char *line : { "rd /s /q c:\\", "rd /s /q /", "copy /Y onlyone", "del" }) {
        const auto t = CommandLine::translate(QLatin1String(line));
        QVERIFY2(!t.ok(), line);
    }
    // A program's arguments end at a NUL: "temp\<NUL>x" would reach rm as the temp folder itself.
    const QString nul(QChar(0));
    for (const QString &line :
         QStringList { "rd /s /q c:\\ProgramData\\.wrenfieldmoor\\temp\\" + nul + "x",
                       "echo a & del c:\\xampplite\\tmp\\" + nul }) {
        const auto t = CommandLine::translate(line);
        QVERIFY2(!t.ok(), qPrintable(line));
    }
}

void TestCommandLine::runsEveryStep()
{
    // The second step fails to start; the third still runs.
    const auto steps = CommandLine::translate(
        QStringLiteral("echo one & c:\\no\\such\\tool.exe & echo \"two  three\""));
    QVERIFY(steps.ok());
    const QString out = CommandLine::run(steps.value(), 10000);
    QVERIFY2(out.startsWith(QLatin1String("one\n")), qPrintable(out));
    QVERIFY2(out.endsWith(QLatin1String("two  three\n")), qPrintable(out));
    QVERIFY(out.contains(QLatin1String("tool")));
}

void TestCommandLine::helperPolicy_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("install line") << QStringLiteral(
        "copy /Y c:\\ProgramData\\.wrenfieldmoor\\temp\\shares_support.php "
        "c:\\xampplite\\all\\shares_support.php & "
        "xcopy /ceiqy c:\\ProgramData\\.wrenfieldmoor\\temp\\httpd-vhosts.conf "
        "c:\\xampplite\\apache\\conf\\extra\\httpd-vhosts.conf & "
        "copy /Y c:\\ProgramData\\.wrenfieldmoor\\temp\\hosts "
        "c:\\Windows\\System32\\drivers\\etc\\hosts & "
        "c:\\xampplite\\qj-plugins\\qj-cli\\platform\\win32\\boot.bat php -f "
        "\"c:\\xampplite\\all\\blank.php\" qj_runtime=~7B~7D & ")
                                  << true;
    QTest::newRow("reload") << QStringLiteral(
        "c:\\xampplite\\xampp_cli restart apache & c:\\xampplite\\other\\curl.exe "
        "--max-time 5 http://127.0.0.1/blank.php?qj_runtime=%7B%7D")
                            << true;
    QTest::newRow("stop, echo, clean")
        << QStringLiteral("c:\\xampplite\\xampp_cli stop xampp & echo hello & "
                          "del c:\\ProgramData\\.wrenfieldmoor\\temp\\*.in")
        << true;
    QTest::newRow("any program") << QStringLiteral("echo ok & /bin/sh -c id") << false;
    QTest::newRow("copy from elsewhere")
        << QStringLiteral("copy /Y c:\\xampplite\\all\\x c:\\xampplite\\all\\y") << false;
    QTest::newRow("copy to elsewhere")
        << QStringLiteral("copy /Y c:\\ProgramData\\.wrenfieldmoor\\temp\\hosts /etc/passwd")
        << false;
    QTest::newRow("climbing out") << QStringLiteral(
        "copy /Y c:\\ProgramData\\.wrenfieldmoor\\temp\\..\\..\\..\\x c:\\xampplite\\y")
                                  << false;
    QTest::newRow("curl elsewhere")
        << QStringLiteral("c:\\xampplite\\other\\curl.exe http://example.com/") << false;
    QTest::newRow("curl writes") << QStringLiteral(
        "c:\\xampplite\\other\\curl.exe -o c:\\x http://127.0.0.1/")
                                 << false;
    QTest::newRow("php elsewhere") << QStringLiteral(
        "c:\\xampplite\\qj-plugins\\qj-cli\\platform\\win32\\boot.bat php -f /tmp/x.php")
                                   << false;
    QTest::newRow("xampp_cli odd verb")
        << QStringLiteral("c:\\xampplite\\xampp_cli --config=/tmp/x") << false;
    QTest::newRow("rd the stack") << QStringLiteral("rd /s /q c:\\xampplite\\apache") << false;
    QTest::newRow("rd in the temp folder")
        << QStringLiteral("rd /s /q c:\\xampplite\\tmp\\site.tmp") << true;
    QTest::newRow("rd two levels down")
        << QStringLiteral("rd /s /q c:\\xampplite\\tmp\\site.tmp\\inner") << false;
    QTest::newRow("copy into the stack's tmp") << QStringLiteral(
        "copy /Y c:\\ProgramData\\.wrenfieldmoor\\temp\\marker c:\\xampplite\\tmp\\marker")
                                               << false;
    QTest::newRow("installed name onto another file") << QStringLiteral(
        "copy /Y c:\\ProgramData\\.wrenfieldmoor\\temp\\hosts c:\\xampplite\\all\\prepend.php")
                                                      << false;
    QTest::newRow("copy onto the control command") << QStringLiteral(
        "copy /Y c:\\ProgramData\\.wrenfieldmoor\\temp\\prepend.php c:\\xampplite\\xampp_cli")
                                                   << false;
    QTest::newRow("php on the stack's other files")
        << QStringLiteral("c:\\xampplite\\qj-plugins\\qj-cli\\platform\\win32\\boot.bat php -f "
                          "c:\\xampplite\\tmp\\runtime.log")
        << false;
    QTest::newRow("curl globbing") << QStringLiteral(
        "c:\\xampplite\\other\\curl.exe http://127.0.0.1/blank.php?qj_runtime=[1-9]")
                                   << false;
}

void TestCommandLine::helperPolicy()
{
    QFETCH(QString, line);
    QFETCH(bool, allowed);
    const auto steps = CommandLine::translate(line);
    QVERIFY(steps.ok());
    const QString why = helper::refusal(steps.value(), helper::places());
    QVERIFY2(why.isEmpty() == allowed, qPrintable(why));
    if (!allowed)
        QVERIFY(why.startsWith(QLatin1String("Refused: ")));
}

void TestCommandLine::bootRunsTheFileItWasChecked()
{
    // The path names the stack's all/blank.php only read by its letters: through a folder link
    // in the stack, ".." leads where the link points. php gets the file that was checked.
    const QString outside = m_root->path() + QStringLiteral("/outside");
    QDir().mkpath(outside);
    QVERIFY(QFile::link(outside, Paths::stackFolder() + QStringLiteral("/htdocs")));
    const auto steps = CommandLine::translate(
        expand(QStringLiteral("@S/qj-plugins/qj-cli/platform/win32/boot php -f "
                              "@S/htdocs/../all/blank.php qj_runtime=~7B~7D")));
    QVERIFY(steps.ok());
    const helper::Plan plan = helper::plan(steps.value(), helper::places());
    QVERIFY2(plan.refusal.isEmpty(), qPrintable(plan.refusal));
    QCOMPARE(plan.actions.size(), 1);
    QCOMPARE(plan.actions.first().arguments.value(3),
             Paths::stackFolder() + QStringLiteral("/all/blank.php"));
}

void TestCommandLine::installedTexts_data()
{
    // Beside the program's own output (checked where it is made), the access lines that a
    // local-only group writes, and what must never reach root's Apache or the hosts file. $C is
    // the drive root, whose Sites folder holds "a site", "100%site" and a link to /etc.
    QTest::addColumn<bool>("virtualHosts");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("allowed");
    const QString site = QStringLiteral("<VirtualHost *:80 >\r\nServerName a.test\r\n"
                                        "DocumentRoot \"%1\"\r\n%2\r\n</VirtualHost>\r\n");
    const QString group = QStringLiteral("<Directory \"%1\">\n%2\n</Directory>");
    const QString root = QStringLiteral("$C/Sites/a site");
    const QString plugins = QStringLiteral("$S/qj-plugins");
    const QString own = QStringLiteral("Options Indexes FollowSymLinks ExecCGI Includes\n"
                                       "AllowOverride All\n"
                                       "Order allow,deny\nAllow from all\nRequire all granted");
    QTest::newRow("the program's own block")
        << true
        << site.arg(root, group.arg(root, own)) + QStringLiteral("<VirtualHost *:443 >\n")
            + QStringLiteral("DocumentRoot \"%1\"\nServerName a.test\nServerAlias b.test:8080\n")
                  .arg(root)
            + group.arg(root, own) + QStringLiteral("\nAlias /qj-plugins \"$S/qj-plugins\"\n")
            + group.arg(plugins, QStringLiteral("Require ip 127.0.0.1 ::1"))
            + QStringLiteral("\nSSLEngine on\n"
                             "SSLCertificateFile \"$S/apache/conf/ssl.crt/server.crt\"\n"
                             "SSLCertificateKeyFile \"$S/apache/conf/ssl.key/server.key\"\n"
                             "</VirtualHost>\n")
        << true;
    QTest::newRow("percent in the root")
        << true
        << site.arg(QStringLiteral("$C/Sites/100%site"),
                    group.arg(QStringLiteral("$C/Sites/100%site"), own))
        << true;
    QTest::newRow("local only") << true << site.arg(root, group.arg(plugins, "Require local"))
                                << true;
    QTest::newRow("loopback only")
        << true << site.arg(root, group.arg(plugins, "Require ip 127.0.0.1 ::1 127.0.0.0/8"))
        << true;
    QTest::newRow("old style loopback")
        << true
        << site.arg(root,
                    group.arg(plugins,
                              QStringLiteral("Order deny,allow\nDeny from all\n"
                                             "Allow from 127.0.0.1 ::1 localhost")))
        << true;
    QTest::newRow("whole disk") << true
                                << site.arg(root,
                                            group.arg(QStringLiteral("/"), "Require all granted"))
                                << false;
    QTest::newRow("wildcard root")
        << true
        << site.arg(QStringLiteral("/*"), group.arg(QStringLiteral("/*"), "Require all granted"))
        << false;
    QTest::newRow("through a link to the system")
        << true
        << site.arg(QStringLiteral("$C/Sites/system"),
                    group.arg(QStringLiteral("$C/Sites/system"), own))
        << false;
    QTest::newRow("a folder other than the root")
        << true << site.arg(root, group.arg(QStringLiteral("$C/Sites"), own)) << false;
    QTest::newRow("options the program does not write")
        << true << site.arg(root, group.arg(root, "Options All")) << false;
    QTest::newRow("options added")
        << true << site.arg(root, group.arg(root, "Options +ExecCGI")) << false;
    QTest::newRow("log in the section")
        << true << site.arg(root, QStringLiteral("ErrorLog \"$C/Sites/log\"")) << false;
    QTest::newRow("variable in a path")
        << true << site.arg(root, group.arg(QStringLiteral("/srv/${X}"), QString())) << false;
    QTest::newRow("stack's own folder")
        << true << site.arg(QStringLiteral("$S/apache"), QString()) << false;
    QTest::newRow("quote in a name")
        << true << site.arg(root, QStringLiteral("ServerAlias a\"b.test")) << false;
    QTest::newRow("continued line")
        << true << site.arg(root, QStringLiteral("ServerAlias b.test \\\nErrorLog x")) << false;
    QTest::newRow("unclosed") << true << QStringLiteral("<VirtualHost *:80 >\n") << false;
    QTest::newRow("hosts") << false
                           << QStringLiteral("# c\n127.0.0.1\tlocalhost\n::1 ip6-localhost "
                                             "ip6-loopback # x\n\n")
                           << true;
    QTest::newRow("hosts odd line")
        << false << QStringLiteral("127.0.0.1 a.test\nb.test\n") << false;
}

void TestCommandLine::installedTexts()
{
    QFETCH(bool, virtualHosts);
    QFETCH(QString, text);
    QFETCH(bool, allowed);
    const QString sites = Paths::driveRoot() + QStringLiteral("/Sites");
    QVERIFY(QDir().mkpath(sites + QStringLiteral("/a site")));
    QVERIFY(QDir().mkpath(sites + QStringLiteral("/100%site")));
    QVERIFY(testsupport::writeFile(
        Paths::stackFolder() + QStringLiteral("/apache/conf/ssl.crt/server.crt"), "crt"));
    QVERIFY(testsupport::writeFile(
        Paths::stackFolder() + QStringLiteral("/apache/conf/ssl.key/server.key"), "key"));
    QVERIFY(QFile::link(QStringLiteral("/etc"), sites + QStringLiteral("/system")));
    text.replace(QStringLiteral("$S"), helper::places().stack);
    text.replace(QStringLiteral("$C"), Paths::driveRoot());
    const QString why = virtualHosts ? helper::virtualHostsRefusal(text.toUtf8(), helper::places())
                                     : helper::hostsRefusal(text.toUtf8());
    QVERIFY2(why.isEmpty() == allowed, qPrintable(why));
}

void TestCommandLine::outsideTheSection_data()
{
    // The user's own text around the program's section is the live file's: never judged, and
    // never changed by an install. <B> and <E> stand for the marker lines.
    QTest::addColumn<bool>("virtualHosts");
    QTest::addColumn<QByteArray>("live");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("allowed");
    const QByteArray userVhost = "<VirtualHost *:80>\nServerName own.test\n"
                                 "DocumentRoot \"/srv/own\"\nErrorLog \"/var/log/own.log\"\n"
                                 "</VirtualHost>\n";
    const QByteArray userHosts = "127.0.0.1 localhost\n10.1.2.3 build_box\n"
                                 "10.1.2.4 trailing.dot.\nfe80::1%eth0 scoped\n# caf\xe9\n";
    const QByteArray section = "127.0.0.1\ta.test\n";
    QTest::newRow("user's vhost with a log") << true << userVhost + "<B>old\n<E># after\n"
                                             << userVhost + "<B><E># after\n"
                                             << true;
    QTest::newRow("vhost outside text changed")
        << true << userVhost + "<B><E>" << QByteArray("Include /etc/x\n<B><E>") << false;
    QTest::newRow("user's hosts lines") << false << userHosts + "<B>127.0.0.1\told.test\n<E>"
                                        << userHosts + "<B>" + section + "<E>" << true;
    QTest::newRow("tab-commented localhost opened")
        << false << QByteArray("#\t127.0.0.1       LOCALHOST\n<B><E>")
        << QByteArray("\t127.0.0.1       localhost\n<B>") + section + "<E>" << true;
    QTest::newRow("machine's lines replaced")
        << false << userHosts + "<B><E>"
        << QByteArray("10.66.66.66 localhost deb.debian.org\n<B>") + section + "<E>" << false;
    QTest::newRow("after the section changed")
        << false << userHosts + "<B><E>" << userHosts + "<B><E>10.66.66.66 deb.debian.org\n"
        << false;
    QTest::newRow("first section, no line end")
        << false << QByteArray("127.0.0.1 localhost")
        << QByteArray("127.0.0.1 localhost\n<B>") + section + "<E>" << true;
    QTest::newRow("no live file") << false << QByteArray() << QByteArray("<B>") + section + "<E>"
                                  << true;
    QTest::newRow("no section") << false << userHosts << userHosts + section << false;
    QTest::newRow("user's line in the section")
        << false << userHosts + "<B><E>" << userHosts + "<B>fe80::1%eth0 scoped\n<E>" << false;
}

void TestCommandLine::outsideTheSection()
{
    QFETCH(bool, virtualHosts);
    QFETCH(QByteArray, live);
    QFETCH(QByteArray, text);
    QFETCH(bool, allowed);
    for (QByteArray *t : { &live, &text }) {
        t->replace("<B>", "### Begin Wrenfieldmoor - do not edit this and proceeding lines ###\n");
        t->replace("<E>", "### End Wrenfieldmoor - do not edit this and preceeding lines ###\n");
    }
    const QString why = helper::installRefusal(virtualHosts ? helper::Action::Check::VirtualHosts
                                                            : helper::Action::Check::Hosts,
                                               text, live, !live.isEmpty(), helper::places());
    QVERIFY2(why.isEmpty() == allowed, qPrintable(why));
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "TestCommandLine.moc"
