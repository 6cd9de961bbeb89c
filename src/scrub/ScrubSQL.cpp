#include "scrub/ScrubSQL.h"

#include "app/App.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "platform/RuntimeError.h"
#include "scrub/ByteText.h"
#include "scrub/DumpReader.h"
#include "scrub/DumpRewriter.h"
#include "scrub/DumpWriter.h"
#include "scrub/LineScrubber.h"
#include "scrub/MultiFinder.h"
#include "scrub/SearchAhead.h"
#include "util/YieldingRun.h"
#include "util/Extends_FolderItem.h"
#include "util/SiteJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <algorithm>
#include <memory>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

using namespace scrub;

namespace {

QString s_temporaryOverride;

// Waits until the entries of the folder (a rename into it) are on the disk.
bool syncFolder(const QString &folder)
{
    const int fd
        = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Copies the file's bytes to the open descriptor; false on a read or write error.
bool copyInto(const QString &from, int out)
{
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    std::vector<char> buffer(1 << 20);
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < got;) {
            const ssize_t n = ::write(out, buffer.data() + done, size_t(got - done));
            if (n < 0 && errno == EINTR)
                continue;
            ok = n > 0;
            done += n > 0 ? n : 0;
        }
        if (!ok)
            break;
    }
    ::close(in);
    return ok;
}

std::string toStd(const QString &s)
{
    return s.toStdString();
}

