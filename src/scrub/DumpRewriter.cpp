#include "scrub/DumpRewriter.h"

#include "scrub/ByteText.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>
#include <array>
#include <atomic>
#include <exception>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace scrub {

namespace {
using bytes::npos;
}

namespace {

// True when an occurrence of f can overlap a written copy of t, whatever stands around it: one
// holds the other, or an end of t can begin or end f. An empty t joins the text on its two
// sides, which can form anything.
bool mayOverlap(std::string_view t, std::string_view f)
{
    if (t.empty())
        return true;
    if (t.find(f) != npos || f.find(t) != npos)
        return true;
    const std::size_t m = std::min(t.size(), f.size());
    for (std::size_t l = 1; l < m; ++l) {
        if (t.substr(t.size() - l) == f.substr(0, l) || t.substr(0, l) == f.substr(f.size() - l))
            return true;
    }
    return false;
}

// True when f lies inside t wherever it meets an occurrence of t: t holds f, f does not hold t,
// and no end of t can begin or end f (an occurrence of f is then either inside one of t or
// apart from it).
bool onlyInside(std::string_view t, std::string_view f)
{
    if (f.size() >= t.size() || t.find(f) == npos)
        return false;
    for (std::size_t l = 1; l < f.size(); ++l) {
        if (t.substr(t.size() - l) == f.substr(0, l) || t.substr(0, l) == f.substr(f.size() - l))
            return false;
    }
    return true;
}

bool hasDigit(std::string_view s)
{
    return s.find_first_of("0123456789") != npos;
}

// A text that ends in a backslash, written or removed, can change whether the byte after it is
// escaped, and so whether a later search text begins there.
bool endsInBackslash(std::string_view s)
{
    return !s.empty() && s.back() == '\\';
}

// The occurrences the scan listed that begin inside an escape sequence of the line (the "n" of
// "\\n") are none: they go from the lists, and what occurs is counted again. A scan that could
// not list them all keeps its counts; the walks that search again pass over such places. A
// private token is no text of the dump: it stays wherever it stands (a backslash written before
// it by a later translation escapes nothing of it). The scan's needles are the translations in
// order, or, with single set, that one translation alone.
void dropEscaped(std::string_view line, LineScan &scan, const std::vector<PreparedPair> &pairs,
                 long single = -1, void (*progress)(void *) = nullptr, void *context = nullptr)
{
    if (!scan.listed || (single >= 0 && pairs[std::size_t(single)].restoresToken))
        return;
    std::size_t kept = 0;
    std::size_t mark = std::size_t(1) << 20;
    for (std::size_t i = 0; i < scan.starts.size(); ++i) {
        if (progress && scan.starts[i] >= mark) {
            progress(context);
            mark = scan.starts[i] + (std::size_t(1) << 20);
        }
        const std::size_t pair = single >= 0 ? std::size_t(single) : scan.needles[i];
        if (!pairs[pair].restoresToken && bytes::escapedAt(line, scan.starts[i]))
            continue;
        scan.starts[kept] = scan.starts[i];
        scan.needles[kept] = scan.needles[i];
        ++kept;
    }
    if (kept == scan.starts.size())
        return;
    scan.starts.resize(kept);
    scan.needles.resize(kept);
    std::fill(scan.occurs.begin(), scan.occurs.end(), 0);
    scan.distinct = 0;
    for (const std::uint32_t k : scan.needles) {
        if (!scan.occurs[k]) {
            scan.occurs[k] = 1;
            ++scan.distinct;
        }
    }
}

// Above this many translations the table is not analysed: each one searches the line again.
constexpr std::size_t MaxAnalysed = 64;

} // namespace

DumpRewriter::DumpRewriter(const std::vector<BytePair> &pairs, sqltext::QuoteStyle style)
    : m_source(pairs)
    , m_style(style)
    , m_finder({})
{
    for (const BytePair &p : pairs) {
        // A search text holding a line end can never match inside a line.
        if (p.from.empty() || p.from.find_first_of("\r\n") != std::string::npos)
            continue;
        m_pairs.push_back(PreparedPair::make(p, style));
    }
    std::vector<std::string> needles;
    for (const PreparedPair &p : m_pairs)
        needles.push_back(p.from);
    m_finder = MultiFinder(needles);

    // What a translation writes (its replacement, in both forms, and the new digits of
    // serialized lengths) and what it removes (its search text) can only touch a later search
    // text that overlaps them.
    const std::size_t n = m_pairs.size();
    m_affects.assign(n * n, 0);
    m_final.assign(n, 1);
    for (std::size_t k = 0; k < n; ++k) {
        const PreparedPair &a = m_pairs[k];
        for (std::size_t j = k + 1; j < n; ++j) {
            const std::string &f = m_pairs[j].from;
            const bool touches = n > MaxAnalysed || hasDigit(f) || mayOverlap(a.to, f)
                || mayOverlap(a.toEscaped, f) || mayOverlap(a.from, f) || endsInBackslash(a.to)
                || endsInBackslash(a.from);
            m_affects[k * n + j] = touches;
            // A later search text found only inside this one's search text (the old folder
            // holds the old domain) loses just the occurrences this one replaces, the ones it
            // would no longer find: one walk of the line takes the leftmost, this one first where
            // both begin, and one that this one does not replace (across the edge of a
            // serialized string) is the later one's, as it would be after it.
            const bool inside = onlyInside(a.from, f) && !mayOverlap(a.to, f)
                && !mayOverlap(a.toEscaped, f) && !mayOverlap(a.toEscapedDq, f);
            const bool walkTouches = n > MaxAnalysed || hasDigit(f) || endsInBackslash(a.to)
                || endsInBackslash(a.from) || (touches && !inside);
            if (walkTouches)
                m_final[k] = 0;
        }
    }
    m_status.assign(n, 0);
    for (const PreparedPair &p : m_pairs)
        m_single.emplace_back(std::vector<std::string> { p.from });

    // A line is cut between the ")" and the "," of "),(": no occurrence may hold both, nor
    // take either away (so that no later one can hold the cut either).
    m_cuttable = true;
    for (const PreparedPair &p : m_pairs) {
        m_maxFrom = std::max(m_maxFrom, p.from.size());
        if (p.from.find("),") != npos || p.from.back() == ')' || p.from.front() == ',')
            m_cuttable = false;
    }
}

DumpRewriter::~DumpRewriter() = default;

std::size_t DumpRewriter::headEnd(std::string_view line)
{
    // The first 50 characters (not bytes) of the line: the first 50 bytes when they are all
    // ASCII, as table names are.
    const std::size_t probe = std::min<std::size_t>(line.size(), 50);
    std::size_t end = probe;
    for (std::size_t i = 0; i < probe; ++i) {
        if (static_cast<unsigned char>(line[i]) >= 0x80) {
            end = 0;
            int chars = 0;
            while (end < line.size() && chars < 50) {
                ++end;
                while (end < line.size() && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80)
                    ++end;
                ++chars;
            }
            break;
        }
    }
    return end;
}

bool DumpRewriter::isProtectedRow(std::string_view line)
{
    const std::size_t end = headEnd(line);
    // Each name holds one underscore: look only around the underscores of the head.
    static constexpr std::string_view names[]
        = { "mailpress_mails`", "aiowps_", "cf7dbplugin_submits" };
    const std::string_view head = line.substr(0, end);
    for (std::size_t u = head.find('_'); u != npos; u = head.find('_', u + 1)) {
        for (const std::string_view name : names) {
            const std::size_t at = name.find('_');
            if (u >= at && u - at + name.size() <= head.size()
                && head.substr(u - at, name.size()) == name)
                return true;
        }
    }
    return false;
}

