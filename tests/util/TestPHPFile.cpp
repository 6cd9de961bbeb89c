/*
 * Tests PHPFile's reading and editing of PHP configuration files, with the php interpreter as the
 * judge of the result. A fixture is either the packaged sample config, the packaged loader or
 * inline text, copied into a fresh temporary folder each time. After every edit the file on disk
 * must equal file.Data and pass "php -l". Where PHP can include the file, the value PHP itself
 * reads must be the one written, and inline fixtures must include without any warning. Further
 * tests cover read failures, files with no real opening tag, Write without a path, and
 * PHPFile::below, which must never follow a link out of the held site folder.
 */
#include "platform/ProcessRunner.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"
#include "util/PHPFile.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <sys/stat.h>

namespace {

// initTestCase skips every test when this packaged sample is missing.
const QString Sample = QStringLiteral("/usr/share/wordpress/wp-config-sample.php");
// Debian's own wp-config.php: a loader full of defined() tests in front of its defines.
const QString DebianLoader = QStringLiteral("/usr/share/wordpress/wp-config.php");

// initTestCase treats an empty result as "php not installed" and skips.
QString php()
{
    return platform::ProcessRunner::findProgram(QStringLiteral("php"));
}

// Writes the fixture ("sample", "debian" or "text:<content>") to path.
bool makeFixture(const QString &fixture, const QString &path)
{
    // mid(5) drops the "text:" prefix, so the rest is written as the file's content.
    if (fixture.startsWith(QLatin1String("text:")))
        return testsupport::writeFile(path, fixture.mid(5).toUtf8());
    const QString source = fixture == QLatin1String("sample") ? Sample : DebianLoader;
    // Any fixture name other than "sample" selects the loader; false when the source is missing or
    // the copy fails, and QFile::copy does not overwrite, which is why each test writes into a
    // fresh folder.
    return QFileInfo::exists(source) && QFile::copy(source, path);
}

QString runPhp(const QStringList &arguments)
{
    platform::ProcessRunner r(php(), arguments);
    r.runBlocking();
    // Appending " [failed]" on a nonzero exit folds output and status into one string that a
    // single comparison can check.
    return r.output().trimmed() + (r.exitCode() == 0 ? QString() : QStringLiteral(" [failed]"));
}

// What PHP itself reads from the file: "type:value" of a constant ("D:NAME") or a variable
// ("V:name"). ABSPATH points at a folder holding an empty wp-settings.php, so the sample's
// closing require works.
QString phpReads(const QString &file, const QString &what)
{
    // argv[1] is ABSPATH, argv[2] the file and argv[3] the "D:" or "V:" request; gettype gives
    // names such as "string", "boolean", "integer" or "double", and booleans are printed with
    // var_export, so the define 60 reads as "integer:60" and false as "boolean:false".
    const QString code = QStringLiteral(
        "define('ABSPATH', $argv[1]); include $argv[2];"
        "$v = $argv[3][0] === 'D' ? constant(substr($argv[3], 2)) : $GLOBALS[substr($argv[3], 2)];"
        "echo gettype($v), ':', is_bool($v) ? var_export($v, true) : $v;");
    // "--" ends php's own options so the three values reach the script as $argv[1] to $argv[3];
    // edits() writes the empty wp-settings.php that this path points at.
    return runPhp({ QStringLiteral("-r"), code, QStringLiteral("--"),
                    QFileInfo(file).absolutePath() + QLatin1Char('/'), file, what });
}

QString lint(const QString &file)
{
    // A file PHP accepts yields output starting "No syntax errors", which edits() checks.
    return runPhp({ QStringLiteral("-l"), file });
}

} // namespace

class TestPHPFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void getters_data();
    void getters();
    void edits_data();
    void edits();
    void readFailures();
    void fileWithoutOpeningTagIsLeftAlone();
    void writeWithoutFile();
    void fileBelowASiteFollowsNoLink_data();
    void fileBelowASiteFollowsNoLink();
};

void TestPHPFile::initTestCase()
{
    if (!QFileInfo::exists(Sample))
        QSKIP("Debian's wordpress package provides the wp-config-sample.php fixture");
    if (php().isEmpty())
        QSKIP("php is needed to prove the edited files valid");
}

