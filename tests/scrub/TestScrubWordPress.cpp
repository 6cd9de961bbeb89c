#include "SerializedText.h"

#include "scrub/ScrubSQL.h"
#include "support/MariaDb.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"
#include "util/Extends_MySQLCommunityServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The end-to-end proof on the stack: a real WordPress in the stack's MariaDB, filled through
// PHP with values that hold its address and folder in every awkward form, dumped with
// mysqldump, rewritten for a new domain and folder as the site model does, loaded into a new
// database, and every serialized value read back by PHP.
class TestScrubWordPress : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void migrate_data();
    void migrate();
    void backslashEscapesOff();
    void lineEndsInValuesWithBackslashEscapesOff();
    void modeSwitchedAfterTheHead();
    void routinesUnderTheClientDelimiter();
    void commandsAndNamesWhereTheClientReadsThem();
    void longDelimiterLinesAsTheClientReadsThem();

private:
    static QByteArray run(const QString &program, const QStringList &args,
                          const QString &inFile = QString(), const QString &outFile = QString())
    {
        QProcess p;
        p.setProcessChannelMode(outFile.isEmpty() ? QProcess::MergedChannels
                                                  : QProcess::SeparateChannels);
        if (!inFile.isEmpty())
            p.setStandardInputFile(inFile);
        if (!outFile.isEmpty())
            p.setStandardOutputFile(outFile);
        p.start(program, args);
        if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit
            || p.exitCode() != 0) {
            qWarning().noquote() << program << args.join(QLatin1Char(' '))
                                 << "failed:" << p.readAll() << p.readAllStandardError();
            return QByteArray("FAILED");
        }
        return p.readAll();
    }
    static bool sql(const QString &statement)
    {
        return run(QStringLiteral("mysql"),
                   testsupport::MariaDb::adminClientOptions()
                       + QStringList { QStringLiteral("-h127.0.0.1"), QStringLiteral("-e"),
                                       statement })
            != "FAILED";
    }

    // Values whose serialized lengths the mode of their row decides (backslashes, quotes, line
    // ends), the rows that hold them from first on (written with backslash escapes on or off),
    // and the head of a dump of them.
    static QByteArrayList modeValues()
    {
        const QByteArray old = "http://old.example.com";
        return {
            scrubtest::ps(old + "/C:\\dir\\new"),
            "a:2:{" + scrubtest::ps("path") + scrubtest::ps("/var/www/old/wp-content/uploads")
                + scrubtest::ps("quote") + scrubtest::ps("it's \"q\" \\ back " + old) + "}",
            "a:1:{" + scrubtest::ps("widget")
                + scrubtest::ps("a:1:{" + scrubtest::ps("url") + scrubtest::ps(old + "/x\\y") + "}")
                + "}",
            scrubtest::ps("first line\n" + old + "\\n/var/www/old\nlast"),
        };
    }
    static QByteArray modeRows(const QByteArrayList &values, int first, bool escapes)
    {
        QByteArray out;
        for (int i = 0; i < values.size(); ++i)
            out += "INSERT INTO `wp_options` VALUES (" + QByteArray::number(first + i) + ",'v"
                + QByteArray::number(first + i) + "','"
                + (escapes ? scrubtest::esc(values.at(i))
                           : QByteArray(values.at(i)).replace("'", "''"))
                + "');\n";
        return out;
    }
    static QByteArray modeHead()
    {
        return "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;\n"
               "CREATE TABLE `wp_options` (`option_id` bigint NOT NULL, `option_name` "
               "varchar(191) NOT NULL, `option_value` longtext NOT NULL, PRIMARY KEY "
               "(`option_id`)) DEFAULT CHARSET=utf8mb4;\n"
               "INSERT INTO `wp_options` VALUES (1,'siteurl','http://old.example.com'),"
               "(2,'home','http://old.example.com');\n";
    }
    // Rewrites the dump at path as the site model does (new domain, a folder whose name holds a
    // quote), loads it into database with the plain client, and reads its values back in PHP.
    void migrateAndLoad(const QString &path, const QString &database, int valueCount)
    {
        testsupport::ScriptedDialogs dialogs;
        ScrubSQL scrub(path, false);
        QCOMPARE(scrub.OriginalDomain, QStringLiteral("old.example.com"));
        scrub.OriginalBaseDir = QStringLiteral("/var/www/old");
        scrub.AddDefaults(QStringLiteral("new.test"), QStringLiteral("/srv/it's new"), QString(),
                          QString());
        ScrubSQL::setTemporaryFolder(m_dir.path());
        QVERIFY(scrub.MigrateSQL());
        ScrubSQL::setTemporaryFolder(QString());
        QVERIFY(dialogs.messages().isEmpty());
        QVERIFY(!testsupport::readFile(path).contains("old.example.com"));
        QVERIFY(sql(QStringLiteral("DROP DATABASE IF EXISTS %1; CREATE DATABASE %1 CHARACTER SET "
                                   "utf8mb4")
                        .arg(database)));
        QCOMPARE(run(QStringLiteral("mysql"),
                     testsupport::MariaDb::adminClientOptions()
                         + QStringList { QStringLiteral("-h127.0.0.1"), database },
                     path),
                 QByteArray());
        // Each value must unserialize, and hold the new address or folder and neither old one.
        QCOMPARE(readInPhp(database, QString()), QByteArray::number(valueCount) + " read\n");
    }

    // The values of the database's wp_options after its first two, read by PHP: "<n> read\n"
    // when every one unserializes and holds neither old text (and mustHold, when given); else
    // the ones that do not, a line each.
    QByteArray readInPhp(const QString &database, const QString &mustHold)
    {
        const QString hexFile = m_dir.path() + QLatin1Char('/') + database + QStringLiteral(".hex");
        if (run(QStringLiteral("mysql"),
                testsupport::MariaDb::adminClientOptions()
                    + QStringList { QStringLiteral("-h127.0.0.1"), QStringLiteral("-N"),
                                    QStringLiteral("-B"), QStringLiteral("-e"),
                                    QStringLiteral("SELECT HEX(option_value) FROM %1.wp_options "
                                                   "WHERE option_id > 2 ORDER BY option_id")
                                        .arg(database) },
                QString(), hexFile)
            != QByteArray())
            return "FAILED";
        return run(
            QStringLiteral("php"),
            { QStringLiteral("-r"),
              QStringLiteral(
                  "$n = 0; foreach (file($argv[1], FILE_IGNORE_NEW_LINES) as $h) { $v = "
                  "hex2bin($h);"
                  " if (@unserialize($v) === false) { echo 'broken: ', $v, \"\\n\"; continue; }"
                  " if (strpos($v, 'old.example.com') !== false || strpos($v, '/var/www/old') !== "
                  "false) { echo 'old: ', $v, \"\\n\"; continue; }"
                  " if ($argv[2] !== '' && strpos($v, $argv[2]) === false) { echo 'not moved: ', "
                  "$v, \"\\n\"; continue; } ++$n; } echo $n, \" read\\n\";"),
              hexFile, mustHold });
    }

    QTemporaryDir m_dir;
    QString m_root; // the old site folder
    const QString m_oldDomain = QStringLiteral("scrubsrc.test");
    const QString m_newDomain = QStringLiteral("moved-site.example");
    QString m_newFolder;
    QString m_php;
};