long DumpRewriter::directPair(std::string_view line) const
{
    // One search text, no serialized string whose length could change, a replacement that
    // goes in as it stands, and no later translation that could see anything new.
    if (m_scan.distinct != 1 || m_scan.serialMarker)
        return -1;
    std::size_t k = 0;
    while (!m_scan.occurs[k])
        ++k;
    const PreparedPair &pair = m_pairs[k];
    if (pair.escapeDiffers || !m_final[k] || protectedNow(line))
        return -1;
    return long(k);
}

// Every occurrence of the pair's search text replaced, left to right and without overlaps (as
// bytes::replaceAll does), at the places the scan listed.
template<class Sink>
void DumpRewriter::replaceScanned(std::string_view line, const PreparedPair &pair,
                                  Sink &&sink) const
{
    const std::size_t len = pair.from.size();
    std::size_t pos = 0;
    if (m_scan.listed) {
        for (const std::uint32_t start : m_scan.starts) {
            if (start < pos)
                continue; // overlaps the occurrence just replaced
            sink(line.substr(pos, start - pos));
            sink(std::string_view(pair.to));
            pos = start + len;
        }
    } else {
        for (std::size_t hit = bytes::find(line, pair.from, 0); hit != npos;) {
            if (!pair.restoresToken && bytes::escapedAt(line, hit)) {
                hit = bytes::find(line, pair.from, hit + 1);
                continue;
            }
            sink(line.substr(pos, hit - pos));
            sink(std::string_view(pair.to));
            pos = hit + len;
            hit = bytes::find(line, pair.from, pos);
        }
    }
    sink(line.substr(pos));
}

std::string_view DumpRewriter::rewriteLine(std::string_view line)
{
    m_finder.scanLine(line, m_scan);
    dropEscaped(line, m_scan, m_pairs);
    if (m_scan.distinct == 0)
        return line;
    const long k = directPair(line);
    if (k >= 0) {
        std::string &out = m_work[0];
        out.clear();
        replaceScanned(line, m_pairs[std::size_t(k)],
                       [&out](std::string_view s) { out.append(s); });
        return out;
    }
    return rewriteScanned(line);
}

bool DumpRewriter::oneWalk(std::string_view line)
{
    // Every translation that occurs must leave every later one as it found it (nothing it
    // writes or removes can form or break a later search text, nor a length digit it holds),
    // and the head that names the table must stay as it is, so that whether the row is
    // protected cannot change between them.
    if (m_scan.distinct < 2 || !m_scan.listed || !m_scan.markersListed)
        return false;
    const std::size_t n = m_pairs.size();
    if (n > MaxAnalysed)
        return false;
    for (std::size_t k = 0; k < n; ++k) {
        if (m_scan.occurs[k] && !m_final[k])
            return false;
    }
    const std::size_t head = m_inPiece ? 0 : headEnd(line);
    m_merged.clear();
    for (std::size_t i = 0; i < m_scan.starts.size(); ++i) {
        if (m_scan.starts[i] < head)
            return false;
        m_merged.push_back(std::uint64_t(m_scan.starts[i]) << 32 | m_scan.needles[i]);
    }
    if (protectedNow(line))
        return false;
    std::sort(m_merged.begin(), m_merged.end());
    m_hits.clear();
    m_hitPairs.clear();
    for (const std::uint64_t v : m_merged) {
        m_hits.push_back(std::uint32_t(v >> 32));
        m_hitPairs.push_back(std::uint32_t(v));
    }
    return true;
}

std::string_view DumpRewriter::rewriteScanned(std::string_view line)
{
    const std::size_t n = m_pairs.size();
    if (oneWalk(line)) {
        LineScrubber::Index index;
        index.hits = m_hits.data();
        index.hitCount = m_hits.size();
        index.hitPairs = m_hitPairs.data();
        index.markers = m_scan.markers.data();
        index.markerCount = m_scan.markers.size();
        m_scrubber.scrubLine(line, m_pairs.data(), m_work[0], &index);
        m_firstRepairs = m_scrubber.repairs();
        return m_work[0];
    }
    for (std::size_t j = 0; j < n; ++j)
        m_status[j] = m_scan.occurs[j] ? 1 : 0;
    std::string_view cur = line;
    int flip = 0;
    int protectedRow = -1; // not yet known
    for (std::size_t k = 0; k < n; ++k) {
        const PreparedPair &pair = m_pairs[k];
        if (m_status[k] == 0)
            continue;
        // Where the search text and the serialized strings stand: from the scan of the line
        // while no translation has changed it, else from a scan of the line as it is now.
        const LineScan *scan = &m_scan;
        if (cur.data() != line.data()) {
            m_single[k].scanLine(cur, m_scanNow);
            dropEscaped(cur, m_scanNow, m_pairs, long(k));
            if (!m_scanNow.distinct)
                continue;
            scan = &m_scanNow;
        }
        if (protectedRow < 0)
            protectedRow = protectedNow(cur) ? 1 : 0;
        // A row that an earlier translation made untouchable keeps what that one wrote, its
        // private token turned back included.
        if (protectedRow && !pair.restoresToken)
            continue;
        LineScrubber::Index index;
        const LineScrubber::Index *useIndex = nullptr;
        if (scan->listed && scan->markersListed) {
            if (scan->distinct == 1) {
                index.hits = scan->starts.data();
                index.hitCount = scan->starts.size();
            } else {
                m_hits.clear();
                for (std::size_t i = 0; i < scan->starts.size(); ++i) {
                    if (scan->needles[i] == k)
                        m_hits.push_back(scan->starts[i]);
                }
                index.hits = m_hits.data();
                index.hitCount = m_hits.size();
            }
            index.markers = scan->markers.data();
            index.markerCount = scan->markers.size();
            useIndex = &index;
        }
        m_scrubber.scrubLine(cur, pair, m_work[flip], useIndex);
        if (cur.data() == line.data())
            m_firstRepairs = m_scrubber.repairs();
        // The table name stands at the start; look again only if a translation changed it.
        if (cur.substr(0, 256) != std::string_view(m_work[flip]).substr(0, 256))
            protectedRow = -1;
        cur = m_work[flip];
        flip ^= 1;
        for (std::size_t j = k + 1; j < n; ++j) {
            if (m_affects[k * n + j])
                m_status[j] = -1; // look at the line as it is now
        }
    }
    return cur;
}

namespace {
// Dumps smaller than this are rewritten by one thread: starting threads would gain next to
// nothing on them.
constexpr std::size_t ParallelFrom = 8 * DumpReader::ChunkSize;
// More threads gain nothing more on dumps of short or of long lines (three keep about two
// processors busy: the disk and the writing in file order set the pace) and cost a few blocks of
// memory each (about 7 MB), which the bound of memory has no room for.
constexpr int MaxThreads = 3;
constexpr std::size_t ParallelChunk = DumpReader::ChunkSize / 2;
} // namespace

// A rewritten block kept until the blocks before it are written.
struct DumpRewriter::BlockOutput
{
    void append(std::string_view s) { bytes.append(s); }
    void append(char c) { bytes.push_back(c); }
    std::string bytes;
};

