#include "SerializedText.h"

#include "scrub/DumpReader.h"
#include "scrub/DumpRewriter.h"
#include "scrub/DumpWriter.h"
#include "scrub/MultiFinder.h"
#include "scrub/ScrubSQL.h"
#include "scrub/SqlText.h"
#include "support/Sanitizers.h"
#include "support/ScriptedDialogs.h"
#include "support/SmallDisk.h"
#include "support/TestEnv.h"
#include "util/ClientDelimiter.h"

#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <unistd.h>

using namespace scrubtest;

namespace {

// The first 50 characters of the line name a table whose rows are never rewritten.
bool protectedRow(const QByteArray &line)
{
    const QByteArray head = QString::fromUtf8(line).left(50).toUtf8();
    return head.contains("mailpress_mails`") || head.contains("aiowps_")
        || head.contains("cf7dbplugin_submits");
}

// The table applied as the rewrite is specified, one translation at a time on the whole line:
// each one that occurs in the line as the ones before it left it rewrites the line, serialized
// lengths repaired. No scan, no shortcut: what the rewrite's shortcuts must agree with.
QByteArray reference(const ScrubSQL &s, const std::vector<scrub::BytePair> &pairs, QByteArray line)
{
    for (const scrub::BytePair &p : pairs) {
        const QByteArray from = QByteArray::fromStdString(p.from);
        if (!line.contains(from) || (protectedRow(line) && !p.restoresToken))
            continue;
        line = s.ScrubLine(line, from, QByteArray::fromStdString(p.to));
    }
    return line;
}

ScrubSQL backslashScrubber(const QStringList &pairs)
{
    ScrubSQL s;
    s.sSSSF = QStringLiteral(":\\\"");
    for (int i = 0; i + 1 < pairs.size(); i += 2)
        s.AddTranslation(pairs.at(i), pairs.at(i + 1));
    return s;
}

// Lines that put every search text of a table in the places the rewrite treats differently:
// plain text (apart and run together), serialized strings (nested too), a line whose only
// "s:" opens nothing, rows that are never rewritten, and table names with multibyte letters
// before the 50-character limit.
QByteArrayList linesFor(const QStringList &pairs)
{
    QByteArrayList texts;
    for (int i = 0; i < pairs.size(); i += 2)
        texts << pairs.at(i).toUtf8();
    QByteArray serialized = "a:"_b + QByteArray::number(texts.size() * 2) + ":{"_b;
    int key = 0;
    for (const QByteArray &t : texts) {
        serialized += "i:"_b + QByteArray::number(key++) + ";"_b + ps("<"_b + t + ">"_b);
        serialized += "i:"_b + QByteArray::number(key++) + ";"_b + ps(ps(t + "/x"_b) + t);
    }
    serialized += "}"_b;
    const QByteArray head18 = "INSERT INTO `"_b + QString(18, QChar(0xe9)).toUtf8();
    const QByteArray head21 = "INSERT INTO `"_b + QString(21, QChar(0xe9)).toUtf8();
    return {
        "INSERT INTO `wp_options` VALUES (1,'a','"_b + esc(texts.join(" | ")) + " "_b
            + esc(texts.join()) + "','yes');"_b,
        "INSERT INTO `wp_options` VALUES (2,'b','"_b + esc(serialized) + "','yes');"_b,
        "INSERT INTO `wp_options` VALUES (4,\"it's\",\""_b + escDq(serialized, false)
            + "\",\"it's\"),(5,\"\",\""_b + escDq(serialized, true) + "\",\"\");"_b,
        "INSERT INTO `wp_posts` VALUES (3,'https://"_b + esc(texts.join("/")) + "','s:x');"_b,
        "INSERT INTO `wp_aiowps_events` VALUES ('"_b + esc(texts.join(" ")) + "');"_b,
        head18 + "` VALUES ('aiowps_ "_b + esc(texts.join(" ")) + "');"_b,
        head21 + "` VALUES ('aiowps_ "_b + esc(texts.join(" ")) + "');"_b,
    };
}

// Rows as a WordPress site holds them, on one extended INSERT of about size bytes: attachment
// metadata arrays, a settings row with a serialized string nested in a serialized array, the old
// address and the old folder in every few rows, escaped quotes and line ends, UTF-8 text.
QByteArray wordPressLine(const QByteArray &table, qsizetype size, int first = 1)
{
    QByteArray line = "INSERT INTO `"_b + table + "` VALUES "_b;
    for (int i = first; line.size() < size; ++i) {
        const QByteArray n = QByteArray::number(i);
        const bool old = i % 5 == 0;
        const QByteArray url = old ? "http://old.example.com/wp-content/uploads/2023/05/"_b
                                   : "https://cdn.other.example/media/"_b;
        QByteArray value;
        if (table == "wp_posts") {
            value = "<p>Caf\xc3\xa9 \xe2\x80\x9cnumber "_b + n
                + "\xe2\x80\x9d: it's \"quoted\".</p>\r\n"_b + "<a href=\""_b + url + "post-"_b + n
                + "/\">more</a>\n"_b
                + (old ? "[gallery path=\"/var/www/old/wp-content\"]"_b : "[gallery]"_b);
        } else if (i % 7 == 3) {
            const QByteArray inner = "a:2:{"_b + ps("url"_b) + ps(url + "logo.png"_b) + ps("note"_b)
                + ps("it's \"fine\"\nreally"_b) + "}"_b;
            value = "a:3:{"_b + ps("widget"_b) + ps(inner) + ps("path"_b)
                + ps(old ? "/var/www/old/wp-content/cache"_b : "/tmp/cache"_b) + ps("title"_b)
                + ps("\xc3\x9c"
                     "ber \xe2\x82\xac"_b)
                + "}"_b;
        } else {
            const QByteArray file = "2023/05/image-"_b + n + ".jpg"_b;
            value = "a:5:{"_b + ps("width"_b) + "i:1024;"_b + ps("height"_b) + "i:768;"_b
                + ps("file"_b) + ps(file) + ps("sizes"_b) + "a:1:{"_b + ps("thumbnail"_b)
                + "a:3:{"_b + ps("file"_b) + ps(url + "image-"_b + n + "-150x150.jpg"_b)
                + ps("width"_b) + "i:150;"_b + ps("mime-type"_b) + ps("image/jpeg"_b) + "}}"_b
                + ps("image_meta"_b) + "a:2:{"_b + ps("caption"_b)
                + ps("A \"caf\xc3\xa9\" at night\nsecond line"_b) + ps("copyright"_b) + ps(""_b)
                + "}}"_b;
        }
        line += (i > first ? ","_b : ""_b) + "("_b + n + ","_b + QByteArray::number(i / 3)
            + ",'_meta','"_b + esc(value) + "')"_b;
    }
    return line + ";"_b;
}

// A table of two to four translations of short texts over a few letters, so that they overlap,
// hold one another and meet at their ends in every way, and texts made of them.
struct RandomTable
{
    RandomTable(std::mt19937 &random, std::size_t shortestFrom, std::size_t shortestTo,
                std::string_view fromLetters = "ab./", std::string_view toLetters = "ab./x")
        : rng(random)
    {
        for (int k = 0, n = 2 + int(rng() % 3); k < n; ++k) {
            pairs << QString::fromLatin1(text(fromLetters, shortestFrom, 4))
                  << QString::fromLatin1(text(toLetters, shortestTo, 5));
            pieces << pairs.at(pairs.size() - 2).toLatin1() << pairs.back().toLatin1();
        }
    }
    QByteArray text(std::string_view letters, std::size_t min, std::size_t max)
    {
        QByteArray t;
        for (std::size_t i = 0, n = min + rng() % (max - min + 1); i < n; ++i)
            t += letters[rng() % letters.size()];
        return t;
    }
    // One to parts texts of the table or runs of a few letters, run together.
    QByteArray mixed(int parts)
    {
        QByteArray t;
        for (int p = 0, n = 1 + int(rng() % unsigned(parts)); p < n; ++p)
            t += rng() % 3 ? pieces.at(int(rng() % pieces.size())) : text("ab./x ", 1, 3);
        return t;
    }

    std::mt19937 &rng;
    QStringList pairs; // from, to, from, to ...
    QByteArrayList pieces; // the same texts
};

// Rewrites the dump at path into outPath through table, with the reader and the rewriter set up
// by setUp first (threads, sizes). False when anything failed; counts, when asked, what the
// rewriter read and rewrote.
bool rewriteDump(const QString &path, const QString &outPath,
                 const std::vector<scrub::BytePair> &table,
                 const std::function<void(scrub::DumpReader &, scrub::DumpRewriter &)> &setUp,
                 std::uint64_t *bytesRead = nullptr, std::uint64_t *linesRewritten = nullptr,
                 std::uint64_t *walked = nullptr, std::uint64_t *scannedMapped = nullptr,
                 std::uint64_t *readBack = nullptr, std::uint64_t *heldAhead = nullptr)
{
    scrub::DumpReader reader;
    if (!reader.open(path))
        return false;
    const scrub::LineEnd lineEnd = reader.detectLineEnd();
    scrub::DumpWriter writer;
    if (!writer.create(outPath))
        return false;
    scrub::DumpRewriter rewriter(table, scrub::sqltext::QuoteStyle::Backslash);
    setUp(reader, rewriter);
    const bool ran = rewriter.run(reader, writer, lineEnd);
    if (!writer.finish() || !ran)
        return false;
    if (bytesRead)
        *bytesRead = rewriter.bytesRead();
    if (linesRewritten)
        *linesRewritten = rewriter.linesRewritten();
    if (walked)
        *walked = rewriter.walked();
    if (scannedMapped)
        *scannedMapped = rewriter.scannedMapped();
    if (readBack)
        *readBack = rewriter.readBack();
    if (heldAhead)
        *heldAhead = rewriter.heldAhead();
    return true;
}

// The same value as a dump written with backslash escapes turned off writes it: only the
// single quote is doubled.
QByteArray escPlain(const QByteArray &raw)
{
    return QByteArray(raw).replace("'", "''");
}

// The lists of a line's scan as the walk looks them up.
scrub::LineScrubber::Index indexOf(const scrub::LineScan &scan)
{
    scrub::LineScrubber::Index index;
    index.hits = scan.starts.data();
    index.hitCount = scan.starts.size();
    index.markers = scan.markers.data();
    index.markerCount = scan.markers.size();
    return index;
}

// A line scanned for one translation (backslash escapes on) as the rewrite scans it before its
// walk: the occurrences and markers listed (listed()), and the index the walk looks them up in.
// line must outlive it.
struct ScannedLine
{
    ScannedLine(const QByteArray &line, const std::string &from, const std::string &to)
        : in(line.constData(), std::size_t(line.size()))
        , pair(scrub::PreparedPair::make({ from, to }, scrub::sqltext::QuoteStyle::Backslash))
    {
        scrub::MultiFinder({ from }).scanLine(in, scan);
        index = indexOf(scan);
    }
    bool listed() const { return scan.listed && scan.markersListed; }

    std::string_view in;
    scrub::PreparedPair pair;
    scrub::LineScan scan;
    scrub::LineScrubber::Index index;
};

// A serialized array of small serialized strings, of at least the bytes given: the n-th
// address + n + ".jpg" + middle + caption words repeated: the values of a gallery's captions.

QByteArray captionArray(int bytes, const QByteArray &address, const QByteArray &middle, int repeats)
{
    QByteArray items;
    int n = 0;
    for (; items.size() < bytes; ++n)
        items += "i:"_b + QByteArray::number(n) + ";"_b
            + ps(address + QByteArray::number(n) + ".jpg"_b + middle
                 + "ordinary words of a caption, "_b.repeated(repeats));
    return ps("a:"_b + QByteArray::number(n) + ":{"_b + items + "}"_b);
}

// A serialized string nested depth deep: at every level an array holding the address beside
// the next string, and at the core pieces of text with the address and the folder among
// quotes, backslashes, semicolons, "%", "_", line ends and UTF-8 letters (and, when closings
// is set, text that reads as the end of a serialized string). The core's length is declared
// skew bytes off.
QByteArray nestedValue(int depth, int pieces, const QByteArray &address, const QByteArray &folder,
                       bool closings = true, int skew = 0)
{
    const QByteArray piece = "Caf\xc3\xa9 \"q\" it's C:\\d\\ 100% a_b; "_b
        + (closings ? "\";s:1:\"x\"; "_b : ""_b) + "http://"_b + address + "/p "_b + folder
        + "/wp\r\n"_b;
    const QByteArray core = piece.repeated(pieces);
    QByteArray value = "s:"_b + QByteArray::number(core.size() + skew) + ":\""_b + core + "\";"_b;
    for (int level = 1; level < depth; ++level)
        value = ps("a:2:{i:0;"_b + ps("http://"_b + address + "/"_b + QByteArray::number(level))
                   + "i:1;"_b + value + "}"_b);
    return value;
}

// How a row holding a nested value is written: in a literal in single quotes, or in double
// quotes (a double quote escaped or doubled), "\\" before "%" and "_" written "\" alone (the
// server keeps the backslash of "\%" and "\_"), or with backslash escapes off.
enum class Quoting { Single, Double, DoubleDoubled, Percent, Plain };

QByteArray nestedRow(int id, const QByteArray &value, Quoting quoting)
{
    switch (quoting) {
    case Quoting::Single:
        return "("_b + QByteArray::number(id) + ",'"_b + esc(value) + "')"_b;
    case Quoting::Double:
    case Quoting::DoubleDoubled:
        return "("_b + QByteArray::number(id) + ",\""_b
            + escDq(value, quoting == Quoting::DoubleDoubled) + "\")"_b;
    case Quoting::Percent:
        return "("_b + QByteArray::number(id) + ",'"_b
            + esc(value).replace("\\\\%", "\\%").replace("\\\\_", "\\_") + "')"_b;
    case Quoting::Plain:
        break;
    }
    return "("_b + QByteArray::number(id) + ",'"_b + escPlain(value) + "')"_b;
}
} // namespace

// The rewrite of whole dumps takes shortcuts: one scan of a line for every search text at
// once, replacements made where that scan found them, translations skipped without searching
// again, a read-ahead thread that hands over blocks of whole lines, and the work done on a
// helper thread while the caller's thread lets events run. Each must give exactly what the
// plain line-by-line, translation-by-translation rewrite gives.
class TestScrubRewrite : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(m_dir.isValid()); }
    void findersAgreeWithPlainSearch();
    void lineListsKeptForTheNextLine();
    void sameAsOneTranslationAtATime_data();
    void sameAsOneTranslationAtATime();
    void randomTablesGiveTheOneAtATimeBytes();
    void randomTablesAroundBrokenStrings();
    void randomTablesOnLongLines();
    void escapedOccurrencesOnLongLines();
    void nestedValuesGiveTheOneAtATimeBytes_data();
    void nestedValuesGiveTheOneAtATimeBytes();
    void nestedValuesCostTheirBytes_data();
    void nestedValuesCostTheirBytes();
    void longBodyWalkedOnce();
    void longBodyReadAlongItsWalk();
    void longBodiesWalkedAlongAsHeld_data();
    void longBodiesWalkedAlongAsHeld();
    void longBodyWalkedByThreads_data();
    void longBodyWalkedByThreads();
    void threadedWalkStopsWhereHandingOnFails();
    void longLineWalkedAsInMemory();
    void markersPastTheListInOneWalk_data();
    void markersPastTheListInOneWalk();
    void longBodiesAcrossSpillWindows_data();
    void longBodiesAcrossSpillWindows();
    void spillWithoutRoomFailsCleanly();
    void longBodiesWrittenInPlace_data();
    void longBodiesWrittenInPlace();
    void writerPutsBytesWhereTheRangeStands();
    void occurrencesAcrossStringEdgesStay_data();
    void occurrencesAcrossStringEdgesStay();
    void stringsPassedWholeAsOneByOne_data();
    void stringsPassedWholeAsOneByOne();
    void passedStringsReportTheirBytes();
    void blocksHandOverWholeLines_data();
    void blocksHandOverWholeLines();
    void threadsWriteBlocksInFileOrder_data();
    void threadsWriteBlocksInFileOrder();
    void threadsGiveTheOneThreadBytes_data();
    void threadsGiveTheOneThreadBytes();
    void longLinesInBoundedMemory();
    void longLinesReadOnce();
    void uncutLinesScannedAsRead();
    void mappedLineHeldAsTheFile();
    void uncutLinesHeldAheadAsMapped();
    void uncutLinesAcrossWindowSeams_data();
    void uncutLinesAcrossWindowSeams();
    void hugeSerializedStringsInBoundedMemory();
    void statementsOnManyLinesInBoundedMemory();
    void modeSwitchedAfterTheHead_data();
    void modeSwitchedAfterTheHead();
    void modeNamedInEveryRow();
    void protectedRowsUnderAnsiQuotes();
    void commentsReadAsTheClientReadsThem_data();
    void commentsReadAsTheClientReadsThem();
    void readerFindsTheModeNamed();
    void backslashRunsJudgedWholeAtSeams();
    void backslashRunsAtSeamsAsOneThread();
    void scanReadsAcrossBlocks();
    void scanReadsEachByteOnce_data();
    void scanReadsEachByteOnce();
    void scanOfALongLineWhoseFirstValueStandsFarIn();
    void eventsRunWhileTheDumpIsRead();

private:
    QString writeDump(const QByteArray &content)
    {
        const QString path = m_dir.path() + QStringLiteral("/database.sql");
        testsupport::writeFile(path, content);
        return path;
    }

    QTemporaryDir m_dir;
    testsupport::ScriptedDialogs m_dialogs;
};

void TestScrubRewrite::lineListsKeptForTheNextLine()
{
    // A long line's lists, emptied for the next long line, keep their room up to a bound and give
    // back what lies past it: each next line, of few entries, of more than the bound holds (the
    // pages given back touched again), and of more than a list takes (no list kept), is listed
    // whole and as recorded, whatever the line before left.
    using scrub::MultiFinder;
    scrub::LineScan scan;
    const std::size_t counts[] = { 700000, 3, MultiFinder::MaxListed + 5, 900000, 10 };
    std::uint32_t round = 0;
    for (const std::size_t count : counts) {
        ++round;
        const QString what = QStringLiteral("line %1, %2 entries").arg(round).arg(count);
        scan.occurs.assign(2, 0);
        scan.starts.reserve(MultiFinder::MaxListed);
        scan.needles.reserve(MultiFinder::MaxListed);
        scan.markers.reserve(MultiFinder::MaxListed);
        for (std::size_t i = 0; i < count; ++i) {
            MultiFinder::record(scan, 5 * i + round, std::uint32_t((i + round) % 2));
            MultiFinder::recordMarker(scan, 5 * i + round + 2);
        }
        const bool listed = count <= MultiFinder::MaxListed;
        QVERIFY2(scan.listed == listed && scan.markersListed == listed, qPrintable(what));
        QCOMPARE(scan.distinct, std::size_t(count > 1 ? 2 : 1));
        if (listed) {
            QVERIFY2(scan.starts.size() == count && scan.needles.size() == count
                         && scan.markers.size() == count,
                     qPrintable(what));
            for (std::size_t i = 0; i < count; ++i) {
                if (scan.starts[i] != 5 * i + round || scan.needles[i] != (i + round) % 2
                    || scan.markers[i] != 5 * i + round + 2)
                    QFAIL(qPrintable(what + QStringLiteral(": entry %1").arg(i)));
            }
        }
        MultiFinder::emptyKeeping(scan, scrub::hugepages::PageSize);
        QVERIFY2(scan.starts.empty() && scan.needles.empty() && scan.markers.empty() && scan.listed
                     && scan.markersListed && !scan.serialMarker && scan.distinct == 0
                     && scan.occurs.empty(),
                 qPrintable(what));
    }
}

void TestScrubRewrite::findersAgreeWithPlainSearch()
{
    // Search texts anchored at different offsets (on their rarest pair of bytes), one of a
    // single byte, one overlapping itself; and texts of one address that share their anchor
    // pair (looked for once), at different offsets: found in texts of every length around the
    // 16- and 32-byte steps of the vector loops, at every place and from every start.
    // The markers ("s:" and a digit) too, among the bytes next to the digits and bytes from 0x80
    // on, which the vector loops compare as negative numbers.
    const struct
    {
        std::vector<std::string> needles;
        std::string filler;
    } sets[] = {
        { { "old.test", "/srv/Old", "xY", "q", "s:9", "aaaa" }, "aaxYs:1 old.tes/srv/OOq" },
        { { "/srv/old.test", "\\srv\\old.test", "old.test", "d.te", "xY" },
          "ad.s:1\\srv/old.tesxY" },
        { { "old.test", "s:\xb9" }, "ss::0/9:\xb0\xff\x30\x3a.test" },
    };
    std::mt19937 rng(20240607);
    scrub::LineScan scan;
    for (const auto &[needles, filler] : sets) {
        const scrub::MultiFinder finder(needles);
        for (std::size_t len = 0; len < 140; ++len) {
            for (int trial = 0; trial < 12; ++trial) {
                std::string hay;
                for (std::size_t i = 0; i < len; ++i)
                    hay += filler[rng() % filler.size()];
                const std::string &planted = needles[rng() % needles.size()];
                if (len >= planted.size())
                    hay.replace(rng() % (len - planted.size() + 1), planted.size(), planted);
                for (std::size_t from = 0; from <= len; ++from) {
                    std::size_t want = std::string::npos;
                    for (const std::string &n : needles)
                        want = std::min(want, hay.find(n, from));
                    QCOMPARE(finder.find(hay, from), want);
                }
                finder.scanLine(hay, scan);
                std::map<std::size_t, std::set<std::size_t>> starts;
                for (std::size_t i = 0; i < scan.starts.size(); ++i)
                    starts[scan.needles[i]].insert(scan.starts[i]);
                for (std::size_t k = 0; k < needles.size(); ++k) {
                    std::set<std::size_t> want;
                    for (std::size_t at = hay.find(needles[k]); at != std::string::npos;
                         at = hay.find(needles[k], at + 1))
                        want.insert(at);
                    QCOMPARE(starts[k], want);
                    QCOMPARE(bool(scan.occurs[k]), !want.empty());
                }
                scrub::PlaceList markers;
                for (std::size_t p = 0; p + 2 < len; ++p) {
                    if (hay[p] == 's' && hay[p + 1] == ':' && hay[p + 2] >= '0'
                        && hay[p + 2] <= '9')
                        markers.push_back(std::uint32_t(p));
                }
                QCOMPARE(scan.markers, markers);
                QCOMPARE(scan.serialMarker, !markers.empty());
            }
        }
    }
    // What may change the reading of the statements after it (a name of the SQL mode, what
    // may begin a delimiter command), looked for in one pass: as found place by place.
    const std::string pieces[]
        = { "SQL_mode", "sql_mod", "DeLimiter", "\\d", "\\\\d", "lxm", "l_m", "d", "\\", "x", " " };
    for (std::size_t len = 0; len < 200; len += 3) {
        for (int trial = 0; trial < 8; ++trial) {
            std::string hay;
            while (hay.size() < len)
                hay += pieces[rng() % std::size(pieces)];
            for (std::size_t from = 0; from <= hay.size(); from += 1 + rng() % 5) {
                std::size_t want = std::string::npos;
                for (std::size_t k = from; k < hay.size() && want == std::string::npos; ++k) {
                    std::string word = hay.substr(k, 8);
                    for (char &c : word)
                        c = char(std::tolower(static_cast<unsigned char>(c)));
                    if (word == "sql_mode" || util::sqltext::delimiterCommandAt(hay, k))
                        want = k;
                }
                QCOMPARE(scrub::sqltext::findReadingSwitch(hay, from), want);
            }
        }
    }
    // The list of markers stops at its bound, the last one listed or the first one past it
    // standing anywhere in a step of the vector loops: whole up to the bound, given up after it.
    const scrub::MultiFinder finder({ "old.test" });
    for (const std::size_t lead : { 0, 1, 13, 31 }) {
        for (const std::size_t count :
             { scrub::MultiFinder::MaxListed, scrub::MultiFinder::MaxListed + 1 }) {
            std::string line(lead, 'x');
            for (std::size_t i = 0; i < count; ++i)
                line += i % 3 ? "s:1;" : "s:22";
            finder.scanLine(line, scan);
            QVERIFY(scan.serialMarker);
            QCOMPARE(scan.markersListed, count <= scrub::MultiFinder::MaxListed);
            QCOMPARE(scan.markers.size(), scan.markersListed ? count : 0);
            if (scan.markersListed)
                QCOMPARE(scan.markers.back(), std::uint32_t(lead + 4 * (count - 1)));
        }
    }
}