// "what" uses the same "D:NAME" or "V:name" form as phpReads, and an expected "" covers both an
// absent name and one the reader does not take.
void TestPHPFile::getters_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("expected");

    QTest::newRow("DB_NAME") << "sample"
                             << "D:DB_NAME"
                             << "database_name_here";
    QTest::newRow("DB_HOST") << "sample"
                             << "D:DB_HOST"
                             << "localhost";
    QTest::newRow("bare false") << "sample"
                                << "D:WP_DEBUG"
                                << "false";
    QTest::newRow("empty value") << "sample"
                                 << "D:DB_COLLATE"
                                 << "";
    // AUTH_KEY must not match inside SECURE_AUTH_KEY, which the sample defines first.
    QTest::newRow("not the longer name") << "sample"
                                         << "D:AUTH_KEY"
                                         << "put your unique phrase here";
    QTest::newRow("absent") << "sample"
                            << "D:WP_HOME"
                            << "";
    QTest::newRow("table prefix") << "sample"
                                  << "V:table_prefix"
                                  << "wp_";
    // The loader tests defined('DB_NAME') before defining it; the value comes from the define, not
    // from the test.
    QTest::newRow("not the defined() test") << "debian"
                                            << "D:DB_NAME"
                                            << "wordpress";
    QTest::newRow("names are exact") << "debian"
                                     << "D:wp_auto_update_core"
                                     << "false";
    QTest::newRow("double-quoted value") << "text:<?php\ndefine('DB_HOST', \"localhost\");\n"
                                         << "D:DB_HOST"
                                         << "localhost";
    // Reading takes only single-quoted names, so a double-quoted name reads as "".
    QTest::newRow("double-quoted name") << "text:<?php\ndefine(\"DB_HOST\", 'h');\n"
                                        << "D:DB_HOST"
                                        << "";
    QTest::newRow("escaped quote and backslash") << "text:<?php define('K', 'it\\'s \\\\ ok');"
                                                 << "D:K"
                                                 << "it's \\ ok";
    QTest::newRow("parenthesis in value") << "text:<?php define('K', 'a)b');"
                                          << "D:K"
                                          << "a)b";
    QTest::newRow("commented out first")
        << "text:<?php\n// define('DB_NAME', 'old');\n/* define('DB_NAME', 'older'); */\n"
           "define('DB_NAME', 'real');\n"
        << "D:DB_NAME"
        << "real";
    QTest::newRow("blanks around =") << "text:<?php $table_prefix  = 'wp_';"
                                     << "V:table_prefix"
                                     << "wp_";
    QTest::newRow("no blanks") << "text:<?php $table_prefix='wp_';"
                               << "V:table_prefix"
                               << "wp_";
    QTest::newRow("blanks in value kept") << "text:<?php $x = ' a b ';"
                                          << "V:x"
                                          << " a b ";
    // $table_prefix_old comes first and must not be taken for $table_prefix.
    QTest::newRow("not a longer variable")
        << "text:<?php $table_prefix_old = 'no'; $table_prefix = 'yes';"
        << "V:table_prefix"
        << "yes";
    QTest::newRow("no assignment") << "text:<?php echo $table_prefix;"
                                   << "V:table_prefix"
                                   << "";
}

void TestPHPFile::getters()
{
    QFETCH(QString, fixture);
    QFETCH(QString, what);
    QFETCH(QString, expected);
    QTemporaryDir tmp;
    const QString path = tmp.path() + QStringLiteral("/wp-config.php");
    QVERIFY(makeFixture(fixture, path));
    PHPFile file(path);
    // mid(2) drops the "D:" or "V:" prefix, and the first letter picks the getter.
    const QString name = what.mid(2);
    QCOMPARE(what.startsWith(QLatin1Char('D')) ? file.GetDefine(name) : file.GetVariable(name),
             expected);
}