// What the threads of one parallel rewrite share. The blocks are numbered in file order as
// they are taken; the one numbered nextWrite is the next to go to the writer.
struct DumpRewriter::Shared
{
    struct Parked
    {
        std::unique_ptr<BlockOutput> output;
        std::size_t size; // of the block read
    };

    Shared(DumpReader &r, DumpWriter &w)
        : reader(r)
        , writer(w)
    { }

    // Whether another block may be taken now: the blocks taken and not yet written stay within
    // a few chunks (one is always allowed, however long its lines).
    // While a long line is rewritten whole (in the memory one thread may take), nothing more.
    bool mayTake() const
    {
        return !wholeLine && (inFlight == 0 || inFlightBytes < inFlightLimit);
    }
    // Called with the mutex held, after block number nextWrite is written.
    void retire(std::size_t size)
    {
        ++nextWrite;
        --inFlight;
        inFlightBytes -= size;
    }

    DumpReader &reader;
    DumpWriter &writer;
    DumpRewriter *first = nullptr; // the only one given blocks of long lines
    std::size_t chunk = 0; // the reader's
    std::size_t inFlightLimit = 0;
    std::size_t pieceSize = 0; // of long lines

    std::mutex takeMutex; // held while a block is taken and numbered
    std::uint64_t nextSeq = 0;

    std::mutex mutex; // everything below
    std::condition_variable cond;
    std::uint64_t taken = 0; // blocks taken so far
    std::uint64_t nextWrite = 0;
    bool writing = false; // a thread is writing (block nextWrite, or parked ones)
    bool exhausted = false; // no block left to take
    bool stop = false; // a write failed or a thread threw: take nothing more
    std::size_t inFlight = 0;
    std::size_t inFlightBytes = 0;
    bool wholeLine = false;
    std::uint64_t bytesRead = 0;
    std::map<std::uint64_t, Parked> parked;
    std::vector<std::unique_ptr<BlockOutput>> spare;
    std::exception_ptr error;

    // The long line being cut into pieces (under takeMutex).
    std::shared_ptr<LongLine> line;
    std::shared_ptr<WindowPool> windows; // for all of them
};

// The windows in which long lines are read for their cuts: a few times the size of a piece, up
// to a megabyte, in buffers of twice that size, kept for the next window once the pieces cut
// from one are rewritten (fresh memory costs a page fault a page).
class DumpRewriter::WindowPool : public std::enable_shared_from_this<WindowPool>
{
public:
    explicit WindowPool(std::size_t pieceSize)
        : window(std::clamp<std::size_t>(4 * pieceSize, 64, std::size_t(1) << 20))
    { }
    ~WindowPool()
    {
        for (char *p : m_free)
            delete[] p;
    }
    std::shared_ptr<char[]> take()
    {
        char *p = nullptr;
        {
            std::lock_guard lock(m_mutex);
            if (!m_free.empty()) {
                p = m_free.back();
                m_free.pop_back();
            }
        }
        if (!p)
            p = new char[2 * window];
        return std::shared_ptr<char[]>(p, [pool = shared_from_this()](char *q) { pool->giveBack(q); });
    }

private:
    void giveBack(char *p)
    {
        std::lock_guard lock(m_mutex);
        if (m_free.size() < Kept)
            m_free.push_back(p);
        else
            delete[] p;
    }
    static constexpr std::size_t Kept = 3;

public:
    const std::size_t window;

private:
    std::mutex m_mutex;
    std::vector<char *> m_free;
};

// A long line shared by the threads that rewrite its pieces.
struct DumpRewriter::LongLine
{
    DumpReader *reader = nullptr;
    DumpReader::Block block; // the reader's, given back once the line is cut whole
    std::uint64_t offset = 0; // of the line in the dump
    std::size_t length = 0; // of the line without its line end
    std::size_t pieceSize = 0;
    std::size_t cut = 0; // where the next piece begins
    // How far the line has been read for its row boundaries, and what is open there: the
    // quote of a literal, '`' in a name, '*' in a comment (0: none).
    std::size_t lexPos = 0;
    char lexIn = 0;
    bool noCuts = false;
    // The bytes [bufStart, bufStart + bufSize) of the line, read for the cuts (read, not
    // mapped: page faults here would wait on the other threads' memory calls). A window begins
    // where the piece being cut does, so that the piece, once cut, is rewritten from the window
    // itself, read once; a window is never written again once read (the pieces cut from it
    // keep it until they are rewritten).
    std::shared_ptr<const char[]> buf;
    std::size_t bufStart = 0;
    std::size_t bufSize = 0;
    // Pieces not yet rewritten, and one for the cutting until the last piece is cut.
    std::atomic<long> open { 1 };
    std::atomic<bool> occurs { false }; // a search text occurs in some piece
    // Occurrences found in the pieces, those in escape sequences included, and whether any.
    std::atomic<std::uint64_t> found { 0 };
    std::atomic<bool> foundAny { false };
    // The first translation the line goes through (-1: none, -2: not known yet, -3: the line
    // could not be read for it).
    std::mutex firstMutex;
    int firstPair = -2;

    // The first rows of the line, whose head names the table, are no longer than this.
    static constexpr std::size_t FirstRows = std::size_t(1) << 20;
    std::shared_ptr<WindowPool> windows; // the rewrite's

    std::size_t bufEnd() const { return bufStart + bufSize; }
    // Makes [i, i + need) readable (as far as the line goes); false on a read error. The new
    // window keeps the piece being cut from where it begins, unless the piece is longer than a
    // window already (it is then read again when it is rewritten).
    bool ensure(std::size_t i, std::size_t need)
    {
        if (i >= bufStart && (i + need <= bufEnd() || bufEnd() >= length))
            return true;
        return move(i);
    }
    bool move(std::size_t i)
    {
        const std::size_t window = windows->window;
        const std::size_t from = cut <= i && i - cut < window ? cut : i;
        const std::size_t size = std::min(window + (i - from), length - from);
        std::shared_ptr<char[]> next = windows->take(); // size < 2 * window
        // What the old window holds of the new one is copied, the rest read.
        std::size_t kept = 0;
        if (buf && from >= bufStart && from < bufEnd()) {
            kept = std::min(bufEnd() - from, size);
            std::memcpy(next.get(), buf.get() + (from - bufStart), kept);
        }
        buf.reset();
        bufStart = from;
        bufSize = 0;
        if (kept < size && !reader->readRange(offset + from + kept, size - kept, next.get() + kept))
            return false;
        buf = std::move(next);
        bufSize = size;
        return true;
    }
    // The bytes [from, to) of the line when the window holds them all (else null).
    const char *held(std::size_t from, std::size_t to) const
    {
        return buf && from >= bufStart && to <= bufEnd() ? buf.get() + (from - bufStart) : nullptr;
    }

    // The bytes outside quotes at which the cutting has something to decide.
    static bool opens(char c)
    {
        static constexpr auto table = [] {
            std::array<bool, 256> t {};
            for (const unsigned char b : std::string_view("'\"`/#-s)"))
                t[b] = true;
            return t;
        }();
        return table[static_cast<unsigned char>(c)];
    }