void TestScrubWordPress::initTestCase()
{
    if (!testsupport::haveStack())
        QSKIP("needs the stack");
    QVERIFY(m_dir.isValid());
    m_root = m_dir.path() + QStringLiteral("/srv/scrubsrc");
    m_newFolder = m_dir.path() + QStringLiteral("/Sites/moved site");
    m_php = testsupport::sourceDir() + QStringLiteral("/tests/scrub/wp_content.php");
    QVERIFY(QDir().mkpath(m_dir.path() + QStringLiteral("/srv")));
    QCOMPARE(run(QStringLiteral("cp"),
                 { QStringLiteral("-rL"), QStringLiteral("/usr/share/wordpress"), m_root }),
             QByteArray());
    QFile::remove(m_root + QStringLiteral("/wp-config.php"));
    QByteArray config = testsupport::readFile(m_root + QStringLiteral("/wp-config-sample.php"));
    config.replace("database_name_here", "wfm_scrub_src")
        .replace("username_here", "root")
        .replace("'password_here'",
                 QByteArray("'" + testsupport::MariaDb::adminPassword().toUtf8() + "'"))
        .replace("'localhost'", "'127.0.0.1'");
    // Keys and salts of their own: left as the sample's phrase, WordPress stores random ones in
    // wp_options, whose characters can spell "),(" in a value (and so in a dump of one row a line).
    const QByteArray phrase = "put your unique phrase here";
    for (int k = 1; config.contains(phrase); ++k) {
        const QByteArray key = "wfm-scrub-test-key-" + QByteArray::number(k);
        config.replace(config.indexOf(phrase), phrase.size(), key);
    }
    QVERIFY(testsupport::writeFile(m_root + QStringLiteral("/wp-config.php"), config));
    QVERIFY(
        sql(QStringLiteral("DROP DATABASE IF EXISTS wfm_scrub_src; CREATE DATABASE wfm_scrub_src "
                           "CHARACTER SET utf8mb4")));
    const QByteArray installed
        = run(QStringLiteral("php"),
              { testsupport::sourceDir() + QStringLiteral("/stack/wordpress/install.php"), m_root,
                QStringLiteral("http://") + m_oldDomain, QStringLiteral("Scrub source"),
                QStringLiteral("admin"), QStringLiteral("pw-Scrub-1"),
                QStringLiteral("admin@example.com"), m_root });
    QVERIFY2(installed.contains("installed"), installed.constData());
    const QByteArray filled = run(QStringLiteral("php"),
                                  { m_php, QStringLiteral("fill"), m_root, m_oldDomain, m_root });
    QVERIFY2(filled.contains("filled"), filled.constData());
}