void TestPHPFile::edits_data()
{
    QTest::addColumn<QString>("fixture");
    // mustContain is a substring that file.Data must hold after all steps, and "" skips that
    // check; check names what is read back through PHP and PHPFile.
    QTest::addColumn<QStringList>("steps"); // "D:NAME=value" or "V:name=value", in order
    QTest::addColumn<QString>("check");
    QTest::addColumn<QString>("phpValue"); // "" when PHP cannot include the file on its own
    QTest::addColumn<QString>("mustContain");

    // The sample uses CRLF line endings; a replaced define keeps its own "define( " spacing and
    // line ending.
    QTest::newRow("replace DB_NAME")
        << "sample" << QStringList { "D:DB_NAME=shop_db" } << "D:DB_NAME"
        << "string:shop_db"
        << "define( 'DB_NAME', 'shop_db');\r\n";
    // A new define goes on the line after the WP_DEBUG define, with the file's CRLF ending.
    QTest::newRow("insert after WP_DEBUG")
        << "sample" << QStringList { "D:FS_METHOD=direct" } << "D:FS_METHOD"
        << "string:direct"
        << "define( 'WP_DEBUG', false );\r\ndefine('FS_METHOD', 'direct');\r\n\r\n/* Add any";
    QTest::newRow("true inserted bare")
        << "sample" << QStringList { "D:WP_ALLOW_MULTISITE=true" } << "D:WP_ALLOW_MULTISITE"
        << "boolean:true"
        << "define('WP_ALLOW_MULTISITE', true);";
    // A fresh insert writes true bare, but replacing an existing define quotes it, so after the
    // second step PHP reads the string "true".
    QTest::newRow("then replaced quoted")
        << "sample" << QStringList { "D:WP_ALLOW_MULTISITE=true", "D:WP_ALLOW_MULTISITE=true" }
        << "D:WP_ALLOW_MULTISITE"
        << "string:true"
        << "define('WP_ALLOW_MULTISITE', 'true');";
    QTest::newRow("number bare") << "sample" << QStringList { "D:WP_POST_REVISIONS=60" }
                                 << "D:WP_POST_REVISIONS"
                                 << "integer:60"
                                 << "define('WP_POST_REVISIONS', 60);";
    QTest::newRow("TRUE bare") << "sample" << QStringList { "D:WP_CACHE=TRUE" } << "D:WP_CACHE"
                               << "boolean:true"
                               << "define('WP_CACHE', TRUE);";
    QTest::newRow("negative fraction bare")
        << "sample" << QStringList { "D:WFM_RATIO=-1.5" } << "D:WFM_RATIO"
        << "double:-1.5"
        << "";
    // A leading zero keeps the value quoted, so PHP reads the string "08" rather than a number.
    QTest::newRow("leading zero quoted")
        << "sample" << QStringList { "D:WFM_CODE=08" } << "D:WFM_CODE"
        << "string:08"
        << "define('WFM_CODE', '08');";
    QTest::newRow("salt with quotes and parentheses")
        << "sample" << QStringList { "D:AUTH_KEY=a)b'c\\d\"e$f;{g}" } << "D:AUTH_KEY"
        << "string:a)b'c\\d\"e$f;{g}"
        << "";
    QTest::newRow("salt replaced again, nothing left behind")
        << "sample" << QStringList { "D:AUTH_KEY=x)y'z\\", "D:AUTH_KEY=q(w)e" } << "D:AUTH_KEY"
        << "string:q(w)e"
        << "define( 'AUTH_KEY', 'q(w)e');\r\n";
    QTest::newRow("the longer name stays")
        << "sample" << QStringList { "D:AUTH_KEY=new" } << "D:SECURE_AUTH_KEY"
        << "string:put your unique phrase here"
        << "";
    // The values carry quotes, backslashes, "$", "?>", comment openers and "#", each of which
    // would break the file or change the value if it were left unescaped.
    QTest::newRow("eight salts") << "sample"
                                 << QStringList { "D:AUTH_KEY=1)'",       "D:SECURE_AUTH_KEY=2\\'",
                                                  "D:LOGGED_IN_KEY=3\"",  "D:NONCE_KEY=4$x",
                                                  "D:AUTH_SALT=5?>",      "D:SECURE_AUTH_SALT=6/*",
                                                  "D:LOGGED_IN_SALT=7//", "D:NONCE_SALT=8#)" }
                                 << "D:NONCE_SALT"
                                 << "string:8#)"
                                 << "";
    QTest::newRow("replace table prefix")
        << "sample" << QStringList { "V:table_prefix=x_" } << "V:table_prefix"
        << "string:x_"
        << "$table_prefix = 'x_';\r\n";
    // A new variable goes right after the opening tag's line, before the doc comment, with its
    // inner double blank kept.
    QTest::newRow("insert variable after <?php")
        << "sample" << QStringList { "V:wfm_note=two  blanks" } << "V:wfm_note"
        << "string:two  blanks"
        << "<?php\r\n$wfm_note = 'two  blanks';\r\n/**";
    // An empty phpValue skips phpReads, because the loader cannot be included on its own.
    QTest::newRow("loader: the define, not its defined() test")
        << "debian" << QStringList { "D:DB_NAME=site_db" } << "D:DB_NAME"
        << ""
        << "if (!defined('DB_NAME'))\n    define('DB_NAME', 'site_db');\n";
    // Setting the upper-case name must leave the loader's lower-case define as it was.
    QTest::newRow("loader: names are exact")
        << "debian" << QStringList { "D:WP_AUTO_UPDATE_CORE=true" } << "D:WP_AUTO_UPDATE_CORE"
        << ""
        << "define( 'wp_auto_update_core', false );";
    QTest::newRow("loader: variable")
        << "debian" << QStringList { "V:table_prefix=s_" } << "V:table_prefix"
        << ""
        << "$table_prefix = 's_';";
    QTest::newRow("expression value replaced whole")
        << "text:<?php\ndefine('WP_CONTENT_DIR', dirname(__FILE__) . '/wp-content'); // x\n"
        << QStringList { "D:WP_CONTENT_DIR=/srv/c" } << "D:WP_CONTENT_DIR"
        << "string:/srv/c"
        << "define('WP_CONTENT_DIR', '/srv/c'); // x\n";
    // Inserting on a tag line that already holds code splits it: the tag stays, the define goes on
    // its own line, and the rest follows with its leading blank.
    QTest::newRow("code on the <?php line") << "text:<?php $a = 1;\n"
                                            << QStringList { "D:X=y" } << "D:X"
                                            << "string:y"
                                            << "<?php\ndefine('X', 'y');\n $a = 1;\n";
    QTest::newRow("comments left alone")
        << "text:<?php\n// define('DB_NAME', 'old');\n/* define('DB_NAME', 'x'); */\n"
           "define('DB_NAME', 'real');\n"
        << QStringList { "D:DB_NAME=new" } << "D:DB_NAME"
        << "string:new"
        << "<?php\n// define('DB_NAME', 'old');\n/* define('DB_NAME', 'x'); */\n"
           "define('DB_NAME', 'new');\n";
    // Reading takes the name in single quotes only, but a define with a double-quoted name is
    // still the one to change: a second define of the name would be an error in PHP.
    QTest::newRow("double-quoted name replaced, not defined twice")
        << "text:<?php\ndefine(\"DB_HOST\", 'h');\n"
        << QStringList { "D:DB_HOST=new" } << "V:none"
        << ""
        << "<?php\ndefine(\"DB_HOST\", 'new');\n";
    // The insert goes right after the WP_DEBUG statement's semicolon, so the trailing comment and
    // closing brace move to the next line.
    QTest::newRow("after the last WP_DEBUG statement")
        << "text:<?php\nif (!defined('WP_DEBUG')) {\n\tdefine('WP_DEBUG', false); // keep\n}\n"
        << QStringList { "D:FS_METHOD=direct" } << "D:FS_METHOD"
        << "string:direct"
        << "define('WP_DEBUG', false);\ndefine('FS_METHOD', 'direct');\n // keep\n}\n";
    // The first "<?php" of the text stands in a string of a "<?=" block: the real tag follows.
    QTest::newRow("insert after the real <?php tag")
        << "text:<?= '<?php'; ?>\n<?php\n$a = 1;\n"
        << QStringList { "D:X=y", "V:b=c" } << "V:b"
        << ""
        << "<?= '<?php'; ?>\n<?php\n$b = 'c';\ndefine('X', 'y');\n$a = 1;\n";
    // The stack's PHP runs with short tags off: "<?" and "<?phpx" open nothing.
    QTest::newRow("only <?php opens code")
        << "text:<?xml $table_prefix = 'a'; ?>\n<?phpx $table_prefix = 'b'; ?>\n<?php\n$a = 1;\n"
        << QStringList { "V:table_prefix=n_" } << "V:table_prefix"
        << ""
        << "<?xml $table_prefix = 'a'; ?>\n<?phpx $table_prefix = 'b'; ?>\n<?php\n"
           "$table_prefix = 'n_';\n$a = 1;\n";
    // Only $table_prefix is rewritten, in single quotes; $next on the same line keeps its value.
    QTest::newRow("double-quoted variable") << "text:<?php\n$table_prefix = \"wp_\"; $next = 'x';\n"
                                            << QStringList { "V:table_prefix=n_" } << "V:next"
                                            << "string:x"
                                            << "$table_prefix = 'n_'; $next = 'x';";
}

