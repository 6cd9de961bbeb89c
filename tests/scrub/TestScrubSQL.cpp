#include "SerializedText.h"

#include "platform/RuntimeError.h"
#include "scrub/DumpReader.h"
#include "scrub/ScrubSQL.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <random>
#include <sys/stat.h>
#include <utility>

using namespace scrubtest;

namespace {

const QByteArray Opt = "INSERT INTO `wp_options` VALUES ";

// The rewrite's work folders ("scrubsql" and what follows) left in a folder.
QStringList workLeft(const QString &folder)
{
    return QDir(folder).entryList({ QStringLiteral("scrubsql*") },
                                  QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

QByteArray option(int id, const QByteArray &name, const QByteArray &value)
{
    return Opt + "("_b + QByteArray::number(id) + ",'"_b + name + "','"_b + value + "','yes');"_b;
}

// Long lines read in windows of 64 kB on three threads, from a reader's head of 4 kB, with no
// search ahead of them.
ScrubSQL::ScanSettings threeWindowScan()
{
    ScrubSQL::ScanSettings settings;
    settings.longLine = 100000;
    settings.window = 65536;
    settings.readChunk = 4096;
    settings.aheadThreads = 3;
    settings.aheadFrom = std::size_t(1) << 40;
    return settings;
}

// Scans under other settings while it lives.
class ScanSettingsFor
{
public:
    explicit ScanSettingsFor(const ScrubSQL::ScanSettings &settings)
    {
        ScrubSQL::setScanSettings(settings);
    }
    ~ScanSettingsFor() { ScrubSQL::setScanSettings(m_saved); }

private:
    ScrubSQL::ScanSettings m_saved = ScrubSQL::scanSettings();
};

// What a scan of the dump found, as one list to compare; searches gets how many searches ahead
// it made.
QStringList scanOf(const QString &path, bool multisite, const ScrubSQL::ScanSettings &settings,
                   int *searches = nullptr)
{
    const ScanSettingsFor use(settings);
    const ScrubSQL s(path, multisite);
    if (searches)
        *searches = s.lastScanSearchesAhead();
    return { s.OriginalSiteURL, s.OriginalHome, s.OriginalDomain,
             s.OriginalBaseDir, s.sSSSF,        s.fiOld };
}

// The ways a dump is read, each as the scan reads it one line after another (the oracle) and
// with searches ahead whose pieces and distances are small enough for small dumps to cross
// their borders: lines of the default length in small blocks, and lines made long (read in
// windows) from a few hundred bytes on.
struct ReadShape
{
    const char *name;
    std::size_t longLine, window, readChunk;
};
constexpr ReadShape ReadShapes[] = {
    { "short lines, blocks of 64 bytes", std::size_t(2) << 20, std::size_t(1) << 20, 64 },
    { "long lines from 300 bytes", 300, 256, 64 },
    { "long lines from 2000 bytes", 2000, 700, 1024 },
};

ScrubSQL::ScanSettings plainScan(const ReadShape &shape)
{
    ScrubSQL::ScanSettings s;
    s.searchAhead = false;
    s.longLine = shape.longLine;
    s.window = shape.window;
    s.readChunk = shape.readChunk;
    return s;
}

// The scan reading every line whole: the dump as one block (the tests' dumps are far below a
// block), no window, no search ahead.
ScrubSQL::ScanSettings wholeLineScan()
{
    ScrubSQL::ScanSettings s;
    s.searchAhead = false;
    s.longLine = std::size_t(1) << 40;
    return s;
}

QList<ScrubSQL::ScanSettings> aheadScans(const ReadShape &shape)
{
    QList<ScrubSQL::ScanSettings> out;
    for (const std::size_t piece : { 2, 7, 61 }) {
        for (const std::size_t from : { 1, 97 }) {
            ScrubSQL::ScanSettings s = plainScan(shape);
            s.searchAhead = true;
            s.aheadPiece = piece;
            s.aheadFrom = from;
            s.aheadThreads = 3;
            out << s;
        }
    }
    return out;
}

// The pieces of rows the scan reads (and pieces of its keywords) that random dumps are put
// together from.
const QByteArrayList RowPieces {
    "INSERT INTO `wp_options` VALUES (1,'siteurl','http://a.test/x','yes');"_b,
    "(2,'home','HTTP://B.test/','yes')"_b,
    "(3,\"home\",\"https://c.test:8080/\")"_b,
    "'widget_categories'"_b,
    "widget_categor"_b,
    "a:1:{s:3:\\\"foo\\\";i:1;}"_b,
    "a:1:{s:3:\"bar\";i:1;}"_b,
    ":{s:"_b,
    "/* qj_basedir = /q/dir */"_b,
    "/srv/z/wp-content/up"_b,
    "'/srv/y/WP-CONTENT/x'"_b,
    "'pb_backupbuddy'"_b,
    "\"backup_root\\\";s:19:\\\"/bb/wp-content/x\\\""_b,
    "'thesis_skin'"_b,
    "\"directory\";s:9:\"/t/wp-content/\""_b,
    "'recently_edited'"_b,
    "http://"_b,
    "https://"_b,
    "INSERT INTO `wp_blogs` VALUES (1, 1, 'm.test', '/');"_b,
    "_blogs'"_b,
    "_BLOGS`"_b,
    "'"_b,
    "\""_b,
    ")"_b,
    "\\"_b,
    "siteur"_b,
    "hom"_b,
    "\n/*!40101 SET SQL_MODE='NO_BACKSLASH_ESCAPES' */;\n"_b,
    "\nSET SQL_MODE=@OLD_SQL_MODE;\n"_b,
    "sql_mode"_b,
};

// Dumps put together at random from pieces, runs of filler and line ends, on lines of every
// length and with every line end: with and without searches ahead the scan finds the same, and
// the same as reading each line whole.
void scanRandomDumps(const QString &path, const QByteArrayList &pieces, std::uint32_t seed,
                     int rounds)
{
    const QByteArray plainMode
        = "/*!40101 SET SQL_MODE='NO_AUTO_VALUE_ON_ZERO,NO_BACKSLASH_ESCAPES' */;\n"_b;
    std::mt19937 rng(seed);
    for (int round = 0; round < rounds; ++round) {
        QByteArray dump = rng() % 4 == 0 ? plainMode : QByteArray();
        const QByteArray eol = rng() % 5 == 0 ? "\r\n"_b : "\n"_b;
        const int count = 10 + int(rng() % 150);
        for (int i = 0; i < count; ++i) {
            switch (rng() % 6) {
            case 0:
                dump += eol;
                break;
            case 1: {
                // One draw a statement: the order a compiler evaluates a call's arguments in
                // would otherwise make other dumps under other compilers.
                const bool longRun = rng() % 8 == 0;
                const int length = int(rng() % (longRun ? 3000 : 60));
                const char filler = "abx ,("[rng() % 6];
                dump += QByteArray(length, filler);
                break;
            }
            default:
                dump += pieces.at(int(rng() % pieces.size()));
            }
        }
        if (rng() % 2)
            dump += eol;
        testsupport::writeFile(path, dump);
        const bool multisite = rng() % 3 == 0;
        // Every way of reading takes what reading each line whole takes.
        const QStringList whole = scanOf(path, multisite, wholeLineScan());
        for (const ReadShape &shape : ReadShapes) {
            const QStringList want = scanOf(path, multisite, plainScan(shape));
            if (want != whole)
                qWarning() << "seed" << seed << "round" << round << shape.name << "dump" << dump;
            QCOMPARE(want, whole);
            const QList<ScrubSQL::ScanSettings> aheads = aheadScans(shape);
            // Two of the ways ahead each round, in turn.
            for (int k = 0; k < 2; ++k) {
                const ScrubSQL::ScanSettings &ahead = aheads.at((round * 2 + k) % aheads.size());
                const QStringList got = scanOf(path, multisite, ahead);
                if (got != want) {
                    qWarning() << "seed" << seed << "round" << round << shape.name << "piece"
                               << ahead.aheadPiece << "from" << ahead.aheadFrom << "dump" << dump;
                }
                QCOMPARE(got, want);
            }
        }
    }
}

} // namespace

// The dump scan, the default translations and the rewrite of whole dump files.
class TestScrubSQL : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(m_dir.isValid()); }
    void scan_data();
    void scan();
    void scanStopsAtFirstCompleteLine();
    void scanFailure();
    void scanAheadSameAsPlain_data();
    void scanAheadSameAsPlain();
    void scanAheadOnRandomDumps();
    void scanAheadOnRandomDumpsWithDelimiters();
    void scanFollowsLongLinesWithDelimitersAsWholeLines();
    void scanLongLinesAsWholeLines_data();
    void scanLongLinesAsWholeLines();
    void scanJudgesBackslashRunsWhole();
    void scanReadsLongLinesBackToBackOnce();
    void scanFollowsALineWithACommandHalfway();
    void scanReadsLongCommandLinesOnce();
    void scanFollowsModeSwitches_data();
    void scanFollowsModeSwitches();
    void addDefaults_data();
    void addDefaults();
    void lineEnds_data();
    void lineEnds();
    void longLinesAcrossBlocks();
    void keepsPermissions();
    void failedRewriteKeepsDump();
    void workOfOthersIsLeftAlone();
    void rewritesAtOnceKeepTheirOwnDumps();

private:
    QString writeDump(const QByteArray &content,
                      const QString &name = QStringLiteral("database.sql"))
    {
        const QString path = m_dir.path() + QLatin1Char('/') + name;
        testsupport::writeFile(path, content);
        return path;
    }

    QTemporaryDir m_dir;
    testsupport::ScriptedDialogs m_dialogs;
};