void TestScrubWordPress::cleanupTestCase()
{
    if (testsupport::haveStack())
        sql(QStringLiteral("DROP DATABASE IF EXISTS wfm_scrub_src; DROP DATABASE IF EXISTS "
                           "wfm_scrub_dst; DROP DATABASE IF EXISTS wfm_scrub_plain; DROP "
                           "DATABASE IF EXISTS wfm_scrub_lines; DROP DATABASE IF EXISTS "
                           "wfm_scrub_lines_dst; DROP DATABASE IF EXISTS wfm_scrub_switch; "
                           "DROP DATABASE IF EXISTS wfm_scrub_routines; DROP DATABASE IF EXISTS "
                           "wfm_scrub_long_commands"));
}

void TestScrubWordPress::migrate_data()
{
    // 0: one INSERT per row; 1: mysqldump's own extended inserts, one row per line; 2: the same
    // statements with all their rows on one line, as dumps made elsewhere have them.
    QTest::addColumn<int>("shape");
    QTest::newRow("one insert per row") << 0;
    QTest::newRow("extended insert, one row per line") << 1;
    QTest::newRow("extended insert, many rows per line") << 2;
    // 3: strings in double quotes with backslash escapes, the single quote bare (as mydumper
    // writes them); 4: the same with a double quote written "" inside them.
    QTest::newRow("double-quoted strings") << 3;
    QTest::newRow("double-quoted strings, quotes doubled") << 4;
}

namespace {

// The rows of a mysqldump dump with every string literal put in double quotes: valid
// SQL for the server (the dump clears ANSI_QUOTES), the same values when loaded.
QByteArray doubleQuoted(const QByteArray &dump, bool doubled)
{
    QByteArray out;
    out.reserve(dump.size() + dump.size() / 16);
    for (const QByteArray &line : dump.split('\n')) {
        if (!out.isEmpty())
            out += '\n';
        if (!line.startsWith("INSERT INTO") && !line.startsWith('(')) {
            out += line;
            continue;
        }
        bool inside = false;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const char c = line[i];
            if (!inside) {
                if (c == '`') {
                    const qsizetype close = line.indexOf('`', i + 1);
                    out += line.mid(i, close + 1 - i);
                    i = close;
                } else if (c == '\'') {
                    inside = true;
                    out += '"';
                } else {
                    out += c;
                }
            } else if (c == '\\') {
                const char e = line[++i];
                if (e == '\'')
                    out += '\'';
                else if (e == '"' && doubled)
                    out += "\"\"";
                else
                    out += QByteArray("\\") + e;
            } else if (c == '\'') {
                inside = false;
                out += '"';
            } else {
                out += c;
            }
        }
    }
    return out;
}

} // namespace

void TestScrubWordPress::migrate()
{
    QFETCH(int, shape);
    const QStringList options { shape == 0 || shape == 4 ? QStringLiteral("--skip-extended-insert")
                                                         : QStringLiteral("--extended-insert") };
    testsupport::ScriptedDialogs dialogs;
    const QString dump = m_dir.path() + QStringLiteral("/database.sql");
    QCOMPARE(run(QStringLiteral("mysqldump"),
                 testsupport::MariaDb::adminClientOptions()
                     + QStringList { QStringLiteral("-h127.0.0.1") } + options
                     + QStringList { QStringLiteral("wfm_scrub_src") },
                 QString(), dump),
             QByteArray());
    QByteArray before = testsupport::readFile(dump);
    QVERIFY(before.contains(m_oldDomain.toUtf8()));
    if (shape == 2) {
        // Line breaks between rows are only blanks to SQL; the dump escapes those in values.
        before.replace("VALUES\n(", "VALUES (").replace("),\n(", "),(");
        QVERIFY(testsupport::writeFile(dump, before));
    }
    if (shape >= 3) {
        before = doubleQuoted(before, shape == 4);
        const QByteArray bare = QByteArray("'s http://") + m_oldDomain.toUtf8() + QByteArray("'s");
        QVERIFY(before.contains(bare));
        QVERIFY(testsupport::writeFile(dump, before));
    }
    QCOMPARE(before.contains("),("), shape == 2);

    ScrubSQL scrub(dump, false);
    QCOMPARE(scrub.OriginalDomain, m_oldDomain);
    QCOMPARE(scrub.OriginalSiteURL, QStringLiteral("http://") + m_oldDomain);
    QCOMPARE(scrub.OriginalHome, QStringLiteral("http://") + m_oldDomain);
    if (shape == 2) {
        // The folder row shares its line with the addresses, which the scan does not use:
        // the scrubber reports the dump's own folder, and the site model puts the site's
        // source folder in its place.
        QCOMPARE(scrub.OriginalBaseDir, m_dir.path());
        scrub.OriginalBaseDir = m_root;
    }
    QCOMPARE(scrub.OriginalBaseDir, m_root);
    QCOMPARE(scrub.sSSSF, shape == 4 ? QStringLiteral(":\"") : QStringLiteral(":\\\""));
    scrub.AddDefaults(m_newDomain, m_newFolder, QString(), QString());
    ScrubSQL::setTemporaryFolder(m_dir.path());
    scrub.MigrateSQL();
    ScrubSQL::setTemporaryFolder(QString());
    QVERIFY(dialogs.messages().isEmpty());

    const QByteArray after = testsupport::readFile(dump);
    QVERIFY(!after.contains(m_oldDomain.toUtf8()));
    QVERIFY(!after.contains(m_root.toUtf8()));
    QVERIFY(after.contains(m_newDomain.toUtf8()));

    QVERIFY(
        sql(QStringLiteral("DROP DATABASE IF EXISTS wfm_scrub_dst; CREATE DATABASE wfm_scrub_dst "
                           "CHARACTER SET utf8mb4")));
    QCOMPARE(
        run(QStringLiteral("mysql"),
            testsupport::MariaDb::adminClientOptions()
                + QStringList { QStringLiteral("-h127.0.0.1"), QStringLiteral("wfm_scrub_dst") },
            dump),
        QByteArray());
    const QByteArray out = run(QStringLiteral("php"),
                               { m_php, QStringLiteral("check"), QStringLiteral("wfm_scrub_src"),
                                 QStringLiteral("wfm_scrub_dst"), m_oldDomain, m_root, m_newDomain,
                                 m_newFolder, testsupport::MariaDb::adminOptionFile() });
    const QJsonObject report = QJsonDocument::fromJson(out).object();
    QVERIFY2(!report.isEmpty(), out.constData());
    QVERIFY2(report.value(QStringLiteral("serialized")).toInt() > 30, out.constData());
    QCOMPARE(report.value(QStringLiteral("compared")).toInt(), 12);
    for (const char *list : { "failed", "stillOld", "notNew", "mismatch" })
        QVERIFY2(report.value(QLatin1String(list)).toArray().isEmpty(), out.constData());
}