    // The end of the next piece: the first row boundary at least pieceSize after cut, read
    // the way the rewrite reads the line's literals, or the end of the line.
    std::size_t nextEnd()
    {
        const std::size_t n = length;
        const std::size_t want = cut + pieceSize;
        std::size_t i = lexPos;
        char in = lexIn;
        while (!noCuts && i < n) {
            if (!ensure(i, 3)) {
                noCuts = true; // the reader says why
                break;
            }
            const std::size_t end = bufEnd();
            const char *p = buf.get() - bufStart; // p[x] for x in [bufStart, end)
            if (in == '`') {
                const void *q = std::memchr(p + i, '`', end - i);
                i = q ? std::size_t(static_cast<const char *>(q) - p) + 1 : end;
                in = q ? 0 : in;
                continue;
            }
            if (in == '*') {
                const std::size_t close = std::string_view(p + i, end - i).find("*/");
                if (close != npos) {
                    i += close + 2;
                    in = 0;
                } else {
                    i = end < n ? std::max(i + 1, end - 1) : n; // a "*" at the end may begin it
                }
                continue;
            }
            if (in) {
                // The next quote of the literal's kind: it is escaped when an odd run of
                // backslashes stands right before it (the byte before the run is no
                // backslash, so the run's first one begins an escape), and doubled when
                // another follows.
                const void *q = std::memchr(p + i, in, end - i);
                if (!q) {
                    // A backslash at the end escapes the first byte after it.
                    std::size_t run = 0;
                    while (run < end - i && p[end - 1 - run] == '\\')
                        ++run;
                    i = end + (run % 2);
                    continue;
                }
                const std::size_t q0 = std::size_t(static_cast<const char *>(q) - p);
                std::size_t run = 0;
                while (run < q0 - i && p[q0 - 1 - run] == '\\')
                    ++run;
                if (run % 2) {
                    i = q0 + 1;
                } else if (q0 + 1 >= end && end < n) {
                    i = q0; // read on from the quote to see the byte after it
                    if (!ensure(i, 3) || bufEnd() <= i + 1) {
                        noCuts = true;
                        break;
                    }
                } else if (q0 + 1 < n && p[q0 + 1] == in) {
                    i = q0 + 2;
                } else {
                    in = 0;
                    i = q0 + 1;
                }
                continue;
            }
            // Outside quotes: on to the next byte that can open something or end a row, as
            // far as the window holds the two bytes after it.
            const std::size_t stop = end >= n ? n : end - 2;
            while (i < stop && !opens(p[i]))
                ++i;
            if (i >= stop)
                continue;
            const char c = p[i];
            const char c1 = i + 1 < n ? p[i + 1] : 0;
            if (c == '\'' || c == '"' || c == '`') {
                in = c;
                ++i;
            } else if (c == '/' && c1 == '*') {
                in = '*';
                i += 2;
            } else if (c == '#' || (c == '-' && c1 == '-')) {
                noCuts = true; // a comment runs to the end of the line
            } else if (c == 's' && c1 == ':') {
                noCuts = true; // a serialized string outside quotes may end anywhere
            } else if (c == ')' && i + 1 >= want && c1 == ',' && i + 2 < n && p[i + 2] == '(') {
                lexPos = i + 1;
                lexIn = 0;
                return i + 1;
            } else {
                ++i;
            }
        }
        lexPos = n;
        return n;
    }
};

// One piece of a long line: [start, end) of its text.
struct DumpRewriter::Piece
{
    std::shared_ptr<LongLine> line;
    std::size_t start = 0;
    std::size_t end = 0;
    bool last = false;
    // The piece's bytes in the window it was cut from, when that holds them all.
    std::shared_ptr<const char[]> window;
    const char *bytes = nullptr;
    std::size_t size() const { return end - start; }
};

int DumpRewriter::threadsFor(const DumpReader &reader) const
{
    if (m_threads > 0)
        return m_threads;
    if (reader.size() < ParallelFrom)
        return 1;
    // One processor stays for the reading and writing helpers.
    const int cores = int(std::thread::hardware_concurrency());
    return std::clamp(cores - 1, 1, MaxThreads);
}

bool DumpRewriter::run(DumpReader &reader, DumpWriter &writer, LineEnd lineEnd)
{
    m_lineEnd = lineEnd;
    m_sep = DumpReader::separatorFor(lineEnd);
    m_eol = lineEnd == LineEnd::CRLF ? std::string_view("\r\n")
        : lineEnd == LineEnd::CR     ? std::string_view("\r")
                                     : std::string_view("\n");
    if (const int threads = threadsFor(reader); threads > 1)
        return runParallel(reader, writer, threads);
    reader.setLongLines(m_longLine);
    for (;;) {
        const DumpReader::Block block = reader.next(m_sep);
        if (block.end())
            break;
        if (block.isLong) {
            m_bytesRead += block.size;
            if (!processLong(reader, block, writer))
                return false;
        } else {
            m_bytesRead += block.bytes.size();
            processBlock(block.bytes, writer);
        }
        if (writer.failed())
            return false;
    }
    return !reader.failed() && !writer.failed();
}

bool DumpRewriter::runParallel(DumpReader &reader, DumpWriter &writer, int threads)
{
    std::vector<std::unique_ptr<DumpRewriter>> helpers;
    for (int i = 1; i < threads; ++i) {
        helpers.push_back(std::make_unique<DumpRewriter>(m_source, m_style));
        DumpRewriter &h = *helpers.back();
        h.m_lineEnd = m_lineEnd;
        h.m_sep = m_sep;
        h.m_eol = m_eol;
        h.m_longLine = m_longLine;
        h.m_bodyLimit = m_bodyLimit;
        h.m_spillFolder = m_spillFolder;
        h.m_pieceSize = m_pieceSize;
    }
    reader.setLongLines(m_longLine);
    Shared shared(reader, writer);
    shared.first = this;
    // Smaller blocks than one thread reads: the memory of the blocks in flight stays that of
    // one thread's.
    reader.setBuffers(threads + 2, std::min(ParallelChunk, reader.chunk()));
    shared.chunk = reader.chunk();
    shared.inFlightLimit = std::size_t(threads + 1) * shared.chunk;
    shared.pieceSize = m_pieceSize ? m_pieceSize : shared.chunk / 4;
    shared.windows = std::make_shared<WindowPool>(shared.pieceSize);

    std::vector<std::thread> pool;
    try {
        for (const auto &h : helpers)
            pool.emplace_back([&shared, rewriter = h.get()] { rewriter->work(shared); });
    } catch (const std::system_error &) {
        // Fewer threads than wanted: the ones there are do the work.
    }
    work(shared);
    for (std::thread &t : pool)
        t.join();
    if (shared.line)
        reader.giveBack(shared.line->block); // stopped while it was cut
    m_bytesRead += shared.bytesRead;
    for (const auto &h : helpers)
        m_linesRewritten += h->m_linesRewritten;
    if (shared.error)
        std::rethrow_exception(shared.error);
    return !shared.stop && !reader.failed() && !writer.failed();
}