void TestScrubRewrite::sameAsOneTranslationAtATime_data()
{
    QTest::addColumn<QStringList>("pairs"); // from, to, from, to ...
    QTest::addColumn<QByteArrayList>("extra"); // lines made for this table

    QTest::newRow("one translation") << QStringList { "old.test", "new.test" } << QByteArrayList {};
    QTest::newRow("longer search text first")
        << QStringList { "old.test/wp-content", "new.test/content", "old.test", "new.test" }
        << QByteArrayList {};
    QTest::newRow("shorter search text first")
        << QStringList { "old.test", "new.test", "old.test/wp-content", "gone" }
        << QByteArrayList {};
    QTest::newRow("replacement ends in a later search text")
        << QStringList { "AAA", "xold", "old.test", "new.test" }
        << QByteArrayList { "INSERT INTO `t` VALUES ('AAA.test','"_b + ps("AAA.test") + "');"_b };
    QTest::newRow("replacement begins a later search text")
        << QStringList { "AAA", "new.te", "test/a", "T" }
        << QByteArrayList { "INSERT INTO `t` VALUES ('AAAst/a','"_b + ps("AAAst/a") + "');"_b };
    QTest::newRow("deletion joins a later search text")
        << QStringList { "X", "", "bc", "Q" }
        << QByteArrayList { "INSERT INTO `t` VALUES ('abXcd','"_b + ps("abXcd") + "');"_b };
    QTest::newRow("new lengths form a later search text")
        << QStringList { "old.test", "newer.test", ":17:", ":77:" }
        << QByteArrayList { "INSERT INTO `t` VALUES ('"_b + esc(ps("http://old.test")) + "');"_b };
    QTest::newRow("search text inside an earlier one")
        << QStringList { "/srv/old.test",    "/srv/new.example", "\\\\srv\\\\old.test",
                         "/srv/new.example", "old.test",         "new.example" }
        << QByteArrayList { "INSERT INTO `t` VALUES ('"_b
                            + esc(ps("/srv/old.test"_b) + ps("/srv/old."_b) + "test/srv/old.test"_b)
                            + "','"_b + ps("x/srv/old.te"_b) + "st');"_b };
    // The old folder ends in the first letters of the old domain: lines where they stand apart
    // (with a serialized length that does not hold) and where they overlap.
    QTest::newRow("search text ending where a later one begins")
        << QStringList { "/var/www/old", "/srv/new", "old.example.com", "new.example" }
        << QByteArrayList {
               "INSERT INTO `t` VALUES (1,'after the head of the line','"_b
                   + esc(ps("/var/www/old/a"_b) + ps("http://old.example.com/b"_b))
                   + "','/var/www/old x old.example.com','"_b
                   + esc("a:1:{i:0;s:5:\"/var/www/old/c old.example.com\";}"_b) + "');"_b,
               "INSERT INTO `t` VALUES (1,'after the head of the line','"_b
                   + esc(ps("/var/www/old.example.com"_b) + ps("old.example.com/var/www/old"_b))
                   + "');"_b
           };
    QTest::newRow("search text beginning where a later one ends")
        << QStringList { "/wp/old", "/srv/new", "old.test/wp", "new.test" }
        << QByteArrayList {
               "INSERT INTO `t` VALUES (1,'after the head of the line','http://old.test/wp/old/x','"_b
               + esc(ps("old.test/wp/old"_b) + ps("/wp/old, old.test/wp"_b)) + "');"_b
           };
    // The new folder ends in the first letter of the old domain: where the old folder stands
    // right before the rest of the domain, the domain appears once the folder is replaced (and
    // is replaced in turn); where it does not, the line is the same as in one walk.
    QTest::newRow("replacement ending where a later search text begins")
        << QStringList { "/srv/www/wordpress.test", "/srv/bench-new", "wordpress.test",
                         "bench-new.example" }
        << QByteArrayList { "INSERT INTO `t` VALUES (1,'after the head of the line','"_b
                                + esc(ps("/srv/www/wordpress.test/a"_b)
                                      + ps("http://wordpress.test/b"_b))
                                + "');"_b,
                            "INSERT INTO `t` VALUES (1,'after the head of the line','"_b
                                + esc(ps("/srv/www/wordpress.testordpress.test/a"_b)
                                      + ps("http://wordpress.test/b"_b))
                                + "','/srv/www/wordpress.testordpress.test');"_b };
    QTest::newRow("WordPress rows, the new folder ending in the old domain's first letter")
        << QStringList { "/var/www/old", "/srv/new-o",      "\\\\var\\\\www\\\\old",
                         "/srv/new-o",   "old.example.com", "new.test" }
        << QByteArrayList { wordPressLine("wp_postmeta", 64 << 10),
                            wordPressLine("wp_posts", 64 << 10) };
    QTest::newRow("replacement beginning where a later search text ends")
        << QStringList { "/srv/www/site", "test/new", "old.te", "new.example" }
        << QByteArrayList { "INSERT INTO `t` VALUES (1,'after the head of the line','"_b
                            + esc(ps("old./srv/www/site"_b) + ps("http://old.test/b"_b))
                            + "','old./srv/www/site');"_b };
    // Two replacements written side by side complete a later search text between them, which
    // neither one's own bytes around it would.
    QTest::newRow("replacements meeting in a later search text")
        << QStringList { "/srv/www/wordpress.test", "/srv/bench-new", "XYZ",
                         "ordpress.test!",          "wordpress.test", "bench-new.example" }
        << QByteArrayList {
               "INSERT INTO `t` VALUES (1,'after the head of the line','"_b
               + esc(ps("/srv/www/wordpress.testXYZ"_b) + ps("http://wordpress.test"_b)) + "');"_b
           };
    QTest::newRow("chain") << QStringList { "A1", "B2", "B2", "C3" } << QByteArrayList {};
    QTest::newRow("search text overlapping itself")
        << QStringList { "aa", "b" }
        << QByteArrayList { "INSERT INTO `t` VALUES ('aaaaa','"_b + ps("aaaaa") + "');"_b };
    QTest::newRow("replacement needing escapes")
        << QStringList { "old.test", "o'neil \"x\".test" } << QByteArrayList {};
    QTest::newRow("search texts inside escapes")
        << QStringList { "AAA", "x\ny", "ny", "Q" }
        << QByteArrayList { "INSERT INTO `t` VALUES ('AAA','"_b + ps("AAA")
                            + "','a\\nyb\\\\ny');"_b };
    QTest::newRow("one-byte search text") << QStringList { "~", "-tilde-" } << QByteArrayList {};
    // A search text found only inside an escape sequence (the opening quote of a serialized
    // string) is replaced nowhere, but its walk of the line still repairs the length it passes.
    const QByteArray row = "INSERT INTO `t` VALUES (1,'after the head of the line','"_b;
    QTest::newRow("search text only inside an escape, on a length that does not hold")
        << QStringList { "\"x", "Q", "old.test", "new.test" }
        << QByteArrayList { row + "s:9:\\\"xab\\\";');"_b };
    // What one translation writes or takes away around a serialized string that does not read
    // as one (its length runs past its text, or it has no closing) can make it one for a later
    // translation's walk, which then repairs its length; or break one that did.
    QTest::newRow("a \";\" written completes the closing of a string")
        << QStringList { "Q", ";", "old.test", "new.test" }
        << QByteArrayList { row + "s:5:\\\"ab\\\"Q','old.test');"_b };
    QTest::newRow("a \";\" taken away breaks the closing of a string")
        << QStringList { ";Q", "Z", "old.test", "new.test" }
        << QByteArrayList { row + "s:2:\\\"ab\\\";Qs:1:\\\"c\\\";','old.test');"_b };
    QTest::newRow("written text completes the marker of a string")
        << QStringList { "Q", "news", "old.test", "new.test" }
        << QByteArrayList { row + "Q:5:\\\"ab\\\";','old.test');"_b };
    QTest::newRow("written digits complete the marker of a string")
        << QStringList { "Q", "5", "old.test", "new.test" }
        << QByteArrayList { row + "s:Q:\\\"ab\\\";','old.test');"_b };
    QTest::newRow("shorter text ends the literal of a string whose length runs past it")
        << QStringList { "QQ", "Z", "old.test", "new.test" }
        << QByteArrayList { row + "s:6:\\\"ab\\\";QQ','old.test');"_b };
    // Written outside a literal, a comment mark hides the rest of the line from a later walk,
    // which then takes the literals after it for text and escapes nothing in them.
    QTest::newRow("a comment mark written outside a literal")
        << QStringList { "X", "#", "old.test", "o'ld.test" }
        << QByteArrayList { row + "',X,'old.test');"_b };
    QTest::newRow("a comment mark formed with the byte before a replacement")
        << QStringList { "X", "-1", "old.test", "o'ld.test" }
        << QByteArrayList { row + "',-X,'old.test');"_b };
    QTest::newRow("independent translations, one needing escapes")
        << QStringList { "old.test", "o'neil \"x\".test", "/srv/site", "/home/new" }
        << QByteArrayList {};
    QStringList twelve;
    const char *words[] = { "alpha", "bravo", "charlie", "delta",  "echo", "foxtrot",
                            "golf",  "hotel", "india",   "juliet", "kilo", "lima" };
    for (const char *w : words)
        twelve << QStringLiteral("%1-site").arg(QLatin1String(w))
               << QStringLiteral("%1.site").arg(QString::fromLatin1(w).toUpper());
    QTest::newRow("twelve translations") << twelve << QByteArrayList {};
    QStringList chain;
    for (int i = 0; i < 12; ++i)
        chain << QStringLiteral("t%1x").arg(i) << QStringLiteral("t%1x").arg(i + 1);
    QTest::newRow("twelve translations in a chain") << chain << QByteArrayList {};
    QStringList seventy;
    for (int i = 0; i < 70; ++i)
        seventy << QStringLiteral("w%1.").arg(i, 2, 10, QLatin1Char('0'))
                << QStringLiteral("W%1:").arg(i * 7 % 70, 2, 10, QLatin1Char('0'));
    QTest::newRow("seventy translations") << seventy << QByteArrayList {};
}

void TestScrubRewrite::sameAsOneTranslationAtATime()
{
    QFETCH(QStringList, pairs);
    QFETCH(QByteArrayList, extra);
    const ScrubSQL s = backslashScrubber(pairs);
    const std::vector<scrub::BytePair> table = s.dTranslations.forRewrite();
    const QByteArrayList lines = linesFor(pairs) + extra;
    QByteArray dump;
    QByteArray expected;
    int changed = 0;
    for (const QByteArray &line : lines) {
        const QByteArray want = reference(s, table, line);
        changed += want != line;
        QCOMPARE(s.RewriteLine(line), want);
        dump += line + "\n"_b;
        expected += want + "\n"_b;
    }
    QVERIFY(changed >= 3);

    ScrubSQL file = s;
    file.fiOld = writeDump(dump);
    ScrubSQL::setTemporaryFolder(m_dir.path());
    file.MigrateSQL();
    ScrubSQL::setTemporaryFolder(QString());
    QCOMPARE(testsupport::readFile(file.fiOld), expected);
}

void TestScrubRewrite::randomTablesGiveTheOneAtATimeBytes()
{
    // Tables of short search texts and replacements over a few letters, so that they overlap,
    // hold one another and meet at their ends in every way, and lines made of the same texts, as
    // plain text and in serialized strings (nested too): the rewrite's shortcuts (one walk for
    // several translations, the checks of the line that allow it, the direct replacement)
    // against the one-translation-at-a-time rewrite.
    std::mt19937 rng(20261214);
    int lines = 0;
    int changed = 0;
    for (int trial = 0; trial < 400; ++trial) {
        RandomTable random(rng, 1, 0);
        const ScrubSQL s = backslashScrubber(random.pairs);
        const std::vector<scrub::BytePair> table = s.dTranslations.forRewrite();
        auto mixed = [&random] { return random.mixed(8); };
        for (int l = 0; l < 6; ++l) {
            // Each text drawn in a statement of its own, in the same order under every compiler.
            const QByteArray first = mixed();
            const QByteArray inner = mixed();
            const QByteArray innermost = mixed();
            const QByteArray nested = "a:2:{"_b + ps(first) + ps(inner + ps(innermost)) + "}"_b;
            const QByteArray plain = mixed();
            const QByteArray serialized = mixed();
            const QByteArray line = "INSERT INTO `t` VALUES (1,'after the head of the line','"_b
                + esc(plain) + "','"_b + esc(ps(serialized) + nested) + "');"_b;
            const QByteArray want = reference(s, table, line);
            ++lines;
            changed += want != line;
            QCOMPARE(s.RewriteLine(line), want);
        }
    }
    QVERIFY2(changed > lines / 2, qPrintable(QStringLiteral("%1 of %2").arg(changed).arg(lines)));
}

void TestScrubRewrite::randomTablesAroundBrokenStrings()
{
    // Tables whose texts hold the bytes that open and close serialized strings ("s", ":", a
    // digit, ";"), on lines that also hold strings that do not read as written: lengths that run
    // past their text or fall short of it, openings without a closing, closings without an
    // opening. What one translation writes or takes away there can make a later one's walk read
    // a string where the line held none, or none where it held one. Each line is rewritten in
    // memory, mapped from a dump (the walks written on as they are made), and with the others
    // on one line cut into pieces, as the one-translation-at-a-time rewrite leaves it.
    std::mt19937 rng(20261216);
    const QByteArrayList syntax {
        "s:"_b,       "s:1"_b,   ":2:"_b, "\\\""_b, "\\\";"_b,          ";"_b,
        "s:3:\\\""_b, "a:1:{"_b, "}"_b,   "i:0;"_b, "s:9:\\\"ab\\\";"_b
    };
    const QString outPath = m_dir.path() + QStringLiteral("/rewritten.sql");
    int changed = 0;
    int lines = 0;
    for (int trial = 0; trial < 150; ++trial) {
        // Half of the tables write and take away such bytes, half only plain letters, which
        // still move the text after a string that does not read as written.
        RandomTable random(rng, 1, trial % 2, trial % 2 ? "ab;s:1" : "ab.",
                           trial % 2 ? "ab;s:1x" : "abx");
        const ScrubSQL s = backslashScrubber(random.pairs);
        const std::vector<scrub::BytePair> table = s.dTranslations.forRewrite();
        auto text = [&] {
            QByteArray t;
            for (int p = 0, n = 2 + int(rng() % 6); p < n; ++p) {
                const unsigned kind = rng() % 4;
                t += kind == 0  ? syntax.at(int(rng() % syntax.size()))
                    : kind == 1 ? esc(ps(random.mixed(3)))
                                : random.mixed(3);
            }
            return t;
        };
        QByteArray dump;
        QByteArray expected;
        QByteArrayList rows;
        for (int l = 0; l < 8; ++l) {
            // A literal that ends in a string whose closing is followed by no serialized data
            // and whose length may run past the literal's end.
            // Each drawn in a statement of its own, in the same order under every compiler.
            const int length = 1 + int(rng() % 12);
            const QByteArray body = random.mixed(2);
            const QByteArray after = random.mixed(2);
            const QByteArray last
                = "s:"_b + QByteArray::number(length) + ":\\\""_b + body + "\\\";"_b + after;
            const QByteArray firstText = text();
            const QByteArray secondText = text();
            rows << "(1,'after the head of the line','"_b + firstText + "','"_b + secondText
                    + "','"_b + last + "')"_b;
            const QByteArray line = "INSERT INTO `t` VALUES "_b + rows.back() + ";"_b;
            const QByteArray want = reference(s, table, line);
            ++lines;
            changed += want != line;
            QVERIFY2(s.RewriteLine(line) == want,
                     qPrintable(random.pairs.join(QLatin1Char(' ')) + QStringLiteral("\n")
                                + QString::fromLatin1(line)));
            dump += line + "\n"_b;
            expected += want + "\n"_b;
        }
        QVERIFY(rewriteDump(writeDump(dump), outPath, table,
                            [this](scrub::DumpReader &reader, scrub::DumpRewriter &rewriter) {
                                reader.setBuffers(2, 64);
                                rewriter.setThreads(1);
                                rewriter.setSpillFolder(
                                    QFile::encodeName(m_dir.path()).toStdString());
                                rewriter.setLongLines(64);
                            }));
        QVERIFY2(testsupport::readFile(outPath) == expected,
                 qPrintable(random.pairs.join(QLatin1Char(' '))));
        // The same rows on one line, cut into pieces of a row or two for three threads.
        const QByteArray line = "INSERT INTO `t` VALUES "_b + rows.join(',') + ";"_b;
        QVERIFY(rewriteDump(writeDump(line + "\n"_b), outPath, table,
                            [this](scrub::DumpReader &reader, scrub::DumpRewriter &rewriter) {
                                reader.setBuffers(2, 256);
                                rewriter.setThreads(3);
                                rewriter.setSpillFolder(
                                    QFile::encodeName(m_dir.path()).toStdString());
                                rewriter.setLongLines(256);
                                rewriter.setPieceSize(64);
                            }));
        QVERIFY2(testsupport::readFile(outPath) == reference(s, table, line) + "\n"_b,
                 qPrintable(random.pairs.join(QLatin1Char(' ')) + QStringLiteral("\n")
                            + QString::fromLatin1(line)));
    }
    QVERIFY2(changed > lines / 2, qPrintable(QStringLiteral("%1 of %2").arg(changed).arg(lines)));
}

void TestScrubRewrite::randomTablesOnLongLines()
{
    // The same kind of tables on long lines of such rows, cut into small pieces that three
    // threads rewrite: each piece judged alone must give what the whole line gives one
    // translation at a time.
    std::mt19937 rng(20261215);
    const QString outPath = m_dir.path() + QStringLiteral("/rewritten.sql");
    for (int trial = 0; trial < 40; ++trial) {
        RandomTable random(rng, 2, 1);
        const ScrubSQL s = backslashScrubber(random.pairs);
        const std::vector<scrub::BytePair> table = s.dTranslations.forRewrite();
        auto mixed = [&random] { return random.mixed(6); };
        QByteArray dump;
        QByteArray expected;
        for (int l = 0; l < 3; ++l) {
            QByteArray line = "INSERT INTO `t` VALUES "_b;
            for (int r = 0; line.size() < (64 << 10); ++r) {
                // Each text drawn in a statement of its own, in the same order under every
                // compiler.
                const QByteArray plain = mixed();
                const QByteArray outer = mixed();
                const QByteArray inner = mixed();
                line += (r ? ","_b : ""_b) + "("_b + QByteArray::number(r) + ",'"_b + esc(plain)
                    + "','"_b + esc("a:1:{i:0;"_b + ps(outer + ps(inner)) + "}"_b) + "')"_b;
            }
            line += ";"_b;
            dump += line + "\n"_b;
            expected += reference(s, table, line) + "\n"_b;
        }
        QVERIFY(expected != dump);
        QVERIFY(rewriteDump(writeDump(dump), outPath, table,
                            [this](scrub::DumpReader &, scrub::DumpRewriter &rewriter) {
                                rewriter.setThreads(3);
                                rewriter.setSpillFolder(
                                    QFile::encodeName(m_dir.path()).toStdString());
                                rewriter.setLongLines(16 << 10);
                                rewriter.setPieceSize(2 << 10);
                            }));
        QVERIFY2(testsupport::readFile(outPath) == expected,
                 qPrintable(random.pairs.join(QLatin1Char(' '))));
    }
}

void TestScrubRewrite::escapedOccurrencesOnLongLines()
{
    // A long line cut into pieces for three threads, whose only occurrence of a search text
    // stands inside an escape sequence (the opening quote of a serialized string) in one row,
    // while a row far from it holds a length that does not hold: the line goes through that
    // translation's walk, which repairs the length in the other piece.
    const ScrubSQL s = backslashScrubber({ "\"x", "Q" });
    const std::vector<scrub::BytePair> table = s.dTranslations.forRewrite();
    QByteArray line = "INSERT INTO `t` VALUES (0,'"_b + esc(ps("xab"_b)) + "')"_b;
    for (int r = 1; line.size() < (64 << 10); ++r)
        line += ",("_b + QByteArray::number(r) + ",'"_b + esc(ps("row "_b + QByteArray::number(r)))
            + "')"_b;
    line += ",(-1,'s:9:\\\"broken\\\";');"_b;
    const QByteArray expected = reference(s, table, line) + "\n"_b;
    QVERIFY(expected.contains("s:6:\\\"broken"));
    const QString outPath = m_dir.path() + QStringLiteral("/rewritten.sql");
    for (const int threads : { 1, 3 }) {
        QVERIFY(rewriteDump(writeDump(line + "\n"_b), outPath, table,
                            [this, threads](scrub::DumpReader &, scrub::DumpRewriter &rewriter) {
                                rewriter.setThreads(threads);
                                rewriter.setSpillFolder(
                                    QFile::encodeName(m_dir.path()).toStdString());
                                rewriter.setLongLines(16 << 10);
                                rewriter.setPieceSize(2 << 10);
                            }));
        QCOMPARE(testsupport::readFile(outPath), expected);
    }
}

void TestScrubRewrite::nestedValuesGiveTheOneAtATimeBytes_data()
{
    QTest::addColumn<QStringList>("pairs"); // from, to, from, to ...
    QTest::addColumn<int>("quoting");
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("pieces"); // of the core
    QTest::addColumn<int>("skew"); // of the core's declared length

    const QStringList shorter { "old.example.com", "new.example" };
    // A double quote in a replacement is written \" (the dump's own style), which the values
    // built with "" for it would not show.
    const QStringList quotes { "/var/www/old", "/srv/new site", "old.example.com",
                               "o'neil \"x\".test" };
    const QStringList quote { "/var/www/old", "/srv/new site", "old.example.com", "o'neil.test" };
    const struct
    {
        const char *name;
        Quoting quoting;
    } quotings[] = { { "single quotes", Quoting::Single },
                     { "double quotes", Quoting::Double },
                     { "double quotes doubled", Quoting::DoubleDoubled },
                     { "backslash percent", Quoting::Percent },
                     { "no backslash escapes", Quoting::Plain } };
    for (const auto &q : quotings) {
        for (int depth = 1; depth <= 6; ++depth) {
            // Cores of a few hundred bytes (walked as long bodies under a small limit) and of
            // about 370 kB (long bodies under the default one).
            for (const int pieces : { 4, 4000 }) {
                QTest::addRow("%s, %d deep, %d pieces, shorter address", q.name, depth, pieces)
                    << shorter << int(q.quoting) << depth << pieces << 0;
                QTest::addRow("%s, %d deep, %d pieces, replacements holding quotes", q.name, depth,
                              pieces)
                    << (q.quoting == Quoting::DoubleDoubled ? quote : quotes) << int(q.quoting)
                    << depth << pieces << 0;
                // The core's length wrong: repaired at the core, the lengths around it hold.
                if (depth % 3 == 0 || depth == 1) {
                    for (const int skew : { -1, 1 }) {
                        QTest::addRow("%s, %d deep, %d pieces, core length %d off", q.name, depth,
                                      pieces, skew)
                            << shorter << int(q.quoting) << depth << pieces << skew;
                    }
                }
            }
        }
    }
}

void TestScrubRewrite::nestedValuesGiveTheOneAtATimeBytes()
{
    // Serialized strings nested one to six deep, every length changed by the rewrite: a body
    // longer than a limit goes to a spill file as it is walked, the lengths of the long bodies
    // in it put in as the file is copied after its own. Whatever the quoting and the limit,
    // the lines come out as the values built with the new texts, and as the
    // one-translation-at-a-time rewrite writes them.
    QFETCH(QStringList, pairs);
    QFETCH(int, quoting);
    QFETCH(int, depth);
    QFETCH(int, pieces);
    QFETCH(int, skew);
    const Quoting how = Quoting(quoting);
    const ScrubSQL s = backslashScrubber(pairs);
    const std::vector<scrub::BytePair> table = s.dTranslations.forRewrite();
    // A core whose length is wrong holds no text that could end it sooner.
    const QByteArray oldValue
        = nestedValue(depth, pieces, "old.example.com", "/var/www/old", skew == 0, skew);
    const QByteArray newAddress = pairs.at(pairs.size() - 1).toUtf8();
    const QByteArray newFolder = pairs.size() == 2 ? "/var/www/old"_b : pairs.at(1).toUtf8();
    const QByteArray newValue = nestedValue(depth, pieces, newAddress, newFolder, skew == 0);
    // A row of its own, and rows in one line longer than the blocks read, beside one without
    // serialized data.
    const int rows = int((pieces < 100 ? 40 << 10 : 1 << 20) / oldValue.size()) + 1;
    auto lines = [how, rows](const QByteArray &value, const QByteArray &plain) {
        QByteArray extended = "INSERT INTO `wp_options` VALUES "_b + nestedRow(2, plain, how);
        for (int id = 3; id < 3 + rows; ++id)
            extended += ","_b + nestedRow(id, value, how);
        return QByteArrayList {
            "INSERT INTO `wp_options` VALUES "_b + nestedRow(1, value, how) + ";"_b,
            extended + ";"_b,
        };
    };
    const QByteArrayList before = lines(oldValue, "http://old.example.com/");
    const QByteArrayList expected = lines(newValue, "http://"_b + newAddress + "/"_b);
    const QByteArray head = how == Quoting::Plain
        ? "/*!40101 SET SQL_MODE='NO_AUTO_VALUE_ON_ZERO,NO_BACKSLASH_ESCAPES' */;\n"_b
        : "/*!40101 SET SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;\n"_b;
    QByteArray dump = head;
    QByteArray wanted = head;
    for (int i = 0; i < before.size(); ++i) {
        // With backslash escapes on, the one-translation-at-a-time rewrite of the line.
        if (how != Quoting::Plain) {
            QVERIFY(reference(s, table, before.at(i)) == expected.at(i));
            QVERIFY(s.RewriteLine(before.at(i)) == expected.at(i));
        }
        dump += before.at(i) + "\n"_b;
        wanted += expected.at(i) + "\n"_b;
    }
    // Whole lines on one thread and pieces of lines on three, the lines longer than the blocks
    // read rewritten as they are read: the bodies are long under a limit of 64 bytes and, when
    // the core is of 370 kB, under the default one.
    const QString path = writeDump(dump);
    const QString outPath = m_dir.path() + QStringLiteral("/rewritten.sql");
    for (const int threads : { 1, 3 }) {
        for (const std::size_t limit : { std::size_t(64), std::size_t(0) }) {
            QVERIFY(rewriteDump(
                path, outPath, table,
                [this, threads, limit](scrub::DumpReader &reader, scrub::DumpRewriter &rewriter) {
                    reader.setBuffers(2, 16 << 10);
                    rewriter.setThreads(threads);
                    rewriter.setSpillFolder(QFile::encodeName(m_dir.path()).toStdString());
                    rewriter.setLongLines(1 << 10);
                    rewriter.setPieceSize(256);
                    rewriter.setBodyLimit(limit);
                }));
            const QByteArray result = testsupport::readFile(outPath);
            QVERIFY2(result == wanted,
                     qPrintable(QStringLiteral("%1 threads, limit %2").arg(threads).arg(limit)));
        }
    }
}

void TestScrubRewrite::nestedValuesCostTheirBytes_data()
{
    QTest::addColumn<int>("quoting");
    QTest::newRow("single quotes") << int(Quoting::Single);
    QTest::newRow("double quotes doubled") << int(Quoting::DoubleDoubled);
    QTest::newRow("no backslash escapes") << int(Quoting::Plain);
}

void TestScrubRewrite::nestedValuesCostTheirBytes()
{
    // A line holding a value of about 4 MB nested one to six deep, its bodies longer than the
    // limit at every depth, rewritten for one translation with and without an output that
    // drains (bodies through the spill file, or held): the same bytes, and no more work at six
    // deep than at one. The work is what the scrubber reports as it goes, a call every megabyte
    // it walks or passes on (so within a call).
    QFETCH(int, quoting);
    const Quoting how = Quoting(quoting);
    const scrub::sqltext::QuoteStyle style = how == Quoting::Plain
        ? scrub::sqltext::QuoteStyle::Plain
        : scrub::sqltext::QuoteStyle::Backslash;
    const scrub::PreparedPair pair
        = scrub::PreparedPair::make({ "old.example.com", "new.example" }, style);
    struct Discard : scrub::ScrubOut::Drain
    {
        std::string bytes;
        void write(std::string_view b) override { bytes.append(b); }
    };
    int firstWork[2] = { 0, 0 };
    for (int depth = 1; depth <= 6; ++depth) {
        const QByteArray line = "INSERT INTO `wp_options` VALUES "_b
            + nestedRow(1, nestedValue(depth, 45000, "old.example.com", "/var/www/old"), how)
            + ";"_b;
        const std::string_view in(line.constData(), std::size_t(line.size()));
        std::string held;
        Discard drained;
        int work[2] = { 0, 0 };
        for (int drains = 0; drains < 2; ++drains) {
            scrub::LineScrubber scrubber;
            scrubber.setBackslashEscapes(how != Quoting::Plain);
            scrubber.setProgress([](void *count) { ++*static_cast<int *>(count); }, &work[drains]);
            scrubber.setSpillFolder(QFile::encodeName(m_dir.path()).toStdString());
            if (drains) {
                scrub::ScrubOut out(&drained);
                scrubber.scrubLine(in, pair, out);
                out.flush();
            } else {
                scrubber.scrubLine(in, pair, held);
            }
        }
        QVERIFY(drained.bytes == held);
        QVERIFY(held.find("old.example.com") == std::string::npos);
        if (depth == 1) {
            firstWork[0] = work[0];
            firstWork[1] = work[1];
        }
        for (int drains = 1; drains >= 0; --drains) {
            QVERIFY2(work[drains] <= firstWork[drains] + 1,
                     qPrintable(QStringLiteral("%1 deep, %2: %3 calls, %4 at one deep")
                                    .arg(depth)
                                    .arg(drains ? "drained" : "held")
                                    .arg(work[drains])
                                    .arg(firstWork[drains])));
        }
    }
}