void TestPHPFile::edits()
{
    QFETCH(QString, fixture);
    QFETCH(QStringList, steps);
    QFETCH(QString, check);
    QFETCH(QString, phpValue);
    QFETCH(QString, mustContain);
    testsupport::ScriptedDialogs dialogs;
    QTemporaryDir tmp;
    const QString path = tmp.path() + QStringLiteral("/wp-config.php");
    QVERIFY(makeFixture(fixture, path));
    // The empty wp-settings.php that phpReads' ABSPATH points at, so the sample's closing require
    // finds a file.
    testsupport::writeFile(tmp.path() + QStringLiteral("/wp-settings.php"), "<?php\n");

    PHPFile file(path);
    for (const QString &step : steps) {
        // The name is everything before the first "=", and the value is everything after it, so
        // values may contain "=" themselves.
        const QString name = step.mid(2).section(QLatin1Char('='), 0, 0);
        const QString value = step.mid(2).section(QLatin1Char('='), 1);
        const bool ok = step.startsWith(QLatin1Char('D')) ? file.SetDefine(name, value)
                                                          : file.SetVariable(name, value);
        QVERIFY2(ok, qPrintable(step));
        // Every change is on disk at once, and PHP still accepts the file.
        QCOMPARE(QString::fromUtf8(testsupport::readFile(path)), file.Data);
        const QString lintResult = lint(path);
        QVERIFY2(lintResult.startsWith(QLatin1String("No syntax errors")), qPrintable(lintResult));
    }
    if (!phpValue.isEmpty())
        QCOMPARE(phpReads(path, check), phpValue);
    // Only inline fixtures are included this way; the error handler exits with 3 on any warning or
    // notice, which runPhp turns into " [failed]".
    if (fixture.startsWith(QLatin1String("text:")))
        QVERIFY2(!runPhp({ QStringLiteral("-r"),
                           QStringLiteral(
                               "set_error_handler(function() { exit(3); }); include $argv[1];"),
                           QStringLiteral("--"), path })
                      .endsWith(QLatin1String("[failed]")),
                 "PHP warns on the edited file");
    if (!mustContain.isEmpty())
        QVERIFY2(file.Data.contains(mustContain), qPrintable(file.Data));
    // What we wrote, we read back.
    const QString lastStep = steps.last();
    // The read-back runs only when the last step set the checked name; in "the longer name stays"
    // the last step is D:AUTH_KEY while the check is D:SECURE_AUTH_KEY, so it is skipped.
    if (lastStep.left(lastStep.indexOf(QLatin1Char('='))) == check) {
        // A fresh PHPFile reads the file from disk, so this checks what was stored and not the
        // edited object.
        PHPFile again(path);
        const QString name = check.mid(2);
        const QString written = lastStep.section(QLatin1Char('='), 1);
        QCOMPARE(check.startsWith(QLatin1Char('D')) ? again.GetDefine(name)
                                                    : again.GetVariable(name),
                 written);
    }
    // No edit here may raise a dialog.
    QVERIFY(dialogs.messages().isEmpty());
}