void TestScrubSQL::scan_data()
{
    QTest::addColumn<QByteArray>("dump");
    QTest::addColumn<bool>("multisite");
    QTest::addColumn<QString>("siteUrl");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("baseDir"); // "@" = the dump's own folder
    QTest::addColumn<QString>("opener");

    const QString bs = QStringLiteral(":\\\""), dq = QStringLiteral(":\"");
    const QByteArray recently
        = option(39, "recently_edited",
                 esc("a:2:{i:0;"_b + ps("/srv/a/wp-content/themes/t/style.css") + "i:1;"_b
                     + ps("/srv/a/wp-content/themes/t/functions.php") + "}"_b));
    const QByteArray widgets
        = option(76, "widget_categories", esc("a:1:{s:12:\"_multiwidget\";i:1;}"));
    const QByteArray rows = "-- MariaDB dump\n"_b + option(1, "siteurl", "http://blog.test")
        + "\n"_b + option(2, "home", "http://blog.test/") + "\n"_b + recently + "\n"_b + widgets
        + "\n"_b;
    QTest::newRow("one row per line") << rows << false << "http://blog.test"
                                      << "http://blog.test"
                                      << "blog.test"
                                      << "/srv/a" << bs;
    QTest::newRow("CR LF line ends")
        << QByteArray(rows).replace("\n", "\r\n") << false << "http://blog.test"
        << "http://blog.test"
        << "blog.test"
        << "/srv/a" << bs;
    QTest::newRow("options on one line, domain from home") << Opt
            + "(1,'siteurl','http://site.test/wp','yes'),(2,'home','http://home.test','yes'),"_b
              "(3,'recently_edited','"_b
            + esc("a:1:{i:0;"_b + ps("/srv/b/wp-content/x.php") + "}"_b) + "','no');\n"_b
                                                           << false << "http://site.test/wp"
                                                           << "http://home.test"
                                                           << "home.test"
                                                           << "@" << dq;
    QTest::newRow("options on one line, a domain holding \"home\"") << Opt
            + "(1,'siteurl','http://myhome.test','yes'),(2,'home','http://myhome.test/','yes'),"_b
              "(3,'recently_edited','"_b
            + esc("a:1:{i:0;"_b + ps("/srv/b/wp-content/x.php") + "}"_b) + "','no');\n"_b
                                                                    << false << "http://myhome.test"
                                                                    << "http://myhome.test"
                                                                    << "myhome.test"
                                                                    << "@" << dq;
    QTest::newRow("double-quoted values, capital scheme")
        << "INSERT INTO wp_options VALUES (1,\"siteurl\",\"HTTP://Blog.test/\",\"yes\");\n"_b
        << false << "http://Blog.test"
        << ""
        << "Blog.test"
        << "@" << dq;
    const QByteArray blogs
        = "INSERT INTO `wp_blogs` VALUES (1, 1, 'blog.test', '/', '2020-01-01', 0);\n"_b;
    QTest::newRow("multisite blogs row")
        << blogs + option(1, "siteurl", "https://main.test/sub") + "\n"_b << true
        << "http://blog.test"
        << "http://blog.test"
        << "blog.test"
        << "@" << dq;
    QTest::newRow("multisite without blogs row")
        << option(1, "siteurl", "https://main.test/sub") + "\n"_b << true << "https://main.test/sub"
        << ""
        << ""
        << "@" << dq;
    QTest::newRow("port kept in the domain")
        << option(2, "home", "http://localhost:8080/blog") + "\n"_b << false << ""
        << "http://localhost:8080/blog"
        << "localhost:8080"
        << "@" << dq;
    QTest::newRow("opener from the first serialized array")
        << option(5, "x", "a:1:{s:3:\\\"foo\\\";i:1;}") + "\n"_b << false << ""
        << ""
        << ""
        << "@" << bs;
    QTest::newRow("opener of a dump with doubled quotes")
        << option(5, "x", "a:1:{s:3:\"foo\";s:3:\"it''s\";}") + "\n"_b << false << ""
        << ""
        << ""
        << "@" << dq;
    const QByteArray both
        = "INSERT INTO `wp_options` VALUES (1,'pb_backupbuddy','a:1:{s:11:\\\"backup_root\\\";s:30:\\\"/srv/bb/wp-content/uploads/\\\";}'),"_b
          "(2,'recently_edited','a:1:{i:0;s:20:\\\"/srv/re/wp-content/x\\\";}')"_b;
    QTest::newRow("recently_edited wins without http://") << both + ";\n"_b << false << ""
                                                          << ""
                                                          << ""
                                                          << "/srv/re" << bs;
    QTest::newRow("pb_backupbuddy when the line holds http://")
        << both + ",(3,'x','http://a.test');\n"_b << false << ""
        << ""
        << ""
        << "/srv/bb" << bs;
    QTest::newRow("base folder from a plain wp-content path")
        << option(9, "upload_path", "/srv/x/wp-content/uploads") + "\n"_b << false << ""
        << ""
        << ""
        << "/srv/x" << dq;
    QTest::newRow("base folder header kept as written")
        << "/* qj_basedir = C:\\sites\\a */\n"_b << false << ""
        << ""
        << ""
        << "C:\\sites\\a" << dq;
    // With backslash escapes off a post's line ends stand raw in its row: the row is read
    // whole, so its address keeps the path on a line of its text from being taken for a folder.
    const QByteArray post
        = "INSERT INTO `wp_posts` VALUES (1,'Moved the files to\n"
          "/home/elsewhere/wp-content/uploads\nit''s done','http://blog.test/?p=1');\n"_b
        + option(9, "upload_path", "/srv/x/wp-content/uploads") + "\n"_b;
    const QByteArray plainMode = "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, "
                                 "SQL_MODE='NO_AUTO_VALUE_ON_ZERO,NO_BACKSLASH_ESCAPES' */;\n"_b;
    QTest::newRow("backslash escapes off, a row on several lines")
        << plainMode + post << false << ""
        << ""
        << ""
        << "/srv/x" << dq;
    // The same row begun in a block read before the one that holds its path.
    QByteArray across = plainMode;
    while (across.size() < qsizetype(scrub::DumpReader::ChunkSize - (100 << 10)))
        across += "INSERT INTO `wp_t` VALUES (1,'a\nb');\n"_b;
    across += "INSERT INTO `wp_posts` VALUES (1,'http://blog.test/?p=1','"_b;
    while (across.size() < qsizetype(scrub::DumpReader::ChunkSize + (100 << 10)))
        across += "a line of the post\n"_b;
    across += "/home/elsewhere/wp-content/uploads\nend');\n"_b
        + option(9, "upload_path", "/srv/x/wp-content/uploads") + "\n"_b;
    QTest::newRow("backslash escapes off, a row on several lines across blocks")
        << across << false << ""
        << ""
        << ""
        << "/srv/x" << dq;
    QTest::newRow("empty dump") << QByteArray() << false << ""
                                << ""
                                << ""
                                << "@" << dq;
}

void TestScrubSQL::scan()
{
    QFETCH(QByteArray, dump);
    QFETCH(bool, multisite);
    const QString path = writeDump(dump);
    const ScrubSQL s(path, multisite);
    QFETCH(QString, siteUrl);
    QFETCH(QString, home);
    QFETCH(QString, domain);
    QFETCH(QString, baseDir);
    QFETCH(QString, opener);
    QCOMPARE(s.OriginalSiteURL, siteUrl);
    QCOMPARE(s.OriginalHome, home);
    QCOMPARE(s.OriginalDomain, domain);
    QCOMPARE(s.OriginalBaseDir, baseDir == QLatin1String("@") ? m_dir.path() : baseDir);
    QCOMPARE(s.sSSSF, opener);
    QCOMPARE(s.fiOld, path);
    QCOMPARE(s.dTranslations.Count(), 0);
    QVERIFY(m_dialogs.messages().isEmpty());
    // The same found in small blocks, and when the dump ahead is searched on several threads.
    // Megabytes in blocks and pieces of a few bytes take long: theirs are a thousand times as
    // large.
    ReadShape shape = ReadShapes[0];
    const std::size_t scale = dump.size() > (64 << 10) ? 1024 : 1;
    shape.readChunk *= scale;
    const QStringList want = scanOf(path, multisite, plainScan(shape));
    // Small blocks change nothing: a statement over several lines is read whole across them.
    QCOMPARE(want,
             (QStringList { s.OriginalSiteURL, s.OriginalHome, s.OriginalDomain, s.OriginalBaseDir,
                            s.sSSSF, s.fiOld }));
    for (ScrubSQL::ScanSettings ahead : aheadScans(shape)) {
        ahead.aheadPiece *= scale;
        ahead.aheadFrom *= scale;
        QCOMPARE(scanOf(path, multisite, ahead), want);
    }
}

void TestScrubSQL::scanStopsAtFirstCompleteLine()
{
    const QByteArray first = Opt
        + "(1,'siteurl','http://one.test','yes'),(2,'home','http://one.test','yes'),"_b
          "(3,'recently_edited','a:1:{i:0;s:18:\\\"/srv/a/wp-content/\\\";}','no'),"_b
          "(4,'widget_categories','a:1:{s:12:\\\"_multiwidget\\\";i:1;}','yes');\n"_b;
    const QString path = writeDump(first + option(4, "siteurl", "http://two.test") + "\n"_b
                                   + option(5, "home", "http://two.test") + "\n"_b);
    const ScrubSQL s(path, false);
    QCOMPARE(s.OriginalSiteURL, QStringLiteral("http://one.test"));
    QCOMPARE(s.OriginalDomain, QStringLiteral("one.test"));
    QCOMPARE(s.sSSSF, QStringLiteral(":\\\""));

    // A stock WordPress stores widget_categories empty: once its row and a first serialized
    // array have been read there is nothing more to learn, and the scan ends there too (the
    // later line naming widget_categories is not read).
    const QByteArray stock = option(1, "siteurl", "http://one.test") + "\n"_b
        + option(2, "home", "http://one.test") + "\n"_b
        + option(3, "recently_edited", "a:1:{i:0;s:18:\\\"/srv/a/wp-content/\\\";}") + "\n"_b
        + option(4, "widget_categories", "a:0:{}") + "\n"_b
        + option(5, "sidebars", "a:1:{s:3:\\\"foo\\\";i:1;}") + "\n"_b;
    const ScrubSQL t(writeDump(stock
                               + "INSERT INTO `wp_log` VALUES ('widget_categories',"
                                 "'a:1:{s:3:\"foo\";i:1;}');\n"_b
                               + option(6, "x", "a:1:{s:3:\"bar\";i:1;}") + "\n"_b),
                     false);
    QCOMPARE(t.OriginalHome, QStringLiteral("http://one.test"));
    QCOMPARE(t.OriginalBaseDir, QStringLiteral("/srv/a"));
    QCOMPARE(t.sSSSF, QStringLiteral(":\\\""));
}

void TestScrubSQL::scanFailure()
{
    ScrubSQL s(m_dir.path() + QStringLiteral("/missing.sql"), false);
    QCOMPARE(m_dialogs.messages(),
             QStringList { QStringLiteral("Error - ScrubSQL unable to LoadFile.") });
    QVERIFY(s.fiOld.isEmpty());
    QVERIFY(s.OriginalBaseDir.isEmpty());
    s.AddTranslation(QStringLiteral("a"), QStringLiteral("b"));
    QVERIFY_THROWS_EXCEPTION(platform::RuntimeError, s.MigrateSQL());
    m_dialogs.clear();
}