void TestScrubRewrite::longBodyWalkedOnce()
{
    // Bodies too long to hold, rewritten with an output that drains: each is read from the line
    // as often as the walk that holds every body reads it (its text is walked once and passed on
    // once more, not walked once for its length and again to write it). A body of many small
    // serialized strings, and a value nested six deep whose bodies are all too long to hold.
    const scrub::PreparedPair pair = scrub::PreparedPair::make(
        { "old.example.com", "new.example" }, scrub::sqltext::QuoteStyle::Backslash);
    const QByteArray values[]
        = { captionArray(8 << 20, "http://old.example.com/image-"_b, " it's \"here\", "_b, 18),
            nestedValue(6, 45000, "old.example.com", "/var/www/old") };
    struct Keep : scrub::ScrubOut::Drain
    {
        std::string bytes;
        void write(std::string_view b) override { bytes.append(b); }
    };
    for (const QByteArray &value : values) {
        const QByteArray line
            = "INSERT INTO `wp_options` VALUES "_b + nestedRow(1, value, Quoting::Single) + ";"_b;
        const std::string_view in(line.constData(), std::size_t(line.size()));
        std::string held;
        Keep drained;
        std::uint64_t walked[2] = { 0, 0 };
        for (int drains = 0; drains < 2; ++drains) {
            scrub::LineScrubber scrubber;
            scrubber.setSpillFolder(QFile::encodeName(m_dir.path()).toStdString());
            if (drains) {
                scrub::ScrubOut out(&drained);
                scrubber.scrubLine(in, pair, out);
                out.flush();
            } else {
                scrubber.scrubLine(in, pair, held);
            }
            walked[drains] = scrubber.walked();
        }
        QVERIFY(drained.bytes == held);
        QVERIFY(held.find("old.example.com") == std::string::npos);
        QVERIFY(walked[0] >= std::uint64_t(line.size()) / 2);
        // The reading that finds a long body's end as it is walked counts again, from the last
        // mark, what it reads of the bodies too long to hold inside it: a few bytes more.
        QVERIFY2(walked[1] <= walked[0] + walked[0] / 100,
                 qPrintable(QStringLiteral("%1 bytes read with an output that drains, %2 held")
                                .arg(walked[1])
                                .arg(walked[0])));
    }
}

void TestScrubRewrite::longBodyReadAlongItsWalk()
{
    // A body too long to hold was read to its end before it was walked: the whole line read
    // ahead of the walk, its pages let go of on the way and faulted in again by the walk. With
    // an output that drains (as a mapped line's rewrite has), its end is found by a reading
    // that goes on just ahead of the walk. A body of small strings, one of strings too long to
    // hold themselves, and a long core nested two deep; the bytes those of the walk that holds
    // every body (which still reads ahead).
    const scrub::PreparedPair pair = scrub::PreparedPair::make(
        { "old.example.com", "new.example" }, scrub::sqltext::QuoteStyle::Backslash);
    const struct
    {
        const char *name;
        QByteArray value;
    } values[] = {
        { "small strings",
          captionArray(8 << 20, "http://old.example.com/image-"_b, " it's \"here\", "_b, 18) },
        { "long strings",
          captionArray(8 << 20, "http://old.example.com/image-"_b, " it's \"here\", "_b, 40000) },
        { "long core", nestedValue(2, 80000, "old.example.com", "/var/www/old") },
    };
    struct Keep : scrub::ScrubOut::Drain
    {
        std::string bytes;
        void write(std::string_view b) override { bytes.append(b); }
    };
    for (const auto &v : values) {
        const QByteArray line
            = "INSERT INTO `wp_options` VALUES "_b + nestedRow(1, v.value, Quoting::Single) + ";"_b;
        const std::string_view in(line.constData(), std::size_t(line.size()));
        std::string held;
        Keep drained;
        std::size_t ahead[2] = { 0, 0 };
        for (int drains = 0; drains < 2; ++drains) {
            scrub::LineScrubber scrubber;
            scrubber.setSpillFolder(QFile::encodeName(m_dir.path()).toStdString());
            if (drains) {
                scrub::ScrubOut out(&drained);
                scrubber.scrubLine(in, pair, out);
                out.flush();
                QVERIFY(!scrubber.spillFailed());
            } else {
                scrubber.scrubLine(in, pair, held);
            }
            ahead[drains] = scrubber.readAhead();
        }
        QVERIFY2(drained.bytes == held, v.name);
        QVERIFY(held.find("old.example.com") == std::string::npos);
        QVERIFY2(ahead[0] >= std::size_t(line.size()) / 2, v.name);
        QVERIFY2(ahead[1] <= std::size_t(256) << 10,
                 qPrintable(QStringLiteral("%1: %2 bytes read ahead of the walk")
                                .arg(QLatin1String(v.name))
                                .arg(ahead[1])));
    }
}

void TestScrubRewrite::longBodiesWalkedAlongAsHeld_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<int>("quoting");
    QTest::addColumn<int>("cut");
    const QByteArray old = "old.example.com";
    const QByteArray text = "it's \"q\" C:\\d 100% a_b; http://old.example.com/p /var/www/old/x "_b;
    const QByteArray body = text.repeated(3000); // about 150 kB: pieces of 64 kB
    auto arrayOf = [](const QList<QByteArray> &items) -> QByteArray {
        QByteArray a = "a:"_b + QByteArray::number(items.size()) + ":{"_b;
        for (int i = 0; i < items.size(); ++i)
            a += "i:"_b + QByteArray::number(i) + ";"_b + items[i];
        return a + "}"_b;
    };
    auto declared = [](const QByteArray &raw, int skew) -> QByteArray {
        return "s:"_b + QByteArray::number(raw.size() + skew) + ":\""_b + raw + "\";"_b;
    };
    const int single = int(Quoting::Single);
    QTest::newRow("one long body") << ps(body) << old << single << 0;
    QTest::newRow("double quotes") << ps(body) << old << int(Quoting::DoubleDoubled) << 0;
    QTest::newRow("backslash before %") << ps(body) << old << int(Quoting::Percent) << 0;
    QTest::newRow("no backslash escapes") << ps(body) << old << int(Quoting::Plain) << 0;
    // The line ends inside the long body (a dump cut short), or right after its closing.
    QTest::newRow("line ends in the body") << ps(body) << old << single << 2000;
    QTest::newRow("line ends after the closing") << ps(body) << old << single << 2;
    // The declared length of the outer body wrong, either way: it is read as before.
    QTest::newRow("outer too short") << declared(arrayOf({ ps(body) }), -7) << old << single << 0;
    QTest::newRow("outer too long") << declared(arrayOf({ ps(body) }), 9) << old << single << 0;
    // A long body inside it whose length is wrong, or that runs past the body around it.
    QTest::newRow("inner too short")
        << ps(arrayOf({ declared(body, -5), ps("x"_b) })) << old << single << 0;
    QTest::newRow("inner too long")
        << ps(arrayOf({ declared(body, 5), ps("x"_b) })) << old << single << 0;
    QTest::newRow("inner past the outer")
        << declared(arrayOf({ ps(body) }), -int(body.size()) / 2) << old << single << 0;
    // Inner bodies back to back, the last one's closing right before the outer one's.
    QTest::newRow("inner bodies to the end")
        << ps(arrayOf({ ps(body), ps(body + body), ps(text) })) << old << single << 0;
    QTest::newRow("inner body last") << ps(ps(body)) << old << single << 0;
    // The core's text reads as closings of serialized strings, its length off by one.
    QTest::newRow("closings in the core")
        << nestedValue(3, 3000, "old.example.com", "/var/www/old", true, 0) << old << single << 0;
    QTest::newRow("closings, length off")
        << nestedValue(3, 3000, "old.example.com", "/var/www/old", true, 1) << old << single << 0;
    // An "s:" and digits that open nothing inside the long body.
    QTest::newRow("unopened marker")
        << ps(body + "s:12 is no string "_b + body) << old << single << 0;
    // Occurrences that overlap one another across every cut of the plain text, and one that
    // holds the closing of the body.
    QTest::newRow("overlapping occurrences")
        << ps(QByteArray(200003, 'a')) << "aa"_b << single << 0;
    QTest::newRow("occurrence over the closing")
        << ps(arrayOf({ ps(body + "tail"_b), ps(body) })) << "tail\\\";"_b << single << 0;
    // Only the last bytes of the long body hold the search text.
    QTest::newRow("occurrence at the end only")
        << ps(QByteArray(150000, 'x') + old) << old << single << 0;
}

void TestScrubRewrite::longBodiesWalkedAlongAsHeld()
{
    // A long body walked along the reading that finds its end gives the bytes of the walk that
    // holds every body, where the guess holds and where it proves wrong (a length that does not
    // hold, at the outer body or the inner ones, an inner one that runs past the outer, a
    // closing an occurrence holds), with the text between the strings cut into pieces across
    // overlapping occurrences and escapes, in every quoting.
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, from);
    QFETCH(int, quoting);
    QFETCH(int, cut);
    const Quoting how = Quoting(quoting);
    const scrub::sqltext::QuoteStyle style = how == Quoting::Plain
        ? scrub::sqltext::QuoteStyle::Plain
        : scrub::sqltext::QuoteStyle::Backslash;
    const scrub::PreparedPair pair
        = scrub::PreparedPair::make({ from.toStdString(), "it's \"new\" b" }, style);
    struct Keep : scrub::ScrubOut::Drain
    {
        std::string bytes;
        void write(std::string_view b) override { bytes.append(b); }
    };
    QByteArray line = "INSERT INTO `wp_options` VALUES "_b + nestedRow(1, value, how);
    line = cut ? line.left(line.size() - cut) : line + ",(2,'x');"_b;
    const std::string_view in(line.constData(), std::size_t(line.size()));
    for (const std::size_t limit : { std::size_t(64), std::size_t(100000) }) {
        std::string held;
        Keep drained;
        for (int drains = 0; drains < 2; ++drains) {
            scrub::LineScrubber scrubber;
            scrubber.setBackslashEscapes(how != Quoting::Plain);
            scrubber.setBodyLimit(limit);
            scrubber.setSpillFolder(QFile::encodeName(m_dir.path()).toStdString());
            if (drains) {
                scrub::ScrubOut out(&drained);
                scrubber.scrubLine(in, pair, out);
                out.flush();
                QVERIFY(!scrubber.spillFailed());
            } else {
                scrubber.scrubLine(in, pair, held);
            }
        }
        // (An occurrence that holds a closing is replaced nowhere: that row changes nothing.)
        QVERIFY(held != std::string(in) || from.contains('"'));
        QVERIFY2(drained.bytes == held, qPrintable(QStringLiteral("body limit %1").arg(limit)));
    }
    if (how != Quoting::Single)
        return;
    // The line mapped and rewritten whole, or cut into pieces, by the dump's rewrite through a
    // table of several translations (all at once where they may be, else one at a time, what
    // was written taken back): the bytes of one translation at a time.
    QStringList pairs { QStringLiteral("/var/www/old"), QStringLiteral("/srv/new"),
                        QString::fromLatin1(from), QStringLiteral("new.example") };
    if (from != "old.example.com")
        pairs << QStringLiteral("old.example.com") << QStringLiteral("new.example");
    const ScrubSQL s = backslashScrubber(pairs);
    const std::vector<scrub::BytePair> table = s.dTranslations.forRewrite();
    // Not the dump's last line (the reader reads that one whole), longer than its buffers.
    const QByteArray after = "INSERT INTO `wp_options` VALUES (3,'http://old.example.com');"_b;
    const QByteArray expected
        = reference(s, table, line) + "\n"_b + reference(s, table, after) + "\n"_b;
    const QString path = writeDump(line + "\n"_b + after + "\n"_b);
    const QString outPath = m_dir.path() + QStringLiteral("/rewritten.sql");
    for (const int threads : { 1, 3 }) {
        for (const std::size_t limit : { std::size_t(64), std::size_t(0) }) {
            QVERIFY(rewriteDump(
                path, outPath, table,
                [this, threads, limit](scrub::DumpReader &reader, scrub::DumpRewriter &rewriter) {
                    rewriter.setThreads(threads);
                    rewriter.setLongLines(std::size_t(16) << 10);
                    rewriter.setPieceSize(std::size_t(4) << 10);
                    rewriter.setBodyLimit(limit);
                    rewriter.setSpillFolder(QFile::encodeName(m_dir.path()).toStdString());
                    reader.setBuffers(2, std::size_t(64) << 10);
                }));
            QVERIFY2(
                testsupport::readFile(outPath) == expected,
                qPrintable(QStringLiteral("%1 threads, body limit %2").arg(threads).arg(limit)));
        }
    }
}

void TestScrubRewrite::longBodyWalkedByThreads_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<int>("quoting");
    QTest::addColumn<bool>("cut"); // every guess holds: the threads walk it
    const QByteArray old = "old.example.com";
    const QByteArray address = "http://old.example.com/image-"_b;
    const QByteArray middle = " in /var/www/old it's \"here\", C:\\d 100% a_b "_b;
    auto declared = [](const QByteArray &raw, int skew) -> QByteArray {
        return "s:"_b + QByteArray::number(raw.size() + skew) + ":\""_b + raw + "\";"_b;
    };
    const int single = int(Quoting::Single);
    QTest::newRow("small strings")
        << captionArray(150000, address, middle, 3) << old << single << true;
    QTest::newRow("double quotes doubled")
        << captionArray(150000, address, middle, 3) << old << int(Quoting::DoubleDoubled) << true;
    QTest::newRow("double quotes escaped")
        << captionArray(150000, address, middle, 3) << old << int(Quoting::Double) << true;
    QTest::newRow("backslash before %")
        << captionArray(150000, address, middle, 3) << old << int(Quoting::Percent) << true;
    QTest::newRow("strings longer than a stretch")
        << captionArray(150000, address, middle, 300) << old << single << true;
    // A core of plain text nested one to three deep: cut between letters inside it.
    for (int depth = 1; depth <= 3; ++depth)
        QTest::addRow("core %d deep", depth)
            << nestedValue(depth, 1500, "old.example.com", "/var/www/old", false) << old << single
            << true;
    // Text inside the strings that reads as the end of one and the head of the next: the cut
    // there proves wrong, and the body is walked on one thread.
    const QByteArray lookalike
        = "x\";i:7;s:5:\"abcde\";i:8;s:30:\"http://old.example.com/fake\";y "_b.repeated(40);
    QTest::newRow("closings inside the strings")
        << ps("a:2:{i:0;"_b + ps(lookalike) + "i:1;"_b + ps(lookalike) + "}"_b) << old << single
        << false;
    QTest::newRow("closings in a core, 3 deep")
        << nestedValue(3, 1500, "old.example.com", "/var/www/old", true) << old << single << false;
    // Lengths that do not hold, outside and inside.
    const QByteArray items = captionArray(150000, address, middle, 3);
    QTest::newRow("outer length too long")
        << declared(items.mid(items.indexOf(":\"") + 2).chopped(2), 3) << old << single << false;
    QTest::newRow("inner length off")
        << ps("a:3:{i:0;"_b + items + "i:1;"_b + declared("ordinary "_b.repeated(500), -1)
              + "i:2;"_b + items + "}"_b)
        << old << single << false;
    QTest::newRow("an s: that opens nothing")
        << ps("a:2:{i:0;"_b + items + "s:12 i:1;"_b + items + "}"_b) << old << single << false;
    // A search text that holds the closing and the next head: no cut is made across it.
    QTest::newRow("occurrence across the cuts")
        << captionArray(150000, address, middle, 3) << "jpg"_b + esc(middle) + "ord"_b << single
        << true;
}

void TestScrubRewrite::longBodyWalkedByThreads()
{
    // One row holding one long serialized string, too long to hold, walked by the rewrite's
    // threads a stretch each where asked to (stretches of a few bytes, of a few strings, and of
    // many): the bytes of one translation at a time, and of the one-thread rewrite; where a cut
    // falls inside a string or a length does not hold, the same bytes all the same.
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, from);
    QFETCH(int, quoting);
    QFETCH(bool, cut);
    QStringList pairs { QStringLiteral("/var/www/old"), QStringLiteral("/srv/new"),
                        QString::fromLatin1(from), QStringLiteral("new.example") };
    if (from != "old.example.com")
        pairs << QStringLiteral("old.example.com") << QStringLiteral("it's \"new\" b");
    const ScrubSQL s = backslashScrubber(pairs);
    const std::vector<scrub::BytePair> table = s.dTranslations.forRewrite();
    const QByteArray line
        = "INSERT INTO `wp_options` VALUES "_b + nestedRow(1, value, Quoting(quoting)) + ";"_b;
    const QByteArray after = "INSERT INTO `wp_options` VALUES (3,'http://old.example.com');"_b;
    const QByteArray expected
        = reference(s, table, line) + "\n"_b + reference(s, table, after) + "\n"_b;
    QVERIFY(expected != line + "\n"_b + after + "\n"_b);
    const QString path = writeDump(line + "\n"_b + after + "\n"_b);
    const QString outPath = m_dir.path() + QStringLiteral("/rewritten.sql");
    // The threads walk such a string only where asked to (by default the rewrite's own thread
    // walks it along its reading, as on one thread).
    struct Setting
    {
        int threads;
        std::size_t stretch;
        bool walkThreads;
    };
    for (const auto &[threads, stretch, walkThreads] :
         { Setting { 1, 8, true }, Setting { 3, 8, false }, Setting { 3, 8, true },
           Setting { 3, 700, true }, Setting { 3, 20000, true } }) {
        scrub::DumpReader reader;
        QVERIFY(reader.open(path));
        const scrub::LineEnd lineEnd = reader.detectLineEnd();
        scrub::DumpWriter writer;
        QVERIFY(writer.create(outPath));
        scrub::DumpRewriter rewriter(table, scrub::sqltext::QuoteStyle::Backslash);
        rewriter.setThreads(threads);
        rewriter.setLongLines(std::size_t(16) << 10);
        rewriter.setPieceSize(std::size_t(4) << 10);
        rewriter.setBodyLimit(64);
        rewriter.setWalkStretch(stretch, 0);
        rewriter.setWalkThreads(walkThreads);
        rewriter.setSpillFolder(QFile::encodeName(m_dir.path()).toStdString());
        reader.setBuffers(2, std::size_t(64) << 10);
        const bool ran = rewriter.run(reader, writer, lineEnd);
        QVERIFY(writer.finish() && ran);
        const QString what = QStringLiteral("%1 threads, stretches of %2 bytes, walk %3")
                                 .arg(threads)
                                 .arg(stretch)
                                 .arg(walkThreads);
        QVERIFY2(testsupport::readFile(outPath) == expected, qPrintable(what));
        // (Where a guess proves wrong, the threads may still have walked a string cut
        // from a part of the body whose guesses held.)
        if (threads == 1 || !walkThreads)
            QCOMPARE(rewriter.walkedByThreads(), std::uint64_t(0));
        else if (cut)
            QVERIFY2(rewriter.walkedByThreads() > std::uint64_t(value.size()) / 2,
                     qPrintable(what));
    }
}

void TestScrubRewrite::threadedWalkStopsWhereHandingOnFails()
{
    // The text of a long string walked by threads is handed on by the walk's own thread while
    // the others walk ahead: where handing it on throws, the others stop and the caller gets
    // the exception, as from a walk on one thread.
    const QByteArray value
        = captionArray(4 << 20, "http://old.example.com/image-"_b, " in /var/www/old "_b, 3);
    const QByteArray line
        = "INSERT INTO `wp_options` VALUES "_b + nestedRow(1, value, Quoting::Single) + ";"_b;
    const ScannedLine scanned(line, "old.example.com", "new.example");
    QVERIFY(scanned.listed());
    const auto &[in, pair, scan, index] = scanned;
    struct Room : scrub::ScrubOut::Drain
    {
        std::size_t room;
        std::string bytes;
        explicit Room(std::size_t r)
            : room(r)
        { }
        void write(std::string_view b) override
        {
            if (bytes.size() + b.size() > room)
                throw std::runtime_error("no room left");
            bytes.append(b);
        }
    };
    std::string alone;
    {
        scrub::LineScrubber scrubber;
        scrubber.setSpillFolder(QFile::encodeName(m_dir.path()).toStdString());
        scrubber.scrubLine(in, pair, alone, &index);
    }
    for (const std::size_t room : { std::size_t(1) << 30, std::size_t(1) << 20 }) {
        scrub::LineScrubber scrubber;
        scrubber.setSpillFolder(QFile::encodeName(m_dir.path()).toStdString());
        scrubber.setWalkThreads(3);
        scrubber.setWalkStretch(std::size_t(64) << 10, 0);
        Room drain(room);
        bool threw = false;
        try {
            scrub::ScrubOut out(&drain);
            scrubber.scrubLine(in, pair, out, &index);
            out.flush();
        } catch (const std::runtime_error &) {
            threw = true;
        }
        if (room > std::size_t(line.size()) * 2) {
            QVERIFY(!threw);
            QVERIFY(drain.bytes == alone);
            QVERIFY(scrubber.walkedByThreads() > std::uint64_t(value.size()) / 2);
        } else {
            QVERIFY(threw);
        }
    }
}

void TestScrubRewrite::longLineWalkedAsInMemory()
{
    // One row of a serialized string of 12 MB of small strings, each holding the old folder and
    // the old domain (which the folder's end begins: the two translations go in one walk), in
    // a line long enough to be mapped and written on as it is made. That walk is the walk of
    // the same line rewritten in memory: the line is not walked once more beforehand, its text
    // thrown away, to tell whether the walk may write (where it may not, what it wrote is taken
    // back), and its long string is not walked once for its length and again for its text.
    const QStringList pairs { "/var/www/old", "/srv/new", "old.example.com", "new.example" };
    const ScrubSQL s = backslashScrubber(pairs);
    const std::vector<scrub::BytePair> table = s.dTranslations.forRewrite();
    const QByteArray line = "INSERT INTO `wp_options` VALUES (10,'huge','"_b
        + esc(captionArray(12 << 20, "http://old.example.com/image-"_b,
                           " in /var/www/old it's \"here\", "_b, 12))
        + "','no');"_b;
    const QString path = writeDump(line + "\n"_b);
    const QString outPath = m_dir.path() + QStringLiteral("/rewritten.sql");
    std::uint64_t walked = 0;
    QVERIFY(rewriteDump(
        path, outPath, table,
        [this](scrub::DumpReader &, scrub::DumpRewriter &rewriter) {
            rewriter.setThreads(1);
            rewriter.setSpillFolder(QFile::encodeName(m_dir.path()).toStdString());
        },
        nullptr, nullptr, &walked));
    scrub::DumpRewriter memory(table, scrub::sqltext::QuoteStyle::Backslash);
    const std::string_view expected
        = memory.rewriteLine(std::string_view(line.constData(), std::size_t(line.size())));
    QVERIFY(expected.find("old.example.com") == std::string_view::npos);
    const QByteArray got = testsupport::readFile(outPath);
    QVERIFY(got == QByteArray(expected.data(), qsizetype(expected.size())) + "\n"_b);
    QVERIFY(memory.walked() >= std::uint64_t(line.size()) / 2);
    // The reading that finds the long string's end as it is walked reads a few bytes again
    // from its last mark.
    QVERIFY2(
        walked <= memory.walked() + memory.walked() / 100,
        qPrintable(
            QStringLiteral("%1 bytes read mapped, %2 in memory").arg(walked).arg(memory.walked())));
}

void TestScrubRewrite::markersPastTheListInOneWalk_data()
{
    QTest::addColumn<int>("stretch");
    QTest::newRow("stretches of the default length") << 0;
    // Seams inside markers, length digits, bodies and occurrences.
    QTest::newRow("stretches of 5 bytes") << 5;
}

void TestScrubRewrite::markersPastTheListInOneWalk()
{
    // A line holding more serialized strings than the scan lists (MultiFinder::MaxListed), with
    // a delimiter command of the client after its first row, as a dump of rows that a routine's
    // definition follows may hold: the rewrite that follows the client's statements takes it,
    // mapped, on one thread. Its two translations go in one walk, the walk listing the markers a
    // stretch of the line at a time, and give what one translation at a time gives: strings
    // holding an occurrence, lengths that do not hold, strings nested in strings.
    QFETCH(int, stretch);
    const QStringList pairs { "http://old.example.com", "http://new.example.com", "/var/www/old",
                              "/var/www/new" };
    const ScrubSQL s = backslashScrubber(pairs);
    const std::vector<scrub::BytePair> table = s.dTranslations.forRewrite();
    static QByteArray line;
    static int markers = 0;
    if (line.isEmpty()) {
        line = "INSERT INTO `wp_postmeta` VALUES "_b;
        for (int row = 0; markers <= int(scrub::MultiFinder::MaxListed); ++row) {
            QByteArray value = "a:50:{"_b;
            for (int k = 0; k < 50; ++k) {
                const int at = row * 50 + k;
                QByteArray item = "v"_b;
                if (at % 97 == 0)
                    item = "http://old.example.com/wp-content/"_b + QByteArray::number(at);
                else if (at % 89 == 0)
                    item = ps("/var/www/old/cache it's \"here\""_b);
                value += ps(QByteArray::number(k)) + ps(item);
                markers += item.startsWith("s:") ? 3 : 2;
            }
            value += "}"_b;
            if (row % 101 == 50)
                value.replace("s:1:\"v\"", "s:3:\"v\""); // lengths that do not hold
            line += (row ? ","_b : ""_b) + "("_b + QByteArray::number(row) + ",'_meta','"_b
                + esc(value) + "')"_b + (row ? ""_b : "\\d ; "_b);
        }
        line += ";"_b;
    }
    const QString path = writeDump(line + "\n"_b);
    const QString outPath = m_dir.path() + QStringLiteral("/rewritten.sql");
    std::uint64_t walked = 0;
    QVERIFY(rewriteDump(
        path, outPath, table,
        [this, stretch](scrub::DumpReader &, scrub::DumpRewriter &rewriter) {
            rewriter.setSpillFolder(QFile::encodeName(m_dir.path()).toStdString());
            rewriter.setMarkerStretch(std::size_t(stretch));
        },
        nullptr, nullptr, &walked));
    const QByteArray got = testsupport::readFile(outPath);
    QFile::remove(outPath);
    QVERIFY(!got.contains("old.example.com") && !got.contains("/var/www/old"));
    QVERIFY(got == reference(s, table, line) + "\n"_b);
    // Walked once, as far as the walk of one translation goes, not once for each.
    scrub::LineScrubber one;
    std::string text;
    one.scrubLine(std::string_view(line.constData(), std::size_t(line.size())),
                  scrub::PreparedPair::make(table.front(), scrub::sqltext::QuoteStyle::Backslash),
                  text);
    QVERIFY2(walked < one.walked() * 3 / 2,
             qPrintable(QStringLiteral("%1 bytes walked, %2 by one translation")
                            .arg(walked)
                            .arg(one.walked())));
}