void TestScrubWordPress::backslashEscapesOff()
{
    // A dump whose SQL mode turns backslash escapes off: a backslash in its literals is a byte
    // of its own ("C:\dir\new" is 11 bytes, "\n" two), only the single quote is written doubled,
    // and a double quote stands bare. Rewritten, loaded into the server with that mode, every
    // serialized value must still read back in PHP, with the new address and folder in it.
    auto ps = [](const QByteArray &raw) -> QByteArray {
        return "s:" + QByteArray::number(raw.size()) + ":\"" + raw + "\";";
    };
    const QByteArray old = "http://old.example.com";
    const QByteArrayList values {
        ps(old + "/C:\\dir\\new"),
        "a:2:{" + ps("path") + ps("/var/www/old/wp-content/uploads") + ps("quote")
            + ps("it's \"q\" \\ back " + old) + "}",
        "a:1:{" + ps("widget") + ps("a:1:{" + ps("url") + ps(old + "/x\\y") + "}") + "}",
        ps("Caf\xc3\xa9 " + old + "/\xc3\xbc"),
        ps("line\\nno line end " + old),
        ps("x\\'y " + old + " \\\\ z\\"),
    };
    QByteArray dump = "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, "
                      "SQL_MODE='NO_AUTO_VALUE_ON_ZERO,NO_BACKSLASH_ESCAPES' */;\n"
                      "CREATE TABLE `wp_options` (`option_id` bigint NOT NULL, `option_name` "
                      "varchar(191) NOT NULL, `option_value` longtext NOT NULL, PRIMARY KEY "
                      "(`option_id`)) DEFAULT CHARSET=utf8mb4;\n"
                      "INSERT INTO `wp_options` VALUES (1,'siteurl','"
        + old + "'),(2,'home','" + old + "');\n";
    for (int i = 0; i < values.size(); ++i)
        dump += "INSERT INTO `wp_options` VALUES (" + QByteArray::number(i + 3) + ",'v"
            + QByteArray::number(i) + "','" + QByteArray(values.at(i)).replace("'", "''") + "');\n";
    dump += "/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;\n";
    const QString path = m_dir.path() + QStringLiteral("/plain.sql");
    QVERIFY(testsupport::writeFile(path, dump));

    testsupport::ScriptedDialogs dialogs;
    ScrubSQL scrub(path, false);
    QCOMPARE(scrub.OriginalDomain, QStringLiteral("old.example.com"));
    QCOMPARE(scrub.sSSSF, QStringLiteral(":\""));
    scrub.OriginalBaseDir = QStringLiteral("/var/www/old");
    scrub.AddDefaults(QStringLiteral("new.test"), QStringLiteral("/srv/new site"), QString(),
                      QString());
    ScrubSQL::setTemporaryFolder(m_dir.path());
    QVERIFY(scrub.MigrateSQL());
    ScrubSQL::setTemporaryFolder(QString());
    QVERIFY(dialogs.messages().isEmpty());
    const QByteArray after = testsupport::readFile(path);
    QVERIFY(!after.contains("old.example.com"));
    QVERIFY(after.contains("s:26:\"http://new.test/C:\\dir\\new\";"));

    QVERIFY(sql(QStringLiteral("DROP DATABASE IF EXISTS wfm_scrub_plain; CREATE DATABASE "
                               "wfm_scrub_plain CHARACTER SET utf8mb4")));
    QCOMPARE(
        run(QStringLiteral("mysql"),
            testsupport::MariaDb::adminClientOptions()
                + QStringList { QStringLiteral("-h127.0.0.1"), QStringLiteral("wfm_scrub_plain") },
            path),
        QByteArray());
    // Each value must unserialize, and hold the new address or folder and neither old one.
    QCOMPARE(readInPhp(QStringLiteral("wfm_scrub_plain"), QString()),
             QByteArray::number(values.size()) + " read\n");
}