void TestScrubSQL::scanAheadSameAsPlain_data()
{
    QTest::addColumn<QByteArray>("dump");
    QTest::addColumn<bool>("multisite");

    // Lines that hold none of the scan's keywords, and rows that give it its values.
    QByteArray filler;
    for (int i = 0; i < 40; ++i)
        filler += "INSERT INTO `wp_terms` VALUES ("_b + QByteArray::number(i) + ",'term "_b
            + QByteArray(i * 7 % 90, 't') + "');\n"_b;
    const QByteArray site = option(1, "siteurl", "http://blog.test") + "\n"_b;
    const QByteArray home = option(2, "home", "http://blog.test/") + "\n"_b;
    const QByteArray upload = option(9, "upload_path", "/srv/x/wp-content/uploads") + "\n"_b;
    const QByteArray serial = option(5, "x", "a:1:{s:3:\\\"foo\\\";i:1;}") + "\n"_b;
    const QByteArray widgets
        = option(76, "widget_categories", esc("a:1:{s:12:\"_multiwidget\";i:1;}")) + "\n"_b;
    const QByteArray recently
        = option(39, "recently_edited",
                 esc("a:1:{i:0;"_b + ps("/srv/a/wp-content/themes/t/style.css") + "}"_b))
        + "\n"_b;

    QTest::newRow("values found one by one far apart") << filler + site + filler + home + filler
            + upload + filler + serial + filler + recently + filler + widgets
            + filler << false;
    QTest::newRow("no widget row: read to the end")
        << site + home + upload + serial + filler + filler + filler << false;
    // Every place of the widget row after the fillers, so that it stands across the border of
    // every piece size in turn.
    for (int shift = 0; shift < 7; ++shift) {
        QTest::addRow("widget row shifted by %d", shift)
            << site + home + upload + serial + filler + QByteArray(shift, ' ') + "\n"_b + widgets
            << false;
    }
    QTest::newRow("keyword in the last bytes, no line end") << site + home + upload + serial
            + filler + "INSERT INTO `wp_options` VALUES (76,'"_b
            + "widget_categories"_b << false;
    QTest::newRow("keyword in the last bytes of a long line")
        << site + home + upload + serial + "INSERT INTO `wp_postmeta` VALUES "_b
            + QByteArray(5000, 'm') + ",('widget_categories','a:1:{s:1:\\\"k\\\";i:1;}')"_b
        << false;
    QTest::newRow("CR LF line ends")
        << QByteArray(site + filler + home + filler + upload + filler + serial + filler + widgets)
               .replace("\n", "\r\n")
        << false;
    QTest::newRow("CR line ends")
        << QByteArray(site + filler + home + filler + serial + filler + widgets).replace("\n", "\r")
        << false;
    // Long lines holding the rows, some near a line's start or end, one line of many rows.
    QByteArray longRows = "INSERT INTO `wp_options` VALUES "_b;
    for (int i = 0; i < 60; ++i)
        longRows += "("_b + QByteArray::number(i) + ",'"_b + QByteArray(i * 13 % 200, 'v')
            + "','yes'),"_b;
    QTest::newRow("values inside long lines")
        << longRows + "(1,'siteurl','http://long.test','yes');\n"_b + longRows
            + "(2,'home','http://long.test','yes'),"_b + longRows
            + "(3,'x','a:1:{s:3:\\\"foo\\\";}');\n"_b + filler + longRows
            + "(4,'recently_edited','a:1:{i:0;s:18:\\\"/srv/a/wp-content/\\\";}');\n"_b + longRows
            + "(76,'widget_categories','a:1:{s:1:\\\"k\\\";i:1;}')"_b + longRows + ";\n"_b + filler
        << false;
    // Long lines back to back, each ending at another place of a window, some followed by a row
    // of a value: what the windows read past one line's end is the next line (or the row), which
    // the reader takes from them.
    const QByteArray values[] = { site, home, upload, serial, widgets };
    QByteArray backToBack;
    for (int i = 0; i < 12; ++i) {
        backToBack += "INSERT INTO `wp_postmeta` VALUES (7,'x','/srv/y/wp-content/"_b
            + QByteArray(300 + i * 397, 'b') + "');\n"_b + (i % 2 ? values[i / 2 % 5] : ""_b);
    }
    QTest::newRow("values after long lines back to back") << backToBack << false;
    // A long line, then values over several windows read past its end: the reader takes each
    // of them from the windows, in order and without their overlap.
    QTest::newRow("long values read past a long line's end")
        << "INSERT INTO `wp_postmeta` VALUES (7,'x','"_b + QByteArray(900, 'b') + "');\n"_b
            + option(1, "siteurl", "http://blog.test/" + QByteArray(1200, 'x')) + "\n"_b
            + option(2, "home", "http://blog.test/" + QByteArray(500, 'y')) + "\n"_b + upload
            + serial + widgets + filler
        << false;
    const QByteArray plainMode = "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, "
                                 "SQL_MODE='NO_AUTO_VALUE_ON_ZERO,NO_BACKSLASH_ESCAPES' */;\n"_b;
    QByteArray post = "INSERT INTO `wp_posts` VALUES (1,'http://blog.test/?p=1','"_b;
    for (int i = 0; i < 30; ++i)
        post += "a line of the post, it''s long "_b + QByteArray(i * 11 % 70, 'p') + "\n"_b;
    QTest::newRow("backslash escapes off, statements over many lines") << plainMode + site + home
            + filler + post + "/home/elsewhere/wp-content/uploads\nend');\n"_b + filler + upload
            + filler + post + "'widget_categories' :{s: end');\n"_b
            + filler << false;
    QTest::newRow("multisite blogs row far on") << site + filler + filler
            + "INSERT INTO `wp_blogs` VALUES (1, 1, 'net.test', '/');\n"_b
            + filler << true;
}

void TestScrubSQL::scanAheadSameAsPlain()
{
    // The searches ahead only spare the scan the parts where no keyword it looks for stands:
    // what it finds is what it finds reading one line after another.
    QFETCH(QByteArray, dump);
    QFETCH(bool, multisite);
    const QString path = writeDump(dump);
    for (const ReadShape &shape : ReadShapes) {
        const QStringList want = scanOf(path, multisite, plainScan(shape));
        int searched = 0;
        for (const ScrubSQL::ScanSettings &ahead : aheadScans(shape)) {
            int searches = 0;
            QCOMPARE(scanOf(path, multisite, ahead, &searches), want);
            searched += searches;
        }
        QVERIFY2(searched > 0, shape.name);
    }
    QVERIFY(m_dialogs.messages().isEmpty());
}

void TestScrubSQL::scanAheadOnRandomDumps()
{
    scanRandomDumps(m_dir.path() + QStringLiteral("/random.sql"), RowPieces, 20261213, 120);
    QVERIFY(m_dialogs.messages().isEmpty());
}

void TestScrubSQL::scanAheadOnRandomDumpsWithDelimiters()
{
    // The same with the client's commands that set another delimiter, the delimiters themselves
    // and the quotes that may stand open across a line's end in front of them.
    QByteArrayList pieces = RowPieces;
    pieces << "\nDELIMITER ;;\n"_b
           << "\nDELIMITER ;\n"_b
           << "\\d $$"_b
           << ";;"_b
           << "$$"_b
           << "`"_b
           << "; delimiter $$;"_b
           << "\nCREATE PROCEDURE p() BEGIN SET sql_mode='NO_BACKSLASH_ESCAPES'; END ;;\n"_b;
    for (const std::uint32_t seed : { 5u, 6u }) {
        scanRandomDumps(m_dir.path() + QStringLiteral("/random.sql"), pieces, seed, 120);
        if (QTest::currentTestFailed())
            return;
    }
    QVERIFY(m_dialogs.messages().isEmpty());
}

void TestScrubSQL::scanFollowsLongLinesWithDelimitersAsWholeLines()
{
    // Long lines of rows (with quotes and backslashes escaped in their strings, and a delimiter
    // command's text in a string) holding the client's commands that set a delimiter, comments,
    // the statements that set the mode: a long line is followed for them as it is read (from
    // its start, where such a command stands past its first window), and the scan finds what
    // reading each line whole finds.
    QByteArrayList pieces = RowPieces;
    const QByteArray rows = "(1,'it\\'s; \\\\d no \\\\\\\\','`\\\\'),"_b.repeated(12);
    pieces << rows << rows << rows << "\\d $$"_b
           << "\\d ;"_b
           << "\\d ;;"_b
           << ";;"_b
           << "$$"_b
           << "; delimiter $$;"_b
           << "; DELIMITER ;"_b
           << "/* a ; \\d comment */"_b
           << "/*!40101 SET @a = 1 */"_b
           << "SET sql_mode='ANSI_QUOTES';"_b
           << "SET sql_mode='NO_BACKSLASH_ESCAPES';"_b
           << "SET sql_mode='NO_BACKSLASH_ESCAPES'\n"_b
           << "\nuse t'x\n"_b
           << "\nSET @a = 1\n"_b
           << ", sql_mode=''"_b
           << "SET sql_mode='';"_b
           << "\"'\""_b
           << "'\\''"_b
           << "\nDELIMITER $$ "_b
           << "\\g"_b;
    for (const std::uint32_t seed : { 7u, 8u, 41u }) {
        scanRandomDumps(m_dir.path() + QStringLiteral("/random.sql"), pieces, seed, 80);
        if (QTest::currentTestFailed())
            return;
    }
    QVERIFY(m_dialogs.messages().isEmpty());
}