void TestPHPFile::readFailures()
{
    testsupport::ScriptedDialogs dialogs;
    QTemporaryDir tmp;
    const QString missing = tmp.path() + QStringLiteral("/wp-config.php");
    // The constructor reports the unreadable file at once; the empty Data then makes the getter
    // return "".
    PHPFile file(missing);
    QCOMPARE(dialogs.messages(),
             QStringList { QStringLiteral("Error - Unable to read PHP file: ") + missing });
    QCOMPARE(file.Data, QString());
    QCOMPARE(file.GetDefine(QStringLiteral("DB_NAME")), QString());

    // Something that exists but cannot be read is never replaced by a fragment.
    const QString unreadable = tmp.path() + QStringLiteral("/dir.php");
    // A folder at the path exists but cannot be read as a file; readFailed() flags it, both Set
    // and Write refuse, and the folder is still in place afterwards.
    QDir().mkpath(unreadable);
    PHPFile broken(unreadable);
    QVERIFY(broken.readFailed());
    QVERIFY(!broken.SetDefine(QStringLiteral("DB_NAME"), QStringLiteral("x")));
    QVERIFY(!broken.Write());
    QVERIFY(QFileInfo(unreadable).isDir());
}

void TestPHPFile::fileWithoutOpeningTagIsLeftAlone()
{
    testsupport::ScriptedDialogs dialogs;
    QTemporaryDir tmp;
    const QString path = tmp.path() + QStringLiteral("/config.txt");
    // "<?php" opens PHP only with a blank (or the end) after it: "<?php'" is text.
    for (const QByteArray &text : { QByteArray("just text\n"), QByteArray("a '<?php'; b\n") }) {
        testsupport::writeFile(path, text);
        PHPFile file(path);
        QVERIFY(!file.SetDefine(QStringLiteral("FS_METHOD"), QStringLiteral("direct")));
        QVERIFY(!file.SetVariable(QStringLiteral("table_prefix"), QStringLiteral("x_")));
        // Each refused Set leaves the file byte for byte unchanged and raises one dialog naming
        // the path.
        QCOMPARE(testsupport::readFile(path), text);
        QCOMPARE(dialogs.lastMessage(),
                 QStringLiteral("Error - Unable to write to and update \"") + path
                     + QStringLiteral("\". "));
    }
    // Two texts times two refused Set calls give four dialogs.
    QCOMPARE(dialogs.messages().size(), 4);
}