void TestScrubRewrite::longBodiesAcrossSpillWindows_data()
{
    QTest::addColumn<int>("quoting");
    QTest::addColumn<QByteArray>("to");
    const struct
    {
        const char *name;
        Quoting quoting;
    } quotings[] = { { "single quotes", Quoting::Single },
                     { "double quotes doubled", Quoting::DoubleDoubled },
                     { "backslash before %", Quoting::Percent },
                     { "no backslash escapes", Quoting::Plain } };
    for (const auto &q : quotings) {
        QTest::addRow("%s, shorter", q.name) << int(q.quoting) << "new.example"_b;
        QTest::addRow("%s, longer with quotes", q.name)
            << int(q.quoting) << "it's \"the new\" example.org"_b;
    }
}

void TestScrubRewrite::longBodiesAcrossSpillWindows()
{
    // Bodies too long to hold go to the spill file and come back from it a window at a time,
    // the lengths of the long bodies nested in them put in on the way. Nested one to four deep
    // behind a pad whose length moves the heads ("s:", the hole for the length, the opening
    // quote), the escapes and the closings across the edge of the first window, byte by byte:
    // the line comes out as the walk that holds every body writes it.
    QFETCH(int, quoting);
    QFETCH(QByteArray, to);
    const Quoting how = Quoting(quoting);
    const scrub::sqltext::QuoteStyle style = how == Quoting::Plain
        ? scrub::sqltext::QuoteStyle::Plain
        : scrub::sqltext::QuoteStyle::Backslash;
    const scrub::PreparedPair pair
        = scrub::PreparedPair::make({ "old.example.com", to.toStdString() }, style);
    struct Keep : scrub::ScrubOut::Drain
    {
        std::string bytes;
        void write(std::string_view b) override { bytes.append(b); }
    };
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    const QString spill = m_dir.path() + QStringLiteral("/spill");
    QVERIFY(QDir().mkpath(spill));
    for (int depth = 1; depth <= 4; ++depth) {
        const QByteArray inner = nestedValue(depth, 6, "old.example.com", "/var/www/old");
        for (int shift = 0; shift < 96; ++shift) {
            // The pad ends 64 bytes before the window's edge, then one byte later each round.
            const QByteArray pad(qsizetype(page) - 64 + shift - 40, 'p');
            const QByteArray value = "a:2:{i:0;"_b + ps(pad) + "i:1;"_b + inner + "}"_b;
            const QByteArray line
                = "INSERT INTO `wp_options` VALUES "_b + nestedRow(1, ps(value), how) + ";"_b;
            const std::string_view in(line.constData(), std::size_t(line.size()));
            std::string held;
            Keep spilled;
            for (int drains = 0; drains < 2; ++drains) {
                scrub::LineScrubber scrubber;
                scrubber.setBackslashEscapes(how != Quoting::Plain);
                scrubber.setBodyLimit(64);
                scrubber.setSpillFolder(QFile::encodeName(spill).toStdString());
                scrubber.setSpillWindow(page);
                if (drains) {
                    scrub::ScrubOut out(&spilled);
                    scrubber.scrubLine(in, pair, out);
                    out.flush();
                    QVERIFY(!scrubber.spillFailed());
                } else {
                    scrubber.scrubLine(in, pair, held);
                }
            }
            QVERIFY(held.find("old.example.com") == std::string::npos);
            QVERIFY2(spilled.bytes == held,
                     qPrintable(QStringLiteral("%1 deep, pad %2").arg(depth).arg(pad.size())));
        }
    }
    QCOMPARE(QDir(spill).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
             QStringList());
}

void TestScrubRewrite::spillWithoutRoomFailsCleanly()
{
    // A body too long to hold whose text cannot go to the work folder (no room left there):
    // the rewrite fails, on one thread and on three, and leaves nothing in the folder; through
    // the program's rewrite of a dump the dump stays as it was, with the one message.
    const testsupport::SmallDisk disk(m_dir.path() + QStringLiteral("/small"), 1 << 20);
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.reason()));
    QByteArray words;
    while (words.size() < (8 << 20))
        words += "see http://old.example.com/page it's \"here\" "_b;
    const QByteArray line = "INSERT INTO `wp_options` VALUES "_b
        + nestedRow(1, "a:1:{i:0;"_b + ps(words) + "}"_b, Quoting::Single) + ";"_b;
    const QByteArray dump
        = "INSERT INTO `wp_options` VALUES (0,'http://old.example.com');\n"_b + line + "\n"_b;
    const QString path = writeDump(dump);
    const QString outPath = m_dir.path() + QStringLiteral("/rewritten.sql");
    const std::vector<scrub::BytePair> table { { "old.example.com", "new.example" } };
    auto left = [&disk] {
        return QDir(disk.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden);
    };
    // (On three threads the string is walked by one thread all the same: stretches as long as
    // the line, so that its text goes through the work folder: not written in place, as where
    // its new length has another number of digits.)
    for (const int threads : { 1, 3 }) {
        QVERIFY(!rewriteDump(path, outPath, table,
                             [&disk, threads](scrub::DumpReader &, scrub::DumpRewriter &rewriter) {
                                 rewriter.setThreads(threads);
                                 rewriter.setWalkStretch(std::size_t(1) << 30);
                                 rewriter.setWriteInPlace(false);
                                 rewriter.setSpillFolder(
                                     QFile::encodeName(disk.path()).toStdString());
                             }));
        QCOMPARE(left(), QStringList());
    }
    // With room for it, the same rewrite is the line's rewrite; and so is the one whose threads
    // walk the string a stretch each, which holds its stretches and needs no room there.
    const QByteArray newWords = QByteArray(words).replace("old.example.com", "new.example");
    const QByteArray head = "s:"_b + QByteArray::number(words.size());
    const QByteArray newHead = "s:"_b + QByteArray::number(newWords.size());
    const QByteArray expected
        = QByteArray(dump).replace("old.example.com", "new.example").replace(head, newHead);
    QVERIFY(rewriteDump(path, outPath, table,
                        [this](scrub::DumpReader &, scrub::DumpRewriter &rewriter) {
                            rewriter.setSpillFolder(QFile::encodeName(m_dir.path()).toStdString());
                        }));
    QVERIFY(testsupport::readFile(outPath) == expected);
    QVERIFY(rewriteDump(path, outPath, table,
                        [&disk](scrub::DumpReader &, scrub::DumpRewriter &rewriter) {
                            rewriter.setThreads(3);
                            rewriter.setWalkStretch(0, 0);
                            rewriter.setWalkThreads(true);
                            rewriter.setSpillFolder(QFile::encodeName(disk.path()).toStdString());
                        }));
    QVERIFY(testsupport::readFile(outPath) == expected);
    QCOMPARE(left(), QStringList());
    QFile::remove(outPath);
    // Written in place, the string needs no room in the work folder; where the new dump has no
    // room, its rewrite fails (its text written before its length is put in).
    for (const int threads : { 1, 3 }) {
        QVERIFY(rewriteDump(path, outPath, table,
                            [&disk, threads](scrub::DumpReader &, scrub::DumpRewriter &rewriter) {
                                rewriter.setThreads(threads);
                                rewriter.setWalkStretch(std::size_t(1) << 30);
                                rewriter.setSpillFolder(
                                    QFile::encodeName(disk.path()).toStdString());
                            }));
        QVERIFY(testsupport::readFile(outPath) == expected);
        QFile::remove(outPath);
        const QString fullPath = disk.path() + QStringLiteral("/rewritten.sql");
        QVERIFY(!rewriteDump(path, fullPath, table,
                             [this, threads](scrub::DumpReader &, scrub::DumpRewriter &rewriter) {
                                 rewriter.setThreads(threads);
                                 rewriter.setWalkStretch(std::size_t(1) << 30);
                                 rewriter.setSpillFolder(
                                     QFile::encodeName(m_dir.path()).toStdString());
                             }));
        QFile::remove(fullPath);
        QCOMPARE(left(), QStringList());
    }

    ScrubSQL s = backslashScrubber({ "old.example.com", "new.example" });
    s.fiOld = path;
    ScrubSQL::setTemporaryFolder(disk.path());
    s.MigrateSQL();
    ScrubSQL::setTemporaryFolder(QString());
    QCOMPARE(m_dialogs.messages(),
             QStringList { QStringLiteral("Error - ScrubSQL unable to MigrateSQL") });
    m_dialogs.clear();
    QVERIFY(testsupport::readFile(path) == dump);
    QCOMPARE(left(), QStringList());
}

void TestScrubRewrite::longBodiesWrittenInPlace_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("before"); // bytes of text written before it in the line
    QTest::addColumn<QString>("to"); // what the old folder becomes
    QTest::addColumn<bool>("inPlace"); // every length keeps its number of digits
    // Plain text of exactly length bytes with the old folder in it count times.
    auto text = [](int length, int count) -> QByteArray {
        QByteArray t;
        for (int i = 0; i < count; ++i)
            t += QByteArray(length / (count + 1) - 13, 'x') + " /var/www/old"_b;
        return t + QByteArray(length - t.size(), 'y');
    };
    auto array = [](const QByteArrayList &items) -> QByteArray {
        QByteArray a = "a:"_b + QByteArray::number(items.size()) + ":{"_b;
        for (int i = 0; i < items.size(); ++i)
            a += "i:"_b + QByteArray::number(i) + ";"_b + items[i];
        return a + "}"_b;
    };
    // The string nested depth deep, a short string beside it at every level.
    auto nest = [&array](QByteArray value, int depth) -> QByteArray {
        for (int level = 0; level < depth; ++level)
            value = ps(array({ value, ps("/var/www/old/"_b + QByteArray::number(level)) }));
        return value;
    };
    const QString longer = QStringLiteral("/srv/a-much-longer-new"); // 10 bytes more
    const QString shorter = QStringLiteral("/srv/new"); // 4 bytes fewer
    QTest::newRow("top, its digits kept") << ps(text(150000, 9)) << 0 << longer << true;
    QTest::newRow("top gains a digit") << ps(text(99995, 1)) << 0 << longer << false;
    QTest::newRow("top loses a digit") << ps(text(100002, 1)) << 0 << shorter << false;
    for (int depth = 1; depth <= 3; ++depth) {
        const QByteArray d = QByteArray::number(depth);
        auto name = [&d](const char *what) { return QByteArray("depth " + d + what); };
        QTest::newRow(name(", its digits kept").constData())
            << nest(ps(text(150000, 3)), depth) << 0 << longer << true;
        QTest::newRow(name(" gains a digit").constData())
            << nest(ps(text(99995, 1)), depth) << 0 << longer << false;
        QTest::newRow(name(" loses a digit").constData())
            << nest(ps(text(100002, 1)), depth) << 0 << shorter << false;
        // The innermost keeps its digits, the one around it does not.
        QTest::newRow(QByteArray("around " + name(" gains a digit")).constData())
            << nest(ps(array({ ps(text(99960, 2)), ps("x"_b) })), depth - 1) << 0 << longer
            << false;
    }
    // After 3 MB of the line: the digits put in by writing the file again (blocks of 2 MB
    // written already); the text taken back across a block written and sent on to the disk.
    QTest::newRow("after 3 MB, digits kept")
        << nest(ps(text(1500000, 5)), 1) << (3 << 20) << longer << true;
    QTest::newRow("after 3 MB, top gains a digit")
        << ps(text(999995, 1)) << (3 << 20) << longer << false;
    QTest::newRow("after 3 MB, inner loses a digit")
        << nest(ps(text(1000002, 1)), 1) << (3 << 20) << shorter << false;
    // Its declared length wrong: the walk along its reading is taken back once its text was
    // written, and the string walked as before.
    QByteArray wrong = ps(text(1500000, 5));
    wrong.replace("s:1500000:", "s:1500009:");
    QTest::newRow("after 3 MB, its length wrong") << wrong << (3 << 20) << longer << false;
}

void TestScrubRewrite::longBodiesWrittenInPlace()
{
    // A long string's text goes to the new dump in its place as it is made, room left for its
    // length (as many digits as the declared one) and for those of the long strings in it, at
    // every depth, the digits put in once known: the bytes of one translation at a time, and of
    // the same rewrite through the work folder. Where a length gains or loses a digit, what was
    // written is taken back and the string goes through the work folder.
    QFETCH(QByteArray, value);
    QFETCH(int, before);
    QFETCH(QString, to);
    QFETCH(bool, inPlace);
    const ScrubSQL s = backslashScrubber({ QStringLiteral("/var/www/old"), to });
    const std::vector<scrub::BytePair> table = s.dTranslations.forRewrite();
    // One row (a line cut into rows is rewritten a piece at a time), the string after plain
    // text in its value.
    const QByteArray line = "INSERT INTO `wp_options` VALUES "_b
        + nestedRow(1, QByteArray(before, 'z') + value, Quoting::Single) + ";"_b;
    const QByteArray after = "INSERT INTO `wp_options` VALUES (3,'/var/www/old');"_b;
    const QByteArray expected
        = reference(s, table, line) + "\n"_b + reference(s, table, after) + "\n"_b;
    QVERIFY(expected.size() != line.size() + after.size() + 2);
    const QString path = writeDump(line + "\n"_b + after + "\n"_b);
    const QString outPath = m_dir.path() + QStringLiteral("/rewritten.sql");
    for (const bool place : { true, false }) {
        std::uint64_t readBack = 0;
        QVERIFY(rewriteDump(
            path, outPath, table,
            [this, place](scrub::DumpReader &reader, scrub::DumpRewriter &rewriter) {
                reader.setBuffers(2, std::size_t(64) << 10);
                rewriter.setThreads(1);
                rewriter.setLongLines(std::size_t(16) << 10);
                rewriter.setBodyLimit(1 << 10);
                rewriter.setWriteInPlace(place);
                rewriter.setSpillFolder(QFile::encodeName(m_dir.path()).toStdString());
            },
            nullptr, nullptr, nullptr, nullptr, &readBack));
        QVERIFY2(testsupport::readFile(outPath) == expected,
                 place ? "written in place" : "through the work folder");
        // Through the work folder where it was not written in place.
        QVERIFY2((readBack == 0) == (place && inPlace),
                 qPrintable(QStringLiteral("%1 bytes read back, %2")
                                .arg(readBack)
                                .arg(place ? "in place" : "through the work folder")));
    }
    QFile::remove(outPath);
}

void TestScrubRewrite::writerPutsBytesWhereTheRangeStands()
{
    // Bytes put in place of some appended already land wherever the range stands when they
    // come: in the block being filled, in a block waiting for the writer's thread, in the one
    // it may be writing right then (right after a block was handed over), in the file, or
    // across the edges between them; a rollback after them keeps nothing of what it takes back.
    constexpr std::size_t Block = scrub::DumpWriter::BlockSize;
    const QString path = m_dir.path() + QStringLiteral("/written.sql");
    std::mt19937 random(52);
    QByteArray expected;
    scrub::DumpWriter writer;
    QVERIFY(writer.create(path));
    auto bytes = [&random](std::size_t n, char from) {
        return QByteArray(qsizetype(n), char(from + char(random() % 10)));
    };
    auto put = [&](std::uint64_t at, std::size_t n) {
        if (at + n > std::uint64_t(expected.size()))
            return true;
        const QByteArray b = bytes(n, '0');
        expected.replace(qsizetype(at), qsizetype(n), b);
        return writer.putAt(at, std::string_view(b.constData(), std::size_t(b.size())));
    };
    for (int round = 0; round < 24; ++round) {
        const QByteArray b = bytes(std::size_t(random() % (Block * 3 / 4)) + 1, 'a');
        writer.append(std::string_view(b.constData(), std::size_t(b.size())));
        expected += b;
        const std::uint64_t end = std::uint64_t(expected.size());
        const std::uint64_t edge = end / Block * Block; // the block being filled begins there
        for (const std::uint64_t back :
             { std::uint64_t(20), end - edge + 3, end - edge + Block / 2, end - edge + Block + 5,
               end - edge + 2 * Block + 9, std::uint64_t(Block) * 6 }) {
            if (back <= end)
                QVERIFY2(put(end - back, 7), qPrintable(QStringLiteral("round %1").arg(round)));
        }
        if (round % 7 == 6) {
            // Taken back past the puts just made, across blocks handed over.
            const std::uint64_t to = end - std::min<std::uint64_t>(end, Block + Block / 3);
            QVERIFY(writer.rollBack(to));
            expected.truncate(qsizetype(to));
        }
    }
    QVERIFY(!writer.putAt(std::uint64_t(expected.size()) - 2, "abc"));
    QVERIFY(writer.finish());
    const QByteArray written = testsupport::readFile(path);
    QCOMPARE(written.size(), expected.size());
    QVERIFY(written == expected);
    QFile::remove(path);
}

void TestScrubRewrite::occurrencesAcrossStringEdgesStay_data()
{
    QTest::addColumn<QByteArray>("from");
    // An occurrence that begins before a serialized string and ends inside it, or begins inside
    // and ends after it, is neither inside the string nor outside: replacing it would tear the
    // string apart, so it stays, while whole ones around it are replaced.
    QTest::newRow("across the start") << ";s:5"_b;
    QTest::newRow("across the end") << "o\\\";i"_b;
}

void TestScrubRewrite::occurrencesAcrossStringEdgesStay()
{
    QFETCH(QByteArray, from);
    ScrubSQL s = backslashScrubber(
        { QString::fromUtf8(from), QStringLiteral("#"), "old.test", "new.test" });
    const QByteArray line = "INSERT INTO `wp_options` VALUES (7,'opt','"_b
        + esc("a:3:{i:0;"_b + ps("hello") + "i:1;"_b + ps("world") + "i:2;"_b + ps("old.test")
              + "}"_b)
        + "','yes');"_b;
    QVERIFY(line.contains(from));
    const QByteArray expected = QByteArray(line).replace("s:8:\\\"old.test", "s:8:\\\"new.test");
    QCOMPARE(s.ScrubLine(line, from, "#"), line);
    QCOMPARE(s.RewriteLine(line), expected);
    ScrubSQL file = s;
    file.fiOld = writeDump(line + "\n"_b);
    ScrubSQL::setTemporaryFolder(m_dir.path());
    file.MigrateSQL();
    ScrubSQL::setTemporaryFolder(QString());
    QCOMPARE(testsupport::readFile(file.fiOld), expected + "\n"_b);
}

void TestScrubRewrite::stringsPassedWholeAsOneByOne_data()
{
    // Rows of the walk's usual case, serialized strings that go out as they stand, among those
    // that do not: one holding an occurrence, one whose occurrence is in the string nested in
    // it, one whose length does not hold, one in the literal after the one before it ended.
    QTest::addColumn<QByteArrayList>("rows");
    const QByteArray plain = ps("width"_b) + "i:1024;"_b + ps("2023/05/image-1.jpg"_b);
    QTest::newRow("beside a string holding an occurrence")
        << QByteArrayList { "(1,'"_b
                            + esc("a:4:{"_b + plain + ps("http://old.test/a.jpg"_b) + plain
                                  + ps("/var/www/old"_b) + plain + "}"_b)
                            + "')"_b };
    QTest::newRow("occurrence only in a nested string's inner string") << QByteArrayList {
        "(2,'"_b
            + esc(plain + ps("a:1:{"_b + ps("http://old.test"_b) + "}"_b) + plain
                  + ps("a:1:{"_b + plain + ps("x/var/www/old"_b) + "}"_b) + plain)
            + "')"_b,
        // Bare quotes are plain bytes in single quotes: a body of plain
        // bytes that reads as a string whose length does not hold.
        "(2,'"_b + esc(plain) + "s:8:\\\"s:5:\"x\";\\\";"_b + esc(plain) + "')"_b
    };
    QTest::newRow("beside a length that does not hold")
        << QByteArrayList { "(3,'"_b + esc(plain + "s:9:\"short\";"_b + plain) + "')"_b,
                            "(4,'"_b + esc(plain + "s:2:\"long\";"_b + plain) + "','old.test')"_b };
    // Read in the wrong literal, the second string in double quotes reads the same and the
    // third, holding a doubled quote, reads one byte short.
    QTest::newRow("in the literal after the one before ended")
        << QByteArrayList { "(5,'"_b + esc(plain) + "',\"s:1:\\\"x\\\";s:3:\\\"a\"\"b\\\";\",'"_b
                                + esc(plain) + "')"_b,
                            "(6,'old.test')"_b };
    QTest::newRow("a run across the seams of pieces")
        << QByteArrayList { "(7,'"_b + esc(plain.repeated(3)) + "')"_b,
                            "(8,'"_b + esc(plain + ps("old.test"_b) + plain) + "')"_b,
                            "(9,'"_b + esc(plain.repeated(3)) + "')"_b,
                            "(10,'"_b + esc(plain + "s:1:\"ab\";"_b + plain) + "')"_b };
}

void TestScrubRewrite::stringsPassedWholeAsOneByOne()
{
    // Each row on a line of its own and all of them on one line: rewritten in memory, from a
    // dump, and cut into pieces of a row or two for three threads, as the walk without the
    // scan's lists leaves them.
    QFETCH(QByteArrayList, rows);
    const ScrubSQL s = backslashScrubber({ "/var/www/old", "/srv/new", "old.test", "new.example" });
    const std::vector<scrub::BytePair> table = s.dTranslations.forRewrite();
    const QByteArray head = "INSERT INTO `wp_postmeta` VALUES "_b;
    QByteArray dump;
    QByteArray expected;
    for (const QByteArray &row : rows) {
        const QByteArray line = head + row + ",(0,'old.test');"_b;
        const QByteArray want = reference(s, table, line);
        QVERIFY(want != line);
        QCOMPARE(s.RewriteLine(line), want);
        dump += line + "\n"_b;
        expected += want + "\n"_b;
    }
    const QByteArray line = head + (rows + rows).join(',') + ";"_b;
    dump += line + "\n"_b;
    expected += reference(s, table, line) + "\n"_b;
    const QString outPath = m_dir.path() + QStringLiteral("/rewritten.sql");
    for (const int threads : { 1, 3 }) {
        QVERIFY(
            rewriteDump(writeDump(dump), outPath, table,
                        [this, threads](scrub::DumpReader &reader, scrub::DumpRewriter &rewriter) {
                            reader.setBuffers(2, 512);
                            rewriter.setThreads(threads);
                            rewriter.setSpillFolder(QFile::encodeName(m_dir.path()).toStdString());
                            rewriter.setLongLines(512);
                            rewriter.setPieceSize(128);
                        }));
        QCOMPARE(testsupport::readFile(outPath), expected);
    }
}

void TestScrubRewrite::passedStringsReportTheirBytes()
{
    // A long line of strings that go out as they stand, its one occurrence at its end: the walk
    // reports what it reads as it goes (the rewrite of a mapped line gives its pages back
    // then).
    QByteArray value;
    for (int i = 0; value.size() < (6 << 20); ++i)
        value += ps("image-"_b + QByteArray::number(i) + ".jpg"_b) + "i:"_b + QByteArray::number(i)
            + ";"_b;
    const QByteArray line
        = "INSERT INTO `wp_options` VALUES (1,'"_b + esc(value) + "','http://old.test');"_b;
    const ScannedLine scanned(line, "old.test", "new.example");
    QVERIFY(scanned.listed());
    const auto &[in, pair, scan, index] = scanned;
    int calls[2] = { 0, 0 };
    std::uint64_t walked[2] = { 0, 0 };
    std::string out[2];
    for (int listed = 0; listed < 2; ++listed) {
        scrub::LineScrubber scrubber;
        scrubber.setProgress([](void *count) { ++*static_cast<int *>(count); }, &calls[listed]);
        scrubber.scrubLine(in, pair, out[listed], listed ? &index : nullptr);
        walked[listed] = scrubber.walked();
    }
    QCOMPARE(out[1], out[0]);
    QVERIFY(out[0].find("new.example") != std::string::npos);
    // Each body and the text between two strings, once, and a call a megabyte of them.
    QVERIFY2(walked[1] >= std::uint64_t(value.size()) / 2 && calls[1] >= 3
                 && std::uint64_t(calls[1]) + 1 >= walked[1] >> 20,
             qPrintable(QStringLiteral("%1 calls, %2 bytes walked (without the lists: %3, %4)")
                            .arg(calls[1])
                            .arg(walked[1])
                            .arg(calls[0])
                            .arg(walked[0])));
}

void TestScrubRewrite::blocksHandOverWholeLines_data()
{
    QTest::addColumn<QByteArray>("eol");
    QTest::addColumn<QString>("atBoundary");
    for (const QByteArray &eol : { "\n"_b, "\r\n"_b, "\r"_b }) {
        const QByteArray name = eol == "\n" ? "LF" : eol == "\r" ? "CR" : "CR LF";
        for (const char *at : { "line end", "split line end", "search text" })
            QTest::addRow("%s, %s at the first block's end", name.constData(), at)
                << eol << QString::fromLatin1(at);
    }
}