void TestScrubSQL::scanLongLinesAsWholeLines_data()
{
    QTest::addColumn<QByteArray>("dump");
    QTest::addColumn<bool>("multisite");
    // What the whole-line scan takes, as a check of the row ("@" = the dump's own folder).
    QTest::addColumn<QString>("baseDir");

    const QByteArray head = option(1, "siteurl", "http://old.test") + "\n"_b
        + option(2, "home", "http://old.test") + "\n"_b;
    // Rows of a post table that hold none of the scan's keywords.
    auto rows = [](int count) {
        QByteArray out;
        for (int i = 0; i < count; ++i)
            out += ",("_b + QByteArray::number(i) + ",'a row of text "_b + QByteArray(40, 'r')
                + "')"_b;
        return out;
    };
    const QByteArray elsewhere
        = "INSERT INTO `wp_posts` VALUES (9,'/srv/elsewhere/wp-content/b.jpg');\n"_b;
    // The old folder without "http://" in the first rows of a line, addresses far on in it:
    // the line gives no folder, the next one does.
    for (const int count : { 40, 40000 }) {
        QTest::addRow("folder, then addresses %d rows on", count)
            << head + "INSERT INTO `wp_posts` VALUES (1,'/var/www/old/wp-content/a.jpg')"_b
                + rows(count) + ",(2,'http://old.test/x')"_b + rows(count) + ";\n"_b + elsewhere
            << false << "/srv/elsewhere";
        QTest::addRow("addresses, then the folder %d rows on", count)
            << head + "INSERT INTO `wp_posts` VALUES (2,'https://old.test/x')"_b + rows(count)
                + ",(1,'/var/www/old/wp-content/a.jpg')"_b + rows(count) + ";\n"_b + elsewhere
            << false << "/srv/elsewhere";
        QTest::addRow("the last folder of a line, %d rows after the first", count)
            << head + "INSERT INTO `wp_posts` VALUES (1,'/var/www/old/wp-content/a.jpg')"_b
                + rows(count) + ",(2,'/srv/last/wp-content/b.jpg')"_b + rows(4) + ";\n"_b
            << false << "/srv/last";
        QTest::addRow("values far from their keys, %d rows", count)
            << "INSERT INTO `wp_options` VALUES (1,'siteurl','"_b + QByteArray(count * 60, 's')
                + " https://far.test/')"_b + rows(count) + ",(2,'home','"_b
                + QByteArray(count * 60, 'h') + " https://far.test/')"_b
                + ",(3,'widget_categories','a:1:{"_b + QByteArray(count * 60, 'w')
                + "s:3:\\\"foo\\\";i:1;}')"_b + ",(4,'recently_edited','a:1:{s:"_b
                + QByteArray(count * 60, 'e') + "\\\"/srv/r/wp-content/x\\\";}')"_b + rows(count)
                + ";\n"_b
            << false << "/srv/r";
        QTest::addRow("multisite blogs row far in its line, %d rows", count)
            << "INSERT INTO `wp_blogs` VALUES (2, 1, 'b.test', '/')"_b + rows(count)
                + ", (1, 1, 'net.test', '/');\n"_b + elsewhere
            << true << "/srv/elsewhere";
    }
    // A long line read on several threads, then a line the windows read on into past the bytes
    // the reader hands on of it (its head): its rows, a delimiter command or the dump's end
    // stand in what the windows read, which the scan of the next line takes from them. The
    // first line ends at every place of its window that matters; the next line's bytes after
    // its head are as many as the windows of each way of reading read past a line.
    for (const auto &[length, after] : { std::pair(300, 380), std::pair(2000, 2080) }) {
        const QByteArray pad(after, 'z');
        const QByteArray nexts[] = {
            "INSERT INTO `wp_options` VALUES (8,'k','"_b + pad
                + "'),(1,'siteurl','http://held.test','yes'),(2,'home','http://held.test/x');\n"_b,
            "INSERT INTO `wp_postmeta` VALUES (8,'k','"_b + pad
                + "');\\d $$\nSET sql_mode='NO_BACKSLASH_ESCAPES'$$\n\\d ;\n"_b
                + option(1, "siteurl", "http://it\\'s.test") + "\n"_b,
            "INSERT INTO `wp_options` VALUES (8,'k','"_b + pad
                + "'),(1,'siteurl','http://cut.test/"_b,
        };
        const char *names[] = { "rows", "a delimiter command", "the dump's end" };
        for (int kind = 0; kind < 3; ++kind) {
            for (int shift = 0; shift < 720; shift += 61) {
                QTest::addRow("%s past the head of a line of %d bytes after one of %d", names[kind],
                              int(nexts[kind].size()), length + shift)
                    << "INSERT INTO `wp_postmeta` VALUES (7,'x','/srv/y/wp-content/"_b
                        + QByteArray(length + shift, 'b') + "');\n"_b + nexts[kind]
                    << false << "/srv/y";
            }
        }
    }
    // The rare rows looked for through the rest of a dump once the other values are known,
    // after text that holds many underscores (which every such row holds too).
    const QByteArray known = head + option(3, "upload_path", "/srv/up/wp-content/uploads") + "\n"_b
        + option(76, "widget_categories", "a:1:{s:1:\\\"k\\\";i:1;}") + "\n"_b;
    for (const QByteArray &marks : { "_x"_b, "_b_s_e_rec_"_b }) {
        for (const int count : { 20, 100000 }) {
            QTest::addRow("a row after %d times \"%s\"", count, marks.constData())
                << known + "INSERT INTO `wp_postmeta` VALUES (1,'"_b + marks.repeated(count)
                    + "'),(4,'recently_edited','a:1:{i:0;s:19:\\\"/srv/r/wp-content/x\\\";}');\n"_b
                << false << "/srv/r";
        }
    }
    // With backslash escapes off a statement runs over several lines: the folder in its first
    // line, an address in a line far on.
    const QByteArray plainMode = "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, "
                                 "SQL_MODE='NO_AUTO_VALUE_ON_ZERO,NO_BACKSLASH_ESCAPES' */;\n"_b;
    for (const int count : { 40, 20000, 80000 }) {
        QByteArray lines;
        for (int i = 0; i < count; ++i)
            lines += "a line of the post, it''s long "_b + QByteArray(i * 11 % 70, 'p') + "\n"_b;
        QTest::addRow("backslash escapes off, folder, then an address %d lines on", count)
            << plainMode + head
                + "INSERT INTO `wp_posts` VALUES (1,'/var/www/old/wp-content/a.jpg\n"_b + lines
                + "http://old.test/x');\n"_b + elsewhere
            << false << "/srv/elsewhere";
        QTest::addRow("backslash escapes off, a long line inside, %d lines", count) << plainMode
                + head + "INSERT INTO `wp_posts` VALUES (1,'text\n"_b + lines
                + "/var/www/old/wp-content/a.jpg"_b + rows(count / 10 + 40) + "\n"_b + lines
                + "https://old.test/x');\n"_b + elsewhere << false << "/srv/elsewhere";
    }
    // A name in backquotes over two lines, then "\\d" in the statement: the client sets "$$" and
    // sends the SET after it with the statement (an error), so escapes stay off; the statement
    // stands across blocks of the reader.
    QTest::newRow("backslash escapes off, a delimiter command after a name over two lines")
        << plainMode + "INSERT INTO `wp_posts` VALUES (1,'a post'),(2,`a name over\ntwo lines` "_b
            + "\\d $$\nSET SQL_MODE=DEFAULT;\n$$\n\\d ;\n"_b + head
            + "INSERT INTO `wp_posts` VALUES (1,'/var/www/old/wp-content/a.jpg\nmore text\n"_b
            + "http://old.test/x');\n"_b + elsewhere
        << false << "/srv/elsewhere";
    // The same after a long line whose statement goes on into the next line, and before a long
    // line whose statement began on the line before: "\\d" stands in the statement past the
    // long line, and before it.
    const QByteArray routine
        = "CREATE PROCEDURE `p`() BEGIN SELECT 1; SET SQL_MODE=DEFAULT; END $$\n\\d ;\n"_b;
    const QByteArray tail = head
        + "INSERT INTO `wp_posts` VALUES (1,'/var/www/old/wp-content/a.jpg\nmore text\n"_b
        + "http://old.test/x');\n"_b + elsewhere;
    QTest::newRow("backslash escapes off, a delimiter command past a long line's statement")
        << plainMode + "INSERT INTO `wp_posts` VALUES (1,'http://x.test/wp-content/"_b
            + QByteArray(3000, 'x') + "'),(2,'a value over\ntwo lines'); \\d $$\n"_b + routine
            + tail
        << false << "/srv/elsewhere";
    QTest::newRow("backslash escapes off, a delimiter command before a long line's statement")
        << plainMode + "INSERT INTO `wp_posts` VALUES (1,'a value over two lines') \\d $$ (2,'\n"_b
            + "http://x.test/wp-content/"_b + QByteArray(3000, 'x') + "') $$\n"_b + routine + tail
        << false << "/srv/elsewhere";
    // A name left open in a long line, its statement open to the dump's end, whose last byte is
    // a CR: the statement's text ends without it, as where it stands in one block.
    QTest::newRow("backslash escapes off, a long line's statement open to a CR at the dump's end")
        << plainMode + "INSERT INTO `wp_options` VALUES (1,'"_b + QByteArray(3000, 'x')
            + "'),(2,'pb_backupbuddy',`(3,\"home\",\"https://c.test:8080/\")\r\n"_b
            + "/* qj_basedir = /q/dir */\r\n:{s:\r"_b
        << false << "/q/dir";
    // A statement open to the dump's end, begun in a block before the last: it ends before the
    // dump's last line end, as where it stands in one block.
    QTest::newRow("backslash escapes off, a statement open to the end of the last block")
        << "a line before\nSET SQL_MODE='NO_BACKSLASH_ESCAPES';\n\n '\n(3,\"home\",\"https:/\n"_b
        << false << "@";
    // A long line that names the delimiter command inside a string, with a name left open at
    // its end: the client reads the next line inside the name, up to the backquote that closes
    // it, and runs none of the SET there (escapes stay on), as for a short line.
    QTest::newRow("a long line naming the delimiter command, a name open at its end")
        << "INSERT INTO `wp_posts` VALUES (1,'the mysql; delimiter command "_b
            + QByteArray(400, 'x') + "'),(2,`a name open at the line's end\n"_b + plainMode + head
            + "INSERT INTO `wp_posts` VALUES (1,'/var/www/old/wp-content/a.jpg\nmore text\n"_b
            + "http://old.test/x');\n"_b + elsewhere
        << false << "/var/www/old";
    // With escapes on, a long line that holds the client's delimiter command far into it, which
    // the client runs: the routine after it is sent whole up to "$$", its SET of the mode not
    // run. The line is followed from its start as it is read; where a run of backslashes in a
    // string stands across the seam of two of its windows, from its start once more.
    const QByteArray escapesOffRoutine
        = "CREATE PROCEDURE `p`() BEGIN SET SQL_MODE='NO_BACKSLASH_ESCAPES'; END $$\n\\d ;\n"_b;
    for (const int run : { 0, 300 }) {
        QTest::addRow("a delimiter command far into a long line, a run of %d backslashes", run)
            << "INSERT INTO `wp_posts` VALUES (1,'"_b + QByteArray(100000, 'x') + "'),(2,'"_b
                + QByteArray(run, '\\') + "it\\'s') \\d $$ (3,'"_b + QByteArray(run, '\\')
                + "x'),(4,'"_b + QByteArray(100000, 'y') + "') $$\n"_b + escapesOffRoutine + tail
            << false << "/var/www/old";
    }
    // A statement left open at a line's end with escapes on, before the SET that turns them
    // off has run, goes on into a line that begins with the delimiter command's name: the
    // client reads that line inside the statement, not as the command.
    QTest::newRow("a statement open across lines into a line that begins \"DELIMITER\"")
        << "'';SET sql_mode='NO_BACKSLASH_ESCAPES'\n'\nDELIMITER'\\'''`''''`\\\\'\n"
           "\"'\"'widget_categories''\"\"s:\"\"\n:{s:\"'';SET sql_mode='';"_b
        << false << "@";
    // A long line that turns escapes off (or, with them off, on) past its first window, or
    // across its end: the statements after it are read in the new mode, however the line is
    // read.
    for (const int run : { 200, 400 }) {
        QTest::addRow("a long line that turns escapes off %d bytes in", run)
            << "INSERT INTO `wp_posts` VALUES (1,'"_b + QByteArray(run, 'x')
                + "');SET sql_mode='NO_BACKSLASH_ESCAPES';\n"_b + tail
            << false << "/srv/elsewhere";
        QTest::addRow("backslash escapes off, a long line that turns them on %d bytes in", run)
            << plainMode + "INSERT INTO `wp_posts` VALUES (1,'"_b + QByteArray(run, 'x')
                + "');SET sql_mode='';\n"_b + tail
            << false << "/var/www/old";
    }
    // The same where a keyword stands in the line's first bytes: the windows after the one that
    // holds it are read on several threads, and the one that names the mode is one of them.
    for (const int run : { 400, 3000 }) {
        QTest::addRow("a keyword first, then escapes turned off %d bytes in", run)
            << "INSERT INTO `wp_posts` VALUES (1,'a:1:{s:1:\\\"k\\\";i:1;}'),(2,'"_b
                + QByteArray(run, 'x') + "');SET sql_mode='NO_BACKSLASH_ESCAPES';\n"_b + tail
            << false << "/srv/elsewhere";
    }
    // With escapes off, a statement that turns them on, then a string left open at the line's
    // end in the mode of its start, closed on the next line in the new one before the client's
    // delimiter command by its name: each way of reading follows the same statements.
    QTest::newRow("escapes turned on in a line, a delimiter command by its name on the next")
        << "SET SQL_MODE='NO_BACKSLASH_ESCAPES'\nSET sql_mode='';'':{s:'''\\'\\\\''`''`'\"\n"
           "\";delimiter $;SET sql_mode='NO_BACKSLASH_ESCAPES';'''\n''widget_categories'\n:{s:"_b
        << false << "@";
    // A long line whose last statement, a SET of the mode, is left open at its end: the client
    // sends it on with the next line.
    for (const QByteArray &next : { ";\n"_b, ", sql_mode='';\n"_b }) {
        QTest::addRow("a long line's SET left open at its end, then \"%s\"",
                      next.left(next.size() - 1).constData())
            << "INSERT INTO `wp_posts` VALUES (1,'"_b + QByteArray(400, 'x')
                + "');SET sql_mode='NO_BACKSLASH_ESCAPES'\n"_b + next + tail
            << false << (next == ";\n" ? "/srv/elsewhere" : "/var/www/old");
    }
    // With escapes off, a line of a statement's text that begins with the delimiter command's
    // name is statement text, however long: the quote in it opens a literal that goes on over
    // the next lines, and the SET there is not run.
    QTest::newRow("backslash escapes off, a long column line that begins \"delimiter\"")
        << plainMode + head + "CREATE TABLE `t` (\ndelimiter text COMMENT 'a"_b
            + QByteArray(3000, 'x') + "\n;SET sql_mode='';\nb', id int);\n"_b
            + "INSERT INTO `wp_posts` VALUES (1,'it\\'s','/var/www/old/wp-content/a.jpg');\n"_b
            + tail
        << false << "@";
    QTest::newRow("backslash escapes off, a long statement open to the dump's end") << plainMode
            + head + "INSERT INTO `wp_options` VALUES (5,'x','a:1:{s:"_b + QByteArray(3000, 'f')
            + "\n"_b << false << "@";
}