void TestScrubWordPress::lineEndsInValuesWithBackslashEscapesOff()
{
    // With backslash escapes off a dump writes a value's line ends as they are, so a row's
    // statement stands on several lines. The values are made by the server in a session with
    // that mode, and the dump's rows are written by the server too, quoted as that mode reads
    // them (only the single quote doubled). Rewritten, loaded by the program's loader, every
    // serialized value must read back in PHP with the new address and folder in it.
    auto ps = [](const QByteArray &raw) -> QByteArray {
        return "s:" + QByteArray::number(raw.size()) + ":\"" + raw + "\";";
    };
    const QByteArray old = "http://old.example.com";
    const QByteArrayList values {
        "a:2:{" + ps("text") + ps("first line\nsecond " + old + "/x\n") + ps("n") + "i:3;}",
        "a:1:{" + ps("widget")
            + ps("a:2:{" + ps("url") + ps(old + "/C:\\dir\\new\r\n") + ps("body")
                 + ps("it's \"q\"\r\nsource /dev/null\r\n") + "}")
            + "}",
        ps("/var/www/old/wp-content\nsystem ls\n\\\n' " + old + " \\"),
        "a:1:{" + ps("lines") + ps("\n\n" + old + "\n-- not a comment\n# nor this\n") + "}",
        ps(old + "/\xc3\xbc\r\n" + QByteArray(3000, 'l') + "\n" + old),
    };
    QVERIFY(sql(QStringLiteral("DROP DATABASE IF EXISTS wfm_scrub_lines; CREATE DATABASE "
                               "wfm_scrub_lines CHARACTER SET utf8mb4; CREATE TABLE "
                               "wfm_scrub_lines.wp_options (option_id bigint NOT NULL PRIMARY "
                               "KEY, option_name varchar(191) NOT NULL, option_value longtext NOT "
                               "NULL) DEFAULT CHARSET=utf8mb4")));
    QByteArray fill = "SET SESSION sql_mode='NO_BACKSLASH_ESCAPES';\n"
                      "INSERT INTO wfm_scrub_lines.wp_options VALUES (1,'siteurl','"
        + old + "'),(2,'home','" + old + "');\n";
    for (int i = 0; i < values.size(); ++i)
        fill += "INSERT INTO wfm_scrub_lines.wp_options VALUES (" + QByteArray::number(i + 3)
            + ",'v" + QByteArray::number(i) + "','" + QByteArray(values.at(i)).replace("'", "''")
            + "');\n";
    const QString fillFile = m_dir.path() + QStringLiteral("/lines-fill.sql");
    QVERIFY(testsupport::writeFile(fillFile, fill));
    const QStringList client = testsupport::MariaDb::adminClientOptions()
        + QStringList { QStringLiteral("-h127.0.0.1") };
    QCOMPARE(run(QStringLiteral("mysql"), client, fillFile), QByteArray());

    const QString path = m_dir.path() + QStringLiteral("/lines.sql");
    QByteArray dump = "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, "
                      "SQL_MODE='NO_AUTO_VALUE_ON_ZERO,NO_BACKSLASH_ESCAPES' */;\n"
                      "CREATE TABLE `wp_options` (`option_id` bigint NOT NULL, `option_name` "
                      "varchar(191) NOT NULL, `option_value` longtext NOT NULL, PRIMARY KEY "
                      "(`option_id`)) DEFAULT CHARSET=utf8mb4;\n";
    const QString rowsFile = m_dir.path() + QStringLiteral("/lines-rows.sql");
    QCOMPARE(run(QStringLiteral("mysql"),
                 client
                     + QStringList { QStringLiteral("-N"), QStringLiteral("-B"),
                                     QStringLiteral("--raw"), QStringLiteral("-e"),
                                     QStringLiteral(
                                         "SELECT CONCAT('INSERT INTO `wp_options` VALUES (', "
                                         "option_id, ',''', REPLACE(option_name, '''', ''''''), "
                                         "''',''', REPLACE(option_value, '''', ''''''), ''');') "
                                         "FROM wfm_scrub_lines.wp_options ORDER BY option_id") },
                 QString(), rowsFile),
             QByteArray());
    dump += testsupport::readFile(rowsFile) + "/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;\n";
    QVERIFY(dump.contains("\nsystem ls\n"));
    QVERIFY(testsupport::writeFile(path, dump));

    testsupport::ScriptedDialogs dialogs;
    ScrubSQL scrub(path, false);
    QCOMPARE(scrub.OriginalDomain, QStringLiteral("old.example.com"));
    scrub.OriginalBaseDir = QStringLiteral("/var/www/old");
    scrub.AddDefaults(QStringLiteral("new.test"), QStringLiteral("/srv/new site"), QString(),
                      QString());
    ScrubSQL::setTemporaryFolder(m_dir.path());
    QVERIFY(scrub.MigrateSQL());
    ScrubSQL::setTemporaryFolder(QString());
    QVERIFY(dialogs.messages().isEmpty());

    testsupport::MariaDb db;
    QVERIFY(sql(QStringLiteral("DROP DATABASE IF EXISTS wfm_scrub_lines_dst; CREATE DATABASE "
                               "wfm_scrub_lines_dst CHARACTER SET utf8mb4")));
    QVERIFY2(Extends_MySQLCommunityServer::ImportSQL(
                 db.adminSettings(QStringLiteral("wfm_scrub_lines_dst")), path),
             qPrintable(Extends_MySQLCommunityServer::GetResult()));
    // Each value must unserialize, and hold the new address and neither old text.
    QCOMPARE(readInPhp(QStringLiteral("wfm_scrub_lines_dst"), QStringLiteral("http://new.test")),
             QByteArray::number(values.size()) + " read\n");
}