// One thread of a parallel rewrite, with this rewriter's own state.
void DumpRewriter::work(Shared &sh)
{
    // Writes the outputs parked in order behind the one just written (called with the mutex
    // held, which it lets go of while it writes).
    auto writeParked = [&sh](std::unique_lock<std::mutex> &lock) {
        while (!sh.stop && !sh.parked.empty() && sh.parked.begin()->first == sh.nextWrite) {
            Shared::Parked next = std::move(sh.parked.begin()->second);
            sh.parked.erase(sh.parked.begin());
            lock.unlock();
            sh.writer.append(next.output->bytes);
            // Outputs of long lines are not kept.
            if (next.output->bytes.capacity() > 3 * sh.chunk)
                next.output.reset();
            lock.lock();
            sh.retire(next.size);
            if (next.output)
                sh.spare.push_back(std::move(next.output));
            sh.cond.notify_all();
        }
    };
    try {
        for (;;) {
            DumpReader::Block block;
            Piece piece;
            std::uint64_t seq = 0;
            {
                std::unique_lock take(sh.takeMutex);
                {
                    std::unique_lock lock(sh.mutex);
                    sh.cond.wait(lock, [&] { return sh.stop || sh.exhausted || sh.mayTake(); });
                    if (sh.stop || sh.exhausted)
                        return;
                }
                if (!sh.line) {
                    // Blocks of long lines read into memory (a block grows past a chunk only
                    // for a line longer than half of one) are left to the first thread: only
                    // its rewriter keeps the memory they need. A mapped line is cut by
                    // whichever thread comes first (a rewriter lets go of what such a line took).
                    const std::size_t next = sh.reader.peekSize(m_sep);
                    if (this != sh.first && next > sh.chunk && next != std::size_t(-1)) {
                        const std::uint64_t seen = sh.nextSeq;
                        take.unlock();
                        std::unique_lock lock(sh.mutex);
                        sh.cond.wait(lock, [&] { return sh.stop || sh.exhausted || sh.taken != seen; });
                        continue;
                    }
                    block = sh.reader.takeBlock(m_sep);
                    if (block.isLong) {
                        std::lock_guard lock(sh.mutex);
                        sh.bytesRead += block.size;
                    }
                    if (block.isLong && !sh.stop) {
                        sh.line = startLongLine(sh.reader, block, sh.pieceSize, sh.windows);
                        if (sh.line)
                            block = {};
                    }
                }
                if (sh.line) {
                    LongLine &l = *sh.line;
                    piece.line = sh.line;
                    piece.start = l.cut;
                    piece.end = l.nextEnd();
                    piece.last = piece.end >= l.length;
                    if ((piece.bytes = l.held(piece.start, piece.end)))
                        piece.window = l.buf;
                    l.cut = piece.end;
                    ++l.open;
                    if (piece.last) {
                        // Cut whole: the reader's block and the reading for the cuts go.
                        l.buf.reset();
                        l.bufSize = 0;
                        sh.reader.giveBack(l.block);
                        l.block = {};
                        --l.open;
                        sh.line.reset();
                    }
                }
                std::lock_guard lock(sh.mutex);
                if (!piece.line && block.end()) {
                    sh.exhausted = true;
                    sh.cond.notify_all();
                    return;
                }
                seq = sh.nextSeq++;
                sh.taken = sh.nextSeq;
                ++sh.inFlight;
                // A piece counts as a whole block: as many are rewritten at once, each with
                // less memory.
                sh.inFlightBytes += piece.line ? sh.chunk : block.bytes.size();
                if (!piece.line && !block.isLong)
                    sh.bytesRead += block.bytes.size();
                sh.cond.notify_all();
            }
            // A piece of a row of megabytes is rewritten as a long line is.
            const bool streamed
                = piece.line && piece.size() > std::max(m_longLine, 2 * piece.line->pieceSize);
            if (block.isLong || streamed) {
                // Written straight into the writer: its turn first.
                {
                    std::unique_lock lock(sh.mutex);
                    sh.cond.wait(lock, [&] { return sh.stop || (!sh.writing && sh.nextWrite == seq); });
                    if (sh.stop) {
                        lock.unlock();
                        sh.reader.giveBack(block);
                        return;
                    }
                    sh.writing = true;
                    sh.wholeLine = !streamed;
                }
                bool ok = false;
                try {
                    ok = streamed ? processLongPiece(sh.reader, piece, sh.writer)
                                  : processLong(sh.reader, block, sh.writer);
                } catch (...) {
                    sh.reader.giveBack(block);
                    throw;
                }
                sh.reader.giveBack(block);
                std::unique_lock lock(sh.mutex);
                sh.wholeLine = false;
                sh.retire(streamed ? sh.chunk : 0);
                if (!ok)
                    sh.stop = true;
                writeParked(lock);
                sh.writing = false;
                if (sh.writer.failed())
                    sh.stop = true;
                sh.cond.notify_all();
                continue;
            }
            const std::size_t size = piece.line ? piece.size() : block.bytes.size();
            const std::size_t counted = piece.line ? sh.chunk : size;
            bool direct = false;
            bool ok = true;
            std::unique_ptr<BlockOutput> output;
            {
                // The block goes back to the reader however its rewrite ends.
                struct GiveBack
                {
                    DumpReader &reader;
                    const DumpReader::Block &block;
                    ~GiveBack() { reader.giveBack(block); }
                } giveBack { sh.reader, block };
                {
                    std::lock_guard lock(sh.mutex);
                    direct = !sh.writing && sh.nextWrite == seq;
                    if (direct) {
                        sh.writing = true;
                    } else if (!sh.spare.empty()) {
                        output = std::move(sh.spare.back());
                        sh.spare.pop_back();
                    }
                }
                if (!direct) {
                    if (!output)
                        output = std::make_unique<BlockOutput>();
                    // One size for the blocks of short lines, so that the outputs are reused
                    // as they are, never grown a little (and the old one left behind).
                    output->bytes.clear();
                    output->bytes.reserve(
                        std::max(size, piece.line ? piece.line->pieceSize : sh.chunk) * 5 / 4);
                }
                if (piece.line)
                    ok = processPiece(sh.reader, piece, output.get(), direct ? &sh.writer : nullptr);
                else if (direct)
                    processBlock(block.bytes, sh.writer);
                else
                    processBlock(block.bytes, *output);
            }
            std::unique_lock lock(sh.mutex);
            if (!ok)
                sh.stop = true;
            if (direct) {
                sh.retire(counted);
            } else {
                sh.parked.emplace(seq, Shared::Parked { std::move(output), counted });
                if (sh.writing || sh.parked.begin()->first != sh.nextWrite) {
                    sh.cond.notify_all();
                    continue; // written by the thread whose turn it is
                }
                sh.writing = true;
            }
            // This thread writes: whatever waits in order behind its block.
            writeParked(lock);
            sh.writing = false;
            if (sh.writer.failed())
                sh.stop = true;
            sh.cond.notify_all();
        }
    } catch (...) {
        std::lock_guard lock(sh.mutex);
        if (!sh.error)
            sh.error = std::current_exception();
        sh.stop = true;
        sh.cond.notify_all();
    }
}

