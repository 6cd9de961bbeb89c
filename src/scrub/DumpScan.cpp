#include "scrub/DumpScan.h"

#include "scrub/ByteText.h"
#include "scrub/DumpReader.h"
#include "scrub/DumpRewriter.h"
#include "scrub/MultiFinder.h"
#include "scrub/SearchAhead.h"
#include "scrub/SqlText.h"
#include "util/ClientDelimiter.h"
#include "util/SqlTextRules.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace scrub {

// Four threads copy and search a gigabyte from the page cache about as fast as eight, leaving
// processors to the rest of the desktop.
int scanThreads(const ScrubSQL::ScanSettings &settings)
{
    if (settings.aheadThreads > 0)
        return settings.aheadThreads;
    return std::clamp(DumpRewriter::usableProcessors(), 1, 4);
}

namespace {

// A path in the form the scan and the defaults compare: "\\" and "\" become "/", one trailing
// separator removed.
std::string scannedSlashForm(std::string_view s)
{
    std::string t = bytes::replaced(s, "\\\\", "/");
    t = bytes::replaced(t, "\\", "/");
    return std::string(bytes::stripLastSlash(t));
}

// A statement that sets the SQL mode names it: the scan looks for this in every line.
constexpr std::string_view ModeKeyword = "sql_mode";
// And a command of the client that sets its delimiter, which ends the statements it sends
// ("delimiter" in any case, or "\d": util::sqltext::findDelimiterCommand).
constexpr std::string_view DelimiterKeyword = "delimiter";

using util::sqltext::followDelimiterCommand;

// Follows the SQL mode through the statements of a text that begins where a statement does, as
// the load runs them: a SET of the mode (also inside /*! ... */, which the server runs), from a
// list, DEFAULT or a variable saved before, turns backslash escapes off when the mode holds
// NO_BACKSLASH_ESCAPES and on when it does not; a name or value that merely holds the word, and
// any other statement, leave them as they were.
void followStatements(sqltext::ModeFollower &mode, std::string_view text)
{
    if (sqltext::findModeName(text) == std::string_view::npos)
        return;
    for (std::size_t from = 0; from < text.size();) {
        char in = 0;
        std::string delimiter = ";";
        bool serverComment = false;
        const std::size_t end = sqltext::statementEndFast(
            text, from, in, mode.backslashes(), mode.ansiQuotes(), delimiter, serverComment);
        const std::size_t stop = end == std::string_view::npos ? text.size() : end;
        if (sqltext::findModeName(text.substr(from, stop - from)) != std::string_view::npos)
            mode.statement(text.substr(from, stop - from));
        if (end == std::string_view::npos)
            break;
        from = end + 1;
    }
}

// A line as the scan reads it (a statement of several lines with backslash escapes off): here in
// memory; FileText below reads one from the dump a window at a time. Ranges are [from, to) of
// the line; a search finds only what stands wholly in its range; npos where nothing does.
class ViewText
{
public:
    explicit ViewText(std::string_view text)
        : m_text(text)
    { }
    std::size_t size() const { return m_text.size(); }
    std::size_t find(std::string_view needle, std::size_t from, std::size_t to = bytes::npos) const
    {
        return bytes::find(m_text.substr(0, to), needle, from);
    }
    std::size_t ciFind(std::string_view needle, std::size_t from,
                       std::size_t to = bytes::npos) const
    {
        return bytes::ciFind(m_text.substr(0, to), needle, from);
    }
    std::size_t ciFindLast(std::string_view needle, std::size_t from, std::size_t to) const
    {
        const std::size_t at = bytes::ciFindLast(m_text.substr(from, to - from), needle);
        return at == bytes::npos ? at : from + at;
    }
    std::size_t findFirstOf(std::string_view bytes, std::size_t from, std::size_t to) const
    {
        return m_text.substr(0, to).find_first_of(bytes, from);
    }
    std::size_t findLastOf(std::string_view bytes, std::size_t to) const
    {
        return m_text.substr(0, to).find_last_of(bytes);
    }
    char at(std::size_t i) const { return m_text[i]; }
    std::string copy(std::size_t from, std::size_t to) const
    {
        return std::string(m_text.substr(from, to - from));
    }

private:
    std::string_view m_text;
};

// The delimiter surgery of the scan (bytes::afterFirst and the others) on [from, to) of a text.
template<class Text>
void afterFirstIn(Text &text, std::string_view find, std::size_t &from, std::size_t to)
{
    if (const std::size_t at = text.ciFind(find, from, to); at != bytes::npos)
        from = at + find.size();
}
template<class Text>
void beforeFirstIn(Text &text, std::string_view find, std::size_t from, std::size_t &to)
{
    if (const std::size_t at = text.ciFind(find, from, to); at != bytes::npos)
        to = at;
}
template<class Text>
void beforeLastIn(Text &text, std::string_view find, std::size_t from, std::size_t &to)
{
    if (const std::size_t at = text.ciFindLast(find, from, to); at != bytes::npos)
        to = at;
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

    // Every keyword line() looks for in a whole line as things stand, for a long line to be
    // searched for them all in one pass.
    std::vector<Trigger> keywords() const
    {
        std::vector<Trigger> t;
        if (siteUrl.empty() || home.empty())
            t.push_back({ "http", false });
        if (siteUrl.empty()) {
            t.push_back({ "siteurl", true });
            if (multisite) {
                t.push_back({ "_blogs`", false });
                t.push_back({ "_blogs'", false });
            }
        }
        if (home.empty())
            t.push_back({ "home", true });
        if (!openerSettled()) {
            t.push_back({ "widget_categories", true });
            t.push_back({ ":{s:", true });
        }
        if (baseDir.empty()) {
            for (const std::string_view k :
                 { "/* qj_basedir = ", "pb_backupbuddy", "thesis_skin", "recently_edited" })
                t.push_back({ k, true });
            for (const std::string_view k : { "wp-content", "http://", "https://" })
                t.push_back({ k, false });
        }
        return t;
    }

    // The value of an address option (siteurl or home) from a line that holds it. The option's
    // name is looked for in quotes: in a line of several rows the word can stand in another
    // row's value first (http://myhome.test).
    // Where key stands between two quotes, either of them ' or ", as the line reads with its
    // double quotes taken for single ones: the place of the first quote; npos if nowhere.
    // Letter case is ignored unless exact.
    template<class Text>
    static std::size_t quotedKeyAt(Text &line, std::string_view key, bool exact)
    {
        auto quote = [](char c) { return c == '\'' || c == '"'; };
        for (std::size_t at = exact ? line.find(key, 1) : line.ciFind(key, 1); at != bytes::npos;
             at = exact ? line.find(key, at + 1) : line.ciFind(key, at + 1)) {
            if (quote(line.at(at - 1)) && at + key.size() < line.size()
                && quote(line.at(at + key.size())))
                return at - 1;
        }
        return bytes::npos;
    }
    template<class Text>
    static bool quotedContains(Text &line, std::string_view key)
    {
        return quotedKeyAt(line, key, true) != bytes::npos;
    }

    // The address after the quoted key, read with double quotes taken for single ones: after
    // the key, before the next ")", from the next "http" on, before the next quote.
    template<class Text>
    static std::string addressAfter(Text &line, std::string_view key)
    {
        std::size_t from = 0;
        std::size_t to = line.size();
        if (const std::size_t at = quotedKeyAt(line, key, false); at != bytes::npos)
            from = at + key.size() + 2;
        beforeFirstIn(line, ")", from, to);
        afterFirstIn(line, "http", from, to);
        if (const std::size_t q = line.findFirstOf("'\"", from, to); q != bytes::npos)
            to = q;
        if (to > from && (line.at(to - 1) == '/' || line.at(to - 1) == '\\'))
            --to;
        return "http" + line.copy(from, to);
    }

    // A path that follows a key inside a serialized value: after the key, after the next
    // "s:", between the next two double quotes, before the last "wp-content".
    template<class Text>
    static std::string pathAfter(Text &line, std::string_view key)
    {
        std::size_t from = 0;
        std::size_t to = line.size();
        afterFirstIn(line, key, from, to);
        afterFirstIn(line, "s:", from, to);
        afterFirstIn(line, "\"", from, to);
        beforeFirstIn(line, "\"", from, to);
        beforeLastIn(line, "wp-content", from, to);
        return scannedSlashForm(line.copy(from, to));
    }

    // The name of the first blog of a multisite blogs table: the line read without its blanks,
    // after "(1,1,'", before the next quote. False when the line holds no such row.
    template<class Text>
    static bool firstBlog(Text &line, std::string &name)
    {
        constexpr std::string_view row = "(1,1,'";
        for (std::size_t at = line.find("(", 0); at != bytes::npos; at = line.find("(", at + 1)) {
            std::size_t i = at + 1;
            std::size_t k = 1;
            for (; k < row.size() && i < line.size(); ++i) {
                const char c = line.at(i);
                if (c == ' ')
                    continue;
                if (c != row[k])
                    break;
                ++k;
            }
            if (k < row.size())
                continue;
            name.clear();
            for (; i < line.size(); ++i) {
                const char c = line.at(i);
                if (c == '\'')
                    break;
                if (c != ' ')
                    name.push_back(c);
            }
            return true;
        }
        return false;
    }

    template<class Text>
    void line(Text &line)
    {
        const std::size_t npos = bytes::npos;
        const std::size_t size = line.size();
        // Site address.
        if (siteUrl.empty()) {
            if (line.find("siteurl", 0) != npos && quotedContains(line, "siteurl")
                && line.ciFind("http", 0) != npos) {
                pendingSiteUrl = addressAfter(line, "siteurl");
                if (!multisite)
                    siteUrl = pendingSiteUrl;
            }
            if (multisite
                && (line.ciFind("_blogs`", 0) != npos || line.ciFind("_blogs'", 0) != npos)) {
                std::string name;
                if (firstBlog(line, name)) {
                    domain = name;
                    siteUrl = "http://" + domain;
                    home = siteUrl;
                }
            }
        }
        // Home address.
        if (home.empty() && line.find("home", 0) != npos && quotedContains(line, "home")
            && line.ciFind("http", 0) != npos) {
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
            const bool widgetRow = line.find("widget_categories", 0) != npos
                && quotedContains(line, "widget_categories");
            if (widgetRow && !widgetRowSeen)
                widgetRowSeen = true;
            if (widgetRow && line.ciFind(":{s:", 0) != npos) {
                std::size_t from = 0;
                std::size_t to = size;
                afterFirstIn(line, "widget_categories", from, to);
                afterFirstIn(line, "s:", from, to);
                afterFirstIn(line, ":", from, to);
                beforeFirstIn(line, "\"", from, to);
                opener = ":" + line.copy(from, to) + "\"";
            }
            if (line.find(":{s:", 0) != npos && fallbackOpener.empty()) {
                std::size_t from = 0;
                std::size_t to = size;
                afterFirstIn(line, ":{s:", from, to);
                afterFirstIn(line, ":", from, to);
                beforeFirstIn(line, "\"", from, to);
                fallbackOpener = ":" + line.copy(from, to) + "\"";
            }
        }
        // Base folder.
        if (baseDir.empty()) {
            if (line.find("/* qj_basedir = ", 0) != npos) {
                std::size_t from = 0;
                std::size_t to = size;
                afterFirstIn(line, "/* qj_basedir = ", from, to);
                beforeFirstIn(line, " */", from, to);
                baseDir = line.copy(from, to);
            }
            if (line.ciFind("wp-content", 0) != npos) {
                const bool plainHttp = line.ciFind("http://", 0) != npos;
                if (line.find("pb_backupbuddy", 0) != npos && quotedContains(line, "pb_backupbuddy")
                    && line.ciFind("\"backup_root", 0) != npos) {
                    baseDir = pathAfter(line, "\"backup_root");
                }
                if (line.find("thesis_skin", 0) != npos && quotedContains(line, "thesis_skin")
                    && line.ciFind("\"directory", 0) != npos) {
                    baseDir = pathAfter(line, "\"directory");
                }
                if (!plainHttp && line.find("recently_edited", 0) != npos
                    && quotedContains(line, "recently_edited"))
                    baseDir = pathAfter(line, "recently_edited");
                if (!plainHttp && line.ciFind("https://", 0) == npos && fallbackBaseDir.empty()) {
                    // The text between the last quote (of either kind) and the last
                    // "wp-content" before it.
                    std::size_t to = size;
                    beforeLastIn(line, "wp-content", 0, to);
                    const std::size_t quote = line.findLastOf("'\"", to);
                    const std::size_t from = quote == npos ? 0 : quote + 1;
                    fallbackBaseDir = scannedSlashForm(line.copy(from, to));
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
        setMark(exact);
    }
    void newBlock() { m_next.assign(m_next.size(), Unknown); }
    // The first place at or after from where a keyword starts; the block's size when none.
    // seam: the first bytes of block were searched before, as the last ones of the text before;
    // oddBefore: the block begins after an odd run of backslashes (part of a line read on).
    std::size_t next(std::string_view block, std::size_t from, std::size_t seam = 0,
                     bool oddBefore = false)
    {
        std::size_t m = block.size();
        for (std::size_t i = 0; i < m_next.size(); ++i) {
            if (m_next[i] == Unknown || m_next[i] < from) {
                std::size_t hit = bytes::npos;
                if (i > 0 && m_loose[i - 1] == DelimiterKeyword)
                    hit = util::sqltext::findDelimiterCommandPast(block, from, seam, oddBefore);
                else if (i > 0)
                    hit = bytes::ciFind(block, m_loose[i - 1], from);
                else if (m_haveExact)
                    hit = m_marked.empty() ? m_exact.find(block, from) : findMarked(block, from);
                m_next[i] = hit == bytes::npos ? block.size() : hit;
            }
            m = std::min(m, m_next[i]);
        }
        return m;
    }

private:
    static constexpr std::size_t Unknown = std::size_t(-1);

    // Where every byte-exact keyword holds one byte that dump text holds seldom (the rare
    // keywords the scan looks for through most of a dump all hold "_"), they are found from
    // where that byte stands followed by a byte that follows it in a keyword: the library's
    // search for one byte runs several times faster than a search for several keywords.
    void setMark(const std::vector<std::string> &exact)
    {
        m_marked.clear();
        m_follows.fill(false);
        m_markReach = 0;
        if (exact.empty())
            return;
        for (const std::string &k : exact) {
            if (k.find(Mark) == std::string::npos || k.back() == Mark)
                return;
        }
        for (const std::string &k : exact) {
            for (std::size_t at = k.find(Mark); at != std::string::npos;
                 at = k.find(Mark, at + 1)) {
                if (at + 1 < k.size()) {
                    m_marked.push_back({ k, at });
                    m_follows[static_cast<unsigned char>(k[at + 1])] = true;
                    m_markReach = std::max(m_markReach, at);
                }
            }
        }
    }

    // The leftmost start at or after from of a byte-exact keyword; npos when none. Where the
    // mark stands too often for the one-byte search to pay, the rest goes to the finder of
    // several keywords.
    std::size_t findMarked(std::string_view block, std::size_t from) const
    {
        const char *base = block.data();
        const std::size_t size = block.size();
        std::size_t best = bytes::npos;
        std::size_t marks = 0;
        for (std::size_t at = from; at + 1 < size;) {
            const void *p = std::memchr(base + at, Mark, size - 1 - at);
            if (!p)
                break;
            const std::size_t m = std::size_t(static_cast<const char *>(p) - base);
            // A keyword that starts before the best found has its mark before best + reach.
            if (best != bytes::npos && m > best + m_markReach)
                break;
            if (++marks > 64 && marks > (m - from) / 64) {
                // Marks every few bytes: the rest of the block, from where a keyword whose
                // mark is not yet read can start, to the other finder.
                const std::size_t rest
                    = m_exact.find(block, std::max(from, m - std::min(m, m_markReach)));
                return std::min(best, rest);
            }
            if (m_follows[static_cast<unsigned char>(base[m + 1])]) {
                for (const Marked &k : m_marked) {
                    if (m < k.at || m - k.at < from || m - k.at >= best
                        || m - k.at + k.text.size() > size)
                        continue;
                    if (std::memcmp(base + m - k.at, k.text.data(), k.text.size()) == 0)
                        best = m - k.at;
                }
            }
            at = m + 1;
        }
        return best;
    }

    static constexpr char Mark = '_';
    struct Marked
    {
        std::string text;
        std::size_t at; // where the mark stands in it
    };
    std::vector<Marked> m_marked; // empty: the finder of several keywords alone
    std::array<bool, 256> m_follows {};
    std::size_t m_markReach = 0;
    MultiFinder m_exact { {} };
    bool m_haveExact = false;
    std::vector<std::string_view> m_loose;
    std::vector<std::size_t> m_next; // [0] the exact keywords, then one per loose keyword
};

// The finders of a search ahead for triggers, one search for each thread (triggers is read when
// a thread starts its search, so it must stay while the search runs).
SearchAhead::Maker triggerFinders(const std::vector<Scan::Trigger> &triggers)
{
    return [&triggers]() -> SearchAhead::Finder {
        auto search = std::make_shared<TriggerSearch>();
        search->set(triggers);
        return [search](std::string_view text) {
            search->newBlock();
            return search->next(text, 0);
        };
    };
}

// The longest text among triggers: how far a search's pieces must overlap.
std::size_t longestText(const std::vector<Scan::Trigger> &triggers)
{
    std::size_t longest = 0;
    for (const Scan::Trigger &t : triggers)
        longest = std::max(longest, t.text.size());
    return longest;
}

// Where each of a list of keywords first stands in a text read a window at a time, in order.
// A keyword found leaves the list.
class KeywordFirsts
{
public:
    explicit KeywordFirsts(std::vector<Scan::Trigger> keywords)
        : m_left(std::move(keywords))
    {
        m_search.set(m_left);
    }

    // The next window: text, whose first byte is the base-th of the whole text. A keyword is
    // found where it stands wholly in one window.
    void window(std::string_view text, std::size_t base)
    {
        for (std::size_t from = 0; !m_left.empty();) {
            m_search.newBlock();
            const std::size_t k = m_search.next(text, from);
            if (k >= text.size())
                break;
            const std::string_view there = text.substr(k);
            std::erase_if(m_left, [&](const Scan::Trigger &t) {
                const std::string_view s = there.substr(0, t.text.size());
                const bool starts = s.size() == t.text.size()
                    && (t.exact ? s == t.text : bytes::ciEquals(s, t.text));
                if (starts)
                    m_firsts.push_back({ t, base + k });
                return starts;
            });
            m_search.set(m_left);
            from = k + 1;
        }
    }

    // What the search of a later window (by another KeywordFirsts) found: the keywords still
    // left are taken from there.
    void take(const std::vector<std::pair<Scan::Trigger, std::size_t>> &found)
    {
        const std::size_t before = m_left.size();
        for (const auto &f : found) {
            const auto it = std::find(m_left.begin(), m_left.end(), f.first);
            if (it != m_left.end()) {
                m_firsts.push_back(f);
                m_left.erase(it);
            }
        }
        if (m_left.size() != before)
            m_search.set(m_left);
    }

    // The keywords found, and where each first stands; and those not found.
    const std::vector<std::pair<Scan::Trigger, std::size_t>> &firsts() const { return m_firsts; }
    const std::vector<Scan::Trigger> &left() const { return m_left; }

private:
    std::vector<Scan::Trigger> m_left;
    std::vector<std::pair<Scan::Trigger, std::size_t>> m_firsts;
    TriggerSearch m_search;
};

// Consecutive windows of a long line overlap by more than the longest keyword.
constexpr std::size_t LongWindowOverlap = 64;
static_assert(LongWindowOverlap >= sqltext::ReadingSwitchSeam);

// Whether text holds what may begin a delimiter command of the client, but for what stands wholly
// in its first seam bytes (util::sqltext::findDelimiterCommandPast(): oddBefore, text is a part
// of a line after an odd run of backslashes).
bool holdsDelimiterCommand(std::string_view text, std::size_t seam = 0, bool oddBefore = false)
{
    return util::sqltext::findDelimiterCommandPast(text, 0, seam, oddBefore) != bytes::npos;
}

using util::sqltext::oddBackslashesAtEnd;

// Where the bytes known holds (in file order) from at on, without a gap, end; at where it holds
// none there.
std::uint64_t heldUpTo(const std::deque<DumpReader::Known> &known, std::uint64_t at)
{
    for (const DumpReader::Known &k : known) {
        if (k.offset <= at && k.offset + k.size > at)
            at = k.offset + k.size;
    }
    return at;
}

// Whether text, which follows seam in a line read in parts (seam kept by sqltext::keepSeam()),
// holds what may begin a delimiter command, across the two included.
bool holdsDelimiterCommandAfter(std::string_view seam, std::string_view text)
{
    char joined[3 * sqltext::ReadingSwitchSeam];
    const std::size_t kept = std::min(seam.size(), sqltext::ReadingSwitchSeam);
    const std::size_t first = std::min(text.size(), 2 * sqltext::ReadingSwitchSeam);
    std::memcpy(joined, seam.data() + seam.size() - kept, kept);
    std::memcpy(joined + kept, text.data(), first);
    return holdsDelimiterCommand(std::string_view(joined, kept + first), kept)
        || (text.size() > sqltext::ReadingSwitchSeam
            && util::sqltext::findDelimiterCommand(
                   text, sqltext::ReadingSwitchSeam,
                   oddBackslashesAtEnd(seam.substr(seam.size() - kept)))
                != bytes::npos);
}

static_assert(ScrubSQL::ScanSettings().longLine == DumpRewriter::DefaultLongLine);
static_assert(ScrubSQL::ScanSettings().readChunk == DumpReader::ChunkSize);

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
    // Whether searchFrom(now, at) would search.
    bool due(const std::vector<Scan::Trigger> &now, std::uint64_t at) const
    {
        return m_settings.searchAhead && m_fd >= 0 && at < m_size
            && m_size - at >= m_settings.aheadFrom && !clear(now, at, at + 1)
            && at >= m_lastAt + m_settings.aheadFrom;
    }

    void searchFrom(const std::vector<Scan::Trigger> &now, std::uint64_t at)
    {
        if (!due(now, at))
            return;
        m_lastAt = at;
        const std::size_t longest = longestText(now);
        const int threads = scanThreads(m_settings);
        const SearchAhead::Maker maker = triggerFinders(now);
        // First a short piece on this thread alone: where the keywords stand close together
        // (found in it), the other threads would have read pieces past it for nothing, which
        // the scan then reads again.
        const std::uint64_t probed = std::min<std::uint64_t>(m_size, at + AheadProbe);
        SearchAhead::Found found
            = SearchAhead::first(m_fd, at, probed, longest, maker, 1, AheadProbe);
        if (found.ok && found.first == probed && probed < m_size)
            found = SearchAhead::first(m_fd, probed - std::min<std::uint64_t>(probed, longest - 1),
                                       m_size, longest, maker, threads, m_settings.aheadPiece);
        if (!found.ok)
            return; // the scan reads on as it would without
        std::uint64_t upTo = found.first;
        if (upTo < m_size && upTo > at) {
            // The scan reads on from the keyword found: with backslash escapes as the last
            // statement setting the SQL mode before it left them.
            const SearchAhead::Found mode = SearchAhead::first(
                m_fd, at, upTo, DelimiterKeyword.size(),
                []() -> SearchAhead::Finder {
                    return [](std::string_view text) {
                        const std::size_t hit = std::min(sqltext::findModeName(text),
                                                         util::sqltext::findDelimiterCommand(text));
                        return hit == bytes::npos ? text.size() : hit;
                    };
                },
                threads, m_settings.aheadPiece);
            if (!mode.ok)
                return;
            upTo = mode.first;
        }
        ++m_searches;
        m_known = true;
        m_triggers = now;
        m_from = at;
        m_upTo = upTo;
    }

    // How many searches were made.
    int searches() const { return m_searches; }

private:
    static constexpr std::size_t AheadProbe = std::size_t(64) << 10;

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

// A line of the dump (or a statement of several lines) as the scan reads it, too long to hold:
// read a window at a time from the dump. What a search found is kept, so that a keyword asked
// for again is not searched for again; know() tells it where keywords first stand, found by a
// pass over the whole line for all of them at once. A read that fails leaves the text reading
// as zero bytes, and failed() true.
class FileText
{
public:
    FileText(DumpReader &reader, std::uint64_t offset, std::size_t size, char *window,
             std::size_t windowSize)
        : m_reader(reader)
        , m_offset(offset)
        , m_size(size)
        , m_window(window)
        , m_windowSize(windowSize)
    { }

    std::size_t size() const { return m_size; }
    bool failed() const { return m_failed; }

    // The text's first bytes, in memory already (valid while the text is read): not read again.
    void hold(std::string_view first) { m_held = first.substr(0, std::min(first.size(), m_size)); }

    // The first place of needle in the whole text is first (npos: nowhere).
    void know(std::string_view needle, bool exact, std::size_t first)
    {
        m_known.push_back({ std::string(needle), exact, 0, first });
        m_told = m_known.size();
    }

    std::size_t find(std::string_view needle, std::size_t from, std::size_t to = bytes::npos)
    {
        return search(needle, true, from, to);
    }
    std::size_t ciFind(std::string_view needle, std::size_t from, std::size_t to = bytes::npos)
    {
        return search(needle, false, from, to);
    }

    std::size_t ciFindLast(std::string_view needle, std::size_t from, std::size_t to)
    {
        to = std::min(to, m_size);
        if (needle.empty() || from >= to || to - from < needle.size())
            return bytes::npos;
        for (std::size_t end = to;;) {
            const std::size_t start = end - from > m_windowSize ? end - m_windowSize : from;
            load(start, end - start);
            const std::size_t at = bytes::ciFindLast(view(start, end), needle);
            if (at != bytes::npos)
                return start + at;
            if (start == from)
                return bytes::npos;
            end = start + needle.size() - 1;
        }
    }

    std::size_t findFirstOf(std::string_view set, std::size_t from, std::size_t to)
    {
        to = std::min(to, m_size);
        for (std::size_t start = from; start < to;) {
            load(start, 1);
            const std::size_t end = std::min(to, m_loadedTo);
            const std::size_t at = view(start, end).find_first_of(set);
            if (at != std::string_view::npos)
                return start + at;
            start = end;
        }
        return bytes::npos;
    }

    std::size_t findLastOf(std::string_view set, std::size_t to)
    {
        to = std::min(to, m_size);
        for (std::size_t end = to; end > 0;) {
            const std::size_t start = end > m_windowSize ? end - m_windowSize : 0;
            load(start, end - start);
            const std::size_t at = view(start, end).find_last_of(set);
            if (at != std::string_view::npos)
                return start + at;
            end = start;
        }
        return bytes::npos;
    }

    // Where the first keyword of search stands at or after from (wholly in the text); size()
    // when none does. longest: the longest keyword's size.
    std::size_t firstOf(TriggerSearch &search, std::size_t from, std::size_t longest)
    {
        for (std::size_t start = from; start < m_size;) {
            load(start, longest);
            const std::size_t end = std::min(m_size, m_loadedTo);
            search.newBlock();
            const std::string_view v = view(start, end);
            if (const std::size_t hit = search.next(v, 0); hit < v.size())
                return start + hit;
            if (end == m_size || end - start < longest)
                break;
            start = end - (longest - 1);
        }
        return m_size;
    }

    char at(std::size_t i)
    {
        if (i < m_loadedFrom || i >= m_loadedTo)
            load(i > Before ? i - Before : 0, Before + 1);
        return m_data[i - m_loadedFrom];
    }

    std::string copy(std::size_t from, std::size_t to)
    {
        if (to > from && to <= m_held.size())
            return std::string(m_held.substr(from, to - from));
        std::string out;
        if (to > from && !m_reader.readRange(m_offset + from, to - from, out)) {
            m_failed = true;
            out.assign(to - from, '\0');
        }
        return out;
    }

private:
    // at() loads a window that starts this much before the byte asked for, for the bytes just
    // before a keyword.
    static constexpr std::size_t Before = 64;

    struct Known
    {
        std::string needle;
        bool exact;
        std::size_t from; // no needle starts in [from, first)
        std::size_t first;
    };

    std::string_view view(std::size_t from, std::size_t to) const
    {
        return std::string_view(m_data + (from - m_loadedFrom), to - from);
    }

    // Makes [from, from + need) readable (to the text's end at most): kept where the window
    // read holds it, else the window that starts at from is read. The searches that go on from
    // a place a little further each time take the rest of the window read, not read it again.
    void load(std::size_t from, std::size_t need)
    {
        const std::size_t to = std::min(m_size, from + m_windowSize);
        const std::size_t needTo = std::min(m_size, from + std::max<std::size_t>(need, 1));
        if (from >= m_loadedFrom && needTo <= m_loadedTo && m_loadedTo > m_loadedFrom)
            return;
        if (needTo <= m_held.size()) {
            m_data = m_held.data();
            m_loadedFrom = 0;
            m_loadedTo = m_held.size();
            return;
        }
        m_data = m_window;
        if (!m_reader.readRange(m_offset + from, to - from, m_window)) {
            m_failed = true;
            std::memset(m_window, 0, to - from);
        }
        m_loadedFrom = from;
        m_loadedTo = to;
    }

    std::size_t search(std::string_view needle, bool exact, std::size_t from, std::size_t to)
    {
        to = std::min(to, m_size);
        const std::size_t n = needle.size();
        if (n == 0 || from >= to || to - from < n)
            return bytes::npos;
        auto within
            = [&](std::size_t at) { return at != bytes::npos && at + n <= to ? at : bytes::npos; };
        for (const Known &k : m_known) {
            if (k.exact == exact && k.needle == needle && k.from <= from
                && (k.first == bytes::npos || k.first >= from))
                return within(k.first);
        }
        std::size_t found = bytes::npos;
        for (std::size_t start = from;;) {
            load(start, n);
            const std::size_t end = std::min(to, m_loadedTo);
            const std::string_view v = view(start, end);
            const std::size_t at = exact ? bytes::find(v, needle) : bytes::ciFind(v, needle);
            if (at != bytes::npos) {
                found = start + at;
                break;
            }
            if (end >= to)
                break;
            start = end - (n - 1);
        }
        if (found != bytes::npos || to == m_size) {
            // The latest search of each needle is kept besides what know() told.
            Known latest { std::string(needle), exact, from, found };
            auto same = std::find_if(
                m_known.begin() + std::ptrdiff_t(m_told), m_known.end(),
                [&](const Known &k) { return k.exact == exact && k.needle == needle; });
            if (same != m_known.end())
                *same = std::move(latest);
            else
                m_known.push_back(std::move(latest));
        }
        return found;
    }

    DumpReader &m_reader;
    std::uint64_t m_offset;
    std::size_t m_size;
    char *m_window;
    std::size_t m_windowSize;
    std::string_view m_held;
    const char *m_data = nullptr; // the bytes from m_loadedFrom: m_window's or m_held's
    std::size_t m_loadedFrom = 0;
    std::size_t m_loadedTo = 0;
    bool m_failed = false;
    std::vector<Known> m_known;
    std::size_t m_told = 0; // m_known[0, m_told) came from know()
};

// Tells text that the keywords of left start nowhere before first, and those that start at first
// start there first; these leave left. False when first is the text's end: none of left
// starts anywhere, and the text is told so.
bool known(FileText &text, std::vector<Scan::Trigger> &left, std::size_t first, std::size_t longest)
{
    if (first >= text.size()) {
        for (const Scan::Trigger &t : left)
            text.know(t.text, t.exact, bytes::npos);
        left.clear();
        return false;
    }
    const std::string there = text.copy(first, std::min(text.size(), first + longest));
    std::erase_if(left, [&](const Scan::Trigger &t) {
        const std::string_view s = std::string_view(there).substr(0, t.text.size());
        const bool starts
            = s.size() == t.text.size() && (t.exact ? s == t.text : bytes::ciEquals(s, t.text));
        if (starts)
            text.know(t.text, t.exact, first);
        return starts;
    });
    return true;
}

// One reading of a dump by the scan: the dump's blocks in order, each line that holds a keyword
// handed to the scan, and the SQL mode followed through the statements.
class Reading
{
public:
    // What a long line read on in windows hands on of each, in the line's order (see
    // readOnInParallel()).
    using InOrder = std::function<void(std::string_view bytes, std::uint64_t at, bool ends,
                                       std::optional<bool> namesMode)>;

    Reading(const ScrubSQL::ScanSettings &settings, Scan &scan, DumpReader &reader)
        : m_settings(settings)
        , m_longWindow(std::max(settings.window, 4 * LongWindowOverlap))
        , m_scan(scan)
        , m_reader(reader)
        , m_sep(DumpReader::separatorFor(reader.detectLineEnd()))
        , m_triggers(scan.triggers())
        , m_ahead(settings, reader.fd(), reader.size())
        , m_window(new char[m_longWindow + LongWindowOverlap])
    {
        searchFor(m_triggers);
    }

    // Reads the dump until the scan has all it looks for, or to its end; false on a read error.
    bool run()
    {
        DumpReader::Block held; // the last block read, until the reader gets it back
        DumpReader::Block before; // the one before it, held while a long line is read
        // Lines of megabytes come as blocks of their own, one at a time.
        m_reader.setBuffers(2, m_settings.readChunk);
        m_reader.setLongLines(m_settings.longLine);
        if (m_settings.searchAhead)
            m_reader.setLongLineThreads(scanThreads(m_settings), m_settings.aheadPiece);
        // A long line comes with its first bytes only: the scan reads on from there itself, and
        // finds its end on the way (the reader does not read it for its end before).
        m_reader.streamLongLines(true);
        // It reads a long line on into windows of its own, used again and again.
        m_reader.keepHeadsShort(true);
        while (!m_done && !m_readFailed) {
            searchAhead();
            if (m_ahead.clearToEnd(m_triggers, m_at))
                break; // the rest can change nothing
            // The block before a long line goes back to the reader only now: while the long
            // line is read, and while the dump after it is searched, the reader's helper would
            // only look for the end of the next line (hundreds of megabytes) meanwhile.
            m_reader.giveBack(before);
            before = {};
            DumpReader::Block next = m_reader.takeBlock(m_sep);
            if (next.end())
                break;
            // A block of short lines lets the helper read on into the last one's buffer at once.
            if (next.isLong)
                before = held;
            else
                m_reader.giveBack(held);
            held = next;
            const std::uint64_t blockAt = next.isLong ? next.offset : m_at;
            if (!m_in)
                opened(blockAt);
            if (next.streamed && m_readTo <= next.offset) {
                readStreamedLine(next, before);
                continue;
            }
            if (next.streamed) {
                // Read for where its statement ends, as below: its end first.
                const std::size_t kept = std::min<std::size_t>(next.head.size(), 7);
                if (!m_reader.complete(next, next.head.size(),
                                       next.head.substr(next.head.size() - kept), false)) {
                    m_readFailed = true;
                    break;
                }
            }
            m_at = blockAt + (next.isLong ? std::uint64_t(next.size) : next.bytes.size());
            if (next.isLong)
                readLongLine(next, before);
            else
                readBlock(next.bytes, blockAt);
        }
        return !m_reader.failed() && !m_readFailed;
    }

    int searches() const { return m_ahead.searches(); }

private:
    // A search ahead, where one is due, from where the reader has read to (but for a keyword
    // begun in the last bytes read): what it read ahead of the scan is read by the scan, not by
    // the search too. Where the search shows that nothing from there on can change anything,
    // the reader reads no further: its blocks are the last the scan reads (the last one may end
    // inside a line, m_cutAt).
    void searchAhead()
    {
        if (m_plain || m_cutAt || !m_ahead.due(m_triggers, m_at)) {
            // With backslash escapes off a statement read on into the part searched: the
            // search begins where the scan stands.
            if (m_plain)
                m_ahead.searchFrom(m_triggers, m_at);
            return;
        }
        const std::uint64_t read = m_reader.pauseReading();
        const std::uint64_t from = std::max(m_at, read - std::min(read, LongWindowOverlap));
        m_ahead.searchFrom(m_triggers, from);
        if (from > m_at && m_ahead.clearToEnd(m_triggers, from)) {
            m_cutAt = read;
            m_reader.resumeReading(read);
        } else {
            m_reader.resumeReading();
        }
    }

    // Whether the line [from, to) of a block at blockAt is the last the reader gives, cut short
    // at m_cutAt: nothing after it can change anything, and it is read whole from the dump only
    // where it holds a keyword of a value still unknown (a name of the SQL mode there changes
    // the reading of no line the scan reads). True when it is (m_readFailed on a read error).
    bool scannedCutLine(std::string_view block, std::uint64_t blockAt, std::size_t from,
                        std::size_t to, bool ended)
    {
        if (ended || !m_cutAt || blockAt + to != m_cutAt || m_cutAt >= m_reader.size())
            return false;
        m_done = true;
        TriggerSearch values;
        values.set(m_triggers);
        const std::string_view cut = block.substr(from, to - from);
        if (values.next(cut, 0) >= cut.size())
            return true;
        std::uint64_t after = 0;
        char last = 0;
        if (!m_reader.lineEnd(m_cutAt, after)
            || (after > m_cutAt && !m_reader.readRange(after - 1, 1, &last))) {
            m_readFailed = true;
            return true;
        }
        scannedRange(blockAt + from, after - (after > m_cutAt && last == m_sep ? 1 : 0));
        m_done = true;
        return true;
    }

    // What the scan searches the lines for: the keywords of the values still unknown, and what
    // a statement that sets the SQL mode holds.
    void searchFor(std::vector<Scan::Trigger> keywords)
    {
        keywords.push_back({ ModeKeyword, false });
        keywords.push_back({ DelimiterKeyword, false });
        m_search.set(keywords);
    }

    // Follows a statement read (or the start of one, as much as the server reads of a
    // statement that sets a mode): true when it switched backslash escapes.
    bool followMode(std::string_view statement)
    {
        followStatements(m_mode, statement);
        const bool off = !m_mode.backslashes();
        if (off == m_plain)
            return false;
        m_plain = off;
        m_in = 0;
        m_text = false;
        return true;
    }

    // The client's reading of statements under a delimiter, a line (or a part of one) at a
    // time, as followDelimited() follows them.
    struct ClientReading
    {
        std::string delimiter;
        std::string statement; // the client's statement read so far (as much as it keeps)
        char in = 0;
        // Whether the reading stands in a comment the server runs, which the client reads as one
        // only on the line where it begins.
        bool serverComment = false;
        // The text before was a part of a line that goes on (a line longer than a window).
        bool midLine = false;
        // Begun at a line's start with backslash escapes off, while that line is read: the scan
        // read its quotes in the mode of its start, and joined it with the next lines by them;
        // where it turns escapes on, it ends on its own (as followLine reads it).
        bool firstLinePlain = false;
        // The line read is a command of the client's own (the first one, or one longer than a
        // window).
        bool command = false;
    };

    // One line, or a part of one (ends: the line ends with it), read on by reading: true where
    // the delimiter is ";" again after it.
    bool clientLine(ClientReading &r, std::string_view text, bool ends)
    {
        const bool starts = !r.midLine;
        r.midLine = !ends;
        if (ends && !text.empty() && text.back() == '\r')
            text.remove_suffix(1);
        if (r.command) {
            r.command = !ends;
            return ends && r.delimiter == ";";
        }
        if (starts && ends && !r.in && !sqltext::holdsStatementText(r.statement, 0)
            && util::sqltext::followNamedCommand(text, r.delimiter)) {
            r.statement.clear();
            return r.delimiter == ";";
        }
        for (std::size_t p = 0;;) {
            const std::size_t end
                = sqltext::statementEndFast(text, p, r.in, m_mode.backslashes(),
                                            m_mode.ansiQuotes(), r.delimiter, r.serverComment);
            if (end == std::string_view::npos) {
                if (r.statement.size() < (64 << 10))
                    r.statement.append(text.substr(p)).append(ends ? "\n" : "");
                break;
            }
            r.statement.append(text.substr(p, end - p));
            p = end + r.delimiter.size();
            const std::string_view sent = r.statement;
            if (!followDelimiterCommand(sqltext::afterComments(sent), r.delimiter)
                && sqltext::findModeName(sent) != std::string_view::npos)
                m_mode.written(sent, r.delimiter);
            r.statement.clear();
        }
        if (!ends)
            return false;
        r.in = sqltext::plainStateAtLineEnd(r.in);
        r.serverComment = false;
        if (std::exchange(r.firstLinePlain, false) && r.delimiter == ";" && m_mode.backslashes())
            return true;
        // The client joins the lines of a statement up to its delimiter, whatever the mode.
        return r.delimiter == ";" && !r.in
            && !sqltext::holdsStatementText(r.statement, 0, r.delimiter);
    }

    // The statements from at on followed (the lines before m_followedTo are not followed
    // again): where the client's reading has the delimiter ";" again.
    void followedTo(std::uint64_t at)
    {
        m_followedTo = at;
        const bool off = !m_mode.backslashes();
        if (off != m_plain) {
            m_plain = off;
            m_in = 0;
            m_text = false;
        }
    }

    // A line at at (where no statement is open) that sets another delimiter than ";", or leaves
    // a statement open at its end: the client sends everything up to the delimiter as one
    // statement, the body of a routine with its ";" inside, the lines of a statement joined.
    // The statements from there on are followed for the mode, a line at a time, up to the line
    // after which the delimiter is ";" again and nothing is left open (or the dump's end); the
    // lines in between are not followed again (m_followedTo). command: the line is the
    // delimiter command by its name, passed over (else it is read, a "\d" in it where it
    // stands). False on a read error.
    bool followDelimited(std::uint64_t at, std::string delimiter, bool command = true)
    {
        ClientReading r;
        r.delimiter = std::move(delimiter);
        r.command = command;
        r.firstLinePlain = !command && !m_mode.backslashes();
        return followDelimitedFrom(at, r);
    }

    // As followDelimited(), the client's reading r going on from at (a line's start).
    bool followDelimitedFrom(std::uint64_t at, ClientReading &r)
    {
        const std::uint64_t total = m_reader.size();
        std::string w;
        // The lines a window at a time; a line longer than a window is read in windows, each
        // cut where the reading of statements can go on from (not inside a mark, an escape or
        // the delimiter).
        std::uint64_t pos = at;
        for (bool ended = false; pos < total && !ended;) {
            const std::size_t size
                = std::size_t(std::min<std::uint64_t>(m_longWindow, total - pos));
            if (!m_reader.readRange(pos, size, w))
                return false;
            const bool last = pos + w.size() >= total;
            std::size_t used = 0;
            if (pos == 0) {
                // The client reads the dump's first line from after a byte order mark.
                used = util::sqltext::byteOrderMarkSize(w);
                pos += used;
                w.erase(0, used);
                used = 0;
            }
            while (used < w.size() && !ended) {
                const void *e = std::memchr(w.data() + used, m_sep, w.size() - used);
                if (!e && used > 0 && !last)
                    break; // the rest of the line from its start, in the next window
                std::size_t end
                    = e ? std::size_t(static_cast<const char *>(e) - w.data()) : w.size();
                if (!e && !last && !r.midLine && !r.command && !r.in
                    && !sqltext::holdsStatementText(r.statement, 0)) {
                    // A line longer than the window, where no statement is open: the client
                    // takes it whole for its delimiter command by its name, if it is one.
                    bool named = false;
                    if (!longCommandLine(w, pos, bytes::npos, named, r.delimiter))
                        return false;
                    r.command = named;
                }
                if (!e && !last) {
                    const std::size_t cut = sqltext::statementCut(
                        w, w.size() - std::min<std::size_t>(w.size() / 2, 64), r.delimiter, used);
                    end = cut > 0 && cut < w.size() ? cut : end;
                }
                ended = clientLine(r, std::string_view(w).substr(used, end - used), e || last);
                used = e ? end + 1 : end;
            }
            pos += used;
        }
        followedTo(pos);
        return true;
    }

    // A line that holds a keyword read for the mode: a delimiter command, or statements. True
    // when it switched backslash escapes. inText: with escapes off, the line's statement began
    // on a line before it (statement text stands open where it begins).
    bool followLine(std::string_view line, std::uint64_t at, bool inText = false)
    {
        if (at < m_followedTo)
            return false;
        if (inText)
            return followFromItsStart();
        if (at == 0) {
            // The client reads the dump's first line from after a byte order mark.
            const std::size_t mark = util::sqltext::byteOrderMarkSize(line);
            line.remove_prefix(mark);
            at += mark;
        }
        std::string delimiter = ";";
        if (!m_in && util::sqltext::followNamedCommand(line, delimiter)) {
            const bool plain = m_plain;
            if (delimiter != ";" && !followDelimited(at, delimiter))
                m_readFailed = true;
            return plain != m_plain;
        }
        // The client reads a "\d" wherever it stands outside strings, names and comments; and
        // it sends a statement left open at the line's end on with the lines after it up to its
        // delimiter (a SET of the mode there may go on to set another value, or be no SET of the
        // mode at all).
        if (!m_in && !closesItsStatements(line)) {
            const bool plain = m_plain;
            if (!followDelimited(at, ";", false))
                m_readFailed = true;
            return plain != m_plain;
        }
        return followMode(line);
    }

    // Whether a line (where no statement is open) that may change how the statements after it
    // are read (it names the mode, or may hold a delimiter command) can be followed for the mode
    // on its own: its statements, each read in the mode the ones before it leave (as
    // followStatements follows it, and the client reads them), set no other delimiter than ";"
    // on the way, and its last one ends on it (nothing of it left open: statement text, a
    // literal, a name or a comment), as the client's reading (clientLine) ends there. With
    // escapes off the line is a statement's lines as the scan joins them (where a literal, a name
    // or a comment goes on).
    bool closesItsStatements(std::string_view line) const
    {
        if (sqltext::findModeName(line) == std::string_view::npos
            && util::sqltext::findDelimiterCommand(line) == std::string_view::npos)
            return true;
        sqltext::ModeFollower mode = m_mode;
        std::string delimiter = ";";
        char in = 0;
        for (std::size_t p = 0;;) {
            bool serverComment = false;
            const std::size_t end = sqltext::statementEndFast(
                line, p, in, mode.backslashes(), mode.ansiQuotes(), delimiter, serverComment);
            if (delimiter != ";")
                return false;
            if (end == std::string_view::npos) {
                // With escapes off, the scan's statement ended where what it read in the mode
                // of its start closed; the text of a statement may still go on. (A line read
                // with escapes on is not joined with the next: what it leaves open there goes
                // on into it, whatever mode it turns on.)
                in = sqltext::plainStateAtLineEnd(in);
                if (m_plain && !mode.backslashes() && in)
                    return true;
                return !in && !sqltext::holdsStatementText(line.substr(p), 0, delimiter);
            }
            const std::string_view statement = line.substr(p, end - p);
            // A statement that is the command by its name ("SELECT 1; delimiter $$;").
            if (followDelimiterCommand(sqltext::afterComments(statement), delimiter)
                && delimiter != ";")
                return false;
            if (sqltext::findModeName(statement) != std::string_view::npos)
                mode.statement(statement);
            p = end + 1;
        }
    }

    // With escapes off, the statement of a line whose text began on a line before it (inText)
    // read for the mode by the client's reading from where it began (the last line's start
    // where nothing stood open, the lines since read once more), as the client sends it. True
    // when it switched backslash escapes.
    bool followFromItsStart()
    {
        const bool plain = m_plain;
        if (!followDelimited(std::max(m_clearAt, m_followedTo), ";", false))
            m_readFailed = true;
        return plain != m_plain;
    }

    // A line of the dump begins at at where no literal, name or comment stands open (m_in 0):
    // a statement of the scan's may begin there.
    void opened(std::uint64_t at)
    {
        m_openedAt = at;
        m_openedInText = m_text;
        if (!m_text)
            m_clearAt = at;
    }

    // A long line [from, to) (where no statement is open after it) read for the mode, as
    // followLine reads a short one. One that begins where no statement is open (lineStart) and
    // is the client's delimiter command by its name goes to the client whole: the lines from
    // after (the next line's start) on are followed under the delimiter it sets. Else, where a
    // "\d" may stand in it, which the client reads wherever it stands, its statements are
    // followed at the delimiters it sets; else its start as followMode reads it (head: the bytes
    // of it at hand, when they reach that far). held: whether it holds such a command, where the
    // reading of the line has told (else the line is searched once more for one). inText: as
    // for followLine. modeAt: where the name of the mode first stands in [from, to), where the
    // reading of it has told. False on a read error.
    bool followLongLine(std::uint64_t from, std::uint64_t to, std::uint64_t after,
                        std::string_view head = {}, const bool *held = nullptr,
                        bool lineStart = true, bool inText = false,
                        std::size_t modeAt = bytes::npos)
    {
        if (from < m_followedTo)
            return true;
        if (inText) {
            followFromItsStart();
            return !m_readFailed;
        }
        std::string read;
        bool haveStart = false;
        // The line's first window (from after a byte order mark first in the dump).
        auto start = [&] {
            if (haveStart)
                return true;
            const std::size_t want = std::size_t(std::min<std::uint64_t>(to - from, m_longWindow));
            if (head.size() < want) {
                if (!m_reader.readRange(from, want, read))
                    return false;
                head = read;
            }
            head = head.substr(0, want);
            if (from == 0) {
                const std::size_t mark = util::sqltext::byteOrderMarkSize(head);
                head.remove_prefix(mark);
                from += mark;
            }
            haveStart = true;
            return true;
        };
        if (lineStart) {
            bool named = false;
            std::string delimiter = ";";
            if (!start() || !longCommandLine(head, from, to, named, delimiter))
                return false;
            if (named)
                return delimiter == ";" || followDelimited(after, delimiter, false);
        }
        bool command = held && *held;
        if (!held && !rangeHoldsDelimiterCommand(from, to, command))
            return false;
        if (command)
            return followDelimited(from, ";", false);
        if (!start())
            return false;
        // A name of the mode past the statement's first window (or across its end), which is
        // all that is read of it here: the statement is followed whole by the client's reading.
        if (modeAt != bytes::npos && modeAt + ModeKeyword.size() > head.size())
            return followDelimited(from, ";", false);
        if (!closesItsStatements(head))
            return followDelimited(from, ";", false);
        followMode(head);
        return true;
    }

    // Whether the line at at (where no statement is open), longer than start, its first bytes
    // (a window of it, at least as many as the client reads of a command's text), is the
    // client's delimiter command by its name: the client takes the whole line for it when its
    // start is one (util::sqltext::isDelimiterCommand) and it holds no "\g" in the rest (up to
    // to, or its line end where to is npos), read for that only then. named; delimiter becomes
    // the one it sets. False on a read error.
    bool longCommandLine(std::string_view start, std::uint64_t at, std::uint64_t to, bool &named,
                         std::string &delimiter)
    {
        named = false;
        if (!util::sqltext::isDelimiterCommand(start))
            return true;
        std::string w;
        const std::uint64_t end = std::min(to, m_reader.size());
        // From the start's last byte, for a "\g" across.
        for (std::uint64_t pos = at + start.size() - 1; pos + 1 < end;) {
            const std::size_t size = std::size_t(std::min<std::uint64_t>(m_longWindow, end - pos));
            if (!m_reader.readRange(pos, size, w))
                return false;
            std::string_view v = w;
            const std::size_t sep = v.find(m_sep);
            v = v.substr(0, sep);
            if (v.find("\\g") != std::string_view::npos)
                return true; // a statement, sent there
            if (sep != std::string_view::npos)
                break;
            pos += size - 1;
        }
        named = true;
        followDelimiterCommand(start, delimiter);
        return true;
    }

    // Whether [from, to) of the dump holds what may begin a delimiter command, searched a
    // window at a time by the readers' shared search (each window with the last bytes of the
    // one before, where such a command may begin across two). False on a read error.
    bool rangeHoldsDelimiterCommand(std::uint64_t from, std::uint64_t to, bool &holds)
    {
        holds = false;
        std::string w;
        bool odd = false; // the run of backslashes before the window's start is odd
        for (std::uint64_t pos = from; pos < to;) {
            const std::uint64_t start
                = pos - std::min<std::uint64_t>(pos - from, sqltext::ReadingSwitchSeam);
            const std::size_t size = std::size_t(
                std::min<std::uint64_t>(to - start, m_longWindow + sqltext::ReadingSwitchSeam));
            if (!m_reader.readRange(start, size, w))
                return false;
            if (holdsDelimiterCommand(w, std::size_t(pos - start), odd)) {
                holds = true;
                return true;
            }
            const std::size_t next = size - std::min(size, sqltext::ReadingSwitchSeam);
            odd = oddBackslashesAtEnd(std::string_view(w).substr(0, next), odd);
            pos = start + size;
        }
        return true;
    }

    // Hands a line to the scan: true once the scan has all it looks for. The keywords then
    // searched for are those of the values still unknown, searched afresh from where the caller
    // goes on.
    template<class Text>
    bool scanned(Text &line)
    {
        m_scan.line(line);
        if (m_scan.complete())
            return true;
        const std::vector<Scan::Trigger> now = m_scan.triggers();
        if (now != m_triggers) {
            m_triggers = now;
            searchFor(m_triggers);
        }
        return false;
    }

    // The line [from, to) of the dump (a CR before its end left out), read whole however long:
    // a pass over it finds where each keyword the scan may look for first stands, then the scan
    // reads it a window at a time. True when the scan is done or the dump could not be read.
    // modeAt, where asked: where the name of the SQL mode first stands in it (npos: nowhere),
    // found by the same pass.
    bool scannedRange(std::uint64_t from, std::uint64_t to, std::size_t *modeAt = nullptr)
    {
        m_readTo = std::max(m_readTo, to);
        if (to > from) {
            char last = 0;
            if (!m_reader.readRange(to - 1, 1, &last)) {
                m_readFailed = true;
                return true;
            }
            to -= last == '\r' ? 1 : 0;
        }
        FileText text(m_reader, from, std::size_t(to - from), m_window.get(), m_longWindow);
        std::vector<Scan::Trigger> left = m_scan.keywords();
        if (modeAt)
            left.push_back({ ModeKeyword, false });
        const std::size_t longest = longestText(left);
        const int threads = m_settings.searchAhead ? scanThreads(m_settings) : 1;
        const std::size_t piece
            = std::max({ m_settings.aheadPiece, m_longWindow / 4, std::size_t(4096) });
        for (std::size_t p = 0; !left.empty();) {
            if (!m_settings.searchAhead || text.size() - std::min(p, text.size()) < 4 * piece) {
                // Short enough for this thread alone.
                TriggerSearch finder;
                finder.set(left);
                const std::size_t first = text.firstOf(finder, p, longest);
                if (!known(text, left, first, longest))
                    break;
                p = first + 1;
                continue;
            }
            const SearchAhead::Found found
                = SearchAhead::first(m_reader.fd(), from + p, from + text.size(), longest,
                                     triggerFinders(left), threads, piece);
            if (!found.ok) {
                m_readFailed = true;
                return true;
            }
            const std::size_t first = std::size_t(found.first - from);
            if (!known(text, left, first, longest))
                break;
            p = first + 1;
        }
        if (modeAt)
            *modeAt = text.ciFind(ModeKeyword, 0); // known: not read again
        const bool complete = scanned(text);
        m_readFailed = m_readFailed || text.failed();
        return complete || m_readFailed;
    }

    // Where the statement open at from (a line's start, left in in) ends: the end of the first
    // line after which it is closed, its line end left out; the dump's end (its last line end
    // left out) when none is (closed false). holds, where asked: whether what was read (up to
    // past that line end) holds what may begin a delimiter command. False on a read error.
    bool statementEndFrom(std::uint64_t from, char in, std::uint64_t &end, bool *holds = nullptr,
                          bool *closed = nullptr)
    {
        if (closed)
            *closed = false;
        char seam[sqltext::ReadingSwitchSeam];
        std::size_t seamSize = 0;
        if (holds)
            *holds = false;
        std::string w;
        const std::uint64_t total = m_reader.size();
        bool lastSep = false;
        for (std::uint64_t pos = from; pos < total;) {
            std::size_t size = std::size_t(std::min<std::uint64_t>(m_longWindow + 64, total - pos));
            std::size_t cut = 0;
            for (;;) {
                if (!m_reader.readRange(pos, size, w))
                    return false;
                // A window never ends inside a mark of two bytes, nor after a backslash.
                cut = pos + size == total ? size : sqltext::statementCut(w, m_longWindow);
                if (cut < size || pos + size == total)
                    break;
                size = std::size_t(std::min<std::uint64_t>(2 * size, total - pos));
            }
            const std::string_view v(w.data(), cut);
            if (holds && !*holds) {
                *holds = holdsDelimiterCommandAfter(std::string_view(seam, seamSize), v);
                sqltext::keepSeam(seam, seamSize, v);
            }
            for (std::size_t s = 0; s < cut;) {
                const void *e = std::memchr(v.data() + s, m_sep, cut - s);
                if (!e) {
                    in = sqltext::plainStateAfter(v.substr(s), in);
                    break;
                }
                const std::size_t lineEnd = std::size_t(static_cast<const char *>(e) - v.data());
                in = sqltext::plainStateAtLineEnd(
                    sqltext::plainStateAfter(v.substr(s, lineEnd - s), in));
                if (!in) {
                    end = pos + lineEnd;
                    if (closed)
                        *closed = true;
                    return true;
                }
                s = lineEnd + 1;
            }
            lastSep = v.back() == m_sep;
            pos += cut;
        }
        end = total > from && lastSep ? total - 1 : total;
        return true;
    }

    // The rest of a long line at offset from from on, where it is searched for its keywords
    // (it holds one): a window each on several threads, a round at a time (each window read
    // with the last bytes of the one before, for a keyword across two). Tells where it ends
    // (end: past its line end, when ended; else the dump's end), its last byte before that, and
    // what was read past it (in the windows themselves, for the reader to take from there: a
    // copy into fresh memory, megabytes a line, cost this thread more than the rest of its
    // reading); false on a read error.
    // oddBefore: the run of backslashes before the first window (from, less the bytes of the
    // one before) is odd. held: bytes of the line (and after it) read already, in file order,
    // which the windows take from there.
    // inOrder, where given, gets each window's bytes of the line in the line's order (at: where
    // they begin in the dump; ends: the line ends with them; namesMode: whether they name the SQL
    // mode, where modeNames asks for that: searched on the window's thread).
    bool readOnInParallel(std::uint64_t offset, std::uint64_t from, KeywordFirsts &keywords,
                          std::uint64_t &end, bool &ended, char &last,
                          std::deque<DumpReader::Known> &past, bool &command, bool oddBefore,
                          const std::deque<DumpReader::Known> &held, const InOrder &inOrder = {},
                          bool modeNames = false)
    {
        struct Window
        {
            std::shared_ptr<char[]> bytes;
            std::uint64_t at = 0; // where bytes begin in the dump
            std::size_t prefix = 0; // the bytes of the window before
            std::size_t size = 0;
            std::size_t inLine = 0; // the bytes before the line end (size: none)
            bool failed = false;
            // It holds what may begin a delimiter command: after an even run of backslashes
            // before it, and after an odd one ([1], where it begins with a backslash); and
            // whether the run before the next window is odd, after each.
            bool command[2] = {};
            bool oddNext[2] = {};
            std::optional<bool> namesMode; // it names the SQL mode (where asked)
            std::vector<std::pair<Scan::Trigger, std::size_t>> firsts;
        };
        const std::size_t size = m_longWindow;
        const std::size_t threads = std::size_t(scanThreads(m_settings));
        // Up to one window a thread is read ahead of the one taken in the line's order (as many
        // bytes as the reader's first block after the line takes from what was read past its
        // end): a thread reads the next window as soon as the one taken frees its memory.
        std::vector<Window> windows(threads);
        // The windows of the line before, where the reader no longer holds what was read past
        // its end in them (memory touched before costs no page faults).
        m_parallelWindows.resize(windows.size());
        for (std::size_t j = 0; j < windows.size(); ++j) {
            std::shared_ptr<char[]> &kept = m_parallelWindows[j];
            if (!kept || kept.use_count() > 1)
                kept.reset(new char[size + LongWindowOverlap]);
            windows[j].bytes = kept;
        }
        // What a window is read with: the keywords left, and whether a delimiter command was
        // seen, as they stood when it was handed out (fewer keywords may be left once the
        // windows before it are taken: a keyword no longer left that it finds is not taken).
        struct Hand
        {
            std::vector<Scan::Trigger> left;
            bool command = false;
            std::uint64_t read = std::uint64_t(-1); // the window read into it, once read
        };
        std::vector<Hand> hands(threads);
        auto work = [&](Window &w, std::uint64_t start, const Hand &hand) {
            w.prefix = std::size_t(std::min<std::uint64_t>(LongWindowOverlap, start - offset));
            w.at = start - w.prefix;
            const std::size_t got = m_reader.readSome(w.at, w.prefix + size, w.bytes.get(), held);
            w.failed = got == std::size_t(-1);
            w.size = w.failed ? 0 : got;
            const void *e = w.size > w.prefix
                ? std::memchr(w.bytes.get() + w.prefix, m_sep, w.size - w.prefix)
                : nullptr;
            w.inLine = e ? std::size_t(static_cast<const char *>(e) - w.bytes.get()) : w.size;
            const std::string_view inLine(w.bytes.get(), w.inLine);
            // What may begin a delimiter command and the name of the mode are searched for in
            // one pass (sqltext::findReadingSwitch); each on its own only in a window where that
            // finds one of them.
            bool maySwitch[2] = {};
            for (const bool odd : { false, true }) {
                maySwitch[odd] = (!hand.command || modeNames) && (!odd || inLine.starts_with('\\'))
                    && sqltext::findReadingSwitch(inLine, 0, odd) != bytes::npos;
                w.command[odd] = !hand.command && maySwitch[odd]
                    && holdsDelimiterCommand(inLine, w.prefix, odd);
                const std::size_t next = w.size - std::min(w.size, LongWindowOverlap);
                w.oddNext[odd] = oddBackslashesAtEnd(inLine.substr(0, next), odd);
            }
            if (!inLine.starts_with('\\'))
                w.command[1] = w.command[0];
            w.namesMode.reset();
            if (modeNames)
                w.namesMode = maySwitch[0] && sqltext::findModeName(inLine) != bytes::npos;
            w.firsts.clear();
            if (!hand.left.empty()) {
                KeywordFirsts search(hand.left);
                search.window(std::string_view(w.bytes.get(), w.inLine),
                              std::size_t(w.at - offset));
                w.firsts = search.firsts();
            }
        };
        std::mutex mutex;
        // The thread that takes the windows in order waits on windowRead for the next one to be
        // read; the helpers wait on windowFree for a window's memory to be free (or for the end):
        // each is woken only by what it waits for.
        std::condition_variable windowRead;
        std::condition_variable windowFree;
        std::uint64_t handedOut = 0; // windows handed out (the i-th begins at from + i * size)
        std::uint64_t taken = 0; // windows taken in order
        // The keywords left and whether a command was seen, once the windows taken are.
        std::vector<Scan::Trigger> left = keywords.left();
        bool seen = command;
        bool stop = false;
        // Reads the next window, where its memory is free (called with the mutex held, which it
        // lets go of while it reads); false where none may be read yet.
        auto readNext = [&](std::unique_lock<std::mutex> &lock) {
            if (stop || handedOut >= taken + threads)
                return false;
            const std::uint64_t i = handedOut++;
            Hand &hand = hands[i % threads];
            hand.left = left;
            hand.command = seen;
            lock.unlock();
            work(windows[i % threads], from + i * size, hand);
            lock.lock();
            hand.read = i;
            windowRead.notify_one();
            return true;
        };
        std::vector<std::thread> helpers;
        // However this ends, the helpers are done before the windows go.
        struct Join
        {
            std::vector<std::thread> &helpers;
            std::mutex &mutex;
            std::condition_variable &windowFree;
            bool &stop;
            ~Join()
            {
                {
                    std::lock_guard lock(mutex);
                    stop = true;
                }
                windowFree.notify_all();
                for (std::thread &t : helpers)
                    t.join();
            }
        } join { helpers, mutex, windowFree, stop };
        for (std::size_t j = 0; j < threads; ++j) {
            try {
                helpers.emplace_back([&] {
                    std::unique_lock lock(mutex);
                    while (!stop) {
                        if (!readNext(lock))
                            windowFree.wait(lock);
                    }
                });
            } catch (const std::system_error &) {
                break; // the windows are read by the threads there are (this one, where none)
            }
        }
        // Waits until the windows [first, to) handed out are read (reading the next one itself
        // where no thread can).
        auto waitRead = [&](std::uint64_t first, std::uint64_t to) {
            std::unique_lock lock(mutex);
            for (std::uint64_t k = first; k < to;) {
                if (hands[k % threads].read == k)
                    ++k;
                else if (!helpers.empty() || !readNext(lock))
                    windowRead.wait(lock);
            }
        };
        for (std::uint64_t i = 0;; ++i) {
            waitRead(i, i + 1);
            const Window &w = windows[i % threads];
            if (w.failed)
                return false;
            keywords.take(w.firsts);
            command = command || w.command[oddBefore];
            oddBefore = w.oddNext[oddBefore];
            if (w.inLine > 0)
                last = w.bytes[w.inLine - 1];
            if (inOrder)
                inOrder(std::string_view(w.bytes.get(), w.inLine), w.at,
                        w.inLine < w.size || w.size < w.prefix + size, w.namesMode);
            if (w.inLine < w.size) {
                ended = true;
                end = w.at + w.inLine + 1;
                // What the windows after it read goes to the reader.
                std::uint64_t out = 0;
                {
                    std::lock_guard lock(mutex);
                    stop = true;
                    out = handedOut;
                }
                waitRead(i + 1, out);
                past.clear();
                auto keep = [&past](const Window &from, std::size_t skip) {
                    if (from.size > skip)
                        past.push_back({ from.at + skip, from.bytes, from.bytes.get() + skip,
                                         from.size - skip });
                };
                keep(w, w.inLine + 1);
                for (std::uint64_t k = i + 1; k < out; ++k) {
                    const Window &after = windows[k % threads];
                    if (after.failed)
                        break;
                    keep(after, after.prefix);
                    if (after.size < after.prefix + size)
                        break; // the dump ends there
                }
                return true;
            }
            if (w.size < w.prefix + size) {
                end = w.at + w.size; // the dump's end ends the line
                return true;
            }
            {
                std::lock_guard lock(mutex);
                taken = i + 1;
                if (keywords.left().size() != left.size())
                    left = keywords.left();
                seen = command;
            }
            // One more window may be read: by one helper.
            windowFree.notify_one();
        }
    }

    // Where each keyword of left first stands in [0, to) of the line at offset (those found),
    // searched for on several threads; false on a read error.
    bool firstsIn(std::uint64_t offset, std::size_t to, std::vector<Scan::Trigger> left,
                  std::vector<std::pair<Scan::Trigger, std::size_t>> &out)
    {
        const std::size_t longest = longestText(left);
        const int threads = m_settings.searchAhead ? scanThreads(m_settings) : 1;
        for (std::size_t p = 0; !left.empty() && p < to;) {
            const SearchAhead::Found found = SearchAhead::first(
                m_reader.fd(), offset + p, offset + to, longest, triggerFinders(left), threads,
                std::max(m_settings.aheadPiece, std::size_t(4096)));
            if (!found.ok)
                return false;
            const std::size_t first = std::size_t(found.first - offset);
            if (first >= to)
                break;
            std::string there;
            if (!m_reader.readRange(offset + first, std::min(longest, to - first), there))
                return false;
            std::erase_if(left, [&](const Scan::Trigger &t) {
                const std::string_view s = std::string_view(there).substr(0, t.text.size());
                const bool starts = s.size() == t.text.size()
                    && (t.exact ? s == t.text : bytes::ciEquals(s, t.text));
                if (starts)
                    out.push_back({ t, first });
                return starts;
            });
            p = first + 1;
        }
        return true;
    }

    // The client's reading r of a long line, from fedTo (where it stands, at a place the reading
    // can go on from) on to a place in [viewAt, viewAt + inView), the first bytes of the window
    // in hand, read from the dump a window at a time, each cut where the reading can go on from;
    // lost where no such place was found. False on a read error.
    bool catchUp(ClientReading &r, std::uint64_t &fedTo, std::uint64_t viewAt, std::size_t inView,
                 bool &lost)
    {
        std::string w;
        const std::uint64_t limit = viewAt + inView;
        while (fedTo < viewAt) {
            const std::size_t size
                = std::size_t(std::min<std::uint64_t>(m_longWindow, limit - fedTo));
            if (!m_reader.readRange(fedTo, size, w))
                return false;
            const std::size_t from = fedTo + size >= limit
                ? std::size_t(viewAt - fedTo)
                : w.size() - std::min<std::size_t>(w.size() / 2, LongWindowOverlap);
            const std::size_t cut = sqltext::statementCut(w, from, r.delimiter, 0);
            if (cut == 0 || cut >= w.size()) {
                lost = true;
                return true;
            }
            clientLine(r, std::string_view(w).substr(0, cut), false);
            fedTo += cut;
        }
        return true;
    }

    // A long line that the reader handed on with its first bytes only (streamed), read on from
    // there a window at a time, each byte once: for its end, for whether it holds a keyword of a
    // value still unknown (or a name of the SQL mode, or a delimiter command), and, from the
    // window that holds the first such keyword on, for where each keyword the scan may look for
    // first stands in it. The reader goes on after its end with what was read past it. Only a
    // line that holds a keyword goes to the scan, which reads little more of it: where each
    // keyword first stands is known (before that window, found by a search of its own: read
    // twice, where the first keyword stands after the bytes the reader handed on).
    // With backslash escapes off, the statement it stands in is read whole: its lines before
    // it (before: the block before it, which holds them where the statement began there) and
    // after it.
    void readStreamedLine(const DumpReader::Block &next, const DumpReader::Block &before)
    {
        const std::uint64_t offset = next.offset;
        std::vector<Scan::Trigger> all = m_scan.keywords();
        // With escapes off, where the name of the mode stands in the statement is found with
        // them (followLongLine).
        if (m_plain)
            all.push_back({ ModeKeyword, false });
        // And the keywords of the values still unknown: a line that holds none of them changes
        // none of them.
        for (const Scan::Trigger &t : m_triggers) {
            if (std::find(all.begin(), all.end(), t) == all.end())
                all.push_back(t);
        }
        KeywordFirsts keywords(all);
        bool hit = false;
        // The keywords are searched for from the window that holds the first hit on (a line
        // that holds none needs no more): where that was not the first, the line before it is
        // searched for them afterwards.
        std::size_t keywordsFrom = 0;
        bool keywordsOn = false;
        // The window read last: at the start the reader's head of the line, then m_window,
        // whose first carry bytes are the last ones of the window before (for a keyword that
        // stands across two).
        std::string_view view = next.head;
        std::uint64_t at = offset; // where view begins in the dump
        std::size_t carry = 0;
        char last = 0; // the line's last byte before its end
        std::uint64_t end = 0; // past the line end (or the dump's end)
        std::string_view past; // what was read past the line end (in view)
        std::deque<DumpReader::Known> known; // or, read on several threads, in their windows
        bool ended = false; // by a line end (else by the dump's end)
        // Whether the line holds a delimiter command: the windows before the first hit hold
        // none (the search for a hit looks for one too).
        bool command = false;
        bool judged = false; // the window before was searched for one
        bool odd = false; // the run of backslashes before view's first byte is odd
        // With backslash escapes off, the line is read for where it leaves its statement as it
        // comes, a window at a time (up to where the next one may begin: each byte once, never
        // cut inside a mark), from where the statement open at its start stands.
        const bool plain = m_plain;
        const char opened = m_in;
        const std::uint64_t openedAt = m_openedAt;
        const std::size_t mark = offset == 0 ? util::sqltext::byteOrderMarkSize(next.head) : 0;
        // A line whose first word names the delimiter command (with escapes off: where it
        // begins, nothing stands open) is the command, the whole line (a quote in it opens
        // nothing, and it leaves no statement open), unless it holds a "\g" (it is then a
        // statement, sent there): looked for as it is read.
        // (Judged so also in lines the client's statements were followed through already, as
        // lines read whole are: only the following is not done again.)
        const bool lineStarts = !plain || (!opened && !m_text);
        const bool mayBeCommand
            = lineStarts && util::sqltext::isDelimiterCommand(next.head.substr(mark));
        bool sends = false; // it holds a "\g"
        std::uint64_t lexedTo = offset;
        auto lex = [&](std::string_view bytes, std::uint64_t bytesAt, bool ends) {
            if (!plain)
                return;
            const std::size_t from = std::size_t(lexedTo - bytesAt);
            const std::size_t next = bytes.size() - std::min(bytes.size(), LongWindowOverlap);
            const std::size_t to
                = ends ? bytes.size() : sqltext::statementCut(bytes, std::max(from, next));
            if (to <= from || to > bytes.size())
                return;
            m_in = sqltext::plainStateAfter(bytes.substr(from, to - from), m_in, m_text);
            lexedTo = bytesAt + to;
        };
        // From the window where the line shows a delimiter command, the client's statements in
        // it are followed as it is read, from its start (the windows before that one read once
        // more for it), and on past its end where the delimiter it leaves is not ";"
        // (followDelimitedFrom). The line is not read again for them afterwards; where the
        // reading cannot be cut where it goes on from (a run of backslashes longer than the
        // overlap of two windows), the mode is put back as it was and the line followed from
        // its start after its end is found, as before. With escapes off, a line whose
        // statement begins at its start is followed so, and one whose statement began on the
        // lines before it where the block before holds them all (from the last line's start
        // where nothing stood open, as followFromItsStart() reads them): they are followed first,
        // from memory. A line that may be the command by its name is followed until that is
        // known: where it is, the mode is put back.
        std::string_view earlier; // the statement's lines before this one, each with its end
        if (plain && !lineStarts && m_clearAt >= m_followedTo && m_clearAt < offset) {
            const std::uint64_t blockStart = offset - before.bytes.size();
            if (!before.isLong && !before.end() && m_clearAt >= blockStart)
                earlier = before.bytes.substr(std::size_t(m_clearAt - blockStart));
            // The client reads the dump's first line from after a byte order mark.
            if (m_clearAt == 0)
                earlier.remove_prefix(util::sqltext::byteOrderMarkSize(earlier));
        }
        const bool mayFollow = offset >= m_followedTo
            && (lineStarts || (!earlier.empty() && earlier.back() == m_sep));
        ClientReading reading;
        reading.delimiter = ";";
        // As followDelimited() begins it.
        reading.firstLinePlain = plain;
        bool following = false;
        bool followLost = false;
        bool followEnded = false; // the delimiter is ";" again after the line
        std::uint64_t fedTo = offset + mark; // the line before this has been followed
        std::optional<sqltext::ModeFollower> modeBefore;
        // Whether the line names the mode and is longer than its first window, which is all
        // that is read for the mode where the line is not followed (followLongLine): a
        // statement past there, or across its end, that sets the mode is run as the client
        // sends it, so the line is followed as for a delimiter command.
        bool named = false;
        bool modeLater = false;
        auto follow = [&](std::string_view bytes, std::uint64_t bytesAt, bool ends) {
            if (!(command || modeLater) || !mayFollow || followLost)
                return true;
            if (!following) {
                following = true;
                modeBefore = m_mode;
                // The statement's lines before this one, each whole. Where the client's reading
                // leaves nothing open at this line's start (its statement ended there, or a
                // command of its own by its name may begin the line), it is followed from the
                // statement's start after its end is found, as before.
                for (std::size_t at = 0; at < earlier.size() && !followLost;) {
                    const std::size_t end = earlier.find(m_sep, at);
                    followLost = clientLine(reading, earlier.substr(at, end - at), true);
                    at = end + 1;
                }
                followLost = followLost
                    || (!earlier.empty() && !reading.in
                        && !sqltext::holdsStatementText(reading.statement, 0));
                if (!followLost
                    && !catchUp(reading, fedTo, bytesAt, std::min(bytes.size(), LongWindowOverlap),
                                followLost))
                    return false;
            }
            if (followLost) {
                m_mode = *modeBefore;
                return true;
            }
            const std::size_t from = std::size_t(fedTo - bytesAt);
            std::size_t to = bytes.size();
            if (!ends) {
                // Where the next window, which begins with this one's last bytes, goes on.
                to = sqltext::statementCut(
                    bytes, std::max(from, bytes.size() - std::min(bytes.size(), LongWindowOverlap)),
                    reading.delimiter, from);
                if (to >= bytes.size()) {
                    if (bytes.size() > LongWindowOverlap) {
                        followLost = true;
                        m_mode = *modeBefore;
                        return true;
                    }
                    to = from; // all of it is the next window's first bytes
                }
            }
            followEnded = clientLine(reading, bytes.substr(from, to - from), ends);
            fedTo = bytesAt + to;
            return true;
        };
        bool followFailed = false;
        auto inOrder = [&](std::string_view bytes, std::uint64_t bytesAt, bool ends,
                           std::optional<bool> namesMode) {
            lex(bytes, bytesAt, ends);
            // Windows overlap: a "\g" across two stands whole in the second.
            sends = sends || (mayBeCommand && bytes.find("\\g") != std::string_view::npos);
            if (keywordsOn && mayFollow && !plain) {
                named = named
                    || (namesMode ? *namesMode
                                  : sqltext::findModeName(bytes) != std::string_view::npos);
                modeLater = named && bytesAt + bytes.size() > offset + m_longWindow;
            }
            followFailed = followFailed || !follow(bytes, bytesAt, ends);
        };
        for (;;) {
            const void *e = std::memchr(view.data() + carry, m_sep, view.size() - carry);
            const std::size_t inLine
                = e ? std::size_t(static_cast<const char *>(e) - view.data()) : view.size();
            const std::string_view text = view.substr(0, inLine);
            if (inLine > 0)
                last = text.back();
            if (!hit && !m_ahead.clear(m_triggers, at, at + inLine)) {
                m_search.newBlock();
                hit = m_search.next(text, 0, carry, odd) < text.size();
            }
            if (hit && !keywordsOn) {
                keywordsOn = true;
                keywordsFrom = std::size_t(at - offset);
            }
            if (keywordsOn) {
                keywords.window(text, std::size_t(at - offset));
                command = command || holdsDelimiterCommand(text, judged ? carry : 0, odd);
            }
            judged = keywordsOn;
            inOrder(text, at, e != nullptr, std::nullopt);
            if (followFailed) {
                m_readFailed = true;
                return;
            }
            if (e) {
                ended = true;
                end = at + inLine + 1;
                past = view.substr(inLine + 1);
                break;
            }
            const std::size_t keep = std::min(view.size(), LongWindowOverlap);
            const bool oddNext = oddBackslashesAtEnd(view.substr(0, view.size() - keep), odd);
            // The next window ends here at most: past the bytes held, where the search ahead
            // has read all after them.
            std::uint64_t windowTo = std::uint64_t(-1);
            if (!hit) {
                // The searches ahead begin where nothing has been read yet (but for a keyword
                // begun in the last bytes read): the rest may change nothing (the line's end is
                // then not needed), or the windows to come hold no keyword of the scan. The
                // bytes the reader holds past this window have been read: the windows take
                // them, and a search from past them that finds nothing ends the line with them.
                const std::uint64_t unread = at + view.size() - keep;
                const std::uint64_t heldTo = heldUpTo(next.known, at + view.size());
                m_ahead.searchFrom(m_triggers, heldTo - keep);
                if (m_ahead.clearToEnd(m_triggers, unread)) {
                    m_done = true;
                    return;
                }
                if (heldTo > at + view.size() && m_ahead.clearToEnd(m_triggers, heldTo - keep))
                    windowTo = heldTo;
            }
            if (keywordsOn && scanThreads(m_settings) > 1 && m_settings.searchAhead) {
                if (!readOnInParallel(offset, at + view.size(), keywords, end, ended, last, known,
                                      command, oddNext, next.known, inOrder, mayFollow && !plain)
                    || followFailed) {
                    m_readFailed = true;
                    return;
                }
                break;
            }
            // The next window, after the last bytes of this one.
            std::memmove(m_window.get(), view.data() + view.size() - keep, keep);
            at += view.size() - keep;
            const std::size_t got = m_reader.readSome(
                at + keep, std::size_t(std::min<std::uint64_t>(m_longWindow, windowTo - at - keep)),
                m_window.get() + keep, next.known);
            if (got == std::size_t(-1)) {
                m_readFailed = true;
                return;
            }
            if (got == 0) {
                end = at + keep; // the dump's end ends the line
                inOrder(std::string_view(m_window.get(), keep), at, true, std::nullopt);
                if (followFailed) {
                    m_readFailed = true;
                    return;
                }
                break;
            }
            view = std::string_view(m_window.get(), keep + got);
            carry = keep;
            odd = oddNext;
        }
        // The reader reads on after the line, taking what was read past its end from here.
        if (!past.empty()) {
            std::shared_ptr<char[]> keep(new char[past.size()]);
            std::memcpy(keep.get(), past.data(), past.size());
            known.push_back({ end, keep, keep.get(), past.size() });
        }
        // And what the reader handed on past the line's head and no window here reached.
        std::uint64_t handed = known.empty() ? end : known.back().offset + known.back().size;
        for (const DumpReader::Known &k : next.known) {
            const std::uint64_t from = std::max(handed, k.offset);
            if (from >= k.offset + k.size)
                continue;
            const std::size_t skip = std::size_t(from - k.offset);
            known.push_back({ from, k.keep, k.bytes + skip, k.size - skip });
            handed = k.offset + k.size;
        }
        m_reader.endStreamed(end, std::move(known));
        m_at = end;
        // The command by its name, judged by its first window (with escapes off with its line
        // end, as a long line read whole is, readLongLine; with escapes on without it, as
        // followLongLine reads it), and the delimiter it sets.
        bool isCommand = false;
        std::string delimiter = ";";
        if (hit && mayBeCommand && !sends) {
            std::string read;
            std::string_view start = next.head.substr(0, m_longWindow);
            std::uint64_t bytes = end - offset;
            if (!plain)
                bytes -= (ended ? 1 : 0) + (bytes > (ended ? 1 : 0) && last == '\r' ? 1 : 0);
            const std::size_t want = std::size_t(std::min<std::uint64_t>(m_longWindow, bytes));
            if (start.size() < want) {
                if (!m_reader.readRange(offset, want, read)) {
                    m_readFailed = true;
                    return;
                }
                start = read;
            }
            start.remove_prefix(mark);
            isCommand = util::sqltext::followDelimiterCommand(start, delimiter);
        }
        m_in = isCommand ? 0 : sqltext::plainStateAtLineEnd(m_in);
        m_text = m_text && !isCommand;
        if (!hit)
            return;
        // The line without its line end (and a CR before it).
        std::size_t size = std::size_t(end - offset) - (ended ? 1 : 0);
        if (size > 0 && last == '\r')
            --size;
        // With escapes off: the whole statement, [from, to), and where each keyword first stands
        // in its lines before and after this one (read for that alone; the line's are known).
        std::uint64_t from = offset;
        std::uint64_t to = offset + size;
        bool closed = true; // the statement ends (on this line, or on one after it)
        std::vector<std::pair<Scan::Trigger, std::size_t>> around; // offsets from from
        std::string start; // the statement's first bytes, where its lines before are held
        if (plain && opened) {
            from = openedAt;
            const std::uint64_t blockStart = offset - before.bytes.size();
            if (!before.isLong && !before.end() && from >= blockStart) {
                const std::string_view earlier
                    = before.bytes.substr(std::size_t(from - blockStart));
                start.assign(earlier.substr(0, m_longWindow));
                start.append(next.head.substr(0, m_longWindow - start.size()));
                command = command || holdsDelimiterCommand(earlier);
                KeywordFirsts firsts(all);
                firsts.window(earlier, 0);
                around = firsts.firsts();
            } else {
                bool holds = false;
                if ((!command && !rangeHoldsDelimiterCommand(from, offset, holds))
                    || !firstsIn(from, std::size_t(offset - from), all, around)) {
                    m_readFailed = true;
                    return;
                }
                command = command || holds;
            }
        }
        if (plain && m_in) {
            closed = false;
            if (end < m_reader.size()) {
                bool holds = false;
                std::vector<std::pair<Scan::Trigger, std::size_t>> after;
                if (!statementEndFrom(end, m_in, to, command ? nullptr : &holds, &closed)
                    || !firstsIn(end, std::size_t(to - std::min(to, end)), all, after)) {
                    m_readFailed = true;
                    return;
                }
                command = command || holds;
                for (auto &[k, at] : after)
                    around.push_back({ k, std::size_t(at + (end - from)) });
            }
        }
        // The windows before the first hit hold no keyword of a value still unknown (the search
        // for a hit looks for them, and where a search ahead showed none, none stands). Where
        // the rest of the statement holds none either (the line holds a delimiter command or the
        // mode's name alone), the scan is not handed it, and the line before that window is not
        // searched for where the scan's keywords stand.
        auto holdsValueKeyword
            = [this](const std::vector<std::pair<Scan::Trigger, std::size_t>> &found) {
                  return std::any_of(found.begin(), found.end(), [this](const auto &f) {
                      return std::find(m_triggers.begin(), m_triggers.end(), f.first)
                          != m_triggers.end();
                  });
              };
        const bool changes = holdsValueKeyword(keywords.firsts()) || holdsValueKeyword(around);
        std::vector<std::pair<Scan::Trigger, std::size_t>> inLine;
        if (changes && keywordsFrom > 0
            && !firstsIn(offset, std::min(size, keywordsFrom + LongWindowOverlap), all, inLine)) {
            m_readFailed = true;
            return;
        }
        // The statement's text ends without the CR of its last line end, as a statement read
        // from lines does (this line's is left out of size already).
        std::uint64_t textTo = to;
        if (to > offset + size) {
            char lastOfAll = 0;
            if (!m_reader.readRange(to - 1, 1, &lastOfAll)) {
                m_readFailed = true;
                return;
            }
            textTo -= lastOfAll == '\r' ? 1 : 0;
        }
        FileText line(m_reader, from, std::size_t(textTo - from), m_window.get(), m_longWindow);
        line.hold(from == offset ? next.head : std::string_view(start));
        const std::size_t shift = std::size_t(offset - from);
        for (const Scan::Trigger &t : all) {
            std::size_t first = bytes::npos;
            for (const auto &found : { std::cref(inLine), std::cref(keywords.firsts()) }) {
                for (const auto &[k, at] : found.get()) {
                    if (k == t)
                        first = std::min(first, at + shift);
                }
            }
            for (const auto &[k, at] : around) {
                if (k == t)
                    first = std::min(first, at);
            }
            line.know(t.text, t.exact, first);
        }
        m_readTo = std::max(m_readTo, to);
        const bool complete = changes && scanned(line);
        m_readFailed = m_readFailed || line.failed();
        if (complete || m_readFailed) {
            m_done = true;
            return;
        }
        if (isCommand) {
            // Not a statement: what was followed of it is not run. The lines after it up to
            // where the delimiter is ";" again.
            if (following)
                m_mode = *modeBefore;
            if (delimiter != ";" && offset >= m_followedTo
                && !followDelimited(end, delimiter, false))
                m_readFailed = true;
            return;
        }
        if (plain && following && !followLost) {
            // Followed as it was read (as followLongLine follows a statement that holds a
            // delimiter command from its start), where the statement ends.
            if (!closed)
                m_mode = *modeBefore;
            else if (followEnded)
                followedTo(end);
            else if (!followDelimitedFrom(end, reading))
                m_readFailed = true;
            return;
        }
        if (plain) {
            // The statement for the mode, as a long line's is followed (readLongLine), from the
            // bytes of its start at hand.
            const std::string_view head = from == offset ? next.head : std::string_view(start);
            if (closed
                && !followLongLine(
                    from, to, end,
                    head.substr(0, std::size_t(std::min<std::uint64_t>(to - from, m_longWindow))),
                    &command, false, m_openedInText, line.ciFind(ModeKeyword, 0)))
                m_readFailed = true;
            return;
        }
        if (following && !followLost) {
            // Followed as it was read: on from the next line where the delimiter is not ";".
            if (followEnded)
                followedTo(end);
            else if (!followDelimitedFrom(end, reading))
                m_readFailed = true;
            return;
        }
        // The statement's start for the mode, from the bytes the reader read of it.
        if (offset >= m_followedTo) {
            const std::size_t want = std::min(size, m_longWindow);
            if (!followLongLine(offset, offset + size, end, next.head.substr(0, want), &command))
                m_readFailed = true;
        }
    }

    // A line of megabytes, a block of its own: searched a window at a time for a keyword (where
    // the searches ahead have not shown it to hold none), and read whole only when it holds one.
    // before: the block before it, given back to the reader afterwards.
    void readLongLine(const DumpReader::Block &next, const DumpReader::Block &before)
    {
        const std::size_t size = std::size_t(next.size);
        // Whether a keyword stands in the line (not in a statement read already): the windows
        // are searched until one holds one.
        bool hit = false;
        // The first bytes of the window, searched as the last of the window before.
        std::size_t seam = 0;
        // The run of backslashes before the window is odd; known where the window before was
        // read (else counted back from the window where it begins with a backslash).
        bool odd = false;
        bool oddKnown = true;
        for (std::size_t from = 0; next.offset + size > m_readTo && from < size;) {
            const std::size_t end = std::min(size, from + m_longWindow);
            const std::size_t onward
                = end > from + LongWindowOverlap && end < size ? end - LongWindowOverlap : end;
            m_ahead.searchFrom(m_triggers, next.offset + from);
            if (m_ahead.clearToEnd(m_triggers, next.offset + from)) {
                m_done = true;
                return;
            }
            if (m_ahead.clear(m_triggers, next.offset + from, next.offset + end)) {
                seam = end - onward;
                from = onward;
                oddKnown = false;
                continue;
            }
            if (!m_reader.readRange(next.offset + from, end - from, m_window.get())) {
                m_readFailed = true;
                return;
            }
            const std::string_view window(m_window.get(), end - from);
            if (!oddKnown) {
                bool failed = false;
                odd = window.starts_with('\\')
                    && SearchAhead::oddRunBefore(m_reader.fd(), next.offset + from, failed);
                if (failed) {
                    m_readFailed = true;
                    return;
                }
                oddKnown = true;
            }
            m_search.newBlock();
            if (m_search.next(window, 0, seam, odd) < window.size()) {
                hit = true;
                break;
            }
            odd = oddBackslashesAtEnd(window.substr(0, onward - from), odd);
            seam = end - onward;
            from = onward;
        }
        const char opened = m_in;
        const bool textBefore = m_text;
        bool command = false; // the line holds a delimiter command (read with escapes off)
        // With escapes off: the line is the client's delimiter command by its name (it then
        // leaves no statement open), and the delimiter it sets.
        bool named = false;
        std::string delimiter = ";";
        if (m_plain) {
            // Read for where it leaves its statement, a window at a time; a window never ends
            // inside a mark of two bytes. Mapped: a cut may need the bytes past a window, and
            // such dumps are rare.
            DumpReader::Mapping mapping;
            if (!m_reader.map(next, mapping)) {
                m_readFailed = true;
                return;
            }
            const std::string_view whole = mapping.bytes();
            if (hit && !opened && !textBefore && next.offset >= m_followedTo) {
                std::string_view start = whole.substr(0, m_longWindow);
                const std::size_t mark
                    = next.offset == 0 ? util::sqltext::byteOrderMarkSize(start) : 0;
                start.remove_prefix(mark);
                if (!longCommandLine(start, next.offset + mark, next.offset + size, named,
                                     delimiter)) {
                    m_readFailed = true;
                    return;
                }
            }
            bool odd = false; // the run of backslashes before the window is odd
            for (std::size_t from = 0; from < whole.size();) {
                const std::size_t to = sqltext::statementCut(whole, from + m_longWindow);
                const std::string_view window = whole.substr(from, to - from);
                m_in = sqltext::plainStateAfter(window, m_in, m_text);
                // With the first bytes of the next window, for a command begun in this one
                // (what is dropped is not read again).
                if (hit && !command)
                    command = holdsDelimiterCommand(
                        whole.substr(from, to - from + sqltext::ReadingSwitchSeam), std::size_t(0),
                        odd);
                odd = oddBackslashesAtEnd(window, odd);
                mapping.drop(from, to);
                from = to;
            }
        }
        m_in = named ? 0 : sqltext::plainStateAtLineEnd(m_in);
        m_text = m_text && !named;
        if (!hit)
            return;
        // The whole line, or with backslash escapes off its whole statement (where it holds a
        // delimiter command is known as it is read: before the line, in the block before
        // where it began there, and after it, as its end is looked for).
        std::uint64_t end = m_at;
        // The statement ends: on the line, or on a line after it.
        bool closed = !m_in;
        if (m_plain && opened && !command) {
            const std::uint64_t blockStart = next.offset - before.bytes.size();
            if (!before.isLong && !before.end() && m_openedAt >= blockStart)
                command = holdsDelimiterCommand(before.bytes.substr(m_openedAt - blockStart));
            else if (!rangeHoldsDelimiterCommand(m_openedAt, next.offset, command)) {
                m_readFailed = true;
                return;
            }
        }
        if (m_plain && m_in && m_at < m_reader.size()) {
            bool after = false;
            if (!statementEndFrom(m_at, m_in, end, command ? nullptr : &after, &closed)) {
                m_readFailed = true;
                return;
            }
            command = command || after;
        } else if (size) {
            char last = 0;
            if (!m_reader.readRange(m_at - 1, 1, &last)) {
                m_readFailed = true;
                return;
            }
            end -= last == m_sep ? 1 : 0;
        }
        const std::uint64_t from = m_plain && opened ? m_openedAt : next.offset;
        std::size_t modeAt = bytes::npos;
        if (scannedRange(from, end, m_plain ? &modeAt : nullptr))
            m_done = true;
        else if (named)
            m_readFailed
                = m_readFailed || (delimiter != ";" && !followDelimited(m_at, delimiter, false));
        else if (!m_readFailed && closed
                 && !followLongLine(from, end, m_at, {}, m_plain ? &command : nullptr, !m_plain,
                                    m_plain && m_openedInText, modeAt))
            m_readFailed = true;
    }

    // A block of short lines: only the lines that hold a keyword of a value still unknown are
    // read. With backslash escapes off, the lines are read for their statements too, and a
    // line that holds a keyword is read with the whole statement it stands in.
    void readBlock(std::string_view block, std::uint64_t blockAt)
    {
        m_search.newBlock();
        std::size_t cursor
            = m_ahead.clear(m_triggers, blockAt, blockAt + block.size()) ? block.size() : 0;
        if (m_readTo > blockAt)
            cursor = std::max(
                cursor, std::size_t(std::min<std::uint64_t>(m_readTo - blockAt, block.size())));
        // With backslash escapes off: the lines before lexed are read for their statements,
        // and the statement open there begins at statement (0 for one begun in a block before).
        std::size_t lexed = 0;
        std::size_t statement = 0;
        bool begunBefore = m_in != 0;
        auto lexLine = [&] {
            const void *e = std::memchr(block.data() + lexed, m_sep, block.size() - lexed);
            const std::size_t end
                = e ? std::size_t(static_cast<const char *>(e) - block.data()) : block.size();
            std::string_view text = block.substr(lexed, end - lexed);
            if (!m_in) {
                statement = lexed;
                begunBefore = false;
                opened(blockAt + lexed);
                if (blockAt + lexed == 0)
                    text.remove_prefix(util::sqltext::byteOrderMarkSize(text));
            }
            // A line the client takes whole for a command of its own by its name (where no
            // statement text stands before it) is no statement text: a quote in it opens
            // nothing.
            std::string delimiter = ";";
            if (m_in || m_text || !util::sqltext::followNamedCommand(text, delimiter))
                m_in = sqltext::plainStateAtLineEnd(sqltext::plainStateAfter(text, m_in, m_text));
            lexed = e ? end + 1 : block.size();
            return end;
        };
        while (cursor < block.size()) {
            const std::size_t m = m_search.next(block, cursor);
            if (m == block.size())
                break;
            const void *prev = memrchr(block.data() + cursor, m_sep, m - cursor);
            const std::size_t start
                = prev ? std::size_t(static_cast<const char *>(prev) - block.data()) + 1 : cursor;
            const void *end = std::memchr(block.data() + m, m_sep, block.size() - m);
            std::size_t stop
                = end ? std::size_t(static_cast<const char *>(end) - block.data()) : block.size();
            std::size_t first = start;
            if (m_plain) {
                while (lexed < start)
                    lexLine();
                if (!m_in)
                    statement = start;
                first = statement;
                do
                    stop = lexLine();
                while (m_in && lexed < block.size());
            }
            const bool lastBlock = blockAt + block.size() >= m_reader.size();
            if (m_plain && (begunBefore || (m_in && !lastBlock))) {
                // The statement stands in blocks before or after this one too: read whole from
                // the dump. (One open to the dump's end in its last block ends at stop, before
                // the last line end.)
                std::uint64_t to = blockAt + stop;
                if (m_in && !lastBlock && !statementEndFrom(blockAt + block.size(), m_in, to)) {
                    m_readFailed = true;
                    break;
                }
                const std::uint64_t from = begunBefore ? m_openedAt : blockAt + first;
                std::size_t modeAt = bytes::npos;
                if (scannedRange(from, to, &modeAt)) {
                    m_done = true;
                    break;
                }
                // Followed as a statement of one block is (followLine): its mode, and a "\d"
                // that stands in it, which the client reads wherever it stands. (m_in is where
                // the block leaves it, not where it ends.)
                if (!followLongLine(from, to, to, {}, nullptr, false, m_openedInText, modeAt)) {
                    m_readFailed = true;
                    break;
                }
                if (to >= blockAt + block.size())
                    break;
            } else {
                if (scannedCutLine(block, blockAt, first, stop, end != nullptr))
                    break;
                std::string_view line = block.substr(first, stop - first);
                if (!line.empty() && line.back() == '\r')
                    line.remove_suffix(1);
                ViewText text(line);
                if (scanned(text)) {
                    m_done = true;
                    break;
                }
                if (followLine(line, blockAt + first, m_plain && m_openedInText)) {
                    // The statements after this one are read in the new mode: with escapes
                    // off, from the next line on.
                    lexed = std::min(stop + 1, block.size());
                    begunBefore = false;
                }
            }
            cursor = stop + 1;
        }
        while (m_plain && !m_done && lexed < block.size())
            lexLine();
    }

    const ScrubSQL::ScanSettings &m_settings;
    // A long line is read this many bytes at a time.
    const std::size_t m_longWindow;
    Scan &m_scan;
    DumpReader &m_reader;
    const char m_sep;
    // With backslash escapes off a statement can stand on several lines (its values hold their
    // line ends as they are): a line of the scan is then the whole statement. They are on when
    // the dump is loaded, and a statement that sets the SQL mode can turn them off or on for the
    // statements after it.
    bool m_plain = false;
    char m_in = 0; // where the lines read so far leave their statement
    // Statement text stands open where they leave it (with escapes off: the client's statement
    // goes on into the next line, where a command's name is statement text).
    bool m_text = false;
    // The dump before this has been followed for the mode (a stretch under another delimiter).
    std::uint64_t m_followedTo = 0;
    std::uint64_t m_openedAt = 0; // where in the dump the statement open there begins
    bool m_openedInText = false; // statement text stood open there
    // The last line's start where nothing stood open, statement text included (with escapes off).
    std::uint64_t m_clearAt = 0;
    // Where the reader was told to stop (searchAhead()); 0: it reads to the dump's end.
    std::uint64_t m_cutAt = 0;
    std::uint64_t m_at = 0; // where in the dump the next block begins
    // Where the last line the scan read (a statement of several lines) ends: a keyword before
    // it has been read with it.
    std::uint64_t m_readTo = 0;
    bool m_readFailed = false;
    bool m_done = false;
    std::vector<Scan::Trigger> m_triggers;
    TriggerSearch m_search;
    Ahead m_ahead;
    sqltext::ModeFollower m_mode;
    // A long line is read a window at a time into the same memory (and the last bytes of the
    // window before, when it is read on for its end); read, not mapped: the page
    // faults of a mapping cost several times the copy (on a virtual machine, five times on a
    // gigabyte).
    std::unique_ptr<char[]> m_window;
    // The windows a long line is read on in on several threads (readOnInParallel()).
    std::vector<std::shared_ptr<char[]>> m_parallelWindows;
};

} // namespace

DumpScan::DumpScan(const ScrubSQL::ScanSettings &settings, bool multisite)
    : m_settings(settings)
    , m_multisite(multisite)
{ }

DumpScan::~DumpScan() = default;

bool DumpScan::read(const QString &dump)
{
    Scan scan;
    scan.multisite = m_multisite;
    m_searchesAhead = 0;
    bool ok = false;
    DumpReader reader;
    if (reader.open(dump)) {
        Reading reading(m_settings, scan, reader);
        ok = reading.run();
        m_searchesAhead = reading.searches();
    }
    m_found = { scan.siteUrl, scan.home,           scan.domain,         scan.baseDir,
                scan.opener,  scan.pendingSiteUrl, scan.fallbackOpener, scan.fallbackBaseDir };
    return ok;
}

} // namespace scrub