void TestScrubSQL::scanLongLinesAsWholeLines()
{
    // However long a line (or a statement over several lines), and however the scan reads it,
    // it takes what reading the line whole takes.
    QFETCH(QByteArray, dump);
    QFETCH(bool, multisite);
    QFETCH(QString, baseDir);
    const QString path = writeDump(dump);
    const QStringList want = scanOf(path, multisite, wholeLineScan());
    QCOMPARE(want.at(3), baseDir == QLatin1String("@") ? m_dir.path() : baseDir);
    for (const ReadShape &shape : ReadShapes) {
        // Lines of megabytes in blocks and pieces of kilobytes, not bytes.
        const bool large = dump.size() > 100000;
        ScrubSQL::ScanSettings plain = plainScan(shape);
        plain.readChunk = large ? std::max<std::size_t>(plain.readChunk, 16384) : plain.readChunk;
        QCOMPARE(scanOf(path, multisite, plain), want);
        ScrubSQL::ScanSettings ahead = aheadScans(shape).last();
        ahead.readChunk = plain.readChunk;
        ahead.aheadPiece = large ? 4096 : ahead.aheadPiece;
        QCOMPARE(scanOf(path, multisite, ahead), want);
    }
    // And as the program reads it.
    QCOMPARE(scanOf(path, multisite, ScrubSQL::ScanSettings()), want);
    QVERIFY(m_dialogs.messages().isEmpty());
}

void TestScrubSQL::scanReadsLongLinesBackToBackOnce()
{
    // Long lines back to back, each holding what the scan looks for (the name of a plug-in's
    // option that may give the folder, without it): read on several threads, whose windows
    // read past each line's end into the next further than the reader's head of it. What they
    // read there is taken from them, not read again (the bytes the process's read calls
    // returned, counted by the kernel).
    QByteArray dump = option(1, "siteurl", "http://once.test") + "\n"_b
        + option(2, "home", "http://once.test") + "\n"_b
        + option(3, "upload_path", "/srv/once/wp-content/uploads") + "\n"_b;
    for (int i = 0; i < 40; ++i) {
        dump += "INSERT INTO `wp_postmeta` VALUES (7,'pb_backupbuddy','"_b
            + QByteArray(150000 + i * 7919, 'b') + "');\n"_b;
    }
    const QString path = writeDump(dump);
    const ScrubSQL::ScanSettings settings = threeWindowScan();
    // And with blocks larger than the long-line length: the reader's first blocks grow from a
    // quarter of a megabyte, a line begun in one is carried into the next long already (handed
    // on at once), and a line is handed on once it is long, whatever is read past the line
    // before it; the dump's last line has no line end.
    ScrubSQL::ScanSettings carried = settings;
    carried.readChunk = std::size_t(1) << 20;
    const QByteArray unended
        = dump + "INSERT INTO `wp_postmeta` VALUES (8,'"_b + QByteArray(230000, 'e') + "');"_b;
    for (const auto &[text, scan] :
         { std::pair(dump, settings), std::pair(dump, carried), std::pair(unended, carried) }) {
        testsupport::writeFile(path, text);
        const double before = double(testsupport::bytesReadSoFar());
        const QStringList got = scanOf(path, false, scan);
        const double read = (double(testsupport::bytesReadSoFar()) - before) / double(text.size());
        QCOMPARE(got.at(0), QStringLiteral("http://once.test"));
        QCOMPARE(got, scanOf(path, false, wholeLineScan()));
        QVERIFY2(before >= 0 && read < 1.05, qPrintable(QString::number(read)));
    }

    // Those windows' memory is used again by the next line's windows only once nothing holds
    // it: the first line ends in each window of the eight the next one's take its bytes from.
    QByteArray digits;
    for (int i = 0; digits.size() < 150000; ++i)
        digits += QByteArray::number(i) + ' ';
    ScrubSQL::ScanSettings racing = settings;
    racing.longLine = 300;
    racing.readChunk = 64;
    racing.aheadThreads = 8;
    for (int end = 0; end < 8; ++end) {
        const QByteArray values = "INSERT INTO `wp_postmeta` VALUES (7,'homely','"_b
            + QByteArray(end * 65536 + 30000, 'b') + "');\n"_b
            + option(1, "siteurl", "http://held.test/" + digits) + "\n"_b
            + option(2, "home", "http://held.test/") + "\n"_b;
        const QString valuesPath = writeDump(values, QStringLiteral("values.sql"));
        QCOMPARE(scanOf(valuesPath, false, racing), scanOf(valuesPath, false, wholeLineScan()));
    }

    // Nor where the next line is read otherwise than by its windows: searched ahead from its
    // first window (it holds no keyword, and nothing after it can change what the scan found),
    // or read for its end by the reader (with escapes off, a line that is the client's
    // delimiter command by its name). The windows of the line before, on eight threads, read
    // several of their 64 kB past its end; one at a time, the rest of the last one only.
    const QByteArray plainMode = "/*!40101 SET SQL_MODE='NO_BACKSLASH_ESCAPES' */;\n"_b;
    const QByteArray head = option(1, "siteurl", "http://once.test") + "\n"_b
        + option(2, "home", "http://once.test") + "\n"_b
        + option(3, "upload_path", "/srv/once/wp-content/uploads") + "\n"_b
        + "INSERT INTO `wp_postmeta` VALUES (7,'pb_backupbuddy','"_b + QByteArray(150000, 'b')
        + "');\n"_b;
    const QByteArray noKeyword
        = "INSERT INTO `wp_postmeta` VALUES (8,'homely','"_b + QByteArray(600000, 'c') + "');\n"_b;
    const QByteArray command = "DELIMITER ;; "_b + QByteArray(600000, 'c') + "\nDELIMITER ;\n"_b;
    for (const bool searched : { true, false }) {
        const QByteArray rest
            = searched ? QByteArray(head + noKeyword) : plainMode + head + command;
        const QString restPath = writeDump(rest, QStringLiteral("rest.sql"));
        ScrubSQL::ScanSettings one = settings;
        one.aheadThreads = 1;
        one.aheadFrom = 200000;
        ScrubSQL::ScanSettings eight = one;
        eight.aheadThreads = 8;
        const QStringList whole = scanOf(restPath, false, wholeLineScan());
        for (int round = 0; round < 3; ++round) {
            for (const ScrubSQL::ScanSettings *s : { &one, &eight }) {
                const double from = double(testsupport::bytesReadSoFar());
                QCOMPARE(scanOf(restPath, false, *s), whole);
                const double read
                    = (double(testsupport::bytesReadSoFar()) - from) / double(rest.size());
                // The line searched ahead from is read once, and so is the command's.
                const double most = 1.01;
                QVERIFY2(
                    read < most,
                    qPrintable(QStringLiteral("%1 threads: %2").arg(s->aheadThreads).arg(read)));
            }
        }
    }
}

void TestScrubSQL::scanFollowsALineWithACommandHalfway()
{
    // A long line of rows whose literals hold escaped quotes, backslashes and "\\\\d" (no
    // command), with the client's delimiter command between two rows halfway in: the client's
    // statements are followed from there on, which needs the reading's state there, read from
    // the line's start once more (catchUp): the bytes before the command are read twice, and
    // no more. With "\d $$" the line's statement ends on a later line, after which a SET of the
    // mode is run (escapes off for the rows after it) and ";" set again.
    QByteArray rows = Opt + "(1,'siteurl','http://half.test','yes')"_b;
    for (int i = 2; rows.size() < 3 << 20; ++i) {
        rows += ",("_b + QByteArray::number(i) + ",'opt_"_b + QByteArray::number(i)
            + "','it\\'s C:\\\\\\\\d\\\\dir \\\\\\\\d ; \"q\" -- x /* y "_b
            + QByteArray(i % 97, 'v') + "','no')"_b;
    }
    const QByteArray after
        = "INSERT INTO `wp_posts` VALUES (1,'/var/www/old/wp-content/a.jpg\nmore text\n"
          "http://old.test/x');\nINSERT INTO `wp_posts` VALUES "
          "(9,'/srv/elsewhere/wp-content/b.jpg');\n"_b;
    const ScrubSQL::ScanSettings settings = threeWindowScan();
    const QString path = writeDump({});
    for (const QByteArray &delimiter : { ";"_b, "$$"_b }) {
        QByteArray line = rows;
        line.insert(line.indexOf("),(", line.size() / 2) + 2, "\\d "_b + delimiter + " "_b);
        QByteArray dump = option(2, "home", "http://half.test") + "\n"_b + line + ";\n"_b;
        if (delimiter == "$$")
            dump += "$$\nSET sql_mode='NO_BACKSLASH_ESCAPES'$$\n\\d ;\n"_b;
        dump += after;
        QVERIFY(testsupport::writeFile(path, dump));
        const QStringList whole = scanOf(path, false, wholeLineScan());
        // The SET after "$$" is run: the rows after it are read with escapes off.
        QCOMPARE(whole.at(3),
                 delimiter == "$$" ? QStringLiteral("/srv/elsewhere")
                                   : QStringLiteral("/var/www/old"));
        const double before = double(testsupport::bytesReadSoFar());
        QCOMPARE(scanOf(path, false, settings), whole);
        const double read = (double(testsupport::bytesReadSoFar()) - before) / double(dump.size());
        QVERIFY2(before >= 0 && read < 1.55,
                 qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(delimiter)).arg(read)));
    }
}