template<class Out>
void DumpRewriter::processBlock(std::string_view block, Out &writer)
{
    const std::size_t size = block.size();
    std::size_t cursor = 0;
    while (cursor < size) {
        const std::size_t hit = m_finder.find(block, cursor);
        if (hit == npos) {
            copyLines(block.substr(cursor), writer);
            break;
        }
        const void *prevSep = memrchr(block.data() + cursor, m_sep, hit - cursor);
        const std::size_t lineStart
            = prevSep ? std::size_t(static_cast<const char *>(prevSep) - block.data()) + 1 : cursor;
        copyLines(block.substr(cursor, lineStart - cursor), writer);
        const void *sep = std::memchr(block.data() + hit, m_sep, size - hit);
        const std::size_t lineEnd
            = sep ? std::size_t(static_cast<const char *>(sep) - block.data()) : size;
        std::string_view line = block.substr(lineStart, lineEnd - lineStart);
        if (m_lineEnd != LineEnd::CR && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        m_finder.scanLine(line, m_scan);
        dropEscaped(line, m_scan, m_pairs);
        if (const long k = directPair(line); k >= 0) {
            replaceScanned(line, m_pairs[std::size_t(k)],
                           [&writer](std::string_view s) { writer.append(s); });
            ++m_linesRewritten;
        } else {
            const std::string_view result = rewriteScanned(line);
            if (result.data() != line.data())
                ++m_linesRewritten;
            writer.append(result);
        }
        writer.append(m_eol);
        cursor = sep ? lineEnd + 1 : size;
    }
}

// Lines in which no search text occurs: copied as they stand, each ended by the dump's line
// end (also a last line that had none).
template<class Out>
void DumpRewriter::copyLines(std::string_view lines, Out &writer)
{
    if (lines.empty())
        return;
    if (m_lineEnd == LineEnd::LF && !std::memchr(lines.data(), '\r', lines.size())) {
        writer.append(lines);
        if (lines.back() != '\n')
            writer.append('\n');
        return;
    }
    // Line by line, writing runs of lines that already end right in one piece.
    std::size_t runStart = 0;
    std::size_t pos = 0;
    while (pos < lines.size()) {
        const void *sep = std::memchr(lines.data() + pos, m_sep, lines.size() - pos);
        const std::size_t end
            = sep ? std::size_t(static_cast<const char *>(sep) - lines.data()) : lines.size();
        std::string_view content = lines.substr(pos, end - pos);
        bool clean = false;
        if (m_lineEnd == LineEnd::CRLF) {
            clean = sep && !content.empty() && content.back() == '\r';
        } else if (m_lineEnd == LineEnd::LF) {
            clean = sep && (content.empty() || content.back() != '\r');
        } else {
            clean = sep != nullptr;
        }
        if (!clean) {
            writer.append(lines.substr(runStart, pos - runStart));
            if (m_lineEnd != LineEnd::CR && !content.empty() && content.back() == '\r')
                content.remove_suffix(1);
            writer.append(content);
            writer.append(m_eol);
            runStart = end + (sep ? 1 : 0);
        }
        pos = end + (sep ? 1 : 0);
    }
    writer.append(lines.substr(runStart, lines.size() - runStart));
}

} // namespace scrub

namespace scrub {

// A file of the work folder that holds a long line between two translations: written in pieces,
// then mapped as the next translation's line.
struct DumpRewriter::Spill
{
    ~Spill()
    {
        map.reset();
        if (fd >= 0)
            ::close(fd);
    }
    bool open(const std::string &folder)
    {
        if (fd >= 0) {
            map.reset();
            return ::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0;
        }
        fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0) {
            // File systems without unnamed files: a named one, gone from the folder at once.
            std::string name = folder + "/.scrub-XXXXXX";
            fd = ::mkostemp(name.data(), O_CLOEXEC);
            if (fd >= 0)
                ::unlink(name.c_str());
        }
        return fd >= 0;
    }

    int fd = -1;
    DumpReader::Mapping map;
};

namespace {

// Hands the rewritten bytes on to the writer, or to a spill file; every few megabytes the
// pages of the mapped texts read so far are let go of.
class LongDrain : public ScrubOut::Drain
{
public:
    LongDrain(void (*drop)(void *), void *context, DumpWriter *writer, int fd)
        : m_drop(drop)
        , m_context(context)
        , m_writer(writer)
        , m_fd(fd)
    { }
    void write(std::string_view bytes) override
    {
        m_since += bytes.size();
        if (m_writer) {
            m_writer->append(bytes);
        } else {
            while (!bytes.empty() && !m_failed) {
                const ssize_t put = ::write(m_fd, bytes.data(), bytes.size());
                if (put < 0 && errno == EINTR)
                    continue;
                if (put <= 0) {
                    m_failed = true;
                    break;
                }
                bytes.remove_prefix(std::size_t(put));
            }
        }
        if (m_since >= (std::size_t(1) << 20)) {
            m_since = 0;
            m_drop(m_context);
        }
    }
    bool failed() const { return m_failed; }

private:
    void (*m_drop)(void *);
    void *m_context;
    DumpWriter *m_writer;
    int m_fd;
    bool m_failed = false;
    std::size_t m_since = 0;
};

} // namespace

void DumpRewriter::dropPages(void *self)
{
    auto *r = static_cast<DumpRewriter *>(self);
    r->m_longInput.drop();
    for (const auto &s : r->m_spill) {
        if (s)
            s->map.drop();
    }
}