void TestScrubRewrite::blocksHandOverWholeLines()
{
    // Dumps of several blocks whose lines (of many lengths, one longer than two blocks) end
    // at every kind of place: the rewritten dump must equal the dump rewritten line by line.
    QFETCH(QByteArray, eol);
    QFETCH(QString, atBoundary);
    const qsizetype chunk = qsizetype(scrub::DumpReader::ChunkSize);
    const ScrubSQL s
        = backslashScrubber({ "/srv/old", "/home/u/Sites/new site", "old.test", "n.test" });
    const std::vector<scrub::BytePair> table = s.dTranslations.forRewrite();
    const QByteArrayList samples {
        "INSERT INTO `wp_posts` VALUES (1,'<a href=\"http://old.test/a\">old.test</a>');"_b,
        "INSERT INTO `wp_postmeta` VALUES (2,'"_b
            + esc("a:2:{"_b + ps("http://old.test/x") + ps("/srv/old/wp-content") + "}"_b)
            + "');"_b,
        "INSERT INTO `wp_posts` VALUES (3,'nothing to change here');"_b,
    };
    QHash<QByteArray, QByteArray> cache;
    auto expect = [&](const QByteArray &line) -> QByteArray {
        auto it = cache.find(line);
        if (it == cache.end())
            it = cache.insert(line, reference(s, table, line));
        return *it;
    };
    QByteArray dump;
    QByteArray expected;
    auto add = [&](const QByteArray &line, bool ended = true) {
        dump += line + (ended ? eol : QByteArray());
        expected += expect(line) + eol;
    };
    auto pad = [](QByteArray line, qsizetype length) -> QByteArray {
        // Pads inside the literal, before its closing quote and parenthesis.
        const QByteArray tail = line.right(3);
        line.chop(3);
        return line + QByteArray(length - line.size() - 3, 'p') + tail;
    };
    int i = 0;
    while (dump.size() < chunk - 20000)
        add(pad(samples.at(i % 3), 200 + (i * 7919) % 3000)), ++i;
    // What stands at the end of the first block.
    const QByteArray padded = samples.at(0);
    if (atBoundary == QLatin1String("line end")) {
        add(pad(padded, chunk - dump.size() - eol.size()));
        QCOMPARE(dump.size(), chunk);
    } else if (atBoundary == QLatin1String("split line end")) {
        add(pad(padded, chunk - dump.size() - 1));
        QCOMPARE(dump.size(), chunk - 1 + eol.size());
    } else {
        const QByteArray head = "INSERT INTO `wp_posts` VALUES (1,'"_b;
        add(head + QByteArray(chunk - 4 - 1 - dump.size() - head.size(), 'p')
            + " old.test stays whole');"_b);
        QCOMPARE(dump.indexOf("old.test stays"), chunk - 4);
    }
    auto huge = [&](qsizetype size, int first) -> QByteArray {
        QByteArray line = "INSERT INTO `wp_postmeta` VALUES "_b;
        for (int k = first; line.size() < size; ++k)
            line += (k > first ? ","_b : ""_b) + "("_b + QByteArray::number(k) + ",'"_b
                + esc(ps("http://old.test/"_b + QByteArray::number(k))) + "')"_b;
        return line + ";"_b;
    };
    add(huge(2 * chunk + 12345, 0));
    while (dump.size() < 3 * chunk + 500000)
        add(pad(samples.at(i % 3), 200 + (i * 104729) % 5000)), ++i;
    // Lines longer than three blocks: a buffer that grew that far gives back what ordinary
    // lines after them do not use, and grows again for the next one.
    for (int round = 0; atBoundary == QLatin1String("line end") && round < 2; ++round) {
        add(huge(3 * chunk + 54321, 100000 * (round + 1)));
        const qsizetype until = dump.size() + 700000;
        while (dump.size() < until)
            add(pad(samples.at(i % 3), 200 + (i * 104729) % 5000)), ++i;
    }
    add("INSERT INTO `wp_options` VALUES (9,'last','http://old.test/');"_b, false);

    const QString path = writeDump(dump);
    ScrubSQL file = s;
    file.fiOld = path;
    ScrubSQL::setTemporaryFolder(m_dir.path());
    file.MigrateSQL();
    ScrubSQL::setTemporaryFolder(QString());
    const QByteArray result = testsupport::readFile(path);
    QCOMPARE(result.size(), expected.size());
    QVERIFY(result == expected);
    QVERIFY(!result.contains("old.test"));
}

void TestScrubRewrite::threadsWriteBlocksInFileOrder_data()
{
    QTest::addColumn<QByteArray>("eol");
    QTest::newRow("LF") << "\n"_b;
    QTest::newRow("CR LF") << "\r\n"_b;
}

void TestScrubRewrite::threadsWriteBlocksInFileOrder()
{
    // A dump of many blocks rewritten by several threads: rows of one line, extended inserts
    // of up to a megabyte, lines longer than a block, with and without search texts. It must
    // come out as the dump rewritten line by line, with the counts of one thread; and a write
    // that fails midway must fail the whole rewrite.
    QFETCH(QByteArray, eol);
    const std::size_t chunk = scrub::DumpReader::ChunkSize;
    const ScrubSQL s
        = backslashScrubber({ "/srv/old", "/home/u/Sites/new site", "old.test", "n.test" });
    const std::vector<scrub::BytePair> table = s.dTranslations.forRewrite();
    scrub::DumpRewriter lineByLine(table, scrub::sqltext::QuoteStyle::Backslash);
    QByteArray dump;
    QByteArray expected;
    std::uint64_t changed = 0;
    auto add = [&](const QByteArray &line) {
        const std::string_view in(line.constData(), std::size_t(line.size()));
        const std::string_view out = lineByLine.rewriteLine(in);
        changed += out != in;
        dump += line + eol;
        expected += QByteArray(out.data(), qsizetype(out.size())) + eol;
    };
    auto extended = [](std::size_t size, int first, bool hits) -> QByteArray {
        QByteArray line = "INSERT INTO `wp_postmeta` VALUES "_b;
        const QByteArray url = hits ? "http://old.test/"_b : "http://other.test/"_b;
        for (int k = first; std::size_t(line.size()) < size; ++k)
            line += (k > first ? ","_b : ""_b) + "("_b + QByteArray::number(k) + ",'"_b
                + esc("a:1:{"_b + ps(url + QByteArray::number(k)) + ps("/srv/old/x"_b) + "}"_b)
                + "')"_b;
        return line + ";"_b;
    };
    std::mt19937 rng(20261212);
    for (int i = 0; std::size_t(dump.size()) < 7 * chunk; ++i) {
        const unsigned kind = rng() % 16;
        if (kind < 6)
            add("INSERT INTO `wp_posts` VALUES ("_b + QByteArray::number(i)
                + ",'<a href=\"http://old.test/"_b + QByteArray(int(rng() % 300), 'x')
                + "\">/srv/old</a>');"_b);
        else if (kind < 12)
            add("INSERT INTO `wp_posts` VALUES ("_b + QByteArray::number(i) + ",'"_b
                + QByteArray(int(rng() % 2000), 'n') + "');"_b);
        else if (kind < 15)
            add(extended(rng() % (1 << 20), i * 1000, kind != 14));
        else if (i % 3 == 0)
            add(extended(chunk + chunk / 2, i * 1000, true));
    }
    const QString path = writeDump(dump);
    const QString outPath = m_dir.path() + QStringLiteral("/rewritten.sql");
    // Also with small blocks, lines of more than 64 kB mapped rather than read, and serialized
    // strings of more than 200 bytes walked twice rather than held; and on five threads, two of
    // which rewrite only pieces of long lines.
    for (const int threads : { 1, 3, 5, -1, -3, -5 }) {
        std::uint64_t bytesRead = 0;
        std::uint64_t linesRewritten = 0;
        QVERIFY(rewriteDump(
            path, outPath, table,
            [this, threads](scrub::DumpReader &reader, scrub::DumpRewriter &rewriter) {
                rewriter.setThreads(std::abs(threads));
                if (threads < 0) {
                    reader.setBuffers(2, 64 << 10);
                    rewriter.setLongLines(64 << 10);
                    rewriter.setBodyLimit(200);
                    rewriter.setSpillFolder(QFile::encodeName(m_dir.path()).toStdString());
                }
            },
            &bytesRead, &linesRewritten));
        QCOMPARE(bytesRead, std::uint64_t(dump.size()));
        QCOMPARE(linesRewritten, changed);
        const QByteArray result = testsupport::readFile(outPath);
        QCOMPARE(result.size(), expected.size());
        QVERIFY(result == expected);
    }
    // A write that fails stops every thread: those waiting for a piece, and the one cutting a
    // line while the pieces in flight fill the room.
    for (const int threads : { 3, -3, -5 }) {
        scrub::DumpReader reader;
        QVERIFY(reader.open(path));
        const scrub::LineEnd lineEnd = reader.detectLineEnd();
        scrub::DumpWriter full;
        QVERIFY(full.create(QStringLiteral("/dev/full")));
        scrub::DumpRewriter rewriter(table, scrub::sqltext::QuoteStyle::Backslash);
        rewriter.setThreads(std::abs(threads));
        if (threads < 0) {
            reader.setBuffers(2, 64 << 10);
            rewriter.setLongLines(64 << 10);
            rewriter.setPieceSize(4 << 10);
        }
        QVERIFY(!rewriter.run(reader, full, lineEnd));
        QVERIFY(!full.finish());
    }
}

void TestScrubRewrite::threadsGiveTheOneThreadBytes_data()
{
    QTest::addColumn<QStringList>("pairs"); // from, to, from, to ...
    QTest::addColumn<QByteArray>("dump");
    QTest::addColumn<QByteArray>("wanted"); // in what one thread writes

    QByteArray filler;
    for (int i = 1; i <= 100; ++i)
        filler += "("_b + QByteArray::number(i) + ",'"_b + QByteArray(64 << 10, 'f') + "'),"_b;
    QTest::newRow("replacement holding quotes")
        << QStringList { "http://old.example.com", "http://n.test/it's \"q\"", "/var/www/old",
                         "/o" }
        << "INSERT INTO `wp_postmeta` VALUES (0,'/var/www/old'),"_b + filler
            + "(790,'x s:3:\\\"by http://old.example.com;');\n"_b
        << "s:24:\\\"by http://n.test/it\\'s \\\"q\\\";"_b;
    // The first translation makes a declared length readable that was not (the body it
    // lengthens now ends before its closing quote): the walk of the second one, which occurs
    // only in other rows of the line, repairs it.
    QByteArray lengthened = "INSERT INTO `wp_postmeta` VALUES (0,'http://old.example.com/'),"_b
        + filler + "(1,'s:9:\\\"abtok\\\";xy zz'),"_b + filler
        + "(2,'http://old.example.com/');\n"_b;
    // The SQL mode named past the first pieces of a long line, in a value and in a statement
    // that turns backslash escapes off: the line is rewritten as one thread rewrites a line
    // that names it, whatever of it was rewritten before the name was read.
    QByteArray half;
    for (int i = 1; i <= 50; ++i)
        half += "("_b + QByteArray::number(i) + ",'http://old.example.com/"_b
            + QByteArray(64 << 10, 'f') + "'),"_b;
    QTest::newRow("mode named in a value past the first pieces")
        << QStringList { "http://old.example.com", "https://new.test" }
        << "INSERT INTO `wp_postmeta` VALUES (0,'http://old.example.com'),"_b + half
            + "(900,'SET sql_mode=\\'ANSI\\' http://old.example.com'),"_b + half
            + "(901,'s:22:\\\"http://old.example.com\\\";');\n"_b
        << "s:16:\\\"https://new.test\\\";"_b;
    QTest::newRow("mode switched past the first pieces")
        << QStringList { "http://old.example.com", "https://new.test" }
        << "INSERT INTO `wp_postmeta` VALUES (0,'http://old.example.com'),"_b + half
            + "(900,'a');SET sql_mode='NO_BACKSLASH_ESCAPES';INSERT INTO `wp_options` VALUES "_b
              "(1,'a\\'),(2,'s:22:\\\"http://old.example.com\\\";'),"_b
            + half + "(3,'b');\n"_b
        << QByteArray();
    QTest::newRow("length a later translation repairs")
        << QStringList { "abtok", "abtok-made-much-longer", "old.example.com", "new.test" }
        << lengthened << "s:22:\\\"abtok-made-much-longer\\\";xy zz"_b;
    QByteArray escapes;
    for (int t = 0; t < 3; ++t)
        escapes += wordPressLine("wp_postmeta", 3 << 20, t * 100000) + "\n"_b;
    QTest::newRow("translation rewriting escapes")
        << QStringList { "\\\"", "\\\\\"", "http://old.example.com", "http://new.test" } << escapes
        << QByteArray();
    QTest::newRow("translation rewriting escapes, after the address")
        << QStringList { "http://old.example.com", "http://new.test", "\\\"", "\\\\\"" } << escapes
        << QByteArray();
    // The new folder ends in the first letter of the old domain, and in a few rows the old
    // folder stands right before the rest of the domain: pieces with such a row cannot go in one
    // walk.
    QByteArray edges = "INSERT INTO `wp_postmeta` VALUES "_b;
    for (int i = 0; edges.size() < (3 << 20); ++i) {
        const QByteArray path = i % 97 == 5 ? "/srv/www/wordpress.testordpress.test/up"_b
                                            : "/srv/www/wordpress.test/up"_b;
        edges += (i ? ","_b : ""_b) + "("_b + QByteArray::number(i) + ",'"_b
            + esc("a:2:{"_b + ps(path) + ps("http://wordpress.test/"_b + QByteArray::number(i))
                  + "}"_b)
            + "','"_b + path + "')"_b;
    }
    edges += ";\n"_b;
    QTest::newRow("replacement ending where a later search text begins")
        << QStringList { "/srv/www/wordpress.test", "/srv/bench-new", "wordpress.test",
                         "bench-new.example" }
        << edges << "s:33:\\\"/srv/bench-nebench-new.example/up\\\";"_b;
    QByteArray wordPress = "/*!40101 SET SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;\n"_b;
    wordPress += wordPressLine("wp_postmeta", 5 << 20) + "\n"_b;
    wordPress += wordPressLine("wp_posts", 5 << 20) + "\n"_b;
    QTest::newRow("WordPress rows on long lines")
        << QStringList { "/var/www/old",  "/srv/new site",   "\\\\var\\\\www\\\\old",
                         "/srv/new site", "old.example.com", "new.test" }
        << wordPress << "s:30:\\\"/srv/new site/wp-content/cache\\\";"_b;
    // Values and comments that hold "),(", and a serialized string outside quotes: a stretch
    // cut ahead from one of them begins inside a literal, a comment or a row that cannot be cut.
    QByteArray guessed;
    for (int t = 0; t < 3; ++t) {
        QByteArray line = "INSERT INTO `wp_postmeta` VALUES "_b;
        for (int i = 0; line.size() < (3 << 20); ++i) {
            const QByteArray n = QByteArray::number(i);
            const QByteArray v = i % 50 == 0 ? "value "_b + n + QByteArray(200, 'p')
                                             : esc(ps("http://old.example.com/a),(b"_b + n));
            line += (i ? ","_b : ""_b) + "("_b + n + ",'"_b + v + "')"_b;
            if (t == 1 && i % 300 == 299)
                line += " /* ),( */"_b;
            if (t == 2 && i == 3000)
                line += ",(s:2:\"),(\")"_b;
        }
        guessed += line + ";\n"_b;
    }
    QTest::newRow("row boundaries guessed inside values")
        << QStringList { "http://old.example.com", "http://new.test" } << guessed
        << "s:22:\\\"http://new.test/a),(b1\\\";"_b;
    // With backslash escapes off a backslash is a byte of its own and a line end stands raw.
    QByteArray plain
        = "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO,NO_BACKSLASH_ESCAPES' */;\n"_b
        + "INSERT INTO `wp_options` VALUES "_b;
    for (int i = 0; plain.size() < (3 << 20); ++i)
        plain += (i ? ","_b : ""_b) + "("_b + QByteArray::number(i) + ",'"_b
            + escPlain("a:2:{"_b + ps("http://old.example.com/C:\\dir\\new"_b)
                       + ps("it's \\\"x\\\\"_b) + "}"_b)
            + "')"_b;
    plain += ";\n/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;\n"_b;
    QTest::newRow("no backslash escapes")
        << QStringList { "http://old.example.com", "https://new.test" } << plain
        << "s:27:\"https://new.test/C:\\dir\\new\";"_b;
    // Their line ends too: a statement runs over several lines, across the blocks read, and
    // holds lines longer than a long line.
    const QByteArray multi = "a:3:{"_b + ps("note"_b)
        + ps("first\nsecond\r\nhttp://old.example.com/C:\\dir\\"_b) + ps("it's"_b) + ps("\"q\"\n"_b)
        + ps("end"_b) + ps("\r\n"_b) + "}"_b;
    QByteArray joined = "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, "
                        "SQL_MODE='NO_AUTO_VALUE_ON_ZERO,NO_BACKSLASH_ESCAPES' */;\n"_b;
    for (int i = 0; joined.size() < (9 << 20); ++i) {
        const QByteArray n = QByteArray::number(i);
        if (i % 40 == 7) {
            QByteArray rows;
            for (int k = 0; rows.size() < (1 << 20); ++k)
                rows += (k ? ","_b : ""_b) + "("_b + n + QByteArray::number(k) + ",'"_b
                    + escPlain(multi) + "')"_b;
            joined += "INSERT INTO `wp_options` VALUES "_b + rows + ";\n"_b;
        } else {
            joined
                += "INSERT INTO `wp_options` VALUES ("_b + n + ",'"_b + escPlain(multi) + "');\n"_b;
        }
    }
    joined += "INSERT INTO `wp_posts` VALUES (1,'"_b
        + escPlain(ps("a\n"_b + QByteArray(400 << 10, 'x') + " http://old.example.com\n-- b"_b))
        + "'),(2,'http://old.example.com');\n/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;\n"_b;
    QTest::newRow("no backslash escapes, line ends in values")
        << QStringList { "http://old.example.com", "https://new.test" } << joined
        << ps("first\nsecond\r\nhttps://new.test/C:\\dir\\"_b);
}

void TestScrubRewrite::threadsGiveTheOneThreadBytes()
{
    // Long lines are cut into pieces that several threads rewrite; whatever the translations
    // hold (quotes, backslashes, escapes of the dump itself) and whatever the dump's quoting,
    // the pieces must come out as one thread rewrites the whole line.
    QFETCH(QStringList, pairs);
    QFETCH(QByteArray, dump);
    QFETCH(QByteArray, wanted);
    const ScrubSQL s = backslashScrubber(pairs);
    const std::vector<scrub::BytePair> table = s.dTranslations.forRewrite();
    const QString path = writeDump(dump);
    const QString outPath = m_dir.path() + QStringLiteral("/rewritten.sql");
    QByteArray oneThread;
    for (const int threads : { 1, 3, 5, -3, -5 }) {
        QVERIFY(rewriteDump(path, outPath, table,
                            [this, threads](scrub::DumpReader &, scrub::DumpRewriter &rewriter) {
                                rewriter.setThreads(std::abs(threads));
                                rewriter.setSpillFolder(
                                    QFile::encodeName(m_dir.path()).toStdString());
                                if (threads < 0) {
                                    rewriter.setLongLines(256 << 10);
                                    rewriter.setPieceSize(16 << 10);
                                    rewriter.setBodyLimit(200);
                                }
                            }));
        const QByteArray result = testsupport::readFile(outPath);
        if (threads == 1) {
            oneThread = result;
            QVERIFY(oneThread != dump);
            if (!wanted.isEmpty())
                QVERIFY2(oneThread.contains(wanted), wanted.constData());
            continue;
        }
        QCOMPARE(result.size(), oneThread.size());
        QVERIFY2(result == oneThread, qPrintable(QStringLiteral("%1 threads").arg(threads)));
    }
}

namespace {

// The rewrite of a dump as MigrateSQL runs it, in a process of its own whose peak memory is
// its own: --rewrite DUMP OUT SPILL_FOLDER FROM TO [FROM TO...]. Prints the peak (VmHWM, in
// kB), the lines rewritten and the bytes the rewrite read.
int rewriteChild(int argc, char **argv)
{
    // As the program starts.
    scrub::DumpRewriter::shareAllocatorArena();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The scan of the dump first, as the site model makes it.
    const ScrubSQL scanned(args.at(2), false);
    if (scanned.fiOld.isEmpty())
        return 2;
    ScrubSQL s = backslashScrubber(args.mid(5));
    scrub::DumpReader reader;
    scrub::DumpWriter writer;
    if (!reader.open(args.at(2)))
        return 2;
    // As the program's rewrite reads: the end of a long line searched for on up to four threads.
    const ScrubSQL::ScanSettings settings = ScrubSQL::scanSettings();
    reader.setLongLineThreads(4, settings.aheadPiece);
    const scrub::LineEnd lineEnd = reader.detectLineEnd();
    if (!writer.create(args.at(3)))
        return 2;
    scrub::DumpRewriter rewriter(s.dTranslations.forRewrite(),
                                 scrub::sqltext::QuoteStyle::Backslash);
    rewriter.setSpillFolder(QFile::encodeName(args.at(4)).toStdString());
    const qint64 readBefore = testsupport::bytesReadSoFar();
    const bool ok = rewriter.run(reader, writer, lineEnd);
    const qint64 read = testsupport::bytesReadSoFar() - readBefore;
    if (!writer.finish() || !ok)
        return 3;
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 4;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            std::printf("peak %s\n", line.mid(6).trimmed().split(' ').first().constData());
    }
    std::printf("lines %llu\n", (unsigned long long)rewriter.linesRewritten());
    std::printf("read %lld\n", (long long)read);
    return 0;
}

// The rewrite of path into path.out by rewriteChild, whose peak must stay under 64 MB; its report
// (peak, lines rewritten) comes back in report.
void rewriteUnderTheBound(const QString &path, const QString &spill, const QStringList &pairs,
                          QByteArrayList &report)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(
        QCoreApplication::applicationFilePath(),
        QStringList { QStringLiteral("--rewrite"), path, path + QStringLiteral(".out"), spill }
            + pairs);
    QVERIFY(child.waitForFinished(600000));
    QCOMPARE(child.exitCode(), 0);
    report = child.readAllStandardOutput().split('\n');
    QVERIFY(report.size() >= 2 && report.at(0).startsWith("peak "));
    const qint64 peakKb = report.at(0).mid(5).toLongLong();
    qInfo() << "peak of the rewrite:" << peakKb / 1024 << "MB";
#ifndef WFM_UNDER_ASAN
    QVERIFY2(peakKb < 64 * 1024, qPrintable(QStringLiteral("peak %1 kB").arg(peakKb)));
#endif
}

// The rewritten dump at outPath (removed once read into got) holds, line by line, what one
// thread makes of each whole line; each line changed, when everyLineChanges.
void sameAsTheOracle(const QString &outPath, const QByteArrayList &lines,
                     scrub::DumpRewriter &oracle, bool everyLineChanges, QByteArray &got)
{
    got = testsupport::readFile(outPath);
    QFile::remove(outPath);
    qsizetype at = 0;
    for (const QByteArray &l : lines) {
        const std::string_view in(l.constData(), std::size_t(l.size()));
        const std::string_view out = oracle.rewriteLine(in);
        if (everyLineChanges)
            QVERIFY(out != in);
        QVERIFY(got.size() >= at + qsizetype(out.size()) + 1);
        QVERIFY(std::string_view(got.constData() + at, out.size()) == out);
        QCOMPARE(got.at(at + qsizetype(out.size())), '\n');
        at += qsizetype(out.size()) + 1;
    }
    QCOMPARE(at, got.size());
}

} // namespace

void TestScrubRewrite::longLinesInBoundedMemory()
{
    // Lines far longer than the memory the rewrite may take, each through two translations of
    // which the first can make the second appear (the old folder holds the old domain):
    // a literal of 100 MB holding serialized data (nested strings, quotes), a row of many small
    // serialized literals, rows whose literals hold a quoted "),(", and rows that the threads
    // share out: rows of megabytes among small ones, and serialized lengths that are wrong in
    // rows where only the second translation occurs, or none (the line's first one repairs
    // them), and ordinary WordPress rows. They come out as the one-thread rewrite of the whole
    // line makes them, and the process, the scan of the dump included, stays under 64 MB.
    const QStringList pairs { "/srv/old.test", "/srv/new.example", "old.test", "new.example" };
    const ScrubSQL s = backslashScrubber(pairs);
    const QString path = m_dir.path() + QStringLiteral("/long.sql");
    QByteArrayList lines;
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The unit of a big body, its serialized length counted unescaped.
        const QByteArray unit = "<a href=\"http://old.test/p\">it's</a> /srv/old.test/wp-content "_b
            + ps("http://old.test/x"_b) + "\n"_b;
        const qsizetype units = (100 << 20) / unit.size();
        QByteArray line = "INSERT INTO `wp_options` VALUES (1,'big','"_b
            + esc("a:1:{s:3:\"key\";s:"_b + QByteArray::number(unit.size() * units) + ":\""_b);
        const QByteArray escUnit = esc(unit);
        line.reserve(line.size() + escUnit.size() * units + 64);
        for (qsizetype i = 0; i < units; ++i)
            line += escUnit;
        line += esc("\";}"_b) + "','yes');"_b;
        lines << line;
        line = "INSERT INTO `wp_postmeta` VALUES (1"_b;
        for (int i = 0; line.size() < (8 << 20); ++i)
            line += ",'"_b + esc(ps("http://old.test/"_b + QByteArray::number(i))) + "'"_b;
        lines << line + ");"_b;
        line = "INSERT INTO `wp_posts` VALUES "_b;
        for (int i = 0; line.size() < (8 << 20); ++i)
            line += (i ? ","_b : ""_b) + "("_b + QByteArray::number(i) + ",'"_b
                + esc("a:1:{s:1:\"k\";"_b + ps("/srv/old.test/),(/"_b) + "}"_b)
                + "','a ),( b http://old.test/',\"),('\")"_b;
        lines << line + ";"_b;
        auto row = [](int i, const QByteArray &value) -> QByteArray {
            return (i ? ",("_b : "("_b) + QByteArray::number(i) + ",'"_b + esc(value) + "')"_b;
        };
        auto big = [](const QByteArray &text, qsizetype size) {
            QByteArray body;
            while (body.size() < size)
                body += text;
            return body;
        };
        const QByteArray broken = "a:1:{i:0;s:9:\"short\";}"_b;
        line = "INSERT INTO `wp_comments` VALUES "_b;
        int i = 0;
        while (line.size() < (3 << 19))
            line += row(i++, "a:1:{i:0;"_b + ps("/srv/old.test/a"_b) + "}"_b);
        for (int k = 0; line.size() < (3 << 20); ++k)
            line += row(i++, k % 500 == 250 ? broken : "a:1:{i:0;"_b + ps("nothing"_b) + "}"_b);
        for (int k = 0; line.size() < (6 << 20); ++k)
            line += row(i++,
                        k % 500 == 250 ? broken + "http://old.test/"_b : ps("http://old.test/"_b));
        line += row(i++, ps(big("see http://old.test/ \"here\" "_b, 5 << 20)));
        line += row(i++,
                    "a:2:{i:0;"_b + ps(big("quiet text ", 5 << 20)) + "i:1;"_b + broken + "}"_b);
        line += row(i++, ps("http://old.test/last"_b));
        lines << line + ";"_b;
        // Rows as a WordPress site holds them, the old address and folder in every few.
        lines << wordPressLine("wp_postmeta", 64 << 20)
                     .replace("old.example.com", "old.test")
                     .replace("/var/www/old", "/srv/old.test");
        for (const QByteArray &l : lines)
            QVERIFY(f.write(l + "\n"_b) == l.size() + 1);
    }
    QByteArrayList report;
    rewriteUnderTheBound(path, m_dir.path(), pairs, report);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(report.at(1), "lines 5"_b);

    // The oracle: each whole line rewritten by one thread.
    scrub::DumpRewriter oracle(s.dTranslations.forRewrite(), scrub::sqltext::QuoteStyle::Backslash);
    QByteArray got;
    sameAsTheOracle(path + QStringLiteral(".out"), lines, oracle, true, got);
}