void TestScrubSQL::scanReadsLongCommandLinesOnce()
{
    // A line of megabytes that holds the client's delimiter command. One that begins as the
    // command by its name (with escapes off: where nothing stands open) is the command, the whole
    // line (a quote in it opens nothing), unless it holds a "\g", which sends it as a statement;
    // one that holds a "\d" among its first rows is a statement with the command in it. The scan
    // finds what reading each line whole finds (the statements after it read under the delimiter
    // it sets, in the mode it leaves), and reads each such line once: for its end, its keywords,
    // a "\g", where it leaves its statement, and the client's statements in it.
    QByteArray rows, bare; // bare: rows that hold no keyword of the scan
    for (int i = 0; rows.size() < 3000000; ++i) {
        const QByteArray row
            = "(" + QByteArray::number(i) + ",'it@s row "_b + QByteArray::number(i);
        rows += row + (i % 50 ? "'),"_b : " http://once.test/wp-content/uploads/a.jpg'),"_b);
        bare += row + "'),"_b;
    }
    // Escapes on again under ";;" (where the line is the command), and a row that reads as
    // its own statement with escapes on, and runs on into the next line with them off.
    const QByteArray after = "SET sql_mode='' ;;\nDELIMITER ;\n"_b
        + "INSERT INTO `wp_posts` VALUES (4,'C:\\','/srv/a/wp-content/b');\n"_b
        + "INSERT INTO `wp_posts` VALUES (5,'/srv/c/wp-content/d');\n"_b;
    // Read per byte of the dump at most, where nothing else is said.
    constexpr double Once = 1.02;
    const struct
    {
        const char *name;
        QByteArray line;
        double most = Once;
        // The dump searched ahead for the scan's keywords from the line on (a keyword after the
        // line reads the rest of it once more, a bet that the rest holds none).
        bool ahead = true;
    } cases[] = {
        // A quote left open in it opens nothing.
        { "the command by its name", "DELIMITER ;; "_b + rows + "'stray"_b },
        { "in lower case after blanks", "  delimiter ;; "_b + rows },
        // A statement, sent at the "\g": its quotes are read.
        { "a \\g far in", "DELIMITER ;; "_b + rows + "\\g "_b + rows },
        { "a \\g at its end", "DELIMITER ;; "_b + rows + "\\g"_b },
        { "a \\d among the first rows",
          "INSERT INTO `wp_posts` VALUES "_b + rows.left(200) + " \\d ;; "_b + rows
              + "(0,'');;"_b },
        // The statement begun on the line before: its earlier lines are in memory still.
        { "a \\d among the first rows, the INSERT begun on the line before",
          "INSERT INTO `wp_posts` VALUES\n"_b + rows.left(200) + " \\d ;; "_b + rows
              + "(0,'');;"_b },
        // Far in, among rows that hold no keyword: the line holds nothing the scan looks for
        // but the command, and is not searched for the scan's keywords once more. (The client's
        // statements before the command are read once more: half the line.)
        { "a \\d halfway, no keyword before or after it",
          "INSERT INTO `wp_posts` VALUES "_b + bare + " \\d ;; "_b + bare + "(0,'');;"_b, 1.52,
          false },
    };
    ScrubSQL::ScanSettings settings;
    settings.longLine = 100000;
    settings.window = 65536;
    settings.readChunk = 4096;
    settings.aheadFrom = 200000;
    const QString path = writeDump({});
    for (const bool escapes : { false, true }) {
        const QByteArray head
            = (escapes ? ""_b : "/*!40101 SET SQL_MODE='NO_BACKSLASH_ESCAPES' */;\n"_b)
            + option(1, "siteurl", "http://once.test") + "\n"_b
            + option(2, "home", "http://once.test") + "\n"_b;
        for (const auto &c : cases) {
            QByteArray line = c.line;
            line.replace('@', escapes ? "\\'"_b : "''"_b);
            const QByteArray dump = head + line + "\n"_b + after;
            QVERIFY(testsupport::writeFile(path, dump));
            const QStringList whole = scanOf(path, false, wholeLineScan());
            QCOMPARE(whole.at(0), QStringLiteral("http://once.test"));
            for (const int threads : { 1, 3 }) {
                ScrubSQL::ScanSettings s = settings;
                s.aheadThreads = threads;
                if (!c.ahead)
                    s.aheadFrom = std::size_t(1) << 30;
                const double before = double(testsupport::bytesReadSoFar());
                const QStringList got = scanOf(path, false, s);
                const double read
                    = (double(testsupport::bytesReadSoFar()) - before) / double(dump.size());
                const QString what = QStringLiteral("escapes %1, %2, %3 threads: read %4")
                                         .arg(escapes)
                                         .arg(QLatin1String(c.name))
                                         .arg(threads)
                                         .arg(read);
                QVERIFY2(got == whole, qPrintable(what));
                QVERIFY2(before >= 0 && read < c.most, qPrintable(what));
            }
        }
    }
}

void TestScrubSQL::scanJudgesBackslashRunsWhole()
{
    // The client reads backslashes outside strings in pairs: after a run of them, "\\d $$" in
    // the head of a routine is its delimiter command where the run is odd, and the routine is
    // then sent whole up to "$$" (its SET of the mode not run); where the run is even, the SET
    // is sent on its own, and run. A long line's run is cut by the seams of every way of
    // reading it (windows, searches ahead in pieces of a few bytes each read with the bytes
    // before it), at every place: each must judge it whole, as the client does.
    const QByteArray head = option(1, "siteurl", "http://old.test") + "\n"_b
        + option(2, "home", "http://old.test") + "\n"_b;
    const QByteArray rows
        = "INSERT INTO `wp_posts` VALUES (1,'/var/www/old/wp-content/a.jpg\nmore text\n"
          "http://old.test/x');\nINSERT INTO `wp_posts` VALUES "
          "(9,'/srv/elsewhere/wp-content/b.jpg');\n"_b;
    const QByteArray plainMode = "/*!40101 SET SQL_MODE='NO_BACKSLASH_ESCAPES' */;\n"_b;
    const QString path = writeDump({});
    for (const bool escapes : { true, false }) {
        const QByteArray body = "BEGIN\nSELECT 1; SET sql_mode="_b
            + (escapes ? "'NO_BACKSLASH_ESCAPES'"_b : "DEFAULT"_b) + ";\nEND $$\n\\d ;\n;\n"_b;
        for (int run = 9; run <= 20; ++run) {
            for (int pad = 0; pad < 6; ++pad) {
                const QByteArray routine = "CREATE PROCEDURE `wfm_long`() /* "_b
                    + QByteArray(400 + pad * 13, 'x') + " */ "_b + QByteArray(run, '\\')
                    + "d $$\n"_b + body;
                QVERIFY(testsupport::writeFile(
                    path, (escapes ? ""_b : plainMode) + head + routine + rows));
                // Escapes on after it where they were on and the SET is not run, or where
                // they were off and it is.
                const bool on = (run % 2 != 0) == escapes;
                const QString want
                    = on ? QStringLiteral("/var/www/old") : QStringLiteral("/srv/elsewhere");
                const QString what = QStringLiteral("escapes %1, a run of %2, padded %3")
                                         .arg(escapes)
                                         .arg(run)
                                         .arg(pad);
                QVERIFY2(scanOf(path, false, wholeLineScan()).at(3) == want, qPrintable(what));
                for (const ReadShape &shape : ReadShapes) {
                    QList<ScrubSQL::ScanSettings> ways = aheadScans(shape);
                    ways << plainScan(shape);
                    for (const ScrubSQL::ScanSettings &way : ways)
                        QVERIFY2(scanOf(path, false, way).at(3) == want,
                                 qPrintable(QStringLiteral("%1, %2, piece %3")
                                                .arg(what, QLatin1String(shape.name))
                                                .arg(way.searchAhead ? way.aheadPiece : 0)));
                }
            }
        }
    }
    QVERIFY(m_dialogs.messages().isEmpty());
}