bool DumpRewriter::processLong(DumpReader &reader, const DumpReader::Block &block,
                               DumpWriter &writer)
{
    if (!reader.map(block, m_longInput))
        return false;
    std::string_view line = m_longInput.bytes();
    if (!line.empty() && line.back() == m_sep)
        line.remove_suffix(1);
    if (m_lineEnd != LineEnd::CR && !line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    m_scrubber.setBodyLimit(m_bodyLimit);
    m_scrubber.setProgress(&DumpRewriter::dropPages, this);
    bool ok = false;
    try {
        ok = rewriteLong(line, writer);
    } catch (...) {
        m_scrubber.setProgress(nullptr, nullptr);
        m_longInput.reset();
        throw;
    }
    forgetLongLine();
    // Given back to the system: the allocator would keep them for other sizes.
    ::malloc_trim(0);
    writer.append(m_eol);
    return ok;
}

void DumpRewriter::forgetLongLine()
{
    m_scrubber.setProgress(nullptr, nullptr);
    m_longInput.reset();
    for (const auto &s : m_spill) {
        if (s)
            s->map.reset();
    }
    // The lists of a long line can take megabytes: not kept for the lines after it.
    m_scan = LineScan();
    m_scanNow = LineScan();
    std::vector<std::uint32_t>().swap(m_hits);
    std::vector<std::uint32_t>().swap(m_hitPairs);
    std::vector<std::uint64_t>().swap(m_merged);
}

// The steps of rewriteLine() and rewriteScanned(), with the line mapped and every text written
// on as it is made.
bool DumpRewriter::rewriteLong(std::string_view line, DumpWriter &writer, bool scanned)
{
    LongDrain toWriter(&DumpRewriter::dropPages, this, &writer, -1);
    ScrubOut final(&toWriter);
    if (!scanned) {
        m_finder.scanLine(line, m_scan, &DumpRewriter::dropPages, this);
        dropEscaped(line, m_scan, m_pairs, -1, &DumpRewriter::dropPages, this);
    }
    if (m_scan.distinct == 0) {
        final.append(line);
        final.flush();
        return true;
    }
    if (const long k = directPair(line); k >= 0) {
        replaceScanned(line, m_pairs[std::size_t(k)], [&final](std::string_view s) { final.append(s); });
        final.flush();
        ++m_linesRewritten;
        return true;
    }
    ++m_linesRewritten; // as rewriteScanned() would
    if (oneWalk(line)) {
        LineScrubber::Index index;
        index.hits = m_hits.data();
        index.hitCount = m_hits.size();
        index.hitPairs = m_hitPairs.data();
        index.markers = m_scan.markers.data();
        index.markerCount = m_scan.markers.size();
        m_scrubber.scrubLine(line, m_pairs.data(), final, &index);
        final.flush();
        return true;
    }
    const std::size_t n = m_pairs.size();
    for (std::size_t j = 0; j < n; ++j)
        m_status[j] = m_scan.occurs[j] ? 1 : 0;
    std::string_view cur = line;
    bool changed = false;
    bool written = false;
    int next = 0;
    int protectedRow = -1;
    for (std::size_t k = 0; k < n && !written; ++k) {
        const PreparedPair &pair = m_pairs[k];
        if (m_status[k] == 0)
            continue;
        const LineScan *scan = &m_scan;
        if (cur.data() != line.data()) {
            m_single[k].scanLine(cur, m_scanNow, &DumpRewriter::dropPages, this);
            dropEscaped(cur, m_scanNow, m_pairs, long(k), &DumpRewriter::dropPages, this);
            if (!m_scanNow.distinct)
                continue;
            scan = &m_scanNow;
        }
        if (protectedRow < 0)
            protectedRow = protectedNow(cur) ? 1 : 0;
        if (protectedRow && !pair.restoresToken)
            continue;
        LineScrubber::Index index;
        const LineScrubber::Index *useIndex = nullptr;
        if (scan->listed && scan->markersListed) {
            if (scan->distinct == 1) {
                index.hits = scan->starts.data();
                index.hitCount = scan->starts.size();
            } else {
                m_hits.clear();
                for (std::size_t i = 0; i < scan->starts.size(); ++i) {
                    if (scan->needles[i] == k)
                        m_hits.push_back(scan->starts[i]);
                }
                index.hits = m_hits.data();
                index.hitCount = m_hits.size();
            }
            index.markers = scan->markers.data();
            index.markerCount = scan->markers.size();
            useIndex = &index;
        }
        // The last translation that can still find anything writes the new line itself.
        bool later = false;
        for (std::size_t j = k + 1; j < n && !later; ++j)
            later = m_status[j] != 0 || m_affects[k * n + j];
        changed = true;
        if (!later) {
            m_scrubber.scrubLine(cur, pair, final, useIndex);
            final.flush();
            written = true;
            break;
        }
        if (!m_spill[next])
            m_spill[next] = std::make_unique<Spill>();
        Spill &spill = *m_spill[next];
        const std::string folder
            = m_spillFolder.empty() ? QFile::encodeName(QDir::tempPath()).toStdString() : m_spillFolder;
        if (!spill.open(folder))
            return false;
        LongDrain toSpill(&DumpRewriter::dropPages, this, nullptr, spill.fd);
        std::uint64_t size = 0;
        {
            ScrubOut out(&toSpill);
            m_scrubber.scrubLine(cur, pair, out, useIndex);
            out.flush();
            if (cur.substr(0, ScrubOut::HeadSize) != out.head())
                protectedRow = -1;
            size = out.size();
        }
        if (toSpill.failed() || !spill.map.map(spill.fd, 0, size))
            return false;
        // The text before this translation is no longer needed, nor what was found in it.
        if (m_spill[next ^ 1])
            m_spill[next ^ 1]->map.reset();
        if (cur.data() == line.data())
            m_scan = LineScan();
        std::vector<std::uint32_t>().swap(m_hits);
        cur = spill.map.bytes();
        next ^= 1;
        for (std::size_t j = k + 1; j < n; ++j) {
            if (m_affects[k * n + j])
                m_status[j] = -1;
        }
    }
    if (!written) {
        final.append(cur);
        final.flush();
    }
    if (!changed)
        --m_linesRewritten;
    return !writer.failed();
}

std::shared_ptr<DumpRewriter::LongLine> DumpRewriter::startLongLine(DumpReader &reader,
                                                                   const DumpReader::Block &block,
                                                                   std::size_t pieceSize,
                                                                   std::shared_ptr<WindowPool> windows)
{
    if (!m_cuttable || m_pairs.empty())
        return nullptr;
    auto line = std::make_shared<LongLine>();
    line->reader = &reader;
    line->windows = windows ? std::move(windows) : std::make_shared<WindowPool>(pieceSize);
    line->block = block;
    line->offset = block.offset;
    // The line without its line end.
    std::size_t length = std::size_t(block.size);
    std::string tail;
    if (length < 2 || !reader.readRange(block.offset + length - 2, 2, tail))
        return nullptr; // the whole line's rewrite says why
    if (tail[1] == m_sep) {
        --length;
        if (m_lineEnd != LineEnd::CR && tail[0] == '\r')
            --length;
    } else if (m_lineEnd != LineEnd::CR && tail[1] == '\r') {
        --length;
    }
    line->length = length;
    // The row must not be one that is never scrubbed, nor turn into one: the head that names
    // the table is followed through the translations in the first rows of the line (as the
    // line goes through them, since they are cut off from the rest at a row boundary and their
    // serialized lengths hold), and must name no such table after any of them.
    line->pieceSize = std::max<std::size_t>(std::min(2 * ScrubOut::HeadSize, pieceSize), 1);
    const std::size_t firstRows = line->nextEnd();
    line->lexPos = 0;
    line->lexIn = 0;
    line->noCuts = false;
    std::string head;
    if (firstRows >= length || firstRows > LongLine::FirstRows
        || !reader.readRange(block.offset, firstRows, head) || headEnd(head) >= firstRows
        || isProtectedRow(head) || !m_scrubber.lengthsHold(head))
        return nullptr;

    std::string next;
    for (std::size_t k = 0; k < m_pairs.size(); ++k) {
        m_single[k].scanLine(head, m_scanNow);
        dropEscaped(head, m_scanNow, m_pairs, long(k));
        if (!m_scanNow.distinct)
            continue;
        m_scrubber.scrubLine(head, m_pairs[k], next, nullptr);
        head.swap(next);
        // The characters that name the table must all be there.
        if (headEnd(head) >= head.size() || isProtectedRow(head))
            return nullptr;
    }
    line->pieceSize = std::max<std::size_t>(pieceSize, 1);
    return line;
}

int DumpRewriter::lineFirstPair(LongLine &line)
{
    std::lock_guard lock(line.firstMutex);
    if (line.firstPair != -2)
        return line.firstPair;
    DumpReader::Block whole;
    whole.isLong = true;
    whole.offset = line.offset;
    whole.size = line.length;
    DumpReader::Mapping map;
    if (!line.reader->map(whole, map)) {
        line.firstPair = -3;
        return -3;
    }
    const std::string_view text = map.bytes();
    line.firstPair = -1;
    constexpr std::size_t Window = std::size_t(1) << 20;
    // Past so many occurrences the scan of the whole line lists none, and what it found
    // counts, even an occurrence inside an escape sequence.
    std::size_t found = 0;
    for (std::size_t k = 0; k < m_pairs.size() && found <= MultiFinder::MaxListed; ++k) {
        const std::string_view needle = m_pairs[k].from;
        for (std::size_t from = 0; from < text.size() && found <= MultiFinder::MaxListed; from += Window) {
            const std::string_view window
                = text.substr(0, std::min(text.size(), from + Window + needle.size() - 1));
            for (std::size_t at = bytes::find(window, needle, from);
                 at != npos && at < from + Window && found <= MultiFinder::MaxListed;
                 at = bytes::find(window, needle, at + 1))
                ++found;
            map.drop(from, from + Window);
        }
    }
    const bool unlisted = found > MultiFinder::MaxListed;
    for (std::size_t k = 0; k < m_pairs.size() && line.firstPair < 0; ++k) {
        const PreparedPair &p = m_pairs[k];
        for (std::size_t from = 0; from < text.size() && line.firstPair < 0; from += Window) {
            const std::string_view window
                = text.substr(0, std::min(text.size(), from + Window + p.from.size() - 1));
            for (std::size_t at = bytes::find(window, p.from, from); at != npos && at < from + Window;
                 at = bytes::find(window, p.from, at + 1)) {
                if (unlisted || p.restoresToken || !bytes::escapedAt(text, at)) {
                    line.firstPair = int(k);
                    break;
                }
            }
            map.drop(from, from + Window);
        }
    }
    return line.firstPair;
}

std::string_view DumpRewriter::rewritePiece(LongLine &line, std::string_view piece, bool &occurs)
{
    m_inPiece = true;
    struct Leave
    {
        bool &flag;
        ~Leave() { flag = false; }
    } leave { m_inPiece };
    bool firstScan = true;
    auto rewrite = [this, &firstScan](std::string_view text, long &first, bool &clean) -> std::string_view {
        m_finder.scanLine(text, m_scan);
        if (firstScan)
            notePiece(m_scan);
        firstScan = false;
        dropEscaped(text, m_scan, m_pairs);
        first = -1;
        for (std::size_t k = 0; k < m_pairs.size() && first < 0; ++k) {
            if (m_scan.occurs[k])
                first = long(k);
        }
        m_firstRepairs = 0;
        if (first < 0) {
            clean = true;
            if (m_scan.serialMarker) {
                LineScrubber::Index index;
                index.markers = m_scan.markers.data();
                index.markerCount = m_scan.markers.size();
                clean = m_scrubber.lengthsHold(text, m_scan.markersListed ? &index : nullptr);
            }
            return text;
        }
        if (const long k = directPair(text); k >= 0) {
            std::string &out = m_work[0];
            out.clear();
            replaceScanned(text, m_pairs[std::size_t(k)], [&out](std::string_view s) { out.append(s); });
            clean = true;
            return out;
        }
        const std::string_view out = rewriteScanned(text);
        clean = m_firstRepairs == 0;
        return out;
    };
    long first = -1;
    bool clean = true;
    std::string_view out = rewrite(piece, first, clean);
    occurs = first >= 0;
    if (clean)
        return out;
    // A serialized length of the piece is wrong: the line's first translation repairs it, and
    // only then do the piece's own ones come.
    const int lineFirst = lineFirstPair(line);
    if (lineFirst == -3)
        throw std::runtime_error("the dump could not be read");
    if (lineFirst < 0 || (first >= 0 && lineFirst >= first))
        return out;
    m_scrubber.scrubLine(piece, m_pairs[std::size_t(lineFirst)], m_repaired, nullptr);
    if (first < 0)
        return m_repaired;
    return rewrite(m_repaired, first, clean);
}

bool DumpRewriter::processPiece(DumpReader &reader, const Piece &piece, BlockOutput *output,
                                DumpWriter *writer)
{
    LongLine &line = *piece.line;
    // Taken from the window it was cut from; else read rather than mapped: no page faults, and
    // no mapping to take down while the other threads run.
    std::string_view bytes(piece.bytes, piece.size());
    if (!piece.bytes) {
        if (!reader.readRange(line.offset + piece.start, piece.size(), m_pieceBytes))
            return false;
        bytes = m_pieceBytes;
    }
    bool occurs = false;
    const std::string_view out = rewritePiece(line, bytes, occurs);
    if (writer) {
        writer->append(out);
        if (piece.last)
            writer->append(m_eol);
    } else {
        // The rewritten piece changes places with the empty output (no copy, and the room of
        // the one comes back for the next piece).
        std::string *made = nullptr;
        for (std::string &w : m_work) {
            if (out.data() == w.data() && out.size() == w.size())
                made = &w;
        }
        if (out.data() == m_repaired.data() && out.size() == m_repaired.size())
            made = &m_repaired;
        if (made)
            made->swap(output->bytes);
        else
            output->append(out);
        if (piece.last)
            output->append(m_eol);
    }
    finishPiece(piece, occurs);
    return true;
}

bool DumpRewriter::processLongPiece(DumpReader &reader, const Piece &piece, DumpWriter &writer)
{
    LongLine &line = *piece.line;
    DumpReader::Block range;
    range.isLong = true;
    range.offset = line.offset + piece.start;
    range.size = piece.size();
    if (!reader.map(range, m_longInput))
        return false;
    m_inPiece = true;
    m_scrubber.setBodyLimit(m_bodyLimit);
    m_scrubber.setProgress(&DumpRewriter::dropPages, this);
    const std::uint64_t counted = m_linesRewritten;
    bool ok = false;
    bool occurs = false;
    auto done = [&] {
        m_inPiece = false;
        m_linesRewritten = counted;
        forgetLongLine();
    };
    try {
        std::string_view text = m_longInput.bytes();
        m_finder.scanLine(text, m_scan, &DumpRewriter::dropPages, this);
        notePiece(m_scan);
        dropEscaped(text, m_scan, m_pairs, -1, &DumpRewriter::dropPages, this);
        occurs = m_scan.distinct > 0;
        long first = -1;
        for (std::size_t k = 0; k < m_pairs.size() && first < 0; ++k) {
            if (m_scan.occurs[k])
                first = long(k);
        }
        bool scanned = true;
        if (m_scan.serialMarker) {
            // Whether a serialized length in it is wrong is known before anything is written.
            LineScrubber::Index index;
            index.markers = m_scan.markers.data();
            index.markerCount = m_scan.markers.size();
            const int lineFirst = m_scrubber.lengthsHold(text, m_scan.markersListed ? &index : nullptr)
                ? -1
                : lineFirstPair(line);
            if (lineFirst == -3) {
                done();
                return false;
            }
            if (lineFirst >= 0 && (first < 0 || lineFirst < first)) {
                // The line's first translation repairs it (into a file of the work folder),
                // then the piece's own ones come.
                if (!m_spill[2])
                    m_spill[2] = std::make_unique<Spill>();
                Spill &spill = *m_spill[2];
                const std::string folder = m_spillFolder.empty()
                    ? QFile::encodeName(QDir::tempPath()).toStdString()
                    : m_spillFolder;
                if (!spill.open(folder)) {
                    done();
                    return false;
                }
                LongDrain toSpill(&DumpRewriter::dropPages, this, nullptr, spill.fd);
                std::uint64_t size = 0;
                {
                    ScrubOut out(&toSpill);
                    m_scrubber.scrubLine(text, m_pairs[std::size_t(lineFirst)], out, nullptr);
                    out.flush();
                    size = out.size();
                }
                if (toSpill.failed() || !spill.map.map(spill.fd, 0, size)) {
                    done();
                    return false;
                }
                m_longInput.reset();
                text = spill.map.bytes();
                scanned = false;
            }
        }
        ok = rewriteLong(text, writer, scanned);
        if (piece.last)
            writer.append(m_eol);
    } catch (...) {
        done();
        throw;
    }
    done();
    finishPiece(piece, occurs);
    return ok && !writer.failed();
}

void DumpRewriter::notePiece(const LineScan &scan)
{
    m_pieceFound = scan.listed ? scan.starts.size() : MultiFinder::MaxListed + 1;
    m_pieceFoundAny = scan.distinct > 0;
}

void DumpRewriter::finishPiece(const Piece &piece, bool occurs)
{
    LongLine &line = *piece.line;
    if (occurs)
        line.occurs = true;
    if (m_pieceFoundAny)
        line.foundAny = true;
    line.found += m_pieceFound;
    if (--line.open != 0)
        return;
    // The scan of the whole line lists no more than so many occurrences; past that, what it
    // found counts, even where every occurrence begins inside an escape sequence.
    if (line.occurs || (line.found > MultiFinder::MaxListed && line.foundAny))
        ++m_linesRewritten;
}

} // namespace scrub