void TestPHPFile::writeWithoutFile()
{
    testsupport::ScriptedDialogs dialogs;
    QTemporaryDir tmp;
    const QString path = tmp.path() + QStringLiteral("/wp-config.php");
    QVERIFY(makeFixture(QStringLiteral("sample"), path));
    PHPFile file(path);
    // Clearing fiFile after a good read makes Write refuse, with its own message.
    file.fiFile.clear();
    QVERIFY(!file.Write());
    QCOMPARE(dialogs.lastMessage(),
             QStringLiteral("PHPFile cannot update a file that has not been queried."));
}

// A placed site's wp-config.php, which others may write around it, is read and rewritten through
// the held site folder: a link put in place of the file or of a folder on its way, before the
// read or between the read and the write, is never followed out of the site, and what it leads
// to (a decoy in the test's own folder) stays as it was. A link that stays inside the site (as
// a copied site keeps one) is taken inside it.
void TestPHPFile::fileBelowASiteFollowsNoLink_data()
{
    QTest::addColumn<QString>("swapped"); // what takes the place of blog/wp-config.php or blog
    QTest::addColumn<bool>("afterRead"); // swapped between the read and the write
    // With no swap, the plain case must succeed and keep the file's permissions.
    QTest::newRow("honest") << "" << false;
    QTest::newRow("the file a link out, before the read") << "file" << false;
    QTest::newRow("a folder a link out, before the read") << "folder" << false;
    QTest::newRow("the file a link out, after the read") << "file" << true;
    QTest::newRow("a folder a link out, after the read") << "folder" << true;
    // From site/blog, ../../decoys/wp-config.php resolves to the decoy beside the site, so the
    // link climbs out of the site.
    QTest::newRow("the file a link climbing out") << "climbing" << false;
    // From site/blog, ../conf/real-config.php resolves to site/conf/real-config.php, which is
    // still inside the site.
    QTest::newRow("the file a link inside the site") << "inside" << false;
}