void TestScrubRewrite::longLinesReadOnce()
{
    // Long lines of rows, cut among the threads: each byte is read once, by the reading that
    // cuts them, which finds the line's end on the way (not in a reading of its own before),
    // and a stretch cut ahead is rewritten from what was read to cut it.
    const QStringList pairs { "/var/www/old", "/srv/new", "old.example.com", "new.example" };
    const ScrubSQL s = backslashScrubber(pairs);
    const QString path = m_dir.path() + QStringLiteral("/rows.sql");
    QByteArrayList lines;
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        lines << "INSERT INTO `wp_options` VALUES (1,'siteurl','http://old.example.com','yes');"_b;
        lines << wordPressLine("wp_postmeta", 20 << 20);
        QByteArray posts = "INSERT INTO `wp_posts` VALUES "_b;
        for (int i = 0; posts.size() < (20 << 20); ++i)
            posts += (i ? ","_b : ""_b) + "("_b + QByteArray::number(i)
                + ",'a ( b http://old.example.com/','it\\'s /var/www/old')"_b;
        lines << posts + ";"_b;
        for (const QByteArray &l : lines)
            QVERIFY(f.write(l + "\n"_b) == l.size() + 1);
    }
    QByteArrayList report;
    rewriteUnderTheBound(path, m_dir.path(), pairs, report);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(report.size() >= 3 && report.at(2).startsWith("read "));
    const qint64 read = report.at(2).mid(5).toLongLong();
    const qint64 size = QFileInfo(path).size();
    qInfo() << "read" << read << "bytes of a dump of" << size;
    // Before, the line's end was searched for in a reading of its own, and the stretches cut
    // ahead were read again to be rewritten: more than twice the dump.
    QVERIFY2(read < size + size / 50, qPrintable(QStringLiteral("%1 of %2").arg(read).arg(size)));

    scrub::DumpRewriter oracle(s.dTranslations.forRewrite(), scrub::sqltext::QuoteStyle::Backslash);
    QByteArray got;
    sameAsTheOracle(path + QStringLiteral(".out"), lines, oracle, true, got);
}

void TestScrubRewrite::uncutLinesScannedAsRead()
{
    // Lines of one row each, far longer than the first rows of a line that is cut may be: they
    // are not cut, and each is rewritten whole, mapped from the dump, by one thread. Where such
    // a line ends is found by reading it on from the head the reader read; the search for the
    // search texts and the serialized strings is made on that reading, each window as it is
    // read, and the mapped line is not scanned again. A string of small serialized strings, a
    // value nested two deep around a core of plain text, and a row whose text holds the old
    // address only escaped ("\\h"): each comes out as one thread rewrites it.
    const QStringList pairs { "/var/www/old", "/srv/new", "old.example.com", "new.example" };
    const ScrubSQL s = backslashScrubber(pairs);
    const std::vector<scrub::BytePair> table = s.dTranslations.forRewrite();
    QByteArray items;
    int n = 0;
    for (; items.size() < (3 << 20); ++n)
        items += "i:"_b + QByteArray::number(n) + ";"_b
            + ps("http://old.example.com/wp-content/uploads/"_b + QByteArray::number(n)
                 + ".jpg in /var/www/old it's \"here\""_b);
    const QByteArray strings = "a:"_b + QByteArray::number(n) + ":{"_b + items + "}"_b;
    const QByteArray core = "plain words /var/www/old/wp-content "_b.repeated(90000);
    const QByteArray nested = "a:2:{"_b + ps("url"_b) + ps("http://old.example.com/level-1"_b)
        + ps("inner"_b) + ps(core) + "}"_b;
    QByteArrayList lines;
    lines << "INSERT INTO `wp_options` VALUES (1,'siteurl','http://old.example.com','yes');"_b;
    for (const QByteArray &value : { strings, nested })
        lines << "INSERT INTO `wp_options` VALUES (10,'huge','"_b + esc(ps(value)) + "','no');"_b;
    lines << "INSERT INTO `wp_posts` VALUES (7,'"_b
            + "see \\http://old.example.com/ "_b.repeated(100000) + "');"_b;
    QByteArray dump;
    for (const QByteArray &l : lines)
        dump += l + "\n"_b;
    const QString path = writeDump(dump);
    const QString outPath = m_dir.path() + QStringLiteral("/rewritten.sql");
    auto setUp = [this](int threads) {
        return [this, threads](scrub::DumpReader &, scrub::DumpRewriter &rewriter) {
            rewriter.setThreads(threads);
            rewriter.setSpillFolder(QFile::encodeName(m_dir.path()).toStdString());
        };
    };
    std::uint64_t scanned = 0;
    std::uint64_t readBack = 0;
    std::uint64_t held = 0;
    const qint64 before = testsupport::bytesReadSoFar();
    QVERIFY(rewriteDump(path, outPath, table, setUp(3), nullptr, nullptr, nullptr, &scanned,
                        &readBack, &held));
    // The new text of the long strings read back from the work folder is no byte of the dump;
    // the bytes held ahead of the walk are read by it, in place of the mapping's pages.
    const qint64 read = testsupport::bytesReadSoFar() - before - qint64(readBack) - qint64(held);
    // Each byte read once by the reading that found where its line ends, and none scanned again.
    QCOMPARE(scanned, std::uint64_t(0));
    QVERIFY2(read < dump.size() + dump.size() / 50,
             qPrintable(QStringLiteral("%1 of %2").arg(read).arg(dump.size())));
    const QByteArray threaded = testsupport::readFile(outPath);
    scrub::DumpRewriter oracle(table, scrub::sqltext::QuoteStyle::Backslash);
    QByteArray got;
    sameAsTheOracle(outPath, lines, oracle, true, got);
    QVERIFY(rewriteDump(path, outPath, table, setUp(1)));
    QVERIFY(testsupport::readFile(outPath) == threaded);
}

void TestScrubRewrite::mappedLineHeldAsTheFile()
{
    // A mapped line held in the process's own memory a few megabytes at a time, where it is
    // asked for in turn: on, back, past its end, nowhere, and again; after each, and after its
    // file pages are let go of (all, or some), every byte reads as the file's.
    const std::size_t MB = std::size_t(1) << 20;
    QByteArray file(int(11 * MB + 3000), Qt::Uninitialized);
    std::mt19937 random(52);
    for (char &c : file)
        c = char(random());
    const QString path = m_dir.path() + QStringLiteral("/line.bin");
    testsupport::writeFile(path, file);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    // The line starts off a page, and its pieces of 2 MB off the line's megabytes.
    const std::size_t offset = 1234;
    const std::size_t size = std::size_t(file.size()) - offset - 100;
    const std::string_view want(file.constData() + offset, size);
    scrub::DumpReader::Mapping map;
    QVERIFY(map.map(fd, offset, size));
    const std::pair<std::size_t, std::size_t> steps[] = {
        { 0, 4 * MB },       { MB, 6 * MB },     { 3 * MB, 9 * MB }, { 0, 2 * MB },
        { 7 * MB, 30 * MB }, { 5 * MB, 5 * MB }, { 2 * MB, size },   { 9 * MB, 10 * MB },
        { size, size + 1 },  { 0, size },
    };
    for (const auto &[from, to] : steps) {
        map.hold(from, to);
        const QString what = QStringLiteral("held from %1 to %2").arg(from).arg(to);
        QVERIFY2(map.bytes() == want, qPrintable(what));
        map.drop(MB / 2, 5 * MB);
        QVERIFY2(map.bytes() == want, qPrintable(what));
        map.drop();
        QVERIFY2(map.bytes() == want, qPrintable(what));
    }
    if (scrub::DumpReader::Mapping::canHold())
        QVERIFY(map.heldBytes() >= 4 * MB);
    map.reset();
    ::close(fd);
}

void TestScrubRewrite::uncutLinesHeldAheadAsMapped()
{
    // Lines of one row each, several megabytes long and not cut, walked with their bytes held
    // ahead of the walk and with the mapping alone: a string of small strings walked along and
    // walked by the threads (its stretches read while the pieces under them change), a value
    // nested three deep, a string whose declared length is wrong at its very end (the walk along
    // it taken back at the end and walked again from its start, behind what is held), and a
    // literal of plain text (the threads walk the strings with stretches of 20,000 bytes). The
    // same bytes, and those of the one-thread rewrite.
    const QStringList pairs { "/var/www/old", "/srv/new", "old.example.com", "new.example" };
    const ScrubSQL s = backslashScrubber(pairs);
    const std::vector<scrub::BytePair> table = s.dTranslations.forRewrite();
    const QByteArray address = "http://old.example.com/image-"_b;
    const QByteArray middle = " in /var/www/old it's \"here\" "_b;
    const QByteArray strings = captionArray(7 << 20, address, middle, 3);
    const QByteArray items = strings.mid(strings.indexOf(":\"") + 2).chopped(2);
    const QByteArray wrongEnd
        = "s:"_b + QByteArray::number(items.size() + 2) + ":\""_b + items + "\";"_b;
    QByteArrayList lines;
    lines << "INSERT INTO `wp_options` VALUES (1,'siteurl','http://old.example.com','yes');"_b;
    for (const QByteArray &value :
         { strings, nestedValue(3, 60000, "old.example.com", "/var/www/old"), wrongEnd })
        lines << "INSERT INTO `wp_options` VALUES "_b + nestedRow(10, value, Quoting::Single)
                + ";"_b;
    lines << "INSERT INTO `wp_posts` VALUES (7,'"_b
            + "see http://old.example.com/ and more words "_b.repeated(150000) + "');"_b;
    QByteArray dump;
    for (const QByteArray &l : lines)
        dump += l + "\n"_b;
    const QString path = writeDump(dump);
    const QString outPath = m_dir.path() + QStringLiteral("/rewritten.sql");
    QByteArray mapped;
    for (const std::size_t stretch : { std::size_t(0), std::size_t(20000) }) {
        for (const bool hold : { false, true }) {
            std::uint64_t held = 0;
            QVERIFY(rewriteDump(
                path, outPath, table,
                [&](scrub::DumpReader &, scrub::DumpRewriter &rewriter) {
                    rewriter.setThreads(3);
                    rewriter.setHoldAhead(hold);
                    rewriter.setWalkStretch(stretch, 0);
                    rewriter.setWalkThreads(stretch > 0);
                    rewriter.setSpillFolder(QFile::encodeName(m_dir.path()).toStdString());
                },
                nullptr, nullptr, nullptr, nullptr, nullptr, &held));
            const QString what = QStringLiteral("stretches of %1, held %2").arg(stretch).arg(hold);
            QVERIFY2(hold == (held > 0) || !scrub::DumpReader::Mapping::canHold(),
                     qPrintable(what));
            const QByteArray got = testsupport::readFile(outPath);
            if (mapped.isEmpty())
                mapped = got;
            QVERIFY2(got == mapped, qPrintable(what));
        }
    }
    testsupport::writeFile(outPath, mapped);
    scrub::DumpRewriter oracle(table, scrub::sqltext::QuoteStyle::Backslash);
    QByteArray got;
    sameAsTheOracle(outPath, lines, oracle, true, got);
}

void TestScrubRewrite::uncutLinesAcrossWindowSeams_data()
{
    QTest::addColumn<QByteArray>("feature");
    QTest::addColumn<bool>("namesMode");
    // Once in each of 16 lines instead of at every offset in one.
    QTest::addColumn<bool>("once");
    // Also in the line's first rows: at its start, and across the seam of the pieces in which
    // the bytes before the windows are read again.
    QTest::addColumn<bool>("early");
    // Each stands in a line of one row, past the first megabyte, at every offset from the seams
    // of the windows the line is read in.
    QTest::newRow("literals") << "a','b http://old.example.com/x','c /var/www/old','"_b << false
                              << false << false;
    QTest::newRow("escapes") << " \\\\http://old.example.com \\http://old.example.com "
                                "\\\\\\http://old.example.com \\\\/var/www/old\\\\ "_b
                             << false << false << false;
    QTest::newRow("serialized lengths")
        << esc(ps("http://old.example.com/a"_b) + "s:5:\"http://old.example.com\";x"_b
               + "s:12:\"/var/www/old\";"_b)
        << false << false << false;
    QTest::newRow("nested strings")
        << esc("a:1:{i:0;"_b
               + ps("a:1:{i:0;"_b + ps("http://old.example.com/"_b + QByteArray(300, 'n')) + "}"_b)
               + "}"_b)
        << false << false << false;
    QTest::newRow("the SQL mode named")
        << "SET sql_mode=\\'ANSI\\' http://old.example.com"_b << true << false << false;
    // The new folder ends in the first letter of the old domain: the translations go in one
    // walk only where no old folder stands right before the rest of the domain.
    QTest::newRow("a later search text completed")
        << "/srv/www/wordpress.testordpress.test/up, then a few words"_b << false << false << false;
    QTest::newRow("no later search text completed")
        << "/srv/www/wordpress.test/up, then a few words http://wordpress.test/x, a few more"_b
        << false << false << false;
    // Only one occurrence in the line whose bytes after it complete a later search text: where
    // they are read in the next window, the line is still not rewritten in one walk.
    QTest::newRow("a later search text completed across a seam")
        << "/srv/www/wordpress.testordpress.test/up, then a few words"_b << false << true << false;
    QTest::newRow("literals in the first rows")
        << "a','b http://old.example.com/x','c /var/www/old','"_b << false << false << true;
}

void TestScrubRewrite::uncutLinesAcrossWindowSeams()
{
    // A line that is not cut is read on for its end in windows (of 64 bytes here), each scanned
    // for the search texts, the serialized strings and the escapes before them as it is read:
    // what stands across a seam of two windows is found once, as in the line read whole, and
    // the line comes out as one thread rewrites it.
    QFETCH(QByteArray, feature);
    QFETCH(bool, namesMode);
    QFETCH(bool, once);
    QFETCH(bool, early);
    const QStringList pairs = feature.contains("wordpress.test")
        ? QStringList { "/srv/www/wordpress.test", "/srv/bench-new", "wordpress.test",
                        "bench-new.example" }
        : QStringList { "http://old.example.com", "https://new.test", "/var/www/old", "/srv/new" };
    const ScrubSQL s = backslashScrubber(pairs);
    const std::vector<scrub::BytePair> table = s.dTranslations.forRewrite();
    constexpr int Window = 64;
    QByteArray dump = "INSERT INTO `wp_options` VALUES (1,'siteurl','http://old.example.com');\n"_b;
    QByteArrayList lines;
    for (int line = 0; line < (namesMode ? 3 : once ? 16 : 1); ++line) {
        QByteArray l = "INSERT INTO `wp_options` VALUES (1,'"_b;
        if (early) {
            l += feature + "','"_b;
            l += QByteArray((256 << 10) - 10 - l.size(), 'e');
            l += feature + "','"_b;
        }
        l += QByteArray((1 << 20) + (300 << 10) + line, 'f');
        // The feature begins at every offset from a seam, twice.
        for (int shift = 0; shift < (namesMode || once ? 1 : 2 * Window); ++shift) {
            l += "','"_b;
            while (l.size() % Window != (shift + 4 * line) % Window)
                l += 'p';
            l += feature;
        }
        l += "');"_b;
        lines << l;
        // Not the dump's last line: the reader reads that one whole.
        lines << "INSERT INTO `wp_options` VALUES (2,'home','http://old.example.com');"_b;
        dump += lines.at(lines.size() - 2) + "\n"_b + lines.back() + "\n"_b;
    }
    const QString path = writeDump(dump);
    const QString outPath = m_dir.path() + QStringLiteral("/rewritten.sql");
    QVERIFY(rewriteDump(path, outPath, table,
                        [](scrub::DumpReader &, scrub::DumpRewriter &r) { r.setThreads(1); }));
    const QByteArray oneThread = testsupport::readFile(outPath);
    QVERIFY(oneThread != dump);
    std::uint64_t scanned = 0;
    QVERIFY(rewriteDump(
        path, outPath, table,
        [this](scrub::DumpReader &reader, scrub::DumpRewriter &rewriter) {
            rewriter.setThreads(3);
            rewriter.setLongLines(4 << 10);
            rewriter.setPieceSize(Window / 4);
            rewriter.setBodyLimit(200);
            rewriter.setSpillFolder(QFile::encodeName(m_dir.path()).toStdString());
            // The reader's head of a line is the bytes of it carried from the block before
            // (a quarter of a megabyte): shorter than its first rows, which the reading for its
            // cuts reads on past it in windows; the bytes before the window it stops in are read
            // again, before the windows past it are read for the line's end.
            reader.setBuffers(2, 600 << 10);
        },
        nullptr, nullptr, nullptr, &scanned));
    const QByteArray threaded = testsupport::readFile(outPath);
    QCOMPARE(threaded.size(), oneThread.size());
    QVERIFY(threaded == oneThread);
    // A line that names the mode is read again by the rewrite that follows its statements.
    if (!namesMode)
        QCOMPARE(scanned, std::uint64_t(0));
    scrub::DumpRewriter oracle(table, scrub::sqltext::QuoteStyle::Backslash);
    qsizetype at = oneThread.indexOf('\n') + 1;
    for (const QByteArray &l : lines) {
        const std::string_view out
            = oracle.rewriteLine(std::string_view(l.constData(), std::size_t(l.size())));
        QVERIFY(std::string_view(oneThread.constData() + at, out.size()) == out);
        at += qsizetype(out.size()) + 1;
    }
}

void TestScrubRewrite::hugeSerializedStringsInBoundedMemory()
{
    // One serialized string of tens of megabytes a line, through the two translations of a site
    // whose folder ends in the first letters of its domain: the line then goes through both in
    // one walk once the bytes around every occurrence are looked at, after a walk whose text is
    // thrown away (it tells whether the one walk may write); and a string too long to hold is
    // walked once to count its new length. The string holds many small serialized strings, a
    // serialized value holding a string as long, or strings of about a megabyte each (each
    // counted on its own). Every one of these walks lets go of the pages of the mapped line it
    // has passed, as the walk that writes does: the process stays under 64 MB, and each line
    // comes out as the one-thread rewrite of it makes it.
    const QStringList pairs { "/var/www/old", "/srv/new", "old.example.com", "new.example" };
    const ScrubSQL s = backslashScrubber(pairs);
    const QString path = m_dir.path() + QStringLiteral("/serialized.sql");
    constexpr qsizetype size = 56 << 20;
    const QByteArray caption = "ordinary words of a caption, "_b;
    // A serialized array of strings of about length bytes, each holding the old address and
    // folder, of size bytes in all.
    auto strings = [&](qsizetype length) -> QByteArray {
        const QByteArray words = caption.repeated(std::max<qsizetype>(length / caption.size(), 1));
        QByteArray items;
        int n = 0;
        for (; items.size() < size; ++n)
            items += "i:"_b + QByteArray::number(n) + ";"_b
                + ps("http://old.example.com/wp-content/uploads/image-"_b + QByteArray::number(n)
                     + ".jpg in /var/www/old it's \"here\", "_b + words
                     + "http://old.example.com"_b);
        return "a:"_b + QByteArray::number(n) + ":{"_b + items + "}"_b;
    };
    const QByteArray chunk = "<p>Caf\xc3\xa9 it's \"quoted\", a line\r\nand a tab\there.</p>\n"
                             "<img src=\"http://old.example.com/wp-content/a.jpg\"> "
                             "[gallery path=\"/var/www/old/wp-content\"] C:\\dir\\file "_b
        + caption.repeated(8);
    const QByteArray core = chunk.repeated(size / chunk.size());
    const QByteArray nested = "a:2:{"_b + ps("url"_b) + ps("http://old.example.com/level-1"_b)
        + ps("inner"_b) + ps(core) + "}"_b;
    QByteArrayList lines;
    for (const QByteArray &value : { strings(600), nested, strings(1000 << 10) })
        lines << "INSERT INTO `wp_options` VALUES (10,'huge','"_b + esc(ps(value)) + "','no');"_b;
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        for (const QByteArray &l : lines)
            QVERIFY(f.write(l + "\n"_b) == l.size() + 1);
    }
    QByteArrayList report;
    rewriteUnderTheBound(path, m_dir.path(), pairs, report);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(report.at(1), "lines 3"_b);
    scrub::DumpRewriter oracle(s.dTranslations.forRewrite(), scrub::sqltext::QuoteStyle::Backslash);
    QByteArray got;
    sameAsTheOracle(path + QStringLiteral(".out"), lines, oracle, true, got);
}

void TestScrubRewrite::statementsOnManyLinesInBoundedMemory()
{
    // With backslash escapes off a value's line ends stand raw in the dump: a row holding a
    // serialized string of 96 MB of short lines (the old address and folder on each, quotes,
    // backslashes) is one statement on millions of lines. The scan and the rewrite stay under
    // 64 MB, and every statement comes out as the whole statement rewritten in memory.
    const QStringList pairs { "/srv/old.test", "/srv/new.example", "old.test", "new.example" };
    const ScrubSQL s = backslashScrubber(pairs);
    const QString path = m_dir.path() + QStringLiteral("/joined.sql");
    QByteArrayList statements;
    {
        const QByteArray unit
            = "<a href=\"http://old.test/p\">it's</a>\r\n/srv/old.test/wp-content C:\\dir\\\n"_b;
        QByteArray body;
        body.reserve((96 << 20) + unit.size());
        while (body.size() < (96 << 20))
            body += unit;
        statements << "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, "
                      "SQL_MODE='NO_AUTO_VALUE_ON_ZERO,NO_BACKSLASH_ESCAPES' */;"_b;
        statements << "INSERT INTO `wp_posts` VALUES (1,'"_b
                + escPlain("a:1:{s:3:\"key\";"_b + ps(body) + "}"_b) + "'),(2,'"_b
                + escPlain(ps("http://old.test/\nend"_b)) + "');"_b;
        statements << "INSERT INTO `wp_options` VALUES (3,'x http://old.test');"_b;
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        for (const QByteArray &l : statements)
            QVERIFY(f.write(l + "\n"_b) == l.size() + 1);
    }
    QByteArrayList report;
    rewriteUnderTheBound(path, m_dir.path(), pairs, report);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(report.at(1), "lines 2"_b);

    scrub::DumpRewriter oracle(s.dTranslations.forRewrite(), scrub::sqltext::QuoteStyle::Plain);
    QByteArray got;
    sameAsTheOracle(path + QStringLiteral(".out"), statements, oracle, false, got);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!got.contains("old.test"));
}

namespace {

// A part of a dump, read in the SQL mode in force when the server runs it: with backslash
// escapes on (Backslash) or off (Plain). ends: a line end follows it.
struct ModePart
{
    QByteArray text;
    scrub::sqltext::QuoteStyle style;
    bool ends = true;
};
using ModeParts = QList<ModePart>;

} // namespace

Q_DECLARE_METATYPE(ModePart)