QString toQ(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// A path in the form the scan and the defaults compare: "\\" and "\" become "/", one trailing
// separator removed.
std::string scannedSlashForm(std::string_view s)
{
    std::string t = bytes::replaced(s, "\\\\", "/");
    t = bytes::replaced(t, "\\", "/");
    return std::string(bytes::stripLastSlash(t));
}

QString normalisedPath(const QString &path)
{
    QString p = path;
    if (p.endsWith(QLatin1Char('/')) || p.endsWith(QLatin1Char('\\')))
        p.chop(1);
    p.replace(QLatin1String("\\\\"), QLatin1String("/"));
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // A folder written with escaped separators can still end in one once they are turned.
    if (p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

QString beforeFirstCi(const QString &s, const QString &find)
{
    const qsizetype i = s.indexOf(find, 0, Qt::CaseInsensitive);
    return i < 0 ? s : s.left(i);
}

// The dump scan: the five values, and the three held back until the end.
struct Scan
{
    bool multisite = false;
    std::string siteUrl, home, domain, baseDir, opener;
    std::string pendingSiteUrl, fallbackOpener, fallbackBaseDir;
    // The widget_categories row has been read. A site has one; stored empty (a:0:{}, as a stock
    // WordPress has it) it gives no opener, and no later line will: the fallback opener is final
    // as soon as it is known.
    bool widgetRowSeen = false;

    bool openerSettled() const
    {
        return !opener.empty() || (widgetRowSeen && !fallbackOpener.empty());
    }

    bool complete() const
    {
        return !baseDir.empty() && !domain.empty() && !home.empty() && !siteUrl.empty()
            && openerSettled();
    }

    // A keyword without which a line cannot change anything still unknown, and whether the
    // scan looks for it with its letter case (so it can be searched for byte-exactly).
    struct Trigger
    {
        std::string_view text;
        bool exact;
        bool operator==(const Trigger &) const = default;
    };

    std::vector<Trigger> triggers() const
    {
        std::vector<Trigger> t;
        if (siteUrl.empty()) {
            t.push_back({ "siteurl", true });
            if (multisite)
                t.push_back({ "_blogs", false });
        }
        if (home.empty())
            t.push_back({ "home", true });
        if (!openerSettled()) {
            if (!widgetRowSeen)
                t.push_back({ "widget_categories", true });
            if (fallbackOpener.empty())
                t.push_back({ ":{s:", true });
        }
        if (baseDir.empty()) {
            t.push_back({ "/* qj_basedir = ", true });
            if (fallbackBaseDir.empty()) {
                t.push_back({ "wp-content", false });
            } else {
                // Once the fallback is known, only these rows can still give the folder (and
                // every one of them holds wp-content too): the many lines that merely mention
                // wp-content need no look.
                t.push_back({ "pb_backupbuddy", true });
                t.push_back({ "thesis_skin", true });
                t.push_back({ "recently_edited", true });
            }
        }
        return t;
    }

    // The value of an address option (siteurl or home) from a line that holds it. The option's
    // name is looked for in quotes: in a line of several rows the word can stand in another
    // row's value first (http://myhome.test).
    // Where key stands between two quotes, either of them ' or ", as the line reads with its
    // double quotes taken for single ones: the place of the first quote; npos if nowhere.
    // Letter case is ignored unless exact.
    static std::size_t quotedKeyAt(std::string_view line, std::string_view key, bool exact)
    {
        auto quote = [](char c) { return c == '\'' || c == '"'; };
        for (std::size_t at = exact ? bytes::find(line, key, 1) : bytes::ciFind(line, key, 1);
             at != bytes::npos;
             at = exact ? bytes::find(line, key, at + 1) : bytes::ciFind(line, key, at + 1)) {
            if (quote(line[at - 1]) && at + key.size() < line.size()
                && quote(line[at + key.size()]))
                return at - 1;
        }
        return bytes::npos;
    }
    static bool quotedContains(std::string_view line, std::string_view key)
    {
        return quotedKeyAt(line, key, true) != bytes::npos;
    }

    // The address after the quoted key, read with double quotes taken for single ones: after
    // the key, before the next ")", from the next "http" on, before the next quote.
    static std::string addressAfter(std::string_view line, std::string_view key)
    {
        std::string_view v = line;
        if (const std::size_t at = quotedKeyAt(line, key, false); at != bytes::npos)
            v = line.substr(at + key.size() + 2);
        v = bytes::beforeFirst(v, ")");
        v = bytes::afterFirst(v, "http");
        if (const std::size_t q = v.find_first_of("'\""); q != std::string_view::npos)
            v = v.substr(0, q);
        v = bytes::stripLastSlash(v);
        return "http" + std::string(v);
    }

    // A path that follows a key inside a serialized value: after the key, after the next
    // "s:", between the next two double quotes, before the last "wp-content".
    static std::string pathAfter(std::string_view line, std::string_view key)
    {
        std::string_view v = bytes::afterFirst(line, key);
        v = bytes::afterFirst(v, "s:");
        v = bytes::afterFirst(v, "\"");
        v = bytes::beforeFirst(v, "\"");
        v = bytes::beforeLast(v, "wp-content");
        return scannedSlashForm(v);
    }

    void line(std::string_view line)
    {

        // Site address.
        if (siteUrl.empty()) {
            if (bytes::contains(line, "siteurl") && quotedContains(line, "siteurl")
                && bytes::ciContains(line, "http")) {
                pendingSiteUrl = addressAfter(line, "siteurl");
                if (!multisite)
                    siteUrl = pendingSiteUrl;
            }
            if (multisite
                && (bytes::ciContains(line, "_blogs`") || bytes::ciContains(line, "_blogs'"))) {
                const std::string r = bytes::replaced(line, " ", "");
                if (bytes::ciContains(r, "(1,1,'")) {
                    domain = std::string(bytes::beforeFirst(bytes::afterFirst(r, "(1,1,'"), "'"));
                    siteUrl = "http://" + domain;
                    home = siteUrl;
                }
            }
        }
        // Home address.
        if (home.empty() && bytes::contains(line, "home") && quotedContains(line, "home")
            && bytes::ciContains(line, "http")) {
            home = addressAfter(line, "home");
        }
        // Domain: the home address wins when both are known.
        if (domain.empty()) {
            if (!siteUrl.empty())
                domain = std::string(bytes::stripLastSlash(bytes::afterFirst(siteUrl, "//")));
            if (!home.empty())
                domain = std::string(bytes::stripLastSlash(bytes::afterFirst(home, "//")));
            domain = std::string(bytes::beforeFirst(domain, "/"));
        }
        // Serialized-string opener.
        if (!openerSettled()) {
            const bool widgetRow = bytes::contains(line, "widget_categories")
                && quotedContains(line, "widget_categories");
            if (widgetRow && !widgetRowSeen)
                widgetRowSeen = true;
            if (widgetRow && bytes::ciContains(line, ":{s:")) {
                std::string_view v = bytes::afterFirst(line, "widget_categories");
                v = bytes::afterFirst(v, "s:");
                v = bytes::afterFirst(v, ":");
                v = bytes::beforeFirst(v, "\"");
                opener = ":" + std::string(v) + "\"";
            }
            if (bytes::contains(line, ":{s:") && fallbackOpener.empty()) {
                std::string_view v = bytes::afterFirst(line, ":{s:");
                v = bytes::afterFirst(v, ":");
                v = bytes::beforeFirst(v, "\"");
                fallbackOpener = ":" + std::string(v) + "\"";
            }
        }
        // Base folder.
        if (baseDir.empty()) {
            if (bytes::contains(line, "/* qj_basedir = ")) {
                baseDir = std::string(
                    bytes::beforeFirst(bytes::afterFirst(line, "/* qj_basedir = "), " */"));
            }
            if (bytes::ciContains(line, "wp-content")) {
                const bool plainHttp = bytes::ciContains(line, "http://");
                if (bytes::contains(line, "pb_backupbuddy")
                    && quotedContains(line, "pb_backupbuddy")
                    && bytes::ciContains(line, "\"backup_root")) {
                    baseDir = pathAfter(line, "\"backup_root");
                }
                if (bytes::contains(line, "thesis_skin") && quotedContains(line, "thesis_skin")
                    && bytes::ciContains(line, "\"directory")) {
                    baseDir = pathAfter(line, "\"directory");
                }
                if (!plainHttp && bytes::contains(line, "recently_edited")
                    && quotedContains(line, "recently_edited"))
                    baseDir = pathAfter(line, "recently_edited");
                if (!plainHttp && !bytes::ciContains(line, "https://") && fallbackBaseDir.empty()) {
                    // The text between the last quote (of either kind) and the last
                    // "wp-content" before it.
                    std::string_view v = bytes::beforeLast(line, "wp-content");
                    const std::size_t quote = v.find_last_of("'\"");
                    if (quote != std::string_view::npos)
                        v.remove_prefix(quote + 1);
                    fallbackBaseDir = scannedSlashForm(v);
                }
            }
        }
    }
};

// Where in a block of dump lines the next keyword of the scan stands: the byte-exact keywords
// searched for together in one pass, the others one by one; each search is repeated only once
// the scan has moved past its last find.
class TriggerSearch
{
public:
    void set(const std::vector<Scan::Trigger> &triggers)
    {
        std::vector<std::string> exact;
        m_loose.clear();
        for (const Scan::Trigger &t : triggers) {
            if (t.exact)
                exact.emplace_back(t.text);
            else
                m_loose.push_back(t.text);
        }
        m_haveExact = !exact.empty();
        m_exact = MultiFinder(exact);
        m_next.assign(m_loose.size() + 1, Unknown);
    }
    void newBlock() { m_next.assign(m_next.size(), Unknown); }
    // The first place at or after from where a keyword starts; the block's size when none.
    std::size_t next(std::string_view block, std::size_t from)
    {
        std::size_t m = block.size();
        for (std::size_t i = 0; i < m_next.size(); ++i) {
            if (m_next[i] == Unknown || m_next[i] < from) {
                std::size_t hit = bytes::npos;
                if (i == 0)
                    hit = m_haveExact ? m_exact.find(block, from) : bytes::npos;
                else
                    hit = bytes::ciFind(block, m_loose[i - 1], from);
                m_next[i] = hit == bytes::npos ? block.size() : hit;
            }
            m = std::min(m, m_next[i]);
        }
        return m;
    }

private:
    static constexpr std::size_t Unknown = std::size_t(-1);
    MultiFinder m_exact { {} };
    bool m_haveExact = false;
    std::vector<std::string_view> m_loose;
    std::vector<std::size_t> m_next; // [0] the exact keywords, then one per loose keyword
};

} // namespace

ScrubSQL::ScrubSQL() = default;

ScrubSQL::ScrubSQL(const QString &dump, bool multisite)
{
    Constructor(dump, multisite);
}

void ScrubSQL::Constructor(const QString &dump, bool multisite)
{
    dTranslations.clear();
    LoadFile(dump, multisite);
}

namespace {
// Consecutive windows of a long line overlap by more than the longest keyword.
constexpr std::size_t LongWindowOverlap = 64;

ScrubSQL::ScanSettings s_scanSettings;
static_assert(ScrubSQL::ScanSettings().longLine == DumpRewriter::DefaultLongLine);
static_assert(ScrubSQL::ScanSettings().readChunk == DumpReader::ChunkSize);

// The threads a search ahead runs on. Four copy and search a gigabyte from the page cache
// about as fast as eight, leaving processors to the rest of the desktop.
int aheadThreads(const ScrubSQL::ScanSettings &settings)
{
    if (settings.aheadThreads > 0)
        return settings.aheadThreads;
    return std::clamp(int(std::thread::hardware_concurrency()), 1, 4);
}

// Whether every keyword of some is among all.
bool among(const std::vector<Scan::Trigger> &some, const std::vector<Scan::Trigger> &all)
{
    return std::all_of(some.begin(), some.end(), [&](const Scan::Trigger &t) {
        return std::find(all.begin(), all.end(), t) != all.end();
    });
}

// What the searches ahead have shown of the dump: that no keyword of those searched for starts
// in [from, upTo). Fewer keywords start there neither, so it holds for the scan as long as the
// scan looks for no other keyword; a part that holds no keyword of the scan leaves the scan as
// it was, read or not.
class Ahead
{
public:
    Ahead(const ScrubSQL::ScanSettings &settings, int fd, std::uint64_t size)
        : m_settings(settings)
        , m_fd(fd)
        , m_size(size)
    { }

    // Whether no keyword of now starts in [a, b).
    bool clear(const std::vector<Scan::Trigger> &now, std::uint64_t a, std::uint64_t b) const
    {
        return m_known && a >= m_from && b <= m_upTo && among(now, m_triggers);
    }
    // Whether none starts from at to the end of the dump.
    bool clearToEnd(const std::vector<Scan::Trigger> &now, std::uint64_t at) const
    {
        return at < m_size && clear(now, at, m_size);
    }

    // Searches the dump from at on for the keywords of now, where that can pay: enough of the
    // dump is left, nothing is known there yet, and the scan has read on by as many bytes since
    // the start or the last search. Most dumps give the scan all it looks for in their first
    // megabytes, and the keywords change most often there; a dump whose keywords stand close
    // together gets a search (wasted but for its first piece) only every so many bytes.
    void searchFrom(const std::vector<Scan::Trigger> &now, std::uint64_t at)
    {
        if (!m_settings.searchAhead || m_fd < 0 || at >= m_size
            || m_size - at < m_settings.aheadFrom || clear(now, at, at + 1))
            return;
        if (at < m_lastAt + m_settings.aheadFrom)
            return;
        m_lastAt = at;
        std::size_t longest = 0;
        for (const Scan::Trigger &t : now)
            longest = std::max(longest, t.text.size());
        const int threads = aheadThreads(m_settings);
        const SearchAhead::Found found = SearchAhead::first(
            m_fd, at, m_size, longest,
            [&now]() -> SearchAhead::Finder {
                auto search = std::make_shared<TriggerSearch>();
                search->set(now);
                return [search](std::string_view text) {
                    search->newBlock();
                    return search->next(text, 0);
                };
            },
            threads, m_settings.aheadPiece);
        if (!found.ok)
            return; // the scan reads on as it would without
        ++m_searches;
        m_known = true;
        m_triggers = now;
        m_from = at;
        m_upTo = found.first;
    }

    // How many searches were made.
    int searches() const { return m_searches; }

private:
    const ScrubSQL::ScanSettings &m_settings;
    int m_fd;
    std::uint64_t m_size;
    bool m_known = false;
    std::vector<Scan::Trigger> m_triggers;
    std::uint64_t m_from = 0;
    std::uint64_t m_upTo = 0;
    std::uint64_t m_lastAt = 0;
    int m_searches = 0;
};
} // namespace

void ScrubSQL::setScanSettings(const ScanSettings &settings)
{
    s_scanSettings = settings;
}

ScrubSQL::ScanSettings ScrubSQL::scanSettings()
{
    return s_scanSettings;
}

void ScrubSQL::LoadFile(const QString &dump, bool multisite)
{
    Scan scan;
    scan.multisite = multisite;
    bool ok = false;
    m_lastSearchesAhead = 0;
    const ScanSettings settings = s_scanSettings;
    // A keyword found in a long line is read with this much text on either side.
    const std::size_t longWindow = std::max(settings.window, 4 * LongWindowOverlap);
    // The scan reads on a helper thread while this one keeps the window responsive.
    util::runYielding([&] {
        DumpReader reader;
        if (!reader.open(dump))
            return;
        const char sep = DumpReader::separatorFor(reader.detectLineEnd());
        // With backslash escapes off a statement can stand on several lines (its values hold
        // their line ends as they are): a line of the scan is then the whole statement.
        bool plain = false;
        {
            std::string head;
            const std::size_t size = std::min<std::size_t>(reader.size(), std::size_t(1) << 20);
            plain
                = size && reader.readRange(0, size, head) && sqltext::headTurnsOffBackslashes(head);
        }
        char in = 0; // where the lines read so far leave their statement
        std::uint64_t openedAt = 0; // where in the dump the statement open there begins
        std::uint64_t at = 0; // where in the dump the next block begins
        std::string before; // the text of a statement that a block before this one began
        std::string after; // the text of a statement that goes on after this block
        std::vector<Scan::Trigger> triggers = scan.triggers();
        TriggerSearch search;
        search.set(triggers);
        Ahead ahead(settings, reader.fd(), reader.size());
        // Hands a line to the scan: true once the scan has all it looks for. The keywords then
        // searched for are those of the values still unknown, searched afresh from where the
        // caller goes on.
        auto scanned = [&](std::string_view line) {
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            scan.line(line);
            if (scan.complete())
                return true;
            const std::vector<Scan::Trigger> now = scan.triggers();
            if (now != triggers) {
                triggers = now;
                search.set(triggers);
            }
            return false;
        };
        bool done = false;
        // Lines of megabytes come as blocks of their own, one at a time.
        reader.setBuffers(2, settings.readChunk);
        reader.setLongLines(settings.longLine);
        if (settings.searchAhead)
            reader.setLongLineThreads(aheadThreads(settings), settings.aheadPiece);
        // Such a line is read a window at a time into the same memory, and a keyword in it
        // with the text around it; read, not mapped: the page faults of a mapping cost several
        // times the copy (on a virtual machine, five times on a gigabyte).
        std::unique_ptr<char[]> window(new char[longWindow]);
        std::unique_ptr<char[]> around(new char[2 * longWindow]);
        while (!done) {
            ahead.searchFrom(triggers, at);
            if (ahead.clearToEnd(triggers, at))
                break; // the rest can change nothing
            const DumpReader::Block next = reader.next(sep);
            if (next.end())
                break;
            const std::uint64_t blockAt = next.isLong ? next.offset : at;
            at = blockAt + (next.isLong ? std::uint64_t(next.size) : next.bytes.size());
            if (!in)
                openedAt = blockAt;
            if (next.isLong) {
                const std::size_t size = std::size_t(next.size);
                bool readFailed = false;
                for (std::size_t at = 0; at < size && !done;) {
                    const std::size_t end = std::min(size, at + longWindow);
                    const std::size_t onward = end > at + LongWindowOverlap && end < size
                        ? end - LongWindowOverlap
                        : end;
                    ahead.searchFrom(triggers, next.offset + at);
                    if (ahead.clearToEnd(triggers, next.offset + at)) {
                        done = true;
                        break;
                    }
                    if (ahead.clear(triggers, next.offset + at, next.offset + end)) {
                        at = onward;
                        continue;
                    }
                    if (!reader.readRange(next.offset + at, end - at, window.get())) {
                        readFailed = true;
                        break;
                    }
                    search.newBlock();
                    const std::size_t hit
                        = search.next(std::string_view(window.get(), end - at), 0);
                    if (hit >= end - at) {
                        at = onward;
                        continue;
                    }
                    const std::size_t m = at + hit;
                    const std::size_t from = m > longWindow ? m - longWindow : 0;
                    const std::size_t to = std::min(size, m + longWindow);
                    if (!reader.readRange(next.offset + from, to - from, around.get())) {
                        readFailed = true;
                        break;
                    }
                    std::string_view line(around.get(), to - from);
                    if (to == size && !line.empty() && line.back() == sep)
                        line.remove_suffix(1);
                    if (scanned(line)) {
                        done = true;
                        break;
                    }
                    // The keywords in the text read are read with it.
                    at = to < size && to > m + LongWindowOverlap ? to - LongWindowOverlap : to;
                }
                if (readFailed)
                    break;
                if (plain && !done) {
                    // Read for where it leaves its statement, a window at a time; a window
                    // never ends inside a mark of two bytes. Mapped: a cut may need the bytes
                    // past a window, and such dumps are rare.
                    DumpReader::Mapping mapping;
                    if (!reader.map(next, mapping))
                        break;
                    const std::string_view whole = mapping.bytes();
                    for (std::size_t from = 0; from < whole.size();) {
                        const std::size_t to = sqltext::plainCut(whole, from + longWindow);
                        in = sqltext::plainStateAfter(whole.substr(from, to - from), in);
                        mapping.drop(from, to);
                        from = to;
                    }
                }
                in = sqltext::plainStateAtLineEnd(in);
                continue;
            }
            const std::string_view block = next.bytes;
            // Only lines that hold a keyword of a value still unknown can change the scan.
            search.newBlock();
            std::size_t cursor
                = ahead.clear(triggers, blockAt, blockAt + block.size()) ? block.size() : 0;
            // With backslash escapes off: the lines before lexed are read for their statements,
            // and the statement open there begins at statement (0 for one begun in a block
            // before).
            std::size_t lexed = 0;
            std::size_t statement = 0;
            bool begunBefore = in != 0;
            auto lexLine = [&] {
                const void *e = std::memchr(block.data() + lexed, sep, block.size() - lexed);
                const std::size_t end
                    = e ? std::size_t(static_cast<const char *>(e) - block.data()) : block.size();
                if (!in) {
                    statement = lexed;
                    begunBefore = false;
                    openedAt = blockAt + lexed;
                }
                in = sqltext::plainStateAtLineEnd(
                    sqltext::plainStateAfter(block.substr(lexed, end - lexed), in));
                lexed = e ? end + 1 : block.size();
                return end;
            };
            while (cursor < block.size()) {
                const std::size_t m = search.next(block, cursor);
                if (m == block.size())
                    break;
                const void *prev = memrchr(block.data() + cursor, sep, m - cursor);
                const std::size_t start = prev
                    ? std::size_t(static_cast<const char *>(prev) - block.data()) + 1
                    : cursor;
                const void *end = std::memchr(block.data() + m, sep, block.size() - m);
                std::size_t stop = end ? std::size_t(static_cast<const char *>(end) - block.data())
                                       : block.size();
                std::size_t first = start;
                if (plain) {
                    while (lexed < start)
                        lexLine();
                    if (!in)
                        statement = start;
                    first = statement;
                    do
                        stop = lexLine();
                    while (in && lexed < block.size());
                }
                std::string_view line = block.substr(first, stop - first);
                if (plain && begunBefore) {
                    // What the blocks before hold of the statement, as far as the text read
                    // around a keyword of a long line goes.
                    const std::uint64_t from = std::max<std::uint64_t>(
                        openedAt, blockAt > longWindow ? blockAt - longWindow : 0);
                    if (!reader.readRange(from, std::size_t(blockAt - from), before))
                        break;
                    before.append(line);
                    line = before;
                }
                if (plain && in && stop < block.size() && blockAt + block.size() < reader.size()) {
                    // The statement goes on in the blocks after this one: what they hold of
                    // it, as far as the text read around a keyword of a long line goes.
                    const std::uint64_t from = blockAt + block.size();
                    const std::size_t size
                        = std::size_t(std::min<std::uint64_t>(longWindow, reader.size() - from));
                    if (!reader.readRange(from, size, after))
                        break;
                    char state = in;
                    std::size_t end = 0;
                    for (std::size_t next = 0; state && next < size;) {
                        const void *e = std::memchr(after.data() + next, sep, size - next);
                        end = e ? std::size_t(static_cast<const char *>(e) - after.data()) : size;
                        state = sqltext::plainStateAtLineEnd(sqltext::plainStateAfter(
                            std::string_view(after).substr(next, end - next), state));
                        next = end + 1;
                    }
                    if (line.data() != before.data())
                        before.assign(line);
                    before.push_back(sep);
                    before.append(after, 0, end);
                    line = before;
                }
                if (scanned(line)) {
                    done = true;
                    break;
                }
                cursor = stop + 1;
            }
            while (plain && !done && lexed < block.size())
                lexLine();
        }
        ok = !reader.failed();
        m_lastSearchesAhead = ahead.searches();
    });
    OriginalSiteURL = toQ(scan.siteUrl);
    OriginalHome = toQ(scan.home);
    OriginalDomain = toQ(scan.domain);
    OriginalBaseDir = toQ(scan.baseDir);
    sSSSF = toQ(scan.opener);
    if (!ok) {
        platform::showMessage(QStringLiteral("Error - ScrubSQL unable to LoadFile."));
        return;
    }
    if (scan.fallbackBaseDir.empty())
        scan.fallbackBaseDir
            = toStd(Extends_FolderItem::ShellSafePath(QFileInfo(dump).absolutePath()));
    if (OriginalBaseDir.isEmpty())
        OriginalBaseDir = toQ(scan.fallbackBaseDir);
    if (OriginalSiteURL.isEmpty())
        OriginalSiteURL = toQ(scan.pendingSiteUrl);
    if (sSSSF.isEmpty())
        sSSSF = scan.fallbackOpener.empty() ? QStringLiteral(":\"") : toQ(scan.fallbackOpener);
    fiOld = QFileInfo(dump).absoluteFilePath();
}

void ScrubSQL::AddDefaults(const QString &domain, const QString &basedir, const QString &home,
                           const QString &siteurl)
{
    if (!OriginalBaseDir.isEmpty() && !basedir.isEmpty()) {
        const QString oldPath = normalisedPath(OriginalBaseDir);
        const QString newPath = normalisedPath(basedir);
        QString escaped = oldPath;
        escaped.replace(QLatin1Char('/'), QLatin1String("\\\\"));
        if (newPath.contains(oldPath, Qt::CaseInsensitive)) {
            // The new folder holds the old one: going through a placeholder keeps the second
            // translation from finding the old folder again inside the new one.
            const QString placeholder = RandomAlphaNumeric(
                int(oldPath.toUtf8().size()),
                QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
            AddTranslation(oldPath, placeholder);
            AddTranslation(escaped, placeholder);
            AddTranslation(placeholder, newPath);
        } else {
            AddTranslation(oldPath, newPath);
            AddTranslation(escaped, newPath);
        }
    }
    QString siteUrl = siteurl;
    QString homeUrl = home;
    const QString plainSite
        = beforeFirstCi(OriginalSiteURL, QStringLiteral("//")) + QStringLiteral("//") + domain;
    const QString plainHome
        = beforeFirstCi(OriginalHome, QStringLiteral("//")) + QStringLiteral("//") + domain;
    if (siteUrl.isEmpty())
        siteUrl = plainSite;
    if (homeUrl.isEmpty())
        homeUrl = plainHome;
    if (plainSite.compare(siteUrl, Qt::CaseInsensitive) != 0)
        AddTranslation(OriginalSiteURL, siteUrl);
    if (plainHome.compare(homeUrl, Qt::CaseInsensitive) != 0)
        AddTranslation(OriginalHome, homeUrl);
    // Domain names ignore letter case: the same name in other letters needs no rewrite.
    if (OriginalDomain.compare(domain, Qt::CaseInsensitive) != 0)
        AddTranslation(OriginalDomain, domain);
}

void ScrubSQL::AddTranslation(const QString &from, const QString &to)
{
    if (from.isEmpty() || from == to)
        return;
    dTranslations.insert(from, to);
}

void ScrubSQL::ClearTransalations()
{
    dTranslations.clear();
}

void ScrubSQL::RemoveTranslation(const QString &from)
{
    dTranslations.remove(from);
}

QString ScrubSQL::RandomAlphaNumeric(int count, const QString &alphabet)
{
    QString out;
    if (count <= 0 || alphabet.isEmpty())
        return out;
    out.reserve(count);
    for (int i = 0; i < count; ++i)
        out += alphabet.at(int(QRandomGenerator::global()->bounded(qint64(alphabet.size()))));
    return out;
}

sqltext::QuoteStyle ScrubSQL::quoteStyle() const
{
    return sSSSF.contains(QLatin1Char('\\')) ? sqltext::QuoteStyle::Backslash
                                             : sqltext::QuoteStyle::Doubled;
}

QByteArray ScrubSQL::ScrubLine(const QByteArray &line, const QByteArray &from,
                               const QByteArray &to) const
{
    if (from.isEmpty())
        return line;
    LineScrubber scrubber;
    std::string out;
    const PreparedPair pair
        = PreparedPair::make({ from.toStdString(), to.toStdString() }, quoteStyle());
    scrubber.scrubLine(std::string_view(line.constData(), std::size_t(line.size())), pair, out);
    return QByteArray(out.data(), qsizetype(out.size()));
}

QByteArray ScrubSQL::RewriteLine(const QByteArray &line) const
{
    DumpRewriter rewriter(dTranslations.forRewrite(), quoteStyle());
    const std::string_view out
        = rewriter.rewriteLine(std::string_view(line.constData(), std::size_t(line.size())));
    return QByteArray(out.data(), qsizetype(out.size()));
}

QByteArray ScrubSQL::MySQL_Serial_Escape(const QByteArray &text) const
{
    const std::string out = sqltext::escape(
        std::string_view(text.constData(), std::size_t(text.size())), quoteStyle());
    return QByteArray(out.data(), qsizetype(out.size()));
}

QByteArray ScrubSQL::MySQL_Serial_Unescape(const QByteArray &text) const
{
    const std::string out
        = sqltext::unescape(std::string_view(text.constData(), std::size_t(text.size())));
    return QByteArray(out.data(), qsizetype(out.size()));
}

void ScrubSQL::setTemporaryFolder(const QString &folder)
{
    s_temporaryOverride = folder;
}

QString ScrubSQL::temporaryFolder()
{
    if (!s_temporaryOverride.isEmpty())
        return s_temporaryOverride;
    if (App *app = App::instance(); app && !app->Temporary.isEmpty())
        return app->Temporary;
    return platform::Paths::stackFolder() + QStringLiteral("/tmp");
}

bool ScrubSQL::MigrateSQL()
{
    if (fiOld.isEmpty())
        throw platform::RuntimeError(0, QStringLiteral("ScrubSQL has no dump to rewrite."));
    const QString dump = fiOld;
    const QString temporary = temporaryFolder();
    // The work folder is this rewrite's own: made new ("scrubsql-" and six random characters,
    // mode 0700), written into the journal before it is made, and the only thing removed at the
    // end. Two rewrites at once, of two dumps of one name, never meet; a program that dies
    // meanwhile leaves the folder to the next start.
    SiteJournal::Claim workClaim;
    const QString workFolder = SiteJournal::makeFolder(
        SiteJournal::Kind::Work, temporary, QStringLiteral("scrubsql-"), QString(), &workClaim);
    if (workFolder.isEmpty()) {
        throw platform::RuntimeError(
            errno, QStringLiteral("Unable to create a work folder in ") + temporary);
    }
    // However the rewrite ends, its folder goes, and then its entry.
    const auto removeWork = qScopeGuard([&] {
        QDir(workFolder).removeRecursively();
        workClaim.release();
    });
    struct stat parent;
    if (::stat(QFile::encodeName(temporary).constData(), &parent) == 0) {
        // Owner and group follow the folder it is made in; only root may hand them over.
        if (::chown(QFile::encodeName(workFolder).constData(), parent.st_uid, parent.st_gid) != 0) {
            // Not permitted: the folder stays the user's own.
        }
    }
    const QString workFile = workFolder + QLatin1Char('/') + QFileInfo(dump).fileName();

    struct stat dumpStat;
    const bool haveStat = ::stat(QFile::encodeName(dump).constData(), &dumpStat) == 0;

    bool ok = false;
    const std::vector<BytePair> pairs = dTranslations.forRewrite();
    const sqltext::QuoteStyle style = quoteStyle();
    std::uint64_t bytesRead = 0;
    std::uint64_t linesRewritten = 0;
    // The rewrite runs on a helper thread while this one keeps the window responsive.
    try {
        util::runYielding([&] {
            DumpReader reader;
            DumpWriter writer;
            if (reader.open(dump)) {
                const LineEnd lineEnd = reader.detectLineEnd();
                if (!reader.failed()
                    && writer.create(workFile, haveStat ? (dumpStat.st_mode & 07777) : 0644,
                                     true)) {
                    if (haveStat && ::fchown(writer.fd(), dumpStat.st_uid, dumpStat.st_gid) != 0) {
                        // Not permitted: the new dump belongs to the user who rewrote it.
                    }
                    DumpRewriter rewriter(pairs, style);
                    rewriter.setSpillFolder(QFile::encodeName(workFolder).toStdString());
                    ok = rewriter.run(reader, writer, lineEnd);
                    bytesRead = rewriter.bytesRead();
                    linesRewritten = rewriter.linesRewritten();
                }
            }
            ok = writer.finish() && ok;
        });
    } catch (const std::exception &) {
        ok = false; // out of memory on a line too long to hold: the dump stays as it was
    }
    m_lastBytes = bytesRead;
    m_lastLines = linesRewritten;
    if (!ok) {
        // The dump stays whole: a half-written copy must never take its place.
        QFile::remove(workFile);
        platform::showMessage(QStringLiteral("Error - ScrubSQL unable to MigrateSQL"));
        return false;
    }
    // Dropping the old dump can take a while (its pages may still be on their way to the disk),
    // and a copy across file systems longer still: the window stays responsive meanwhile.
    util::runYielding([&] {
        const QByteArray from = QFile::encodeName(workFile);
        const QByteArray to = QFile::encodeName(dump);
        // Freeing the old dump (dropping a gigabyte of cached pages takes a quarter of a second)
        // is left to the last close of it, on a thread of its own: nothing waits for it.
        const int oldDump = ::open(to.constData(), O_RDONLY | O_CLOEXEC);
        struct DropLater
        {
            int fd;
            ~DropLater()
            {
                if (fd < 0)
                    return;
                try {
                    std::thread([fd = fd] { ::close(fd); }).detach();
                } catch (const std::system_error &) {
                    ::close(fd);
                }
            }
        } dropLater { oldDump };
        if (::rename(from.constData(), to.constData()) != 0) {
            const int err = errno;
            bool replaced = false;
            if (err == EXDEV) {
                // Another file system: copy beside the dump, then rename, so the dump is replaced
                // in one step.
                SiteJournal::Claim besideClaim;
                int out = -1;
                const QString beside = SiteJournal::makeFile(
                    SiteJournal::Kind::Placed, QFileInfo(dump).absolutePath(),
                    QStringLiteral(".") + QFileInfo(dump).fileName() + QLatin1Char('.'), QString(),
                    0600, &besideClaim, &out);
                if (out >= 0) {
                    bool copied = copyInto(workFile, out);
                    if (copied && haveStat) {
                        ::fchmod(out, dumpStat.st_mode & 07777);
                        if (::fchown(out, dumpStat.st_uid, dumpStat.st_gid) != 0) { }
                    }
                    // On the disk before it takes the dump's place.
                    copied = copied && ::fdatasync(out) == 0;
                    copied = ::close(out) == 0 && copied;
                    replaced = copied
                        && ::rename(QFile::encodeName(beside).constData(), to.constData()) == 0;
                    if (!replaced)
                        QFile::remove(beside);
                }
            }
            if (!replaced) {
                throw platform::RuntimeError(err,
                                             QStringLiteral("Unable to replace ") + dump
                                                 + QStringLiteral(": ")
                                                 + QString::fromLocal8Bit(std::strerror(err)));
            }
        }
        // The new name on the disk too: a power cut now leaves the new dump in its place.
        syncFolder(QFileInfo(dump).absolutePath());
    });
    return true;
}
