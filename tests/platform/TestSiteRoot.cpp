/*
 * Table-driven test of `SiteRoot::refusal`, which returns an empty string when a folder may be a
 * site's root and otherwise the exact reason phrase. The rows use Places that mark /c as the drive
 * root, /c/xampplite as the stack and /c/ProgramData as the shared data folder, so some rows test
 * those folders. A second test runs `canonical` first: it resolves links, keeps a part that does
 * not exist yet as written, and drops doubled and trailing slashes. `refusal` then judges a link
 * into /etc as /etc.
 */
#include "platform/SiteRoot.h"

#include <QtTest>

// Which folders may be a site's root: the one rule of the wizard, the server files and the
// helper.
class TestSiteRoot : public QObject
{
    Q_OBJECT

private slots:
    void refusal_data();
    void refusal();
    void linksAreJudgedWhereTheyLead();
};

void TestSiteRoot::refusal_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("why"); // "" when it may be a site's root

    // Ordinary folders pass. The next rows show that "%", a "$" not followed by "{", blanks and
    // non-ASCII letters are all accepted.
    QTest::newRow("websites folder") << "/home/ann/Sites/a.test"
                                     << "";
    QTest::newRow("percent: Apache serves it") << "/srv/www/100%site.test"
                                               << "";
    QTest::newRow("dollar without a brace") << "/srv/a$b/a.test"
                                            << "";
    QTest::newRow("blank and non-ASCII") << "/srv/my sites/caf\u00e9.test"
                                         << "";
    // Only the pair "${" is refused; a lone "$", as in the row above, is not.
    QTest::newRow("variable") << "/srv/${HOME}/a.test"
                              << "its path holds \"${\", which the web server reads as a "
                                 "variable";
    QTest::newRow("star") << "/*"
                          << "its path holds \"*\", which the web server reads as a wildcard";
    QTest::newRow("question mark") << "/srv/a?.test"
                                   << "its path holds \"?\", which the web server reads as a "
                                      "wildcard";
    QTest::newRow("bracket") << "/srv/[ab]/a.test"
                             << "its path holds \"[\", which the web server reads as a wildcard";
    QTest::newRow("quote") << "/srv/a\"b"
                           << "its path holds a double quote";
    QTest::newRow("backslash") << "/srv/a\\b"
                               << "its path holds a backslash";
    // A line break is refused as a control character, whatever follows it on the next line.
    QTest::newRow("line break") << "/srv/a\nInclude /etc/shadow"
                                << "its path holds a control character";
    QTest::newRow("relative") << "srv/a.test"
                              << "it is not an absolute path";
    // Absolute paths are then checked against system folders; the root itself gets its own reason.
    QTest::newRow("file system root") << "/"
                                      << "it is the file system's root";
    QTest::newRow("etc") << "/etc"
                         << "it lies inside the system's folder /etc";
    QTest::newRow("below usr/bin") << "/usr/bin/a.test"
                                   << "it lies inside the system's folder /usr";
    // /usr/local itself and its program folders fall under the /usr rule, but /usr/local/www below
    // is allowed.
    QTest::newRow("usr/local itself") << "/usr/local"
                                      << "it lies inside the system's folder /usr";
    QTest::newRow("usr/local programs") << "/usr/local/lib/a.test"
                                        << "it lies inside the system's folder /usr";
    QTest::newRow("usr/local user folder") << "/usr/local/www/a.test"
                                           << "";
    // Folders below /run/media pass, while /run/media itself and other /run folders, such as
    // /run/user, are refused.
    QTest::newRow("removable media") << "/run/media/ann/STICK/a.test"
                                     << "";
    QTest::newRow("run/media itself") << "/run/media"
                                      << "it lies inside the system's folder /run";
    QTest::newRow("runtime folder") << "/run/user/1000/a.test"
                                    << "it lies inside the system's folder /run";
    // /var/lib is refused, but /var/www, the usual web folder, is allowed.
    QTest::newRow("var/lib") << "/var/lib/mysql"
                             << "it lies inside the system's folder /var/lib";
    QTest::newRow("var/www") << "/var/www/a.test"
                             << "";
    // Anything inside the stack folder is refused except its htdocs, the row that follows.
    QTest::newRow("stack") << "/c/xampplite/apache"
                           << "it lies inside the stack folder";
    QTest::newRow("stack's htdocs") << "/c/xampplite/htdocs/a.test"
                                    << "";
    // The program's data folder lies below `where.sharedData` and is refused.
    QTest::newRow("data folder") << "/c/ProgramData/.wrenfieldmoor"
                                 << "it lies inside the program's data folder";
    // "/c" equals `where.driveRoot` and is refused, while a folder beside the stack under that
    // drive passes.
    QTest::newRow("drive root") << "/c"
                                << "it holds the drive root";
    QTest::newRow("beside the stack") << "/c/Sites/a.test"
                                      << "";
}

void TestSiteRoot::refusal()
{
    QFETCH(QString, folder);
    QFETCH(QString, why);
    // Only the three fields are set; the table's paths are matched against these exact strings.
    platform::SiteRoot::Places where;
    where.driveRoot = QStringLiteral("/c");
    where.stack = QStringLiteral("/c/xampplite");
    where.sharedData = QStringLiteral("/c/ProgramData");
    QCOMPARE(platform::SiteRoot::refusal(folder, where), why);
}

void TestSiteRoot::linksAreJudgedWhereTheyLead()
{
    // A root reached through a link is judged where the link leads, the part not made yet as
    // written.
    QTemporaryDir dir;
    // The temporary folder's own path may pass through a link, so expected values are built from
    // its fully resolved form.
    const QString real = QFileInfo(dir.path()).canonicalFilePath();
    QVERIFY(QDir().mkpath(real + QStringLiteral("/real/Sites")));
    QVERIFY(QFile::link(real + QStringLiteral("/real"), real + QStringLiteral("/drive")));
    QVERIFY(QFile::link(QStringLiteral("/etc"), real + QStringLiteral("/system")));
    // "drive" leads to "real". "a.test" does not exist, so it is kept as written, and the doubled
    // and trailing slashes disappear.
    QCOMPARE(platform::SiteRoot::canonical(dir.path() + QStringLiteral("/drive/Sites//a.test/")),
             real + QStringLiteral("/real/Sites/a.test"));
    // Default Places have no drive root, stack or data folder, so only the fixed system-folder
    // rules can refuse.
    const platform::SiteRoot::Places none;
    // The path is written under the temporary folder, but "system" leads to /etc, so it is refused
    // as lying in /etc.
    QCOMPARE(
        platform::SiteRoot::refusal(
            platform::SiteRoot::canonical(dir.path() + QStringLiteral("/system/a.test")), none),
        QStringLiteral("it lies inside the system's folder /etc"));
}

QTEST_GUILESS_MAIN(TestSiteRoot)
#include "TestSiteRoot.moc"