void TestScrubRewrite::modeSwitchedAfterTheHead_data()
{
    QTest::addColumn<ModeParts>("parts");
    using scrub::sqltext::QuoteStyle;
    const QByteArray value = "a:2:{"_b + ps("http://old.example.com/C:\\dir\\new"_b)
        + ps("it's \"q\" \\ /var/www/old"_b) + "}"_b;
    const QByteArray lines = ps("first\nhttp://old.example.com/C:\\dir\\\r\nlast"_b);
    // Rows of both quotings: one per line, many on a line of megabytes (a long line), and,
    // escapes off, a value's line ends standing raw in it.
    // named: a value of the long line names the SQL mode.
    auto rows = [&](QuoteStyle style, int first, qsizetype size, bool named = false) {
        ModeParts out;
        const bool plain = style == QuoteStyle::Plain;
        auto quoted = [&](const QByteArray &raw) { return plain ? escPlain(raw) : esc(raw); };
        for (int i = first; i < first + 4; ++i)
            out.append({ "INSERT INTO `wp_options` VALUES ("_b + QByteArray::number(i) + ",'"_b
                             + quoted(value) + "');"_b,
                         style });
        QByteArray line = "INSERT INTO `wp_postmeta` VALUES "_b;
        for (int i = 0; line.size() < size; ++i)
            line += (i ? ","_b : ""_b) + "("_b + QByteArray::number(first + 10 + i) + ",'"_b
                + quoted(i % 3                 ? value
                             : i == 3 && named ? "SET sql_mode='NO_BACKSLASH_ESCAPES';\\"_b
                                               : "x http://old.example.com y"_b)
                + "')"_b;
        out.append({ line + ";"_b, style });
        if (plain)
            out.append({ "INSERT INTO `wp_options` VALUES ("_b + QByteArray::number(first + 9)
                             + ",'"_b + escPlain(lines) + "');"_b,
                         style });
        return out;
    };
    const QByteArray head = "-- MySQL dump 10.19\n/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, "
                            "SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;"_b;
    const QByteArray off = "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, "
                           "SQL_MODE='NO_AUTO_VALUE_ON_ZERO,NO_BACKSLASH_ESCAPES' */;"_b;
    const QByteArray restore = "/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;"_b;
    // A dump with escapes on, then one with them off appended to it (its tail sets the saved
    // mode back), then more rows with them on: on to off after megabytes, off to on.
    ModeParts concatenated { { head, QuoteStyle::Backslash } };
    concatenated.append(
        { "INSERT INTO `wp_options` VALUES (99,'SET sql_mode=\\'NO_BACKSLASH_ESCAPES\\'; "_b
              + esc(value) + "');"_b,
          QuoteStyle::Backslash });
    concatenated += rows(QuoteStyle::Backslash, 100, 3 << 20);
    concatenated += rows(QuoteStyle::Backslash, 200, 1 << 20, true);
    concatenated.append({ restore, QuoteStyle::Backslash });
    concatenated.append({ off, QuoteStyle::Backslash });
    concatenated += rows(QuoteStyle::Plain, 300, 1 << 20);
    // The mode set back on the line of a row of megabytes, before it.
    ModeParts back = rows(QuoteStyle::Backslash, 400, 1 << 20);
    back.move(4, 0);
    concatenated.append({ restore, QuoteStyle::Plain, false });
    concatenated += back;
    QTest::newRow("escapes on, off after megabytes, on again") << concatenated;
    // A dump whose head turns them off, switched on after its rows by SET sql_mode in every
    // form the server takes, and off again; on one line with a row, the row after the switch.
    ModeParts headOff { { off, QuoteStyle::Backslash } };
    headOff += rows(QuoteStyle::Plain, 100, 1 << 20);
    headOff.append({ "SET sql_mode = DEFAULT;"_b, QuoteStyle::Plain });
    headOff += rows(QuoteStyle::Backslash, 200, 1 << 20);
    headOff.append({ "set SESSION sql_mode='NO_BACKSLASH_ESCAPES,STRICT_TRANS_TABLES';"_b,
                     QuoteStyle::Backslash, false });
    headOff.append({ " INSERT INTO `wp_options` VALUES (290,'"_b + escPlain(value) + "');"_b,
                     QuoteStyle::Plain });
    headOff.append({ "SET @@session.sql_mode := '';"_b, QuoteStyle::Plain, false });
    headOff.append({ "INSERT INTO `wp_options` VALUES (291,'"_b + esc(value) + "');"_b,
                     QuoteStyle::Backslash });
    headOff.append({ "/*!50003 SET @saved_sql_mode = @@sql_mode */ ;"_b, QuoteStyle::Backslash });
    headOff.append(
        { "/*!50003 SET sql_mode = 'NO_BACKSLASH_ESCAPES' */ ;"_b, QuoteStyle::Backslash });
    headOff += rows(QuoteStyle::Plain, 300, 1 << 20);
    headOff.append({ "/*!50003 SET sql_mode = @saved_sql_mode */ ;"_b, QuoteStyle::Plain });
    headOff.append({ "INSERT INTO `wp_options` VALUES (390,'sql_mode=\\'NO_BACKSLASH_ESCAPES\\'; "_b
                         + esc(value) + "');"_b,
                     QuoteStyle::Backslash });
    headOff += rows(QuoteStyle::Backslash, 400, 1 << 20);
    QTest::newRow("escapes off in the head, on after the rows, and back") << headOff;
    // Statements that name the mode and leave the escapes on: read as before.
    ModeParts named { { head, QuoteStyle::Backslash } };
    named += rows(QuoteStyle::Backslash, 100, 3 << 20);
    named.append({ "SELECT @@SQL_MODE, 'it''s';"_b, QuoteStyle::Backslash });
    named.append({ "/*!50003 SET @saved_sql_mode = @@sql_mode */ ;"_b, QuoteStyle::Backslash });
    named.append({ "/*!50003 SET sql_mode = 'STRICT_TRANS_TABLES,NO_ENGINE_SUBSTITUTION' */ ;"_b,
                   QuoteStyle::Backslash });
    named += rows(QuoteStyle::Backslash, 200, 1 << 20, true);
    named.append({ "/*!50003 SET sql_mode = @saved_sql_mode */ ;"_b, QuoteStyle::Backslash });
    named += rows(QuoteStyle::Backslash, 300, 1 << 20);
    QTest::newRow("mode named, escapes left on") << named;
    // The server reads past a comment inside the statement.
    ModeParts commented { { head, QuoteStyle::Backslash } };
    commented += rows(QuoteStyle::Backslash, 100, 1 << 20);
    commented.append(
        { "SET /* the loader's */ sql_mode = 'NO_BACKSLASH_ESCAPES';"_b, QuoteStyle::Backslash });
    commented += rows(QuoteStyle::Plain, 200, 1 << 20);
    QTest::newRow("turned off by a SET with a comment inside") << commented;
    // Under ANSI_QUOTES a text in double quotes is a name, in which a backslash is a byte: the
    // statement after it on its line turns the escapes off.
    ModeParts ansi { { head, QuoteStyle::Backslash } };
    ansi += rows(QuoteStyle::Backslash, 100, 1 << 20);
    ansi.append({ "SET sql_mode = 'ANSI_QUOTES';"_b, QuoteStyle::Backslash });
    ansi.append({ "SELECT 1 AS \"a\\\";"_b, QuoteStyle::Backslash, false });
    ansi.append({ " SET sql_mode = 'NO_BACKSLASH_ESCAPES'; -- \"\\\""_b, QuoteStyle::Backslash });
    ansi += rows(QuoteStyle::Plain, 200, 1 << 20);
    QTest::newRow("a name ending in a backslash under ANSI_QUOTES, escapes turned off after it")
        << ansi;
    // Under the client's delimiter ";;" (as mysqldump writes triggers and routines) a routine is
    // sent whole up to ";;": the SET in its body is not run, and the escapes stay on. A SET sent
    // on its own up to ";;", or "$$", is run.
    const QByteArrayList routine { "/*!50003 SET @saved_sql_mode = @@sql_mode */ ;"_b,
                                   "/*!50003 SET sql_mode = 'STRICT_TRANS_TABLES' */ ;"_b,
                                   "DELIMITER ;;"_b,
                                   "CREATE DEFINER=`root`@`localhost` PROCEDURE `p`()"_b,
                                   "BEGIN"_b,
                                   "SELECT 1; SET sql_mode='NO_BACKSLASH_ESCAPES';"_b,
                                   "SELECT 'it\\'s; SET sql_mode=\\'NO_BACKSLASH_ESCAPES\\'';"_b,
                                   "END ;;"_b,
                                   "DELIMITER ;"_b,
                                   "/*!50003 SET sql_mode = @saved_sql_mode */ ;"_b };
    ModeParts delimited { { head, QuoteStyle::Backslash } };
    delimited += rows(QuoteStyle::Backslash, 100, 1 << 20);
    for (const QByteArray &line : routine)
        delimited.append({ line, QuoteStyle::Backslash });
    delimited += rows(QuoteStyle::Backslash, 200, 1 << 20);
    delimited.append({ "delimiter $$"_b, QuoteStyle::Backslash });
    delimited.append({ "SET sql_mode='NO_BACKSLASH_ESCAPES' $$"_b, QuoteStyle::Backslash });
    delimited.append({ "\\d ;"_b, QuoteStyle::Plain });
    delimited += rows(QuoteStyle::Plain, 300, 1 << 20);
    // Statements sent together up to ";;" run one after the other: the SET after the SELECT too.
    delimited.append({ "SET sql_mode = DEFAULT;"_b, QuoteStyle::Plain });
    delimited += rows(QuoteStyle::Backslash, 400, 1 << 20);
    delimited.append({ "DELIMITER ;;"_b, QuoteStyle::Backslash });
    delimited.append(
        { "SET @one = 1; SET sql_mode='NO_BACKSLASH_ESCAPES';;"_b, QuoteStyle::Backslash });
    delimited.append({ "DELIMITER ;"_b, QuoteStyle::Plain });
    delimited += rows(QuoteStyle::Plain, 500, 1 << 20);
    QTest::newRow("a routine's body under DELIMITER ;;, SETs under ;; and $$") << delimited;
    // A delimiter command in a block of its own, megabytes from any name of the SQL mode: the
    // reader's one pass for both tells the rewrite to read that block for the command.
    ModeParts apart { { head, QuoteStyle::Backslash } };
    for (int k = 0; k < 3; ++k)
        apart += rows(QuoteStyle::Backslash, 100 + 10 * k, 900 << 10);
    apart.append({ "DELIMITER ;;"_b, QuoteStyle::Backslash });
    for (int k = 0; k < 3; ++k)
        apart += rows(QuoteStyle::Backslash, 200 + 10 * k, 900 << 10);
    for (qsizetype k = 3; k < routine.size() - 1; ++k)
        apart.append({ routine[k], QuoteStyle::Backslash });
    apart += rows(QuoteStyle::Backslash, 300, 1 << 20);
    QTest::newRow("DELIMITER ;; in a block that names no SQL mode") << apart;
    // The client skips a byte order mark first in the dump: the line after it is a command.
    ModeParts marked { { "\xEF\xBB\xBF"_b + routine[2], QuoteStyle::Backslash } };
    for (qsizetype k = 3; k < routine.size() - 1; ++k)
        marked.append({ routine[k], QuoteStyle::Backslash });
    marked.append({ head, QuoteStyle::Backslash });
    marked += rows(QuoteStyle::Backslash, 100, 1 << 20);
    QTest::newRow("a routine's body under DELIMITER ;; after a byte order mark") << marked;
    // The client reads "\d" wherever it stands outside strings, names and comments: after a
    // statement's end on its line, and inside a statement, which goes on to the new delimiter
    // (the routines' bodies then run no SET); first on a line, it is the command only up to its
    // argument, and the statement after it on the line is run.
    ModeParts anywhere { { head, QuoteStyle::Backslash } };
    anywhere += rows(QuoteStyle::Backslash, 100, 1 << 20);
    for (const QByteArray &line :
         { "SELECT 1; \\d ;;"_b, "CREATE PROCEDURE `p`()"_b, "BEGIN"_b,
           "SELECT 1; SET sql_mode='NO_BACKSLASH_ESCAPES';"_b, "END ;;"_b, "\\d ; SELECT 2;"_b })
        anywhere.append({ line, QuoteStyle::Backslash });
    anywhere += rows(QuoteStyle::Backslash, 200, 1 << 20);
    for (const QByteArray &line :
         { "SET @a = 1 \\d ;;"_b, ", @b = 2;;"_b,
           "CREATE PROCEDURE `q`() BEGIN SELECT 1; SET sql_mode='NO_BACKSLASH_ESCAPES'; END;;"_b,
           "\\d ;"_b })
        anywhere.append({ line, QuoteStyle::Backslash });
    anywhere += rows(QuoteStyle::Backslash, 300, 1 << 20);
    anywhere.append({ "\\d $$ SET sql_mode='NO_BACKSLASH_ESCAPES' $$"_b, QuoteStyle::Backslash });
    anywhere.append({ "\\d ;"_b, QuoteStyle::Plain });
    anywhere += rows(QuoteStyle::Plain, 400, 1 << 20);
    anywhere.append({ "SET sql_mode = DEFAULT;"_b, QuoteStyle::Plain });
    anywhere += rows(QuoteStyle::Backslash, 500, 1 << 20);
    QTest::newRow("\\d after a statement, inside one, and first on a line") << anywhere;
    // On lines longer than a block of the reader (and so than the long-line limit), which the
    // rewrite of lines does not read for statements: near the start of one, and at its end.
    const QByteArrayList body { "CREATE PROCEDURE `p`()"_b, "BEGIN"_b,
                                "SELECT 1; SET sql_mode='NO_BACKSLASH_ESCAPES';"_b, "END ;;"_b,
                                "\\d ;"_b };
    ModeParts onLong { { head, QuoteStyle::Backslash } };
    ModeParts first = rows(QuoteStyle::Backslash, 100, 5 << 20);
    first[4].text = "SET @x = 1; \\d ;; "_b + first[4].text + ";"_b;
    onLong += first;
    for (const QByteArray &line : body)
        onLong.append({ line, QuoteStyle::Backslash });
    ModeParts last = rows(QuoteStyle::Backslash, 200, 5 << 20);
    last[4].text += " \\d ;;"_b;
    onLong += last;
    for (const QByteArray &line : body)
        onLong.append({ line, QuoteStyle::Backslash });
    onLong += rows(QuoteStyle::Backslash, 300, 1 << 20);
    QTest::newRow("\\d on long lines") << onLong;
    // A "\d" in a comment the server runs, megabytes after the comment's start on the same line:
    // its argument runs to the comment's end, so the "--" in it begins no comment, and the line's
    // statement ends at the new delimiter after it; the SET on the next line is run.
    ModeParts inComment { { head, QuoteStyle::Backslash } };
    ModeParts longInComment = rows(QuoteStyle::Backslash, 100, 5 << 20);
    longInComment[4].text = "/*!40101 "_b + longInComment[4].text.chopped(1) + " \\d $$ -- */ $$"_b;
    inComment += longInComment;
    inComment.append({ "SET sql_mode='NO_BACKSLASH_ESCAPES' $$"_b, QuoteStyle::Backslash });
    inComment.append({ "\\d ;"_b, QuoteStyle::Plain });
    inComment += rows(QuoteStyle::Plain, 200, 1 << 20);
    inComment.append({ "SET sql_mode = DEFAULT;"_b, QuoteStyle::Plain });
    inComment += rows(QuoteStyle::Backslash, 300, 1 << 20);
    QTest::newRow("\\d in a comment the server runs, far along a long line") << inComment;
    // The client joins a statement's lines up to its delimiter: a SET of the mode left open at
    // its line's end goes on with a value over the next lines, which holds a SET (not run).
    ModeParts joined { { head, QuoteStyle::Backslash } };
    joined += rows(QuoteStyle::Backslash, 100, 1 << 20);
    for (const QByteArray &line :
         { "SET sql_mode=''"_b, ", @x='a"_b, ";SET sql_mode=\"NO_BACKSLASH_ESCAPES\";b';"_b })
        joined.append({ line, QuoteStyle::Backslash });
    joined += rows(QuoteStyle::Backslash, 200, 1 << 20);
    QTest::newRow("a SET left open at its line's end, a value over the next lines") << joined;
    // The same with escapes off: a SET left open at its line's end set again on the next line
    // (checked with the real client: the mode stays as the second sets it).
    ModeParts joinedOff { { head, QuoteStyle::Backslash } };
    joinedOff += rows(QuoteStyle::Backslash, 100, 1 << 20);
    joinedOff.append({ off, QuoteStyle::Backslash });
    joinedOff += rows(QuoteStyle::Plain, 200, 1 << 20);
    for (const QByteArray &line : { "SET sql_mode=''"_b, ", sql_mode='NO_BACKSLASH_ESCAPES';"_b })
        joinedOff.append({ line, QuoteStyle::Plain });
    joinedOff += rows(QuoteStyle::Plain, 300, 1 << 20);
    QTest::newRow("escapes off, a SET left open at its line's end, set again on the next line")
        << joinedOff;
    // Any command of the client by its name takes its whole line where no statement text is
    // (checked with the real client): a quote in its argument opens nothing, under ";;" and
    // with escapes off.
    ModeParts used { { head, QuoteStyle::Backslash } };
    used += rows(QuoteStyle::Backslash, 100, 1 << 20);
    for (const QByteArray &line :
         { "DELIMITER ;;"_b, "use t'x"_b, "SET sql_mode='NO_BACKSLASH_ESCAPES';;"_b })
        used.append({ line, QuoteStyle::Backslash });
    used.append({ "DELIMITER ;"_b, QuoteStyle::Plain });
    used += rows(QuoteStyle::Plain, 200, 1 << 20);
    used.append({ "use t'x"_b, QuoteStyle::Plain });
    used += rows(QuoteStyle::Plain, 300, 1 << 20);
    QTest::newRow("use with a quote in its argument on a line of its own") << used;
    // Read with escapes on, as the rewrite of lines reads them, "\\'" escapes the quote before
    // the one that closes the literal: the "\\d" after it is the client's, and the routine two
    // blocks on runs no SET; the SET after the SELECT, in a block of its own, is run.
    ModeParts escapedQuote { { head, QuoteStyle::Backslash } };
    escapedQuote += rows(QuoteStyle::Backslash, 100, 1 << 20);
    escapedQuote.append({ "SET @a = 'it\\'' \\d ;;"_b, QuoteStyle::Backslash });
    escapedQuote.append({ ";;"_b, QuoteStyle::Backslash });
    for (int k = 0; k < 3; ++k)
        escapedQuote += rows(QuoteStyle::Backslash, 200 + 10 * k, 900 << 10);
    for (const QByteArray &line : body)
        escapedQuote.append({ line, QuoteStyle::Backslash });
    escapedQuote += rows(QuoteStyle::Backslash, 300, 1 << 20);
    QTest::newRow("a quote escaped before the closing one, then \\d") << escapedQuote;
    ModeParts escapedThenSet { { head, QuoteStyle::Backslash } };
    escapedThenSet += rows(QuoteStyle::Backslash, 100, 1 << 20);
    escapedThenSet.append(
        { "SELECT 'it\\''; SET sql_mode='NO_BACKSLASH_ESCAPES';"_b, QuoteStyle::Backslash });
    escapedThenSet += rows(QuoteStyle::Plain, 200, 1 << 20);
    QTest::newRow("a quote escaped before the closing one, then a SET") << escapedThenSet;
}

void TestScrubRewrite::modeSwitchedAfterTheHead()
{
    // The client reads each statement in the SQL mode the statements before it left: a dump that
    // turns backslash escapes on or off after its head (dumps appended to each other do) is
    // rewritten part by part in that mode, on every path (one thread, several, long lines cut
    // into pieces or spilled, statements on several lines), as the one line rewrite of each part
    // in its mode gives it.
    QFETCH(ModeParts, parts);
    const QStringList pairs { "/var/www/old", "/srv/it's new", "http://old.example.com",
                              "https://new.test" };
    const ScrubSQL s = backslashScrubber(pairs);
    const std::vector<scrub::BytePair> table = s.dTranslations.forRewrite();
    scrub::DumpRewriter escaped(table, scrub::sqltext::QuoteStyle::Backslash);
    scrub::DumpRewriter plain(table, scrub::sqltext::QuoteStyle::Plain);
    QByteArray dump;
    QByteArray expected;
    for (const ModePart &part : parts) {
        const std::string_view in(part.text.constData(), std::size_t(part.text.size()));
        const std::string_view out = part.style == scrub::sqltext::QuoteStyle::Plain
            ? plain.rewriteLine(in)
            : escaped.rewriteLine(in);
        dump += part.text + (part.ends ? "\n"_b : ""_b);
        expected += QByteArray(out.data(), qsizetype(out.size())) + (part.ends ? "\n"_b : ""_b);
    }
    // Lengths as the server stores them: "C:\dir\new" is 10 bytes with escapes off, and
    // "C:\\dir\\new" is with them on.
    const bool plainParts = std::any_of(parts.begin(), parts.end(), [](const ModePart &p) {
        return p.style == scrub::sqltext::QuoteStyle::Plain;
    });
    QCOMPARE(expected.contains("s:27:\"https://new.test/C:\\dir\\new\";"_b), plainParts);
    QVERIFY(expected.contains("s:27:\\\"https://new.test/C:\\\\dir\\\\new\\\";"_b));
    QCOMPARE(expected.contains("/srv/it''s new"_b), plainParts);
    QVERIFY(expected.contains("/srv/it\\'s new"_b));
    const QString path = writeDump(dump);
    const QString outPath = m_dir.path() + QStringLiteral("/rewritten.sql");
    for (const int threads : { 1, 3, 5, -1, -3, -5 }) {
        QVERIFY(rewriteDump(path, outPath, table,
                            [this, threads](scrub::DumpReader &, scrub::DumpRewriter &rewriter) {
                                rewriter.setThreads(std::abs(threads));
                                rewriter.setSpillFolder(
                                    QFile::encodeName(m_dir.path()).toStdString());
                                if (threads < 0) {
                                    rewriter.setLongLines(256 << 10);
                                    rewriter.setPieceSize(16 << 10);
                                    rewriter.setBodyLimit(200);
                                }
                            }));
        const QByteArray result = testsupport::readFile(outPath);
        QCOMPARE(result.size(), expected.size());
        QVERIFY2(result == expected, qPrintable(QStringLiteral("%1 threads").arg(threads)));
    }
}

void TestScrubRewrite::protectedRowsUnderAnsiQuotes()
{
    // Where the SQL mode has ANSI_QUOTES a dump names its tables in double quotes (as
    // mysqldump --compatible=ansi writes them): the rows of a table never scrubbed stay as they
    // are whichever quote ends its name. Elsewhere a double quote ends a string, not a name.
    const QByteArray old = "http://old.example.com/a"_b;
    const QByteArray fresh = "https://new.test/a"_b;
    QByteArray longRows = "INSERT INTO \"wp_mailpress_mails\" VALUES "_b;
    for (int i = 0; longRows.size() < (1 << 20); ++i)
        longRows
            += (i ? ","_b : ""_b) + "("_b + QByteArray::number(i) + ",'"_b + esc(ps(old)) + "')"_b;
    longRows += ";"_b;
    const QByteArrayList kept {
        "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='ANSI_QUOTES' */;"_b,
        "INSERT INTO \"wp_mailpress_mails\" VALUES (1,'"_b + old + "');"_b,
        "INSERT INTO `wp_mailpress_mails` VALUES (2,'"_b + old + "');"_b,
        longRows,
    };
    const QByteArray optionsRow = "INSERT INTO \"wp_options\" VALUES (1,'%1');"_b;
    const QByteArray stringRow = "INSERT INTO `x` VALUES (1,\"a_mailpress_mails\",'%1');"_b;
    QByteArray dump = kept.join('\n') + "\n"_b + QByteArray(optionsRow).replace("%1", old)
        + "\n/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;\n"_b + QByteArray(stringRow).replace("%1", old)
        + "\n"_b;
    const QByteArray expected = kept.join('\n') + "\n"_b
        + QByteArray(optionsRow).replace("%1", fresh)
        + "\n/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;\n"_b
        + QByteArray(stringRow).replace("%1", fresh) + "\n"_b;
    const ScrubSQL s = backslashScrubber({ "http://old.example.com", "https://new.test" });
    const std::vector<scrub::BytePair> table = s.dTranslations.forRewrite();
    const QString path = writeDump(dump);
    const QString outPath = m_dir.path() + QStringLiteral("/rewritten.sql");
    for (const int threads : { 1, 3, -3 }) {
        QVERIFY(rewriteDump(path, outPath, table,
                            [this, threads](scrub::DumpReader &, scrub::DumpRewriter &rewriter) {
                                rewriter.setThreads(std::abs(threads));
                                rewriter.setSpillFolder(
                                    QFile::encodeName(m_dir.path()).toStdString());
                                if (threads < 0) {
                                    rewriter.setLongLines(256 << 10);
                                    rewriter.setPieceSize(16 << 10);
                                }
                            }));
        const QByteArray result = testsupport::readFile(outPath);
        QVERIFY2(result == expected, qPrintable(QStringLiteral("%1 threads").arg(threads)));
    }
}

void TestScrubRewrite::commentsReadAsTheClientReadsThem_data()
{
    // wanted: the row as the rewrite must leave it, its replacement written inside the literal
    // that holds the search text.
    QTest::addColumn<QByteArray>("dump");
    QTest::addColumn<QByteArray>("wanted");
    const QByteArray off = "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, "
                           "SQL_MODE='NO_AUTO_VALUE_ON_ZERO,NO_BACKSLASH_ESCAPES' */;\n"_b;
    QByteArray rows;
    for (int i = 10; rows.size() < (600 << 10); ++i)
        rows += "INSERT INTO `wp_options` VALUES ("_b + QByteArray::number(i)
            + ",'/var/www/old/x');\n"_b;
    // "--" begins a comment only before a blank.
    QTest::newRow("a minus and a negative number, escapes on")
        << "INSERT INTO `wp_options` VALUES (5--1,'/var/www/old');\n"_b + rows
        << "(5--1,'/srv/it\\'s new');"_b;
    QTest::newRow("a minus and a negative number, a value over two lines, escapes off")
        << off + "INSERT INTO `wp_options` VALUES (5--1,'first\nsecond /var/www/old');\n"_b + rows
        << "(5--1,'first\nsecond /srv/it''s new');"_b;
    // A comment the server runs holds statement text: a string in it is a string.
    QTest::newRow("a string holding */ in a comment the server runs, escapes off")
        << off + "/*!40101 SET @note = 'a */ b' */;\n"_b + rows
            + "INSERT INTO `wp_options` VALUES (1,'/var/www/old');\n"_b
        << "(1,'/srv/it''s new');"_b;
    QTest::newRow("a comment before the row")
        << "/* it's */ INSERT INTO `wp_options` VALUES (1,'/var/www/old');\n"_b + rows
        << "(1,'/srv/it\\'s new');"_b;
    // Under ANSI_QUOTES a text in double quotes is a name, in which a backslash is a byte: the
    // name ends at its second quote, and the literal after it is one in single quotes.
    const QByteArray ansi = "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='ANSI_QUOTES' */;\n"_b;
    QTest::newRow("a name ending in a backslash under ANSI_QUOTES")
        << ansi + "INSERT INTO \"wp_options\\\" VALUES (1,'/var/www/old');\n"_b + rows
        << "(1,'/srv/it\\'s new');"_b;
    QTest::newRow("a name ending in a backslash under ANSI_QUOTES, a long line") << ansi
            + "INSERT INTO \"wp_options\\\" VALUES (1,'/var/www/old'),(2,'"_b
            + QByteArray(300 << 10, 'x') + "');\n"_b + rows << "(1,'/srv/it\\'s new'),"_b;
}

void TestScrubRewrite::commentsReadAsTheClientReadsThem()
{
    // The rewrite reads comments as the client and the server read them, on every path: a
    // replacement is escaped as the literal it goes into is.
    QFETCH(QByteArray, dump);
    QFETCH(QByteArray, wanted);
    const ScrubSQL s = backslashScrubber({ "/var/www/old", "/srv/it's new" });
    const std::vector<scrub::BytePair> table = s.dTranslations.forRewrite();
    const QString path = writeDump(dump);
    const QString outPath = m_dir.path() + QStringLiteral("/rewritten.sql");
    QByteArray oneThread;
    for (const int threads : { 1, 3, -3 }) {
        QVERIFY(rewriteDump(path, outPath, table,
                            [this, threads](scrub::DumpReader &, scrub::DumpRewriter &rewriter) {
                                rewriter.setThreads(std::abs(threads));
                                rewriter.setSpillFolder(
                                    QFile::encodeName(m_dir.path()).toStdString());
                                if (threads < 0) {
                                    rewriter.setLongLines(256 << 10);
                                    rewriter.setPieceSize(16 << 10);
                                }
                            }));
        const QByteArray result = testsupport::readFile(outPath);
        QVERIFY2(result.contains(wanted), qPrintable(QStringLiteral("%1 threads").arg(threads)));
        if (threads == 1)
            oneThread = result;
        QVERIFY(result == oneThread);
    }
}