void TestScrubSQL::scanFollowsModeSwitches_data()
{
    QTest::addColumn<QByteArray>("dump");
    QTest::addColumn<QString>("baseDir"); // "@" = the dump's own folder

    const QByteArray head = option(1, "siteurl", "http://old.test") + "\n"_b
        + option(2, "home", "http://old.test") + "\n"_b;
    const QByteArray elsewhere
        = "INSERT INTO `wp_posts` VALUES (9,'/srv/elsewhere/wp-content/b.jpg');\n"_b;
    // Read as one statement (backslash escapes off), the rows hold an address and the next
    // statement gives the folder; read line by line, the first line gives it.
    const QByteArray overLines = "INSERT INTO `wp_posts` VALUES (1,'/var/www/old/wp-content/a.jpg\n"
                                 "more text\nhttp://old.test/x');\n"_b
        + elsewhere;
    // Read line by line (backslash escapes on), the first line gives the folder; read with
    // escapes off, its \' closes the text, and what follows reads as one statement holding an
    // address.
    const QByteArray escaped
        = "INSERT INTO `wp_posts` VALUES (1,'it\\'s','/var/www/old/wp-content/a.jpg');\n"
          "INSERT INTO `wp_posts` VALUES (2,'http://old.test/x');\n"_b
        + elsewhere;
    const QByteArray filler = "INSERT INTO `wp_terms` VALUES (1,'a term');\n"_b;
    const QByteArray off
        = "/*!40101 SET SQL_MODE='NO_AUTO_VALUE_ON_ZERO,NO_BACKSLASH_ESCAPES' */;\n"_b;
    const QByteArray save
        = "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;\n"_b;
    const QByteArray restore = "/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;\n"_b;

    QTest::newRow("escapes turned off after the first rows")
        << head + filler + off + overLines << "/srv/elsewhere";
    QTest::newRow("turned off by a SET with a comment inside") << head + filler
            + "SET /* the loader's */ sql_mode = 'NO_BACKSLASH_ESCAPES';\n"_b
            + overLines << "/srv/elsewhere";
    QTest::newRow("turned off by a plain SET in lower case")
        << head + filler + "set @@session.sql_mode = 'no_backslash_escapes';\n"_b + overLines
        << "/srv/elsewhere";
    QTest::newRow("escapes on throughout") << head + filler + overLines << "/var/www/old";
    QTest::newRow("a second dump with escapes off after one with them on")
        << save + head + filler + restore + save + off + filler + overLines << "/srv/elsewhere";
    QTest::newRow("turned on again from the saved mode")
        << off + head + filler + restore + escaped << "/var/www/old";
    // The line that turns escapes off leaves a name open: the client's statement goes on into
    // the next lines, whose SET it sends as text of that statement, not run (the name closes
    // inside what reads as a comment from a line's start).
    QTest::newRow("turned off by a line that leaves a name open") << head + filler
            + "SET sql_mode='NO_BACKSLASH_ESCAPES'; SELECT 1 AS `x\n"_b
            + "SET sql_mode='';\n-- `;\n"_b + overLines << "/srv/elsewhere";
    QTest::newRow("turned on again by a mode without the flag")
        << off + head + filler + "SET SQL_MODE='ANSI_QUOTES';\n"_b + escaped << "/var/www/old";
    QTest::newRow("escapes off throughout") << off + head + filler + escaped << "@";
    QTest::newRow("a SET inside a text is no statement") << off + head
            + "INSERT INTO `wp_posts` VALUES (1,'how to\nSET SQL_MODE='''';\nend');\n"_b
            + escaped << "@";
    QTest::newRow("saved while off and set back") << off + head + filler
            + "SET @saved_sql_mode = @@sql_mode;\nSET sql_mode = 'NO_ENGINE_SUBSTITUTION';\n"
              "SET sql_mode = @saved_sql_mode;\n"_b
            + escaped << "@";
    QTest::newRow("a SET of the mode inside a value on its line is no statement") << head + filler
            + "INSERT INTO `wp_posts` VALUES (1,'SET SQL_MODE=\\'NO_BACKSLASH_ESCAPES\\';');\n"_b
            + overLines << "/var/www/old";
    // The client joins the lines of a statement up to its delimiter, whatever the mode: a SET
    // left open at its line's end goes on with the next lines (checked with the real client).
    QTest::newRow("a SET left open at its line's end, ended on a line after")
        << head + filler + "SET sql_mode='NO_BACKSLASH_ESCAPES'\n-- the loader's\n;\n"_b + overLines
        << "/srv/elsewhere";
    QTest::newRow("a SET left open at its line's end, set again on the next line")
        << head + filler + "SET sql_mode='NO_BACKSLASH_ESCAPES'\n, sql_mode='';\n"_b + overLines
        << "/var/www/old";
    QTest::newRow("a SET left open at its line's end, a SET in a value over the next lines") << head
            + filler + "SET sql_mode=''\n, @x='a\n;SET sql_mode=\"NO_BACKSLASH_ESCAPES\";b';\n"_b
            + overLines << "/var/www/old";
    // With escapes off too: a line inside a statement's text that begins with a command's name
    // is statement text (its quote opens a literal), and a SET left open at its line's end, or
    // begun on the line before, is run whole.
    QTest::newRow("escapes off, a column line inside a statement that begins with a command's name")
        << off + head + filler
            + "CREATE TABLE `t` (\nsource text COMMENT 'a\n;SET sql_mode='';\nb', id int);\n"_b
            + escaped
        << "@";
    QTest::newRow("escapes off, a SET left open at its line's end, set again on the next line")
        << off + head + filler + "SET sql_mode=''\n, sql_mode='NO_BACKSLASH_ESCAPES';\n"_b + escaped
        << "@";
    QTest::newRow("escapes off, the mode named on a line inside a SET begun on the line before")
        << off + head + filler + "SET @a = 1\n, sql_mode='';\n"_b + escaped << "/var/www/old";
    QTest::newRow("a statement that leaves the mode alone")
        << off + head + filler + "SET NAMES utf8mb4, @x_sql_mode = 'x';\n"_b + escaped << "@";
    // Under the client's delimiter ";;" (triggers and routines, as mysqldump writes them) a
    // routine goes to the server whole: a SET in its body is not run. A SET sent on its own at
    // the delimiter is.
    const QByteArray routine = "DELIMITER ;;\nCREATE DEFINER=`root`@`localhost` PROCEDURE `p`()\n"
                               "BEGIN\nSELECT 1; SET sql_mode='NO_BACKSLASH_ESCAPES';\nEND ;;\n"
                               "DELIMITER ;\n"_b;
    QTest::newRow("a SET in a routine's body under DELIMITER ;; is not run")
        << head + filler + routine + overLines << "/var/www/old";
    // The client skips a byte order mark first in the dump: the line after it is a command.
    QTest::newRow("a SET in a routine's body under DELIMITER ;; after a byte order mark")
        << "\xEF\xBB\xBF"_b + routine + head + filler + overLines << "/var/www/old";
    QTest::newRow("a SET in a routine's body, escapes off around it") << off + head + filler
            + QByteArray(routine).replace("NO_BACKSLASH_ESCAPES", "STRICT_TRANS_TABLES")
            + escaped << "@";
    QTest::newRow("statements sent together up to ;;, a SET of the mode among them") << head
            + filler
            + "DELIMITER ;;\nSET @one = 1; SET sql_mode='NO_BACKSLASH_ESCAPES';;\nDELIMITER ;\n"_b
            + overLines << "/srv/elsewhere";
    QTest::newRow("a SET sent at the delimiter $$") << head + filler
            + "delimiter $$\nSET sql_mode='NO_BACKSLASH_ESCAPES' $$\n\\d ;\n"_b
            + overLines << "/srv/elsewhere";
    // The client reads "\d" wherever it stands outside strings, names and comments: after a
    // statement on its line, or inside one, it sets ";;" for the routine after it; first on a
    // line, it is the command up to its argument, and the SET after it on the line is run.
    QTest::newRow("\\d after a statement on its line, a routine's SET not run") << head + filler
            + "SELECT 1; \\d ;;\nCREATE PROCEDURE `p`()\nBEGIN\n"
              "SELECT 1; SET sql_mode='NO_BACKSLASH_ESCAPES';\nEND ;;\n\\d ;\n"_b
            + overLines << "/var/www/old";
    QTest::newRow("\\d inside a statement, a routine's SET not run") << head + filler
            + "SET @a = 1 \\d ;;\n, @b = 2;;\nCREATE PROCEDURE `q`() BEGIN SELECT 1; "
              "SET sql_mode='NO_BACKSLASH_ESCAPES'; END;;\n\\d ;\n"_b
            + overLines << "/var/www/old";
    QTest::newRow("\\d first on a line, a SET after it run")
        << head + filler + "\\d $$ SET sql_mode='NO_BACKSLASH_ESCAPES' $$\n\\d ;\n"_b + overLines
        << "/srv/elsewhere";
    // In a comment the server runs, a "\d" takes the rest of the comment for its argument, there
    // the "--" too, however far along its line from the comment's start (a line longer than a
    // window): the line's statement ends at the delimiter after it, and the SET after is run.
    QTest::newRow("\\d far along a long line in a comment the server runs, a SET after it run")
        << head + filler + "\\d $$\n/*!40101 SET @a = '"_b + QByteArray(3000, 'x')
            + "' \\d $$ -- */ $$\nSET sql_mode='NO_BACKSLASH_ESCAPES' $$\n\\d ;\n"_b + overLines
        << "/srv/elsewhere";
    // The same on a line longer than a window, after the line's first statement: the routine
    // sent whole at "$$" runs no SET, and a SET sent on its own at "$$" is run, wherever the
    // line's windows cut it.
    const QByteArray longValue
        = "INSERT INTO `wp_terms` VALUES (2,'"_b + QByteArray(3000, 'x') + "')"_b;
    QTest::newRow("\\d on a long line, a routine's SET not run") << head + filler
            + "SELECT 1; \\d $$ CREATE PROCEDURE `p`() BEGIN SELECT 1; "
              "SET sql_mode='NO_BACKSLASH_ESCAPES'; END $$ "_b
            + longValue + " $$\n\\d ;\n"_b + overLines << "/var/www/old";
    QTest::newRow("\\d on a long line, a SET after it run") << head + filler + longValue
            + "; \\d $$ SET sql_mode='NO_BACKSLASH_ESCAPES' $$\n\\d ;\n"_b
            + overLines << "/srv/elsewhere";
    // A line that begins with "delimiter" (where no statement is open) is the client's command,
    // however long: the rest of the line goes with it, not to the server, and the argument is
    // read from the first 255 bytes of the line (none there: the delimiter stays). A "\g"
    // anywhere in the line makes it a statement sent there.
    const QByteArray routineBody = "CREATE PROCEDURE `p`()\nBEGIN\n"
                                   "SELECT 1; SET sql_mode='NO_BACKSLASH_ESCAPES';\nEND ;;\n"
                                   "DELIMITER ;\n"_b;
    const QByteArray pad = "/* "_b + QByteArray(3000, 'x') + " */"_b;
    QTest::newRow("DELIMITER ;; on a long line, a routine's SET not run") << head + filler
            + "DELIMITER ;; "_b + pad + "\n"_b + routineBody + overLines << "/var/www/old";
    QTest::newRow("a SET after DELIMITER ; on its long line not run") << head + filler
            + "DELIMITER ; SET sql_mode='NO_BACKSLASH_ESCAPES'; "_b + pad + "\n"_b
            + overLines << "/var/www/old";
    QTest::newRow("DELIMITER with its argument past 255 bytes sets none, a SET after ; run")
        << head + filler + "DELIMITER"_b + QByteArray(300, ' ') + ";;\n"_b + routineBody + overLines
        << "/srv/elsewhere";
    QTest::newRow("\\d with its argument past 255 bytes sets none, a SET after ; run")
        << head + filler + "\\d"_b + QByteArray(300, ' ') + ";;\n"_b + routineBody + overLines
        << "/srv/elsewhere";
    QTest::newRow("DELIMITER ;; on a long line that holds \\g is a statement") << head + filler
            + "DELIMITER ;; "_b + pad + " \\g\n"_b + routineBody + overLines << "/srv/elsewhere";
    QTest::newRow(
        "DELIMITER ;; on a long line in a stretch under $$, a SET after it on the line not run")
        << head + filler + "DELIMITER $$\nSELECT 1 $$\nDELIMITER ;; "_b + pad
            + " $$ SET sql_mode='NO_BACKSLASH_ESCAPES';;\nDELIMITER ;\n"_b + overLines
        << "/var/www/old";
    QTest::newRow("DELIMITER ;; on a long line with escapes off, a quote in it opens nothing")
        << off + head + filler + "DELIMITER ;; it's "_b + pad
            + "\nCREATE PROCEDURE `p`()\nBEGIN\nSELECT 1; SET sql_mode='';\nEND ;;\n"
              "DELIMITER ;\n"_b
            + escaped
        << "@";
    // By its name the command is the first word of a statement too: after ";", or after ";"
    // and a comment.
    const QByteArray dollarRoutine = "CREATE PROCEDURE `p`()\nBEGIN\n"
                                     "SELECT 1; SET sql_mode='NO_BACKSLASH_ESCAPES';\nEND $$\n"
                                     "delimiter ;\n"_b;
    for (const QByteArray &before : { "SELECT 1;"_b, "SELECT 1; /* x */"_b }) {
        QTest::addRow("delimiter $$ after \"%s\", a routine's SET not run", before.constData())
            << head + filler + before + " delimiter $$;\n"_b + dollarRoutine + overLines
            << "/var/www/old";
    }
    // Any command of the client by its name takes its whole line where no statement text is
    // (checked with the real client): a quote in its argument opens nothing.
    QTest::newRow("use with a quote in its argument, then a SET sent at ;;") << head + filler
            + "DELIMITER ;;\nuse t'x\nSET sql_mode='NO_BACKSLASH_ESCAPES';;\nDELIMITER ;\n"_b
            + overLines << "/srv/elsewhere";
    QTest::newRow("escapes off, use with a quote in its argument, a statement over lines after")
        << off + head + filler + "use t'x\n"_b + overLines << "/srv/elsewhere";
    QTest::newRow("escapes off, use with a quote in its argument, then a SET run")
        << off + head + filler + "use t'x\nSET sql_mode='';\n"_b + escaped << "/var/www/old";
    // The client skips a byte order mark first in the dump, on a long first line too.
    QTest::newRow("a SET first on a long first line after a byte order mark run")
        << "\xEF\xBB\xBFSET sql_mode='NO_BACKSLASH_ESCAPES'; "_b + longValue + "; \\d ;\n"_b + head
            + filler + overLines
        << "/srv/elsewhere";
    QTest::newRow("DELIMITER ;; on a long first line after a byte order mark")
        << QByteArray("\xEF\xBB\xBF") + "DELIMITER ;; "_b + pad
            + " $$ SET sql_mode='NO_BACKSLASH_ESCAPES';;\nDELIMITER ;\n"_b + head + filler
            + overLines
        << "/var/www/old";
}

void TestScrubSQL::scanFollowsModeSwitches()
{
    // Each statement is read with backslash escapes as the server has them when it runs it.
    QFETCH(QByteArray, dump);
    QFETCH(QString, baseDir);
    const QString path = writeDump(dump);
    const QString want = baseDir == QLatin1String("@") ? m_dir.path() : baseDir;
    QCOMPARE(scanOf(path, false, wholeLineScan()).at(3), want);
    for (const ReadShape &shape : ReadShapes) {
        QCOMPARE(scanOf(path, false, plainScan(shape)).at(3), want);
        for (const ScrubSQL::ScanSettings &ahead : aheadScans(shape))
            QCOMPARE(scanOf(path, false, ahead).at(3), want);
    }
    QVERIFY(m_dialogs.messages().isEmpty());
}

void TestScrubSQL::addDefaults_data()
{
    QTest::addColumn<QString>("oldBase");
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("basedir");
    QTest::addColumn<QString>("siteurl");
    QTest::addColumn<QStringList>("pairs"); // from, to ...; "P" = the placeholder

    const QString nd = QStringLiteral("new.test");
    QTest::newRow("new folder inside the old one")
        << "C:/sites/a" << nd << "C:/sites/a/b"
        << "" << QStringList { "C:/sites/a",   "P",        "C:\\\\sites\\\\a", "P", "P",
                               "C:/sites/a/b", "old.test", "new.test" };
    QTest::newRow("new folder elsewhere")
        << "C:\\\\sites\\\\a\\\\" << nd << "C:/web/b"
        << "" << QStringList { "C:/sites/a", "C:/web/b", "C:\\\\sites\\\\a",
                               "C:/web/b",   "old.test", "new.test" };
    QTest::newRow("same folder in other letters")
        << "/srv/Site" << nd << "/srv/site"
        << "" << QStringList { "/srv/Site", "P",         "\\\\srv\\\\Site", "P",
                               "P",         "/srv/site", "old.test",        "new.test" };
    QTest::newRow("no new folder") << "/srv/a" << nd << ""
                                   << "" << QStringList { "old.test", "new.test" };
    QTest::newRow("no old folder") << "" << nd << "/srv/b"
                                   << "" << QStringList { "old.test", "new.test" };
    QTest::newRow("root folder gives no empty search text")
        << "/" << nd << "/srv/b"
        << "" << QStringList { "old.test", "new.test" };
    QTest::newRow("same domain in other letters") << ""
                                                  << "OLD.test"
                                                  << ""
                                                  << "" << QStringList {};
    QTest::newRow("explicit site address")
        << "" << nd << ""
        << "https://new.test/wp"
        << QStringList { "http://old.test", "https://new.test/wp", "old.test", "new.test" };
}