void TestScrubWordPress::modeSwitchedAfterTheHead()
{
    // Two dumps appended to each other: the first with backslash escapes on, the second turning
    // them off in its head (after the first one's rows) and setting the saved mode back at its
    // end, and rows with them on after it. Each row is read by the client in the mode of where
    // it stands; rewritten for a folder whose name holds a quote, the dump must load with the
    // plain client, and every serialized value read back in PHP.
    const QByteArrayList values = modeValues();
    auto rows = [&](int first, bool escapes) { return modeRows(values, first, escapes); };
    QByteArray dump = modeHead();
    dump += rows(10, true);
    dump += "/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;\n"
            "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, "
            "SQL_MODE='NO_AUTO_VALUE_ON_ZERO,NO_BACKSLASH_ESCAPES' */;\n";
    dump += rows(20, false);
    dump += "/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;\n";
    dump += rows(30, true);
    const QString path = m_dir.path() + QStringLiteral("/switch.sql");
    QVERIFY(testsupport::writeFile(path, dump));

    testsupport::ScriptedDialogs dialogs;
    ScrubSQL scrub(path, false);
    QCOMPARE(scrub.OriginalDomain, QStringLiteral("old.example.com"));
    scrub.OriginalBaseDir = QStringLiteral("/var/www/old");
    scrub.AddDefaults(QStringLiteral("new.test"), QStringLiteral("/srv/it's new"), QString(),
                      QString());
    ScrubSQL::setTemporaryFolder(m_dir.path());
    QVERIFY(scrub.MigrateSQL());
    ScrubSQL::setTemporaryFolder(QString());
    QVERIFY(dialogs.messages().isEmpty());
    const QByteArray after = testsupport::readFile(path);
    QVERIFY(!after.contains("old.example.com"));
    // "C:\dir\new" is 10 bytes to the server with escapes off.
    QVERIFY(after.contains("s:26:\"http://new.test/C:\\dir\\new\";"));
    QVERIFY(after.contains("s:26:\\\"http://new.test/C:\\\\dir\\\\new\\\";"));

    QVERIFY(sql(QStringLiteral("DROP DATABASE IF EXISTS wfm_scrub_switch; CREATE DATABASE "
                               "wfm_scrub_switch CHARACTER SET utf8mb4")));
    QCOMPARE(
        run(QStringLiteral("mysql"),
            testsupport::MariaDb::adminClientOptions()
                + QStringList { QStringLiteral("-h127.0.0.1"), QStringLiteral("wfm_scrub_switch") },
            path),
        QByteArray());
    // Each value must unserialize, and hold the new address or folder and neither old one.
    QCOMPARE(readInPhp(QStringLiteral("wfm_scrub_switch"), QString()),
             QByteArray::number(3 * values.size()) + " read\n");
}