void TestScrubRewrite::modeNamedInEveryRow()
{
    // Rows that keep SQL text name the SQL mode in every value: lines just under the length
    // from which lines are mapped, each read for what its statements do to the mode as the
    // rewrite takes its block. A name in a literal says nothing; one in a comment outside
    // them hands the rest to the rewrite that follows each statement, which reads its
    // statement (a run comment, "/*" in every value) for what it sets; a SET at the end of a
    // line turns the escapes off. Read again from the statement's start at each name (and its
    // run comments taken out one at a time), such a line cost minutes where the rewrite of the
    // whole dump takes a fraction of a second. Every thread count gives what the one line
    // rewrite of each part in its mode gives.
    using scrub::sqltext::QuoteStyle;
    const QStringList pairs { "/var/www/old", "/srv/new", "http://old.example.com",
                              "https://new.test" };
    const ScrubSQL s = backslashScrubber(pairs);
    const std::vector<scrub::BytePair> table = s.dTranslations.forRewrite();
    constexpr qsizetype size = qsizetype(scrub::DumpRewriter::DefaultLongLine) - (64 << 10);
    auto line
        = [](const QByteArray &head, const QByteArray &value, const QByteArray &end) -> QByteArray {
        QByteArray out = "INSERT "_b + head + "INTO `wp_options` VALUES "_b;
        for (int i = 0; out.size() < size; ++i)
            out += (i ? ","_b : ""_b) + "("_b + QByteArray::number(i) + ",'"_b
                + esc(value + (i % 5 ? ""_b : " http://old.example.com/"_b + QByteArray::number(i)))
                + "')"_b;
        return out + end;
    };
    const QByteArray value = "a:1:{i:0;"_b + ps("http://old.example.com/C:\\dir\\new"_b) + "}"_b;
    const ModeParts parts {
        { "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;"_b,
          QuoteStyle::Backslash },
        { line(""_b, "SET sql_mode='NO_BACKSLASH_ESCAPES'; -- sql_mode"_b, ";"_b),
          QuoteStyle::Backslash },
        { line("/* sql_mode */ "_b, "/*!50003 sql_mode */ /*/"_b, ";"_b), QuoteStyle::Backslash },
        { line(""_b, "@@SQL_MODE "_b + value, "; SET sql_mode='NO_BACKSLASH_ESCAPES';"_b),
          QuoteStyle::Backslash },
        { "INSERT INTO `wp_options` VALUES (9,'"_b + escPlain(value) + "');"_b, QuoteStyle::Plain },
    };
    scrub::DumpRewriter escaped(table, QuoteStyle::Backslash);
    scrub::DumpRewriter plain(table, QuoteStyle::Plain);
    QByteArray dump;
    QByteArray expected;
    for (const ModePart &part : parts) {
        const std::string_view in(part.text.constData(), std::size_t(part.text.size()));
        const std::string_view out
            = part.style == QuoteStyle::Plain ? plain.rewriteLine(in) : escaped.rewriteLine(in);
        dump += part.text + "\n"_b;
        expected += QByteArray(out.data(), qsizetype(out.size())) + "\n"_b;
    }
    // The last row read with escapes off: its backslashes are bytes of their own.
    QVERIFY(expected.contains("s:27:\"https://new.test/C:\\dir\\new\";"_b));
    const QString path = writeDump(dump);
    const QString outPath = m_dir.path() + QStringLiteral("/rewritten.sql");
    for (const int threads : { 1, 0, 3 }) {
        QVERIFY(rewriteDump(path, outPath, table,
                            [this, threads](scrub::DumpReader &, scrub::DumpRewriter &rewriter) {
                                rewriter.setThreads(threads);
                                rewriter.setSpillFolder(
                                    QFile::encodeName(m_dir.path()).toStdString());
                            }));
        const QByteArray result = testsupport::readFile(outPath);
        QCOMPARE(result.size(), expected.size());
        QVERIFY2(result == expected, qPrintable(QStringLiteral("%1 threads").arg(threads)));
    }
}

void TestScrubRewrite::readerFindsTheModeNamed()
{
    // The reader says which blocks name the SQL mode, in any case, wherever the name stands: in
    // a block of short lines, and in a long line at the start it reads whole, in a piece it reads
    // after, and across the seam of two pieces, every way the seam can cut the name. A doubled
    // backslash before a "d" (a Windows path's) is no delimiter command, wherever a seam cuts it.
    for (std::size_t at = 0; at + 8 <= 200; ++at) {
        std::string text(200, 'q');
        const char *name = at % 2 ? "sQL_MoDe" : "SQL_MODE";
        std::copy_n(name, 8, text.begin() + std::ptrdiff_t(at));
        const std::string_view t(text);
        QCOMPARE(scrub::sqltext::findModeName(t), at);
        QCOMPARE(scrub::sqltext::findModeName(t, at), at);
        QCOMPARE(scrub::sqltext::findModeName(t, at + 1), std::string_view::npos);
        QCOMPARE(scrub::sqltext::findModeName(t.substr(0, at + 7)), std::string_view::npos);
    }
    const qsizetype chunk = 64 << 10;
    const qsizetype longLine = 3 * chunk;
    // Where the name begins in the long line: the reader holds its first longLine bytes, then
    // reads chunk bytes at a time, or searches the rest on three threads, pieces of 4 kB from
    // the last 7 bytes it holds.
    const qsizetype piece = 4 << 10;
    QList<qsizetype> places { 30, chunk - 8, longLine + 500, 5 * chunk + 77 };
    for (qsizetype k = 1; k < 8; ++k)
        places << longLine - k << longLine + chunk - k << longLine - 7 + piece - k
               << longLine - 7 + 9 * piece - k;
    const QByteArray shortLines = "INSERT INTO `t` VALUES (1,'a');\n"_b.repeated(10);
    auto openReader = [&](scrub::DumpReader &reader, const QString &path, int threads) {
        if (!reader.open(path))
            return false;
        reader.setBuffers(2, std::size_t(chunk));
        reader.setLongLines(std::size_t(longLine));
        reader.setLongLineThreads(threads, std::size_t(piece));
        reader.watchModeNames(true);
        return true;
    };
    QList<std::pair<int, qsizetype>> runs;
    for (const int threads : { 1, 3 }) {
        for (const qsizetype place : places)
            runs.append({ threads, place });
    }
    for (const auto &[threads, place] : runs) {
        for (const QByteArray &name : { "sql_mode"_b, "SqL_MoDe"_b, "sql_mod"_b, "\\\\d"_b }) {
            QByteArray line = "INSERT INTO `t` VALUES ('"_b + QByteArray(8 * chunk, 'x') + "');"_b;
            line.replace(place, name.size(), name);
            QByteArray named = shortLines;
            named.replace(40, name.size(), name);
            const QString path = writeDump(shortLines + line + "\n"_b + named + shortLines);
            scrub::DumpReader reader;
            QVERIFY(openReader(reader, path, threads));
            QList<bool> said;
            for (;;) {
                const scrub::DumpReader::Block block = reader.next('\n');
                if (block.end())
                    break;
                if (block.isLong || block.bytes.find("sql") != std::string_view::npos
                    || block.bytes.find("SqL") != std::string_view::npos
                    || block.bytes.find("\\\\d") != std::string_view::npos)
                    said << block.namesMode;
                else
                    QVERIFY(!block.namesMode);
            }
            const bool whole = name.size() == 8;
            QVERIFY2(said == QList<bool>({ whole, whole }),
                     qPrintable(QStringLiteral("%1 at %2 on %3 threads")
                                    .arg(QString::fromLatin1(name))
                                    .arg(place)
                                    .arg(threads)));
        }
    }
    // A dump that grows after it was opened, its long line ending after the size it had then
    // and the name across that size: searched on several threads to that size, read on after.
    for (const int threads : { 1, 3 }) {
        const QByteArray start
            = "INSERT INTO `t` VALUES ('"_b + QByteArray(4 * chunk, 'x') + "sql_"_b;
        const QString path = writeDump(start);
        scrub::DumpReader reader;
        QVERIFY(openReader(reader, path, threads));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::Append));
            QVERIFY(f.write("mode');\n"_b) == 8);
        }
        const scrub::DumpReader::Block block = reader.next('\n');
        QVERIFY(block.isLong);
        QVERIFY2(block.namesMode, qPrintable(QStringLiteral("on %1 threads").arg(threads)));
        QCOMPARE(block.size, std::uint64_t(start.size() + 8));
    }
    // A block of short lines is read a few hundred kilobytes at a time, each step searched as
    // it comes: a name, or what may begin a delimiter command (the command's name where it may
    // begin a statement: after a ";"), across the seam of two steps (every way it can cut it,
    // at every seam of the block) marks the block; the same bytes elsewhere in a value, no
    // further apart than two, do not.
    const QByteArray row = "INSERT INTO `t` VALUES (1,'"_b + QByteArray(80, 'a') + "');\n"_b;
    const QByteArray rows = row.repeated(int((1200 << 10) / row.size()));
    for (const QByteArray &word : { "SQL_MODE"_b, ";DeLiMiTeR"_b, "\\d"_b }) {
        for (const qsizetype seam : { 256 << 10, 512 << 10, 1024 << 10 }) {
            for (qsizetype k = 0; k <= word.size(); ++k) {
                QByteArray dump = rows;
                dump.replace(seam - k, word.size(), word);
                for (const bool apart : { false, true }) {
                    QByteArray text = dump;
                    if (apart) // a byte between two of its bytes
                        text.insert(seam - k + 1, 'x');
                    scrub::DumpReader reader;
                    QVERIFY(reader.open(writeDump(text)));
                    reader.watchModeNames(true);
                    const scrub::DumpReader::Block block = reader.next('\n');
                    QVERIFY(!block.isLong);
                    QCOMPARE(qsizetype(block.bytes.size()), text.size());
                    QVERIFY2(block.namesMode != apart,
                             qPrintable(QStringLiteral("%1 at %2 - %3")
                                            .arg(QString::fromLatin1(word))
                                            .arg(seam)
                                            .arg(k)));
                }
            }
        }
    }
}

void TestScrubRewrite::backslashRunsJudgedWholeAtSeams()
{
    // The client reads backslashes in pairs: "\d" after a run of them is its delimiter command
    // where the run is odd. A line read in parts judges a run cut by a seam whole, however long:
    // the shared search of a text cut at every place, with the seam kept part by part (3 bytes
    // at a time, so that it carries the run on), and with the search of a text that begins
    // after the run's first bytes told the parity before it.
    for (int run = 1; run <= 20; ++run) {
        const std::string text
            = std::string("SELECT 1 ") + std::string(std::size_t(run), '\\') + "d $$ x";
        const std::size_t d = text.find('d', 9);
        const bool command = run % 2 != 0;
        const std::string_view whole(text);
        QCOMPARE(scrub::sqltext::findReadingSwitch(whole) == d - 1, command);
        for (std::size_t cut = 1; cut < text.size(); ++cut) {
            char seam[scrub::sqltext::ReadingSwitchSeam];
            std::size_t seamSize = 0;
            for (std::size_t p = 0; p < cut; p += 3)
                scrub::sqltext::keepSeam(seam, seamSize,
                                         whole.substr(p, std::min<std::size_t>(3, cut - p)));
            const bool found = scrub::sqltext::readingSwitchAfter(std::string_view(seam, seamSize),
                                                                  whole.substr(cut));
            QVERIFY2(found == (command && cut <= d),
                     qPrintable(QStringLiteral("run %1 cut at %2").arg(run).arg(cut)));
            const bool odd = util::sqltext::oddBackslashesAtEnd(whole.substr(0, cut));
            QCOMPARE(util::sqltext::findDelimiterCommand(whole.substr(cut), 0, odd)
                         != std::string_view::npos,
                     command && cut < d);
        }
    }
    // The reader of a long line: the rest of the line searched on one thread a chunk at a time
    // (the last bytes of one before the next), or on three, pieces of 4 kB each read with 8
    // bytes before it; the run cut by every seam, ending at each byte of the 24 around it.
    const qsizetype chunk = 64 << 10;
    const qsizetype longLine = 3 * chunk;
    const qsizetype piece = 4 << 10;
    for (const int threads : { 1, 3 }) {
        for (const qsizetype seam : { longLine + chunk, longLine - 7 + 5 * piece }) {
            for (qsizetype end = seam - 4; end < seam + 20; end += 3) {
                for (const int run : { 9, 12, 15, 20 }) {
                    QByteArray line
                        = "INSERT INTO `t` VALUES ('"_b + QByteArray(8 * chunk, 'x') + "');"_b;
                    line.replace(end - run, run + 1, QByteArray(QByteArray(run, '\\') + "d"_b));
                    const QString path = writeDump(line + "\nSELECT 1;\n"_b);
                    scrub::DumpReader reader;
                    QVERIFY(reader.open(path));
                    reader.setBuffers(2, std::size_t(chunk));
                    reader.setLongLines(std::size_t(longLine));
                    reader.setLongLineThreads(threads, std::size_t(piece));
                    reader.watchModeNames(true);
                    const scrub::DumpReader::Block block = reader.next('\n');
                    QVERIFY(block.isLong);
                    QVERIFY2(block.namesMode == (run % 2 != 0),
                             qPrintable(QStringLiteral("run %1 ending at %2 on %3 threads")
                                            .arg(run)
                                            .arg(end)
                                            .arg(threads)));
                }
            }
        }
    }
}

void TestScrubRewrite::backslashRunsAtSeamsAsOneThread()
{
    // A line of rows ends with the head of a routine and a run of backslashes before "d ;;":
    // where the run is odd the client sets the delimiter ";;", the routine is sent whole (its
    // SET of the mode not run) and the rows after it are read with backslash escapes on; where it
    // is even, the SET is run and they are off. The line is long (cut into pieces, read in windows
    // and stretches), the run ending at each place of a span wider than a window, so that
    // every seam cuts it: each way must rewrite the rows after it in the mode the client reads
    // them in, as the rewrite of lines one after another does.
    const QStringList pairs { "/var/www/old", "/srv/it's new", "http://old.example.com",
                              "https://new.test" };
    const ScrubSQL s = backslashScrubber(pairs);
    const std::vector<scrub::BytePair> table = s.dTranslations.forRewrite();
    scrub::DumpRewriter escaped(table, scrub::sqltext::QuoteStyle::Backslash);
    scrub::DumpRewriter plain(table, scrub::sqltext::QuoteStyle::Plain);
    auto rewritten = [](scrub::DumpRewriter &r, const QByteArray &line) -> QByteArray {
        const std::string_view out
            = r.rewriteLine(std::string_view(line.constData(), std::size_t(line.size())));
        return QByteArray(out.data(), qsizetype(out.size())) + "\n"_b;
    };
    const QByteArray body
        = "BEGIN\nSELECT 1; SET sql_mode='NO_BACKSLASH_ESCAPES';\nEND ;;\n\\d ;\n"_b;
    const QByteArray after = "INSERT INTO `wp_options` VALUES (9,'"_b
        + esc(ps("http://old.example.com/it's"_b)) + "');"_b;
    const QString outPath = m_dir.path() + QStringLiteral("/rewritten.sql");
    for (const int run : { 11, 12, 15, 20 }) {
        for (int pad = 0; pad < 400; pad += 3) {
            QByteArray line = "INSERT INTO `wp_posts` VALUES "_b;
            for (int r = 0; line.size() < (4 << 10); ++r)
                line += (r ? ","_b : ""_b) + "("_b + QByteArray::number(r) + ",'"_b
                    + esc(ps("http://old.example.com/"_b + QByteArray(r % 7, 'p'))) + "')"_b;
            line += ",(0,'"_b + QByteArray(pad, 'q') + "'); CREATE PROCEDURE `p`() "_b
                + QByteArray(run, '\\') + "d ;;"_b;
            const QByteArray dump = line + "\n"_b + body + after + "\n"_b;
            const QByteArray expected
                = rewritten(escaped, line) + body + rewritten(run % 2 ? escaped : plain, after);
            const QString path = writeDump(dump);
            for (const int threads : { 1, -3 }) {
                QVERIFY(rewriteDump(
                    path, outPath, table,
                    [this, threads](scrub::DumpReader &reader, scrub::DumpRewriter &rewriter) {
                        rewriter.setThreads(std::abs(threads));
                        rewriter.setSpillFolder(QFile::encodeName(m_dir.path()).toStdString());
                        if (threads < 0) {
                            reader.setBuffers(2, 256);
                            rewriter.setLongLines(256);
                            rewriter.setPieceSize(64);
                        }
                    }));
                QVERIFY2(testsupport::readFile(outPath) == expected,
                         qPrintable(QStringLiteral("a run of %1 after %2 on %3 threads")
                                        .arg(run)
                                        .arg(pad)
                                        .arg(threads)));
            }
        }
    }
}

void TestScrubRewrite::scanReadsAcrossBlocks()
{
    // The rows the scan needs stand after the first block, one of them across its end.
    const qsizetype chunk = qsizetype(scrub::DumpReader::ChunkSize);
    QByteArray dump;
    const QByteArray filler = "INSERT INTO `wp_posts` VALUES (1,'"_b + QByteArray(900, 'f')
        + " wp-content http://x/');\n"_b;
    const QByteArray site
        = "INSERT INTO `wp_options` VALUES (1,'siteurl','http://blog.test','yes');\n";
    while (dump.size() < chunk)
        dump += filler;
    // The last filler line cut short so that "siteurl" starts 3 bytes before the end.
    dump.truncate(chunk - 3 - site.indexOf("siteurl") - 4);
    dump += "');\n"_b;
    dump += site;
    QVERIFY(dump.indexOf("siteurl") < chunk && dump.indexOf("siteurl") + 7 > chunk);
    dump += "INSERT INTO `wp_options` VALUES (2,'home','http://blog.test/','yes');\n"_b;
    dump += "INSERT INTO `wp_options` VALUES (3,'widget_categories','"_b
        + esc("a:1:{"_b + ps("title") + ps("Cats") + "}"_b) + "','yes');\n"_b;
    dump += "INSERT INTO `wp_options` VALUES (4,'recently_edited','"_b
        + esc("a:1:{i:0;"_b + ps("/srv/blog/wp-content/themes/a/style.css") + "}"_b)
        + "','no');\n"_b;
    const ScrubSQL s(writeDump(dump), false);
    QCOMPARE(s.OriginalSiteURL, QStringLiteral("http://blog.test"));
    QCOMPARE(s.OriginalHome, QStringLiteral("http://blog.test"));
    QCOMPARE(s.OriginalDomain, QStringLiteral("blog.test"));
    QCOMPARE(s.OriginalBaseDir, QStringLiteral("/srv/blog"));
    QCOMPARE(s.sSSSF, QStringLiteral(":\\\""));
}

void TestScrubRewrite::scanReadsEachByteOnce_data()
{
    // Dumps that the scan reads to their end: none holds the widget_categories row (which
    // settles the opener), nor a row that gives the folder. Tens of megabytes each, so that the
    // scan searches ahead and meets lines of megabytes as it does on a real dump.
    QTest::addColumn<QByteArrayList>("lines");
    const QByteArrayList options {
        "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;"_b,
        "INSERT INTO `wp_options` VALUES (1,'siteurl','http://old.example.com','yes');"_b,
        "INSERT INTO `wp_options` VALUES (2,'home','http://old.example.com','yes');"_b
    };
    // One row holding a serialized string of 24 MB made of small ones, each with the old
    // address and folder.
    QTest::newRow("one row of a huge serialized string") << options
            + QByteArrayList { "INSERT INTO `wp_options` VALUES (10,'huge','"_b
                               + esc(captionArray(
                                   24 << 20, "http://old.example.com/wp-content/uploads/image-"_b,
                                   " in /var/www/old it's \"here\", "_b, 18))
                               + "','no');"_b };
    // Lines of ordinary rows, longer than the reader holds.
    QTest::newRow("lines of rows") << options
            + QByteArrayList { wordPressLine("wp_postmeta", 20 << 20),
                               wordPressLine("wp_posts", 20 << 20) };
    // A line of rows one of which names the client's delimiter command in a sentence, which the
    // client reads as no command.
    QByteArray mentioned = wordPressLine("wp_posts", 20 << 20);
    mentioned.insert(
        mentioned.indexOf("),(", mentioned.size() / 2) + 1,
        ",(424242,'how to set the mysql delimiter command, and why DELIMITER is a word')"_b);
    QTest::newRow("a line of rows that names the delimiter command in a value")
        << options + QByteArrayList { mentioned };
    // A line of rows with the client's delimiter command among its first rows, which the client
    // runs (it sets ";" again, and the statement goes on): the statements of the line are
    // followed from its start as it is read.
    QByteArray command = wordPressLine("wp_posts", 20 << 20);
    command.insert(command.indexOf("),(") + 2, "\\d ; "_b);
    QTest::newRow("a line of rows with a delimiter command among its first rows")
        << options + QByteArrayList { command };
    // A line of Windows paths: a doubled backslash before a "d" (no command), at every place a
    // window of the line's reading may begin, between the two backslashes included.
    QTest::newRow("a line of backslashes before a d") << options
            + QByteArrayList { "INSERT INTO `wp_posts` VALUES (1,'http://old.example.com/a.jpg C:"_b
                               + "\\\\dir"_b.repeated(4 << 20) + "');"_b };
    // With backslash escapes off, a statement begun on a short line that goes on into a line of
    // megabytes (the line is read for where it leaves the statement as it is read for its end).
    QByteArray plainRows = "INSERT INTO `wp_posts` VALUES (1,'begun here\nand more'),(2,'see "
                           "http://old.example.com/a.jpg, a:1:{s:3:\"foo\";i:1;}')"_b;
    for (int i = 3; plainRows.size() < (20 << 20); ++i)
        plainRows += ",("_b + QByteArray::number(i) + ",'it''s a \\ row, C:\\temp "_b
            + "ordinary words of a post, "_b.repeated(4)
            + (i % 5 ? ""_b : "http://old.example.com/wp-content/uploads/b.jpg"_b) + "')"_b;
    QTest::newRow("escapes off, a statement begun before a long line")
        << QByteArrayList { "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, "
                            "SQL_MODE='NO_AUTO_VALUE_ON_ZERO,NO_BACKSLASH_ESCAPES' */;"_b,
                            options[1], options[2], "/* qj_basedir = /var/www/old */"_b,
                            plainRows + ";"_b };
    // Lines just under the length from which a line is handed on unread, every row naming the
    // SQL mode in a value.
    QByteArrayList modeRows = options;
    for (int i = 10; modeRows.size() < 24;) {
        QByteArray line = "INSERT INTO `wp_options` VALUES "_b;
        for (; line.size() < 2000000 - 200; ++i)
            line += (line.endsWith(' ') ? ""_b : ","_b) + "("_b + QByteArray::number(i)
                + ",'backup_sql','SET SESSION sql_mode=\\'NO_ENGINE_SUBSTITUTION\\'; -- "_b
                + (i % 5 ? ""_b : "see http://old.example.com/backup"_b) + "','no')"_b;
        modeRows << line + ";"_b;
    }
    QTest::newRow("rows naming the mode") << modeRows;
}

void TestScrubRewrite::scanReadsEachByteOnce()
{
    // The scan reads each byte of the dump once (counted by the kernel: the bytes its read calls
    // returned), the lines handed on unread by the reader included: it finds their end itself
    // as it searches them, and where it searches ahead, it does not search what the reader has
    // read already.
    QFETCH(QByteArrayList, lines);
    const QString path = writeDump(lines.join('\n') + "\n"_b);
    const qint64 size = QFileInfo(path).size();
    const qint64 before = testsupport::bytesReadSoFar();
    const ScrubSQL s(path, false);
    const qint64 read = testsupport::bytesReadSoFar() - before;
    qInfo() << "the scan read" << read << "bytes of a dump of" << size;
    QCOMPARE(s.OriginalDomain, QStringLiteral("old.example.com"));
    QCOMPARE(s.OriginalSiteURL, QStringLiteral("http://old.example.com"));
    QVERIFY(!s.OriginalBaseDir.isEmpty());
    QVERIFY2(read < size + size / 100, qPrintable(QStringLiteral("%1 of %2").arg(read).arg(size)));
}

void TestScrubRewrite::scanOfALongLineWhoseFirstValueStandsFarIn()
{
    // A line of tens of megabytes whose first row that can give a value (recently_edited, for
    // the folder) stands far past the bytes the reader hands on: the words the scan's rules
    // look for in the whole line count before it too. Here "http://" stands in the first rows
    // only, so that row is not used, and the folder is the one held back from a line before.
    QByteArray rows = "INSERT INTO `wp_posts` VALUES "_b;
    for (int i = 0; rows.size() < (24 << 20); ++i)
        rows += (i ? ","_b : ""_b) + "("_b + QByteArray::number(i) + ",'see "_b
            + (i < 100 ? "http://blog.test/wp-content/uploads/a.jpg"_b : "the picture"_b) + "')"_b;
    rows += ",(9,'recently_edited','"_b
        + esc("a:1:{i:0;"_b + ps("/srv/edited/wp-content/themes/a/style.css") + "}"_b) + "');"_b;
    const QByteArray dump
        = "INSERT INTO `wp_options` VALUES (1,'siteurl','http://blog.test','yes');\n"_b
        + "INSERT INTO `wp_options` VALUES (2,'home','http://blog.test','yes');\n"_b
        + "INSERT INTO `wp_options` VALUES (3,'upload_path','/srv/blog/wp-content/uploads','yes');\n"_b
        + rows + "\n"_b;
    const ScrubSQL s(writeDump(dump), false);
    QCOMPARE(s.OriginalDomain, QStringLiteral("blog.test"));
    QCOMPARE(s.OriginalBaseDir, QStringLiteral("/srv/blog"));
}

void TestScrubRewrite::eventsRunWhileTheDumpIsRead()
{
    // The scan and the rewrite work on a helper thread; the caller's thread must still let
    // window events run while they do.
    const QString path
        = writeDump("INSERT INTO `wp_options` VALUES (1,'home','http://old.test','yes');\n"_b);
    bool working = false;
    int ranWhileWorking = 0;
    auto postEvent = [&] {
        QTimer::singleShot(0, [&] { ranWhileWorking += working; });
        // Longer than the 150 ms within which the event loop is not run again.
        QThread::msleep(200);
    };
    postEvent();
    working = true;
    ScrubSQL s(path, false);
    working = false;
    QCOMPARE(ranWhileWorking, 1);
    QCOMPARE(s.OriginalDomain, QStringLiteral("old.test"));

    s.AddDefaults(QStringLiteral("new.test"), QString(), QString(), QString());
    ScrubSQL::setTemporaryFolder(m_dir.path());
    postEvent();
    working = true;
    s.MigrateSQL();
    working = false;
    ScrubSQL::setTemporaryFolder(QString());
    QCOMPARE(ranWhileWorking, 2);
    QCOMPARE(testsupport::readFile(path),
             "INSERT INTO `wp_options` VALUES (1,'home','http://new.test','yes');\n"_b);
}

int main(int argc, char **argv)
{
    if (argc > 1 && std::string_view(argv[1]) == "--rewrite")
        return rewriteChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestScrubRewrite test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "TestScrubRewrite.moc"