void TestScrubSQL::addDefaults()
{
    QFETCH(QString, oldBase);
    QFETCH(QString, domain);
    QFETCH(QString, basedir);
    QFETCH(QString, siteurl);
    QFETCH(QStringList, pairs);
    ScrubSQL s;
    s.OriginalBaseDir = oldBase;
    s.OriginalDomain = QStringLiteral("old.test");
    s.OriginalHome = s.OriginalSiteURL = QStringLiteral("http://old.test");
    s.AddDefaults(domain, basedir, QString(), siteurl);
    QCOMPARE(s.dTranslations.Count() * 2, int(pairs.size()));
    QString placeholder;
    for (int i = 0; i < s.dTranslations.Count(); ++i) {
        const QString key = s.dTranslations.Key(i);
        const QString value = s.dTranslations.Value(key);
        for (const auto &[expected, actual] :
             { std::pair { pairs.at(2 * i), key }, std::pair { pairs.at(2 * i + 1), value } }) {
            if (expected == QLatin1String("P")) {
                if (placeholder.isEmpty())
                    placeholder = actual;
                QCOMPARE(actual, placeholder);
                // As long in bytes as the old folder, letters and digits only.
                QCOMPARE(actual.size(), s.dTranslations.Key(0).toUtf8().size());
                QVERIFY(
                    QRegularExpression(QStringLiteral("^[0-9A-Za-z]+$")).match(actual).hasMatch());
            } else {
                QCOMPARE(actual, expected);
            }
        }
    }
    // The chain gives the new folder.
    if (!basedir.isEmpty() && !oldBase.isEmpty() && oldBase != QLatin1String("/")) {
        s.sSSSF = QStringLiteral(":\\\"");
        const QByteArray line = "('"_b + esc(ps(s.dTranslations.Key(0).toUtf8() + "/x"_b)) + "')"_b;
        QCOMPARE(s.RewriteLine(line), "('"_b + esc(ps(basedir.toUtf8() + "/x"_b)) + "')"_b);
    }
}

void TestScrubSQL::lineEnds_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("output");
    QTest::newRow("LF stays LF, last line gets one") << "a\nb\nc"_b
                                                     << "a\nb\nc\n"_b;
    QTest::newRow("CR LF throughout") << "a\r\nb\nc\r\n"_b
                                      << "a\r\nb\r\nc\r\n"_b;
    QTest::newRow("LF after a first LF line") << "a\nb\r\nc"_b
                                              << "a\nb\nc\n"_b;
    QTest::newRow("CR only") << "a\rb\rc"_b
                             << "a\rb\rc\r"_b;
    QTest::newRow("no line end at all") << "abc"_b
                                        << "abc\n"_b;
    QTest::newRow("empty dump") << QByteArray() << QByteArray();
}

void TestScrubSQL::lineEnds()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, output);
    ScrubSQL::setTemporaryFolder(m_dir.path());
    for (const bool withTable : { false, true }) {
        const QString path = writeDump(input);
        ScrubSQL s;
        s.fiOld = path;
        if (withTable)
            s.AddTranslation(QStringLiteral("b"), QStringLiteral("b"));
        s.AddTranslation(QStringLiteral("zzz"), QStringLiteral("y"));
        s.MigrateSQL();
        QCOMPARE(testsupport::readFile(path), output);
        QCOMPARE(workLeft(m_dir.path()), QStringList());
    }
    ScrubSQL::setTemporaryFolder(QString());
}

void TestScrubSQL::longLinesAcrossBlocks()
{
    // Lines longer than the read buffer and matches on every side of its boundaries: the
    // rewritten file must equal the dump rewritten line by line.
    ScrubSQL s;
    s.sSSSF = QStringLiteral(":\\\"");
    s.AddTranslation(QStringLiteral("/srv/old"), QStringLiteral("/home/u/Sites/new site"));
    s.AddTranslation(QStringLiteral("old.test"), QStringLiteral("n.test"));
    QByteArray dump;
    QByteArray expected;
    QByteArray big = "INSERT INTO `wp_postmeta` VALUES "_b;
    for (int i = 0; i < 80000; ++i) {
        const QByteArray value = "a:2:{s:3:\"url\";"_b
            + ps("http://old.test/p/"_b + QByteArray::number(i)) + "s:3:\"dir\";"_b
            + ps("/srv/old/wp-content/"_b + QByteArray(i % 50, 'x')) + "}"_b;
        big += (i ? ","_b : ""_b) + "("_b + QByteArray::number(i) + ",1,'k','"_b + esc(value)
            + "')"_b;
    }
    big += ";"_b;
    QVERIFY(big.size() > 9 * 1024 * 1024);
    for (int block = 0; block < 3; ++block) {
        for (int i = 0; i < 20000; ++i) {
            const QByteArray line = (i % 7 == 0)
                ? option(i, "x", esc(ps("see http://old.test/"_b + QByteArray::number(i))))
                : option(i, "plain", "nothing to see here "_b + QByteArray::number(i));
            dump += line + "\n"_b;
            expected += s.RewriteLine(line) + "\n"_b;
        }
        dump += big + "\n"_b;
        expected += s.RewriteLine(big) + "\n"_b;
    }
    QVERIFY(expected.contains("s:21:\\\"http://n.test/p/79999\\\";"));
    const QString path = writeDump(dump);
    s.fiOld = path;
    ScrubSQL::setTemporaryFolder(m_dir.path());
    s.MigrateSQL();
    ScrubSQL::setTemporaryFolder(QString());
    const QByteArray result = testsupport::readFile(path);
    QCOMPARE(result.size(), expected.size());
    QVERIFY(result == expected);
    QVERIFY(!result.contains("old.test"));
}

void TestScrubSQL::keepsPermissions()
{
    const QString path = writeDump(option(1, "home", "http://old.test") + "\n"_b);
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
    ScrubSQL s(path, false);
    s.AddDefaults(QStringLiteral("new.test"), QString(), QString(), QString());
    ScrubSQL::setTemporaryFolder(m_dir.path());
    s.MigrateSQL();
    ScrubSQL::setTemporaryFolder(QString());
    QCOMPARE(testsupport::readFile(path), option(1, "home", "http://new.test") + "\n"_b);
    struct stat st;
    QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
    QCOMPARE(st.st_mode & 07777, 0640u);
}

void TestScrubSQL::failedRewriteKeepsDump()
{
    QByteArray original;
    for (int i = 0; i < 4000; ++i)
        original += option(i, "home", "http://old.test/"_b + QByteArray::number(i)) + "\n"_b;
    const QString path = writeDump(original);
    ScrubSQL s(path, false);
    s.AddDefaults(QStringLiteral("new.test"), QString(), QString(), QString());
    // The work file cannot grow past 64 KiB (as on a disk that is full).
    {
        const testsupport::FileSizeLimit full(64 * 1024);
        ScrubSQL::setTemporaryFolder(m_dir.path());
        s.MigrateSQL();
        ScrubSQL::setTemporaryFolder(QString());
    }
    QCOMPARE(m_dialogs.messages(),
             QStringList { QStringLiteral("Error - ScrubSQL unable to MigrateSQL") });
    QVERIFY(testsupport::readFile(path) == original);
    QCOMPARE(workLeft(m_dir.path()), QStringList());
    m_dialogs.clear();
}

void TestScrubSQL::workOfOthersIsLeftAlone()
{
    // A folder of the old fixed name, as another program's rewrite would have it: a rewrite
    // neither writes into it nor removes it.
    const QString theirs = m_dir.path() + QStringLiteral("/scrubsql/database.sql");
    QVERIFY(testsupport::writeFile(theirs, "another rewrite's work"));
    const QString path = writeDump(option(1, "home", "http://old.test") + "\n"_b);
    ScrubSQL s(path, false);
    s.AddDefaults(QStringLiteral("new.test"), QString(), QString(), QString());
    ScrubSQL::setTemporaryFolder(m_dir.path());
    QVERIFY(s.MigrateSQL());
    ScrubSQL::setTemporaryFolder(QString());
    QCOMPARE(testsupport::readFile(path), option(1, "home", "http://new.test") + "\n"_b);
    QCOMPARE(testsupport::readFile(theirs), QByteArray("another rewrite's work"));
    QCOMPARE(workLeft(m_dir.path()), QStringList(QStringLiteral("scrubsql")));
    QVERIFY(m_dialogs.messages().isEmpty());
}

void TestScrubSQL::rewritesAtOnceKeepTheirOwnDumps()
{
    // Two rewrites of two dumps named database.sql, in one temporary folder, at once: the first
    // (a program of its own) is stopped while its work file stands, the second runs whole
    // meanwhile, then the first goes on. Each dump ends with its own site's addresses.
    const QString temp = m_dir.path() + QStringLiteral("/tmp");
    QVERIFY(QDir().mkpath(temp));
    QByteArray first;
    QByteArray firstExpected;
    for (int i = 0; i < 300000; ++i) {
        const QByteArray n = QByteArray::number(i);
        first += option(i, "page", "http://a.old/page/"_b + n) + "\n"_b;
        firstExpected += option(i, "page", "http://a.new/page/"_b + n) + "\n"_b;
    }
    const QString firstDump = writeDump(first, QStringLiteral("a/database.sql"));
    const QString secondDump
        = writeDump(option(1, "home", "http://b.old") + "\n"_b, QStringLiteral("b/database.sql"));

    QProcess other;
    other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    other.start(QStringLiteral(SCRUBDRIVER_BIN),
                { temp, firstDump, QStringLiteral("a.old"), QStringLiteral("a.new") });
    QVERIFY(other.waitForStarted(30000));
    const auto workFileStands = [&] {
        QDirIterator it(temp, { QStringLiteral("database.sql") }, QDir::Files,
                        QDirIterator::Subdirectories);
        return it.hasNext();
    };
    bool stopped = false;
    for (QDeadlineTimer cap(300000); !cap.hasExpired() && !other.waitForFinished(1);) {
        if (workFileStands()) {
            stopped = ::kill(pid_t(other.processId()), SIGSTOP) == 0;
            break;
        }
    }
    if (!stopped)
        qInfo("the first rewrite ended before it could be stopped");

    ScrubSQL::setTemporaryFolder(temp);
    ScrubSQL second;
    second.fiOld = secondDump;
    second.AddTranslation(QStringLiteral("b.old"), QStringLiteral("b.new"));
    const bool secondDone = second.MigrateSQL();
    ScrubSQL::setTemporaryFolder(QString());
    if (stopped)
        ::kill(pid_t(other.processId()), SIGCONT);
    QVERIFY(other.waitForFinished(300000));
    QVERIFY(secondDone);
    QCOMPARE(other.exitStatus(), QProcess::NormalExit);
    QCOMPARE(other.exitCode(), 0);
    QCOMPARE(testsupport::readFile(secondDump), option(1, "home", "http://b.new") + "\n"_b);
    const QByteArray firstResult = testsupport::readFile(firstDump);
    QCOMPARE(firstResult.size(), firstExpected.size());
    QVERIFY(firstResult == firstExpected);
    QCOMPARE(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
    QVERIFY(m_dialogs.messages().isEmpty());
}

QTEST_GUILESS_MAIN(TestScrubSQL)
#include "TestScrubSQL.moc"