void TestScrubWordPress::routinesUnderTheClientDelimiter()
{
    // A trigger and a routine as mysqldump writes them, under the client's delimiter ";;": the
    // client sends each whole up to ";;", so the SET of the mode in the routine's body is not
    // run and the rows after them are read with backslash escapes on. A SET sent on its own up to
    // "$$" is run, and so is one sent up to ";;" after another statement: the rows after each are
    // read with them off, up to the mode set back.
    const QByteArrayList values = modeValues();
    QByteArray dump = modeHead() + modeRows(values, 10, true);
    dump += "/*!50003 SET @saved_sql_mode = @@sql_mode */ ;\n"
            "/*!50003 SET sql_mode = 'STRICT_TRANS_TABLES,NO_ENGINE_SUBSTITUTION' */ ;\n"
            "DELIMITER ;;\n"
            "/*!50003 CREATE*/ /*!50003 TRIGGER `wp_options_bi` BEFORE INSERT ON `wp_options` FOR "
            "EACH ROW BEGIN\n"
            "  SET NEW.option_name = NEW.option_name; SET @seen = 'it\\'s; sql_mode';\n"
            "END */;;\n"
            "CREATE PROCEDURE `wfm_p`()\n"
            "BEGIN\n"
            "  SELECT 1; SET sql_mode='NO_BACKSLASH_ESCAPES';\n"
            "END ;;\n"
            "DELIMITER ;\n"
            "/*!50003 SET sql_mode = @saved_sql_mode */ ;\n";
    dump += modeRows(values, 20, true);
    dump += "DELIMITER $$\nSET sql_mode = 'NO_BACKSLASH_ESCAPES' $$\nDELIMITER ;\n";
    dump += modeRows(values, 30, false);
    dump += "SET sql_mode = DEFAULT;\n";
    dump += modeRows(values, 40, true);
    // Statements sent together up to ";;" run one after the other.
    dump += "DELIMITER ;;\nSET @one = 1; SET sql_mode = 'NO_BACKSLASH_ESCAPES';;\nDELIMITER ;\n";
    dump += modeRows(values, 50, false);
    dump += "SET sql_mode = DEFAULT;\n";
    dump += modeRows(values, 60, true);
    const QString path = m_dir.path() + QStringLiteral("/routines.sql");
    QVERIFY(testsupport::writeFile(path, dump));
    migrateAndLoad(path, QStringLiteral("wfm_scrub_routines"), 6 * int(values.size()));
}

void TestScrubWordPress::commandsAndNamesWhereTheClientReadsThem()
{
    // The client reads "\\d" wherever it stands outside strings, names and comments: after a
    // statement on its line, and inside one (which goes on to the new delimiter), the routine
    // after it is sent whole and its SET of the mode not run; first on a line, a SET after it
    // on the line is run. Under ANSI_QUOTES a name in double quotes ends at its second quote,
    // a backslash before it a byte: the literal after it is one in single quotes, into which
    // the folder whose name holds a quote goes escaped. The rewritten dump must load, every
    // value read back in PHP.
    const QByteArrayList values = modeValues();
    QByteArray dump = modeHead() + modeRows(values, 10, true);
    dump += "SET @x = 1; \\d ;;\n"
            "CREATE PROCEDURE `wfm_q`()\nBEGIN\n  SELECT 1; SET sql_mode='NO_BACKSLASH_ESCAPES';\n"
            "END ;;\n"
            "\\d ; SET @after = 1;\n";
    dump += modeRows(values, 20, true);
    dump += "SET @a = 1 \\d ;;\n, @b = 2;;\n"
            "CREATE PROCEDURE `wfm_r`() BEGIN SELECT 1; SET sql_mode='NO_BACKSLASH_ESCAPES'; "
            "END;;\n"
            "\\d ;\n";
    dump += modeRows(values, 30, true);
    dump += "\\d $$ SET sql_mode = 'NO_BACKSLASH_ESCAPES' $$\n\\d ;\n";
    dump += modeRows(values, 40, false);
    dump += "SET sql_mode = 'ANSI_QUOTES';\n";
    for (int i = 0; i < values.size(); ++i)
        dump += "INSERT INTO \"wp_options\" SELECT " + QByteArray::number(50 + i)
            + " AS \"id\\\", 'v" + QByteArray::number(50 + i) + "', '"
            + scrubtest::esc(values.at(i)) + "';\n";
    dump += "SET sql_mode = DEFAULT;\n";
    dump += modeRows(values, 60, true);
    const QString path = m_dir.path() + QStringLiteral("/commands.sql");
    QVERIFY(testsupport::writeFile(path, dump));
    migrateAndLoad(path, QStringLiteral("wfm_scrub_commands"), 6 * int(values.size()));
}