void TestPHPFile::fileBelowASiteFollowsNoLink()
{
    QFETCH(QString, swapped);
    QFETCH(bool, afterRead);
    testsupport::ScriptedDialogs dialogs;
    QTemporaryDir tmp;
    const QString site = tmp.path() + QStringLiteral("/site");
    const QString folder = site + QStringLiteral("/blog");
    const QString config = folder + QStringLiteral("/wp-config.php");
    const QString inside = site + QStringLiteral("/conf/real-config.php");
    const QString decoys = tmp.path() + QStringLiteral("/decoys");
    const QString decoy = decoys + QStringLiteral("/wp-config.php");
    QVERIFY(QDir().mkpath(folder) && QDir().mkpath(decoys) && QDir().mkpath(site + "/conf"));
    QVERIFY(makeFixture(QStringLiteral("sample"), config));
    // Set to 0640 so that the plain case can check the rewrite keeps the file's permission bits.
    QVERIFY(::chmod(QFile::encodeName(config).constData(), 0640) == 0);
    QVERIFY(makeFixture(QStringLiteral("sample"), inside));
    QVERIFY(makeFixture(QStringLiteral("sample"), decoy));
    // Snapshot of the decoy, which must hold exactly these bytes after every row.
    const QByteArray decoyText = testsupport::readFile(decoy);
    const auto swap = [&] {
        if (swapped == QLatin1String("file"))
            return QFile::remove(config) && QFile::link(decoy, config);
        // The blog folder itself becomes a link to the decoy folder, so blog/wp-config.php would
        // lead to the decoy.
        if (swapped == QLatin1String("folder"))
            return QDir(folder).removeRecursively() && QFile::link(decoys, folder);
        if (swapped == QLatin1String("climbing"))
            return QFile::remove(config)
                && QFile::link(QStringLiteral("../../decoys/wp-config.php"), config);
        if (swapped == QLatin1String("inside"))
            return QFile::remove(config)
                && QFile::link(QStringLiteral("../conf/real-config.php"), config);
        return true;
    };

    // The swap happens before below() opens the file, or after it and before SetDefine writes,
    // depending on afterRead.
    if (!afterRead)
        QVERIFY(swap());
    const std::unique_ptr<PHPFile> file = PHPFile::below(site, config);
    if (afterRead)
        QVERIFY(swap());
    const bool written = file->SetDefine(QStringLiteral("DB_NAME"), QStringLiteral("moved_db"));
    QCOMPARE(testsupport::readFile(decoy), decoyText);
    if (swapped.isEmpty() || swapped == QLatin1String("inside")) {
        QVERIFY(written);
        // The plain PHPFile follows the inside link, so it reads the value written into
        // site/conf/real-config.php.
        QCOMPARE(PHPFile(config).GetDefine(QStringLiteral("DB_NAME")), QStringLiteral("moved_db"));
        // In the inside case the path is still a link afterwards: the write went through it into
        // its target and did not replace the link with a file.
        QCOMPARE(QFileInfo(config).isSymLink(), !swapped.isEmpty());
        struct stat st;
        QVERIFY(::stat(QFile::encodeName(config).constData(), &st) == 0);
        if (swapped.isEmpty())
            QCOMPARE(st.st_mode & 07777, mode_t(0640));
        // The folder that really holds the config contains only that file, so no temporary file
        // from the rewrite is left behind.
        QCOMPARE(QDir(QFileInfo(config).canonicalPath()).entryList(QDir::Files | QDir::Hidden),
                 QStringList { QFileInfo(config).canonicalFilePath().section(u'/', -1) });
        return;
    }
    // Every link that leads out of the site makes the write fail, while the decoy check above
    // holds for every row.
    QVERIFY(!written);
}

QTEST_GUILESS_MAIN(TestPHPFile)
#include "TestPHPFile.moc"