void TestScrubWordPress::longDelimiterLinesAsTheClientReadsThem()
{
    // A line that begins with "delimiter" is the client's command, however long: the rest of the
    // line goes with it, its argument is read from the line's first 255 bytes (none there: the
    // delimiter stays), and a "\\g" anywhere in the line makes it a statement instead. Each
    // stretch is run by the client (on past the errors of statements sent at the wrong place)
    // and the mode it leaves read back; the scan, reading the stretch in a dump in windows
    // shorter than its lines and as the program reads it, must take the rows after it in that
    // mode: with backslash escapes off they are one statement, whose last line gives the folder.
    const QByteArray pad = "/* " + QByteArray(3000, 'x') + " */";
    const QByteArray routine = "CREATE PROCEDURE `wfm_long`()\nBEGIN\n"
                               "SELECT 1; SET sql_mode='NO_BACKSLASH_ESCAPES';\nEND ;;\n"
                               "DELIMITER ;\n";
    const QByteArray body
        = "BEGIN\nSELECT 1; SET sql_mode='NO_BACKSLASH_ESCAPES';\nEND $$\n\\d ;\n;\n";
    const QByteArray longValue
        = "INSERT INTO `wp_terms` VALUES (2,'" + QByteArray(3000, 'x') + "')";
    const QByteArrayList stretches = {
        "DELIMITER ;; " + pad + "\n" + routine,
        "DELIMITER ; SET sql_mode='NO_BACKSLASH_ESCAPES'; " + pad + "\n",
        "DELIMITER" + QByteArray(300, ' ') + ";;\n" + routine,
        "\\d" + QByteArray(300, ' ') + ";;\n" + routine,
        "DELIMITER ;; " + pad + " \\g\n" + routine,
        "DELIMITER $$\nSELECT 1 $$\nDELIMITER ;; " + pad
            + " $$ SET sql_mode='NO_BACKSLASH_ESCAPES';;\nDELIMITER ;\n",
        "SET sql_mode='NO_BACKSLASH_ESCAPES';\nSELECT 1 AS `a name over\ntwo lines` \\d $$\n"
        "SET sql_mode=DEFAULT;\n$$\n\\d ;\n",
        "\xEF\xBB\xBFSET sql_mode='NO_BACKSLASH_ESCAPES'; " + longValue + "; \\d ;\n",
        "\xEF\xBB\xBF"
        "DELIMITER ;; "
            + pad
            + " $$ SET sql_mode='NO_BACKSLASH_ESCAPES';;\n"
              "DELIMITER ;\n",
        // Backslashes outside strings go in pairs: "\\d" after an odd run of them is the
        // command (the routine is then sent whole), after an even one it is none.
        "CREATE PROCEDURE `wfm_long`() " + pad + " " + QByteArray(11, '\\') + "d $$\n" + body,
        "CREATE PROCEDURE `wfm_long`() " + pad + " " + QByteArray(12, '\\') + "d $$\n" + body,
    };
    const QByteArray head
        = "INSERT INTO `wp_options` VALUES (1,'siteurl','http://old.test','yes');\n"
          "INSERT INTO `wp_options` VALUES (2,'home','http://old.test','yes');\n";
    const QByteArray rows
        = "INSERT INTO `wp_posts` VALUES (1,'/var/www/old/wp-content/a.jpg\nmore text\n"
          "http://old.test/x');\nINSERT INTO `wp_posts` VALUES "
          "(9,'/srv/elsewhere/wp-content/b.jpg');\n";
    ScrubSQL::ScanSettings windows;
    windows.longLine = 300;
    windows.window = 256;
    windows.readChunk = 64;
    const ScrubSQL::ScanSettings program = ScrubSQL::scanSettings();
    const QString database = QStringLiteral("wfm_scrub_long_commands");
    QVERIFY(sql(QStringLiteral("DROP DATABASE IF EXISTS %1; CREATE DATABASE %1").arg(database)));
    for (int i = 0; i < stretches.size(); ++i) {
        const QByteArray &stretch = stretches.at(i);
        // The client: the stretch first in the input (a byte order mark stands first), then a
        // probe of the escapes.
        const QString input = m_dir.path() + QStringLiteral("/long-command.sql");
        QVERIFY(testsupport::writeFile(
            input, stretch + "SELECT 'a\\\\b' AS probe;\nDROP PROCEDURE IF EXISTS `wfm_long`;\n"));
        QProcess client;
        client.setStandardInputFile(input);
        client.start(QStringLiteral("mysql"),
                     testsupport::MariaDb::adminClientOptions()
                         + QStringList { QStringLiteral("-h127.0.0.1"), QStringLiteral("--force"),
                                         QStringLiteral("--raw"), QStringLiteral("-N"),
                                         QStringLiteral("-B"), database });
        QVERIFY(client.waitForFinished(60000));
        const QByteArray out = client.readAllStandardOutput();
        // The probe's text read with escapes on, "a\\b"; with them off, "a\\\\b".
        const bool clientOff = out.contains("a\\\\b\n");
        QVERIFY2(clientOff || out.contains("a\\b\n"), out.constData());
        // The scan, the stretch first in the dump too.
        const QString path = m_dir.path() + QStringLiteral("/long-command-dump.sql");
        QVERIFY(testsupport::writeFile(path, stretch + head + rows));
        for (const ScrubSQL::ScanSettings &settings : { windows, program }) {
            ScrubSQL::setScanSettings(settings);
            testsupport::ScriptedDialogs dialogs;
            const ScrubSQL scan(path, false);
            ScrubSQL::setScanSettings(program);
            QVERIFY(dialogs.messages().isEmpty());
            const QString want
                = clientOff ? QStringLiteral("/srv/elsewhere") : QStringLiteral("/var/www/old");
            if (scan.OriginalBaseDir != want)
                qWarning() << "stretch" << i << "window" << settings.window;
            QCOMPARE(scan.OriginalBaseDir, want);
        }
    }
}

QTEST_GUILESS_MAIN(TestScrubWordPress)
#include "TestScrubWordPress.moc"
