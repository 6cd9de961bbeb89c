#include "scrub/LineScrubber.h"

#include "util/SqlTextRules.h"

#include "scrub/ByteText.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace scrub {

namespace {

using bytes::npos;

// Length of the closing quote and ";" at p, 0 when there is none. In a literal in single quotes
// the closing quote is \" or "; in one in double quotes it is \" or "" (a bare " ends it).
inline std::size_t closingAt(std::string_view s, std::size_t p, char delim, bool bs)
{
    const std::size_t n = s.size();
    if (p + 2 < n && ((bs && s[p] == '\\') || (delim == '"' && s[p] == '"')) && s[p + 1] == '"'
        && s[p + 2] == ';')
        return 3;
    if (delim != '"' && p + 1 < n && s[p] == '"' && s[p + 1] == ';')
        return 2;
    return 0;
}

// Length of the opening quote of a body at p (after "s:N:"), 0 when there is none.
inline std::size_t openingAt(std::string_view s, std::size_t p, char delim, bool bs)
{
    const std::size_t n = s.size();
    if (p + 1 < n && ((bs && s[p] == '\\') || (delim == '"' && s[p] == '"')) && s[p + 1] == '"')
        return 2;
    if (delim != '"' && p < n && s[p] == '"')
        return 1;
    return 0;
}

// The head of a serialized string whose "s:" stands at k in s, as every walk reads it: up to 19
// digits, then ":" and the opening quote.
struct Head
{
    std::size_t digitsEnd; // past the digits (k + 2: none)
    std::uint64_t length = 0; // declared, once it opens a body
    std::size_t openLen = 0; // of ":" and the opening quote; 0: it opens no body
    std::size_t bodyStart() const { return digitsEnd + openLen; }
};

inline Head headAt(std::string_view s, std::size_t k, char delim, bool bs)
{
    const std::size_t d = k + 2;
    std::size_t e = d;
    while (e < s.size() && e - d < 20 && s[e] >= '0' && s[e] <= '9')
        ++e;
    Head h { e };
    if (e > d && e - d < 20 && e < s.size() && s[e] == ':') {
        if (const std::size_t q = openingAt(s, e + 1, delim, bs)) {
            h.openLen = q + 1;
            std::from_chars(s.data() + d, s.data() + e, h.length);
        }
    }
    return h;
}

// True when what follows a closing quote reads as more serialized data or its end.
inline bool continuesSerialized(std::string_view s, std::size_t k, char delim)
{
    if (k >= s.size())
        return true;
    const char c = s[k];
    if (c == '}' || c == delim)
        return true;
    if (k + 1 < s.size()) {
        if (s[k + 1] == ':' && std::strchr("sidbaOCrR", c) && c != '\0')
            return true;
        if (c == 'N' && s[k + 1] == ';')
            return true;
    }
    return false;
}

} // namespace

void ScrubOut::drainAppend(const char *p, std::size_t n)
{
    flush();
    // A long piece goes on in pieces of its own, each followed by the progress of the drain.
    while (n > 0) {
        const std::size_t take = std::min(n, Piece);
        if (n < Piece) {
            m_buf.append(p, n);
            return;
        }
        if (m_head.size() < HeadSize)
            m_head.append(p, std::min(take, HeadSize - m_head.size()));
        m_drain->write(std::string_view(p, take));
        m_total += take;
        p += take;
        n -= take;
    }
}

void ScrubOut::flush()
{
    if (!m_drain || m_buf.empty())
        return;
    if (m_head.size() < HeadSize)
        m_head.append(m_buf, 0, std::min(m_buf.size(), HeadSize - m_head.size()));
    m_drain->write(m_buf);
    m_total += m_buf.size();
    m_buf.clear();
}

void ScrubOut::pass(std::string_view s)
{
    if (!m_drain || s.size() < Piece / 4) {
        append(s);
        return;
    }
    flush();
    if (m_head.size() < HeadSize)
        m_head.append(s.substr(0, HeadSize - m_head.size()));
    m_drain->write(s);
    m_total += s.size();
}

bool ScrubOut::putAt(std::uint64_t at, std::string_view bytes)
{
    flush();
    if (!places() || at > m_total || bytes.size() > m_total - at)
        return false;
    if (at < m_head.size())
        m_head.replace(std::size_t(at), std::min(bytes.size(), m_head.size() - std::size_t(at)),
                       bytes.substr(0, m_head.size() - std::size_t(at)));
    return m_drain->putAt(m_drain->placed() - m_total + at, bytes);
}

bool ScrubOut::takeBack(std::uint64_t to)
{
    if (to >= m_total) {
        if (to - m_total > m_buf.size())
            return false;
        m_buf.resize(std::size_t(to - m_total));
        return true;
    }
    m_buf.clear();
    if (!places())
        return false;
    const bool taken = m_drain->takeBack(m_drain->placed() - m_total + to);
    m_total = to;
    if (m_head.size() > to)
        m_head.resize(std::size_t(to));
    return taken;
}

std::string_view ScrubOut::head() const
{
    return m_drain ? std::string_view(m_head) : std::string_view(m_buf).substr(0, HeadSize);
}

// The byte length of a text as the server reads it (sqltext::decodedLength), counted as the
// text passes by in pieces.
class LineScrubber::LengthCount
{
public:
    LengthCount(char delim, bool backslashes)
        : m_delim(delim)
        , m_escape(backslashes ? '\\' : delim)
    { }
    void write(std::string_view text)
    {
        const char *p = text.data();
        const char *end = p + text.size();
        if (p < end && m_pending) {
            const char first = *p;
            if (m_pending == '\\') {
                m_count += (first == '%' || first == '_') ? 2 : 1;
                ++p;
            } else {
                ++m_count; // the delimiter, doubled or not
                if (first == m_delim)
                    ++p;
            }
            m_pending = 0;
        }
        while (p < end) {
            const std::size_t run = bytes::plainRun(p, std::size_t(end - p), m_delim);
            m_count += run;
            p += run;
            if (p >= end)
                break;
            if (*p == '\\' && m_escape != '\\') {
                ++m_count; // a byte of its own
                ++p;
                continue;
            }
            if (p + 1 >= end) {
                m_pending = *p; // decided by the next byte
                break;
            }
            if (*p == '\\') {
                m_count += (p[1] == '%' || p[1] == '_') ? 2 : 1;
                p += 2;
            } else {
                ++m_count;
                p += p[1] == m_delim ? 2 : 1;
            }
        }
    }
    // The length of the text passed so far, as if it ended here.
    std::uint64_t total() const { return m_count + (m_pending ? 1 : 0); }
    // Counts, as passed here, plain bytes (no backslash, no quote) and then a text that another
    // count read from its own start: settled here, this count reads that text exactly as the
    // other one did, so it takes over its count and what it left undecided.
    void follow(std::uint64_t plain, const LengthCount &text)
    {
        m_count += plain + text.m_count;
        m_pending = text.m_pending;
    }

private:
    char m_delim;
    char m_escape; // the backslash, or the delimiter again where it escapes nothing
    char m_pending = 0;
    std::uint64_t m_count = 0;
};

// The new text of a body too long to hold, on its way to the spill file, its length counted as
// it passes. What it takes in is reported as progress of the walk, as the output's drain does
// for the rest of the line: a body without serialized strings in it is passed on without
// being read again, and its pages would be kept.
class LineScrubber::SpillDrain : public ScrubOut::Drain
{
public:
    SpillDrain(LineScrubber &walk, char delim, bool backslashes)
        : m_walk(walk)
        , m_count(delim, backslashes)
    { }
    void write(std::string_view text) override
    {
        m_walk.spillWrite(text);
        m_count.write(text);
        m_walk.progressed(text.size());
    }
    LengthCount &count() { return m_count; }

private:
    LineScrubber &m_walk;
    LengthCount m_count;
};

int openSpillFile(const std::string &folder)
{
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        // File systems without unnamed files: a named one, gone from the folder at once.
        std::string name = folder + "/.scrub-XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0)
            ::unlink(name.c_str());
    }
    return fd;
}

LineScrubber::LineScrubber() = default;

LineScrubber::~LineScrubber()
{
    releaseSpill();
}

void LineScrubber::releaseSpill()
{
    if (m_spillFd >= 0)
        ::close(m_spillFd);
    m_spillFd = -1;
    // The top level's buffer is kept, emptied (a piece of the output at most): made again for
    // every line, it grew anew each time, its text copied at each growth into memory new to
    // the process, every page of it faulted in again. The deeper ones go.
    std::string top;
    if (!m_spillBuffers.empty() && m_spillBuffers.front().capacity() <= 2 * ScrubOut::Piece)
        top.swap(m_spillBuffers.front());
    std::vector<std::string>().swap(m_spillBuffers);
    if (top.capacity() > 0) {
        top.clear();
        m_spillBuffers.push_back(std::move(top));
    }
    std::string().swap(m_copyBuffer);
    // The markers listed of a long line's last stretch too.
    m_stretch = LineScan();
    m_helpers.clear();
}

bool LineScrubber::openSpill()
{
    m_spilled = 0;
    if (m_spillFd < 0) {
        std::string folder = m_spillFolder;
        if (folder.empty()) {
            const char *tmp = std::getenv("TMPDIR");
            folder = tmp && *tmp ? tmp : "/tmp";
        }
        m_spillFd = openSpillFile(folder);
        return m_spillFd >= 0;
    }
    return ::ftruncate(m_spillFd, 0) == 0;
}

void LineScrubber::spillWrite(std::string_view bytes)
{
    if (m_placeOut) {
        m_placeOut->pass(bytes);
        return;
    }
    while (!bytes.empty() && !m_spillFailed) {
        // In steps of 128 kB, as the dump writer writes: pages new to the file cost far more in
        // the kernel's copy when they come a megabyte at a time.
        const std::size_t step = std::min<std::size_t>(bytes.size(), std::size_t(128) << 10);
        const ssize_t put = ::pwrite(m_spillFd, bytes.data(), step, off_t(m_spilled));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            m_spillFailed = true; // no room in the folder, or no such file
            break;
        }
        m_spilled += std::uint64_t(put);
        bytes.remove_prefix(std::size_t(put));
    }
}

void LineScrubber::copySpill(ScrubOut &out)
{
    // Read back a megabyte at a time into one buffer kept from body to body. Mapped instead,
    // each window's pages cost a fault apiece (on a virtual machine whose host shadows the page
    // tables, four to six times what the read call's copy costs), all on the walk's one thread.
    const std::size_t window = m_spillWindow ? m_spillWindow : std::size_t(1) << 20;
    if (m_copyBuffer.size() != window) {
        std::string().swap(m_copyBuffer);
        m_copyBuffer.resize(window);
    }
    char *const base = m_copyBuffer.data();
    std::size_t hole = 0;
    auto lengthsAt = [&](std::uint64_t pos) {
        for (; hole < m_holes.size() && m_holes[hole].at == pos; ++hole) {
            char digits[24];
            const auto res = std::to_chars(digits, digits + sizeof digits, m_holes[hole].length);
            out.append(digits, std::size_t(res.ptr - digits));
        }
    };
    for (std::uint64_t start = 0; start < m_spilled;) {
        const std::size_t want = std::size_t(std::min<std::uint64_t>(window, m_spilled - start));
        const ssize_t got = ::pread(m_spillFd, base, want, off_t(start));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            m_spillFailed = true;
            return;
        }
        const std::uint64_t end = start + std::uint64_t(got);
        m_readBack += std::uint64_t(got);
        for (std::uint64_t pos = start; pos < end;) {
            lengthsAt(pos);
            const std::uint64_t to = hole < m_holes.size() ? std::min(end, m_holes[hole].at) : end;
            out.pass(std::string_view(base + (pos - start), std::size_t(to - pos)));
            pos = to;
        }
        start = end;
    }
    lengthsAt(m_spilled);
    // Its blocks are given back at once, not when the next body is spilled.
    m_spilled = 0;
    if (::ftruncate(m_spillFd, 0) != 0) {
        // Emptied when it is next used, or gone once closed.
    }
}

PreparedPair PreparedPair::make(const BytePair &pair, sqltext::QuoteStyle style)
{
    PreparedPair p;
    p.from = pair.from;
    p.to = pair.to;
    p.toEscaped = sqltext::escape(pair.to, style);
    p.toEscapedDq = sqltext::escape(pair.to, style, '"');
    p.escapeDiffers = p.toEscaped != p.to || p.toEscapedDq != p.to;
    p.restoresToken = pair.restoresToken;
    p.backslashes = sqltext::backslashEscapes(style);
    return p;
}

void LineScrubber::scrubLine(std::string_view line, const PreparedPair &pair, std::string &out,
                             const Index *index)
{
    ScrubOut o;
    o.text().swap(out);
    scrubLine(line, &pair, o, index);
    out.swap(o.text());
}

void LineScrubber::scrubLine(std::string_view line, const PreparedPair *pairs, std::string &out,
                             const Index *index)
{
    ScrubOut o;
    o.text().swap(out);
    scrubLine(line, pairs, o, index);
    out.swap(o.text());
}

void LineScrubber::scrubLine(std::string_view line, const PreparedPair &pair, ScrubOut &out,
                             const Index *index)
{
    scrubLine(line, &pair, out, index);
}

void LineScrubber::scrubLine(std::string_view line, const PreparedPair *pairs, ScrubOut &out,
                             const Index *index)
{
    out.clear();
    m_spillFailed = false;
    m_pairs = pairs;
    m_hitPairs = index ? index->hitPairs : nullptr;
    m_maxLen = 0;
    m_growth = 4; // new length digits: "s:0:" can become "s:1234:"
    auto grows = [this](const PreparedPair &p) {
        const std::size_t longest
            = std::max({ p.to.size(), p.toEscaped.size(), p.toEscapedDq.size() });
        m_growth = std::max(m_growth, (longest + p.from.size() - 1) / p.from.size());
    };
    if (m_hitPairs) {
        for (std::size_t i = 0; i < index->hitCount; ++i) {
            const PreparedPair &p = pairs[m_hitPairs[i]];
            m_maxLen = std::max(m_maxLen, p.from.size());
            grows(p);
        }
    } else {
        m_maxLen = pairs->from.size();
        grows(*pairs);
    }
    begin(line, index);
    scrubSegment(line, false, out, 0);
    m_index = nullptr;
    m_hitPairs = nullptr;
}

void LineScrubber::repairLine(std::string_view line, ScrubOut &out)
{
    // An empty search text occurs nowhere.
    static const PreparedPair none;
    out.clear();
    m_spillFailed = false;
    m_pairs = &none;
    m_hitPairs = nullptr;
    m_maxLen = 0;
    m_growth = 4;
    begin(line, nullptr);
    scrubSegment(line, false, out, 0);
    m_index = nullptr;
}

void LineScrubber::repairLine(std::string_view line, std::string &out)
{
    ScrubOut o;
    o.text().swap(out);
    repairLine(line, o);
    out.swap(o.text());
}

void LineScrubber::begin(std::string_view line, const Index *index)
{
    m_haveSpan = m_haveNextSpan = false;
    m_spanLex = 0;
    m_reached = nullptr;
    m_repairs = 0;
    m_passedUnopened = false;
    m_walk = Walk::Plain; // after a walk cut short
    m_spilling = nullptr;
    m_holes.clear();
    m_marks.clear();
    m_marksDelim = 0;
    m_found = {};
    m_along = Along();
    m_readAhead = 0;
    // Every segment walked below is a view into this line (bodies at any depth included), so
    // the index's offsets hold throughout.
    m_index = index;
    m_base = line.data();
    m_line = line;
    m_lexPos = 0;
    m_lexIn = 0;
    if (index) {
        m_markerAt = index->markers;
        m_hitAt = index->hits;
        if (index->markersInStretches) {
            m_stretch.markers.clear();
            m_stretchFrom = m_stretchTo = 0;
            m_markerAt = m_stretch.markers.data();
        }
    }
}

bool LineScrubber::lengthsHold(std::string_view line, const Index *index)
{
    // The walk of scrubSegment() at the top level, without a search text: each string is
    // measured and passed over, and the first one whose length is wrong answers.
    Index markersOnly;
    if (index) {
        markersOnly.markers = index->markers;
        markersOnly.markerCount = index->markerCount;
        markersOnly.markersInStretches = index->markersInStretches;
    }
    begin(line, index ? &markersOnly : nullptr);
    bool hold = true;
    for (std::size_t k = nextMarker(line, 0); k != npos; k = nextMarker(line, k)) {
        const char delim = delimiterAt(k);
        const Head head = headAt(line, k, delim, m_backslashes);
        if (!head.openLen) {
            k += 2;
            continue;
        }
        const BodyEnd be = findBodyEnd(line, head.bodyStart(), head.length, delim, -1);
        if (be.end == npos) {
            k += 2;
            continue;
        }
        if (!be.exact) {
            hold = false;
            break;
        }
        m_lexPos = std::max(m_lexPos, be.end + closingAt(line, be.end, delim, m_backslashes));
        k = be.end;
    }
    m_index = nullptr;
    return hold;
}

namespace {

// The first entry of [begin, end) not below target. The walk asks for places in increasing
// order (a body is walked before the text after it), so the search goes on from where the last
// one stopped; a step back is looked up afresh.
const std::uint32_t *seek(const std::uint32_t *&cursor, const std::uint32_t *begin,
                          const std::uint32_t *end, std::size_t target)
{
    if (cursor > begin && cursor[-1] >= target)
        cursor = std::lower_bound(begin, cursor, target);
    else
        while (cursor < end && *cursor < target)
            ++cursor;
    return cursor;
}

} // namespace

std::size_t LineScrubber::findFrom(std::string_view seg, std::string_view needle, std::size_t from)
{
    constexpr std::size_t Window = ProgressEvery;
    while (from < seg.size() && seg.size() - from > Window + needle.size()) {
        // The window's last possible start is searched whole.
        const std::size_t at
            = bytes::find(seg.substr(0, from + Window + needle.size() - 1), needle, from);
        if (at != npos)
            return at;
        from += Window;
        stepped(Window);
    }
    return bytes::find(seg, needle, from);
}

void LineScrubber::listStretch(std::size_t at)
{
    // The scan's own marker test, with no search text to look for.
    static const MultiFinder markersOnly({});
    const std::size_t size = m_line.size();
    m_stretchFrom = std::min(at, size);
    m_stretchTo = std::min(size, m_stretchFrom + m_markerStretch);
    // A marker's digit may stand in the two bytes after the stretch.
    markersOnly.scanLine(
        m_line.substr(m_stretchFrom, std::min(size, m_stretchTo + 2) - m_stretchFrom), m_stretch);
    for (std::uint32_t &m : m_stretch.markers)
        m += std::uint32_t(m_stretchFrom);
    m_markerAt = m_stretch.markers.data();
}

const std::uint32_t *LineScrubber::markersEnd() const
{
    if (m_index->markersInStretches)
        return m_stretch.markers.data() + m_stretch.markers.size();
    return m_index->markers + m_index->markerCount;
}

const std::uint32_t *LineScrubber::markerFrom(std::size_t target)
{
    if (!m_index->markersInStretches)
        return seek(m_markerAt, m_index->markers, markersEnd(), target);
    if (target < m_stretchFrom || target >= m_stretchTo)
        listStretch(target);
    for (;;) {
        const std::uint32_t *it = seek(m_markerAt, m_stretch.markers.data(), markersEnd(), target);
        if (it != markersEnd() || m_stretchTo >= m_line.size())
            return it;
        listStretch(m_stretchTo);
    }
}

std::size_t LineScrubber::nextMarker(std::string_view seg, std::size_t from)
{
    if (!m_index)
        return findFrom(seg, "s:", from);
    // Only an "s:" followed by a digit can open a body; the walk skips every other one anyway.
    const std::size_t off = std::size_t(seg.data() - m_base);
    const std::uint32_t *it = markerFrom(off + from);
    if (it == markersEnd() || *it - off + 2 > seg.size())
        return npos;
    return *it - off;
}

std::size_t LineScrubber::nextHit(std::string_view seg, std::size_t from,
                                  const PreparedPair *&which)
{
    which = m_pairs;
    const std::size_t off = std::size_t(seg.data() - m_base);
    // An occurrence begins at a byte of its own: one that begins inside an escape sequence of
    // the dump (the "n" of "\\n") is no occurrence. A private token is no text of the dump and
    // is turned back wherever it stands.
    if (!m_index) {
        // The walk asks again and again for the same stretch (a body, then the body in it):
        // what the last search found answers as long as it can.
        const std::size_t len = m_pairs->from.size();
        const std::size_t lo = off + from;
        const std::size_t hi = off + seg.size();
        if (m_found.valid && lo >= m_found.from && (m_found.at == npos || lo <= m_found.at)) {
            if (m_found.at != npos)
                return m_found.at + len <= hi ? m_found.at - off : npos;
            if (hi <= m_found.to)
                return npos;
            // Searched up to m_found.to: what starts before it and ends after it is new.
            from = std::max(lo, m_found.to + 1 >= len ? m_found.to + 1 - len : 0) - off;
        }
        std::size_t at = findFrom(seg, m_pairs->from, from);
        while (at != npos && !m_pairs->restoresToken && m_backslashes
               && bytes::escapedAt(m_line, off + at))
            at = findFrom(seg, m_pairs->from, at + 1);
        m_found = { true, lo, hi, at == npos ? npos : off + at };
        return at;
    }
    const std::uint32_t *begin = m_index->hits;
    const std::uint32_t *end = begin + m_index->hitCount;
    // With one search text a later start ends later still: the first one decides. With
    // several (whose occurrences never overlap), a shorter one may still end inside seg.
    for (const std::uint32_t *it = seek(m_hitAt, begin, end, off + from);
         it != end && *it - off < seg.size(); ++it) {
        const PreparedPair *p = m_hitPairs ? m_pairs + m_hitPairs[it - begin] : m_pairs;
        if (!p->restoresToken && m_backslashes && bytes::escapedAt(m_line, *it))
            continue;
        if (*it - off + p->from.size() <= seg.size()) {
            which = p;
            return *it - off;
        }
        if (!m_hitPairs)
            break;
    }
    return npos;
}

bool LineScrubber::hitBetween(std::string_view seg, std::size_t lo, std::size_t hi)
{
    const PreparedPair *which = nullptr;
    if (m_index) {
        // Most stretches asked about hold no occurrence at all: the first one listed at or
        // after lo answers for them.
        const std::size_t off = std::size_t(seg.data() - m_base);
        const std::uint32_t *end = m_index->hits + m_index->hitCount;
        const std::uint32_t *it = seek(m_hitAt, m_index->hits, end, off + lo);
        if (it == end || *it >= off + hi)
            return false;
        return nextHit(seg, lo, which) < hi;
    }
    // Only the stretch where such an occurrence can lie is searched.
    const std::size_t end = std::min(seg.size(), hi + m_pairs->from.size() - 1);
    return lo < end && nextHit(seg.substr(0, end), lo, which) != npos;
}

void LineScrubber::unopened(std::string_view seg, std::size_t k)
{
    // Only a walk of several translations at once asks; an occurrence counts from where it can
    // reach past k.
    if (!m_hitPairs || m_passedUnopened)
        return;
    const std::size_t from = k + 1 >= m_maxLen ? k + 1 - m_maxLen : 0;
    m_passedUnopened = hitBetween(seg, from, seg.size());
}

std::string &LineScrubber::spillBuffer(int depth)
{
    while (int(m_spillBuffers.size()) <= depth)
        m_spillBuffers.emplace_back();
    return m_spillBuffers[std::size_t(depth)];
}

ScrubOut &LineScrubber::bodyBuffer(int depth)
{
    while (int(m_bodies.size()) <= depth)
        m_bodies.push_back(std::make_unique<ScrubOut>());
    return *m_bodies[depth];
}

// The string literals of the line, one at a time: '...' and, but where the mode makes it a
// name, "..."; names in backquotes and comments skipped.
bool LineScrubber::nextSpan()
{
    const std::string_view s = m_line;
    const std::size_t n = s.size();
    std::size_t i = m_spanLex;
    while (i < n) {
        const char c = s[i];
        if (c == '\'' || (c == '"' && !m_ansiQuotes)) {
            const std::size_t start = ++i;
            while (i < n) {
                if (s[i] == '\\' && m_backslashes) {
                    i += 2;
                    continue;
                }
                if (s[i] == c) {
                    if (i + 1 < n && s[i + 1] == c) {
                        i += 2;
                        continue;
                    }
                    break;
                }
                ++i;
            }
            m_nextSpan = { start, std::min(i, n) };
            stepped(i - m_spanLex);
            m_spanLex = i + 1;
            return true;
        } else if (c == '`' || c == '"') {
            // A name: a backslash in it is a byte, and a doubled quote closes and opens it.
            const std::size_t close = s.find(c, i + 1);
            i = close == npos ? n : close + 1;
        } else if (util::sqltext::blockCommentAt(s, i)) {
            const std::size_t close = s.find("*/", i + 2);
            i = close == npos ? n : close + 2;
        } else if (util::sqltext::lineCommentAt(s, i)) {
            // A comment runs to the end of the line (of a statement over several lines, with
            // backslash escapes off).
            const std::size_t eol = s.find('\n', i);
            i = eol == npos ? n : eol + 1;
        } else {
            ++i;
        }
    }
    m_spanLex = n;
    return false;
}

char LineScrubber::literalDelimiter(std::size_t pos, std::size_t len)
{
    if (!m_haveNextSpan && m_spanLex < m_line.size())
        m_haveNextSpan = nextSpan();
    while (m_haveNextSpan && m_nextSpan.start <= pos) {
        m_span = m_nextSpan;
        m_haveSpan = true;
        m_haveNextSpan = nextSpan();
    }
    if (m_haveSpan && pos >= m_span.start && pos + len <= m_span.end && m_span.start > 0)
        return m_line[m_span.start - 1];
    return 0;
}

void LineScrubber::appendReplaced(std::string_view seg, std::size_t a, std::size_t b, bool inBody,
                                  ScrubOut &out)
{
    const std::string_view part = seg.substr(a, b - a);
    std::size_t pos = 0;
    const PreparedPair *p = nullptr;
    for (std::size_t hit = nextHit(part, 0, p); hit != npos; hit = nextHit(part, pos, p)) {
        out.append(part.data() + pos, hit - pos);
        if (inBody) {
            out.append(p->escapedFor(m_delim));
        } else if (p->escapeDiffers) {
            // At the top level of a line a replacement that needs escaping is escaped only
            // where it lands inside a literal.
            const char d = literalDelimiter(a + hit, p->from.size());
            out.append(d ? p->escapedFor(d) : p->to);
        } else {
            out.append(p->to);
        }
        pos = hit + p->from.size();
    }
    out.append(part.data() + pos, part.size() - pos);
}

char LineScrubber::delimiterAt(std::size_t target)
{
    const std::string_view s = m_line;
    const std::size_t sz = s.size();
    while (m_lexPos < target && m_lexPos < sz) {
        if (m_lexIn) {
            // A few megabytes at a time.
            const std::size_t stop = std::min({ target, sz, m_lexPos + ProgressEvery });
            const std::size_t run = bytes::plainRunWithin(s.data() + m_lexPos, stop - m_lexPos,
                                                          sz - m_lexPos, m_lexIn);
            m_lexPos += run;
            stepped(run, s.data() + m_lexPos);
            if (m_lexPos >= stop)
                continue;
            if (s[m_lexPos] == '\\') {
                m_lexPos += m_backslashes ? 2 : 1;
            } else if (m_lexPos + 1 < sz && s[m_lexPos + 1] == m_lexIn) {
                m_lexPos += 2;
            } else {
                m_lexIn = 0;
                ++m_lexPos;
            }
            continue;
        }
        // On to the next byte that can begin a literal, a name or a comment.
        m_lexPos += bytes::outsideRun(s.data() + m_lexPos, std::min(target, sz) - m_lexPos);
        if (m_lexPos >= target || m_lexPos >= sz)
            break;
        const char c = s[m_lexPos];
        if (c == '\'' || (c == '"' && !m_ansiQuotes)) {
            m_lexIn = c;
            ++m_lexPos;
        } else if (c == '`' || c == '"') {
            const std::size_t close = s.find(c, m_lexPos + 1);
            m_lexPos = close == npos ? sz : close + 1;
        } else if (util::sqltext::blockCommentAt(s, m_lexPos)) {
            const std::size_t close = s.find("*/", m_lexPos + 2);
            m_lexPos = close == npos ? sz : close + 2;
        } else if (util::sqltext::lineCommentAt(s, m_lexPos)) {
            // A comment runs to the end of the line.
            const std::size_t eol = s.find('\n', m_lexPos);
            m_lexPos = eol == npos ? sz : eol + 1;
        } else {
            ++m_lexPos;
        }
    }
    return m_lexIn ? m_lexIn : '\'';
}

bool LineScrubber::readTo(std::size_t &p, std::uint64_t &count, std::uint64_t target,
                          std::size_t stop, char delim)
{
    const char *s = m_line.data();
    while (count < target && p < stop) {
        const std::size_t want
            = static_cast<std::size_t>(std::min<std::uint64_t>(target - count, stop - p));
        const std::size_t run = bytes::plainRunWithin(s + p, want, m_line.size() - p, delim);
        p += run;
        count += run;
        stepped(run, s + p);
        if (run == want)
            continue;
        if (s[p] == '\\' && !m_backslashes) {
            ++count;
            ++p;
        } else if (s[p] == '\\' && p + 1 < stop) {
            count += (s[p + 1] == '%' || s[p + 1] == '_') ? 2 : 1;
            p += 2;
        } else if (s[p] != '\\' && p + 1 < stop && s[p + 1] == delim) {
            ++count;
            p += 2;
        } else {
            return false; // the literal ends, or an escape runs past stop
        }
    }
    return true;
}

bool LineScrubber::endFromMarks(std::string_view seg, std::size_t bs, std::uint64_t n, char delim,
                                std::size_t &end)
{
    const std::size_t off = std::size_t(seg.data() - m_base);
    const std::size_t from = off + bs;
    // Each byte counted takes one of the line at least: a longer body has no exact end here.
    if (delim != m_marksDelim || m_marks.empty() || from < m_marks.front().pos
        || n > seg.size() - bs)
        return false;
    // The count at the start of the body, from the last mark before it: the body must start
    // where the recorded reading starts a byte.
    auto before = std::upper_bound(m_marks.begin(), m_marks.end(), from,
                                   [](std::size_t pos, const Mark &m) { return pos < m.pos; });
    --before;
    if (from - before->pos > 2 * MarkEvery)
        return false; // past the marks: read as below
    std::size_t p = before->pos;
    std::uint64_t count = before->count;
    if (!readTo(p, count, std::numeric_limits<std::uint64_t>::max(), from, delim) || p != from)
        return false;
    // Then n bytes on, from the last mark on the way, inside the segment.
    const std::uint64_t target = count + n;
    // A body inside one whose end is read along its walk: that reading goes on to here, and
    // leaves its marks on the way.
    if (m_along.on && delim == m_along.delim && !m_along.bodies.empty()) {
        const std::ptrdiff_t at = before - m_marks.begin();
        readAlong(0, target, m_along.bodies.size() - 1, from);
        before = m_marks.begin() + at;
    }
    auto last = std::upper_bound(before, m_marks.end(), target,
                                 [](std::uint64_t c, const Mark &m) { return c < m.count; });
    if (last != before && (last - 1)->pos > p) {
        p = (last - 1)->pos;
        count = (last - 1)->count;
    }
    if (!readTo(p, count, target, off + seg.size(), delim) || count != target)
        return false;
    end = p - off;
    return closingAt(seg, end, delim, m_backslashes) != 0;
}

LineScrubber::BodyEnd LineScrubber::findBodyEnd(std::string_view seg, std::size_t bs,
                                                std::uint64_t n, char delim, int depth)
{
    // A long body inside the top-level one: its end is found from the marks the reading of
    // that one left, without reading the body again (each level would read it once more).
    // Only an exact end is taken from there; anything else is read as below.
    if (depth > 0 && n >= 4 * MarkEvery) {
        std::size_t end = 0;
        if (endFromMarks(seg, bs, n, delim, end)) {
            m_readAhead = std::max(m_readAhead, end - bs);
            return { end, true };
        }
    }
    const std::size_t sz = seg.size();
    std::size_t p = bs;
    std::uint64_t count = 0;
    bool ranOut = false;
    // A top-level body leaves marks: where the reading stood, every so many bytes, and how many
    // it had counted there.
    const bool record = depth == 0;
    const std::size_t window = record ? MarkEvery : ProgressEvery;
    if (record) {
        m_marks.clear();
        m_marksDelim = delim;
    }
    // Most bodies are a few plain bytes: read at once, with what the reading below leaves.
    if (n > 0 && n < 16 && sz - bs >= 16
        && bytes::plainRunWithin(seg.data() + bs, std::size_t(n), sz - bs, delim) == n
        && closingAt(seg, bs + std::size_t(n), delim, m_backslashes)) {
        if (record)
            m_marks.push_back({ std::size_t(seg.data() - m_base) + bs, 0 });
        stepped(std::size_t(n));
        return { bs + std::size_t(n), true };
    }
    std::size_t nextMark = p;
    const std::size_t off = std::size_t(seg.data() - m_base);
    // Read n bytes the way the server reads them.
    while (count < n) {
        if (p >= sz) {
            ranOut = true;
            break;
        }
        if (record && p >= nextMark) {
            m_marks.push_back({ off + p, count });
            nextMark = p + MarkEvery;
        }
        const std::size_t want
            = static_cast<std::size_t>(std::min<std::uint64_t>({ n - count, sz - p, window }));
        const std::size_t run = bytes::plainRunWithin(seg.data() + p, want, sz - p, delim);
        p += run;
        count += run;
        stepped(run, seg.data() + p);
        if (count >= n)
            break;
        if (run == want)
            continue; // a window read whole: read on
        if (p >= sz) {
            ranOut = true;
            break;
        }
        if (seg[p] == '\\' && !m_backslashes) {
            ++count; // a byte of its own
            ++p;
        } else if (seg[p] == '\\') {
            if (p + 1 < sz) {
                count += (seg[p + 1] == '%' || seg[p + 1] == '_') ? 2 : 1;
                p += 2;
            } else {
                ++count;
                ++p;
            }
        } else if (p + 1 < sz && seg[p + 1] == delim) {
            ++count; // the delimiter doubled
            p += 2;
        } else {
            ranOut = true; // the literal ends here
            break;
        }
    }
    m_readAhead = std::max(m_readAhead, p - bs);
    if (!ranOut && count == n && closingAt(seg, p, delim, m_backslashes))
        return { p, true };

    // The declared length is wrong. The body ends at the first closing quote and ";" that is
    // followed by more serialized data (or by the end of the value); a body that is itself a
    // serialized array or object must also have closed its braces there. Without such a
    // closing, fall back on the first closing after the declared length (a length too short)
    // or, when the literal ended first, on the first closing at all.
    const std::size_t q = p;
    const bool compound = sz - bs >= 2 && (seg[bs] == 'a' || seg[bs] == 'O') && seg[bs + 1] == ':';
    long braces = 0;
    std::size_t firstAny = npos;
    std::size_t firstAfter = npos;
    std::size_t i = bs;
    std::size_t mark = i + ProgressEvery;
    while (i < sz) {
        if (i >= mark) {
            stepped(ProgressEvery);
            mark = i + ProgressEvery;
        }
        if (const std::size_t len = closingAt(seg, i, delim, m_backslashes)) {
            if (firstAny == npos)
                firstAny = i;
            if (firstAfter == npos && i >= q)
                firstAfter = i;
            const bool closed = !compound || (braces == 0 && i > bs && seg[i - 1] == '}');
            if (closed && continuesSerialized(seg, i + len, delim))
                return { i, false };
        }
        const char c = seg[i];
        if (c == '\\' && m_backslashes) {
            i += 2;
        } else if (c == delim) {
            if (i + 1 < sz && seg[i + 1] == delim)
                i += 2;
            else
                break; // the literal ends
        } else {
            if (c == '{')
                ++braces;
            else if (c == '}')
                --braces;
            ++i;
        }
    }
    return { ranOut ? firstAny : firstAfter, false };
}

namespace {

void appendDigits(ScrubOut &out, std::uint64_t n)
{
    char digits[24];
    const auto res = std::to_chars(digits, digits + sizeof digits, n);
    out.append(digits, std::size_t(res.ptr - digits));
}

void appendLength(ScrubOut &out, std::uint64_t length, std::string_view opening)
{
    out.append("s:", 2);
    appendDigits(out, length);
    out.append(opening);
}

std::size_t digitCount(std::uint64_t n)
{
    std::size_t d = 1;
    for (; n >= 10; n /= 10)
        ++d;
    return d;
}

// How far past an "s:" the walk reads its length and opening quote.
constexpr std::size_t MarkerReach = 32;
// How much plain text of a body read along its walk is written at a time (the reading stays
// no further ahead of the walk).
constexpr std::size_t AlongPiece = std::size_t(64) << 10;

} // namespace

void LineScrubber::readAlong(std::size_t to, std::uint64_t toCount, std::size_t level,
                             std::size_t standing)
{
    Along &a = m_along;
    const std::string_view s = m_line;
    const std::size_t sz = s.size();
    const char delim = a.delim;
    // The bodies whose count is reached end here: the innermost one first, else the walk along
    // them is given up (a body that runs past the one around it, or does not end on a closing).
    auto settle = [&] {
        for (std::size_t i = 0; i < a.bodies.size(); ++i) {
            AlongBody &b = a.bodies[i];
            if (b.done || a.count < b.target)
                continue;
            b.done = true;
            b.end = a.p;
            b.exact = a.count == b.target && closingAt(s, a.p, delim, m_backslashes) != 0;
            bool innerOpen = false;
            for (std::size_t j = i + 1; j < a.bodies.size(); ++j)
                innerOpen = innerOpen || !a.bodies[j].done;
            if (!b.exact || innerOpen)
                a.failed = true;
            if (i == 0)
                a.stopped = true;
        }
    };
    while (!a.stopped && !a.failed && level < a.bodies.size() && !a.bodies[level].done
           && (a.p < to || a.count < toCount)) {
        std::uint64_t target = std::numeric_limits<std::uint64_t>::max();
        for (const AlongBody &b : a.bodies) {
            if (!b.done)
                target = std::min(target, b.target);
        }
        if (a.p >= sz) {
            a.failed = a.stopped = true; // the line ends first
            break;
        }
        if (a.p >= a.nextMark) {
            m_marks.push_back({ a.p, a.count });
            a.nextMark = a.p + MarkEvery;
        }
        std::uint64_t want = std::min<std::uint64_t>({ target - a.count, sz - a.p, MarkEvery });
        if (a.p < to)
            want = std::min<std::uint64_t>(want, to - a.p);
        else
            want = std::min<std::uint64_t>(want, toCount - a.count);
        const std::size_t run
            = bytes::plainRunWithin(s.data() + a.p, std::size_t(want), sz - a.p, delim);
        a.p += run;
        a.count += run;
        stepped(run, s.data() + a.p);
        if (a.count >= target) {
            settle();
            continue;
        }
        if (run == want)
            continue;
        // As findBodyEnd() reads a body.
        if (s[a.p] == '\\' && !m_backslashes) {
            ++a.count;
            ++a.p;
        } else if (s[a.p] == '\\') {
            if (a.p + 1 < sz) {
                a.count += (s[a.p + 1] == '%' || s[a.p + 1] == '_') ? 2 : 1;
                a.p += 2;
            } else {
                ++a.count;
                ++a.p;
            }
        } else if (a.p + 1 < sz && s[a.p + 1] == delim) {
            ++a.count;
            a.p += 2;
        } else {
            a.failed = a.stopped = true; // the literal ends first
            break;
        }
        if (a.count >= target)
            settle();
    }
    // The line ends before a body does.
    if (!a.stopped && a.p >= sz) {
        for (const AlongBody &b : a.bodies)
            a.failed = a.failed || !b.done;
        a.stopped = a.failed;
    }
    if (a.p > standing)
        m_readAhead = std::max(m_readAhead, a.p - standing);
}

bool LineScrubber::countAlongAt(std::size_t pos, std::uint64_t &count)
{
    if (m_marks.empty() || pos < m_marks.front().pos || pos > m_along.p)
        return false;
    auto before = std::upper_bound(m_marks.begin(), m_marks.end(), pos,
                                   [](std::size_t at, const Mark &m) { return at < m.pos; });
    --before;
    std::size_t p = before->pos;
    count = before->count;
    return readTo(p, count, std::numeric_limits<std::uint64_t>::max(), pos, m_along.delim)
        && p == pos;
}

bool LineScrubber::walkAlong(std::string_view line, std::size_t k, std::string_view opening,
                             std::size_t bs, std::uint64_t n, char delim, ScrubOut &out,
                             std::size_t &pos)
{
    const bool unopenedBefore = m_passedUnopened;
    m_marks.clear();
    m_marksDelim = delim;
    m_along = Along();
    m_along.on = true;
    m_along.delim = delim;
    m_along.p = bs;
    m_along.nextMark = bs;
    m_along.bodies.push_back({ bs, n });
    m_holes.clear();
    // Written in place where the output can still be changed: the text before the string and
    // its head first, room left for its length (as many digits as the declared one has).
    const bool inPlace = m_inPlace && out.places();
    const std::uint64_t mark = out.size();
    std::uint64_t digitsAt = 0;
    if (inPlace) {
        appendReplaced(line, pos, k, false, out);
        out.append("s:", 2);
        digitsAt = out.size();
        appendDigits(out, n);
        out.append(opening);
        m_placeOut = &out;
    } else if (!openSpill()) {
        m_along = Along();
        return false; // the walk as before says so
    }
    SpillDrain top(*this, delim, m_backslashes);
    {
        ScrubOut spilling(&top);
        spilling.text().swap(spillBuffer(0));
        m_walk = Walk::Spilling;
        m_spilling = &top;
        m_delim = delim;
        scrubSegment(line.substr(bs), true, spilling, 1);
        spilling.flush();
        spilling.text().swap(spillBuffer(0));
    }
    m_placeOut = nullptr;
    m_walk = Walk::Plain;
    m_spilling = nullptr;
    m_delim = delim;
    const AlongBody body = m_along.bodies.front();
    const bool walked = !m_along.failed && body.done && body.exact && !m_spillFailed;
    m_along = Along();
    const bool placed
        = walked && inPlace && putLengths(out, digitsAt, digitCount(n), top.count().total());
    if (!walked || (inPlace && !placed)) {
        m_holes.clear();
        m_passedUnopened = unopenedBefore;
        // What was written of it is taken back: walked as before, or, where a length has
        // another number of digits, through the spill file.
        if (inPlace && !out.takeBack(mark))
            m_spillFailed = true;
        if (!walked || m_spillFailed)
            return false;
        m_inPlace = false;
        const bool again = walkAlong(line, k, opening, bs, n, delim, out, pos);
        m_inPlace = true;
        return again;
    }
    m_lexPos = std::max(m_lexPos, body.end + closingAt(line, body.end, delim, m_backslashes));
    if (!inPlace) {
        appendReplaced(line, pos, k, false, out);
        appendLength(out, top.count().total(), opening);
        copySpill(out);
    }
    m_holes.clear();
    pos = body.end;
    return true;
}

bool LineScrubber::putLengths(ScrubOut &out, std::uint64_t digitsAt, std::size_t width,
                              std::uint64_t length)
{
    if (digitCount(length) != width)
        return false;
    for (const Hole &h : m_holes) {
        if (digitCount(h.length) != h.width)
            return false;
    }
    for (const Hole &h : m_holes) {
        if (!h.put)
            putDigits(out, h.at, h.length);
    }
    putDigits(out, digitsAt, length);
    return true;
}

void LineScrubber::putDigits(ScrubOut &out, std::uint64_t at, std::uint64_t value)
{
    char digits[24];
    const auto res = std::to_chars(digits, digits + sizeof digits, value);
    if (!out.putAt(at, std::string_view(digits, std::size_t(res.ptr - digits))))
        m_spillFailed = true; // the output could not be written
}

bool LineScrubber::walkStretch(const LineScrubber &around, std::size_t from, std::size_t to,
                               int depth, char delim, std::string &text)
{
    m_spillFailed = false;
    m_pairs = around.m_pairs;
    m_hitPairs = around.m_hitPairs;
    m_maxLen = around.m_maxLen;
    m_growth = around.m_growth;
    m_backslashes = around.m_backslashes;
    m_ansiQuotes = around.m_ansiQuotes;
    m_markerStretch = around.m_markerStretch;
    begin(around.m_line, around.m_index);
    // The look-ups start where the stretch does, not at the line's start.
    if (m_index) {
        m_hitAt = std::lower_bound(m_index->hits, m_index->hits + m_index->hitCount,
                                   std::uint32_t(from));
        if (!m_index->markersInStretches)
            m_markerAt = std::lower_bound(m_index->markers, m_index->markers + m_index->markerCount,
                                          std::uint32_t(from));
    }
    m_strictDepth = depth;
    m_strictFailed = false;
    // Held whole: the stretch's text is the helper's to hand back, its bodies with it.
    ScrubOut out;
    out.text().swap(text);
    out.clear();
    m_delim = delim;
    scrubSegment(m_line.substr(from, to - from), true, out, depth);
    text.swap(out.text());
    m_strictDepth = -1;
    m_index = nullptr;
    m_hitPairs = nullptr;
    return !m_strictFailed && !m_spillFailed;
}

bool LineScrubber::walkSplit(std::string_view line, std::size_t k, std::string_view opening,
                             std::size_t bs, std::uint64_t n, char delim, ScrubOut &out,
                             std::size_t &pos)
{
    // Each byte the server reads takes one or two of the line: the body ends by here.
    const std::size_t limit = std::size_t(std::min<std::uint64_t>(line.size(), bs + 2 * n + 2));
    // No occurrence may reach across a cut: neither side would see it whole.
    auto hitAcross = [&](std::size_t x) {
        const std::uint32_t *hits = m_index->hits;
        const std::uint32_t *last = hits + m_index->hitCount;
        const std::size_t lo = x >= m_maxLen ? x - m_maxLen : 0;
        for (const std::uint32_t *it = std::lower_bound(hits, last, std::uint32_t(lo));
             it != last && *it < x; ++it) {
            const PreparedPair &p = m_hitPairs ? m_pairs[m_hitPairs[it - hits]] : *m_pairs;
            if (*it + p.from.size() > x)
                return true;
        }
        return false;
    };
    const std::uint32_t *markers = m_index->markers;
    const std::uint32_t *markersLast = markers + m_index->markerCount;
    // A line with more markers than the scan lists holds them close together anyway.
    if (m_walkEvery > 0 && !m_index->markersInStretches) {
        const std::size_t many
            = std::size_t(std::lower_bound(markers, markersLast, std::uint32_t(bs + n))
                          - std::lower_bound(markers, markersLast, std::uint32_t(bs)));
        if (many < n / m_walkEvery)
            return false;
    }
    auto markerIn = [&](std::size_t a, std::size_t b) {
        if (m_index->markersInStretches)
            return true; // not listed: taken as there
        const std::uint32_t *it = std::lower_bound(markers, markersLast, std::uint32_t(a));
        return it != markersLast && *it < b;
    };
    auto plainByte = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    // Pages mapped by the looks and walks below are let go of every few megabytes (each time
    // a mapping's pages are let go of, every processor the threads ran on is told).
    std::size_t passed = 0;
    auto pass = [&](std::size_t bytes) {
        passed += bytes;
        if (passed >= 4 * ProgressEvery && m_progress) {
            passed = 0;
            m_progress(m_progressContext);
        }
    };
    // The body in pieces, in the order of its new text: stretches walked by the threads, and the
    // heads ("s:", length, opening quote) of long strings inside it that are cut themselves.
    struct Piece
    {
        std::size_t from, to;
        int depth; // of the strings of a stretch
        std::size_t node; // npos: a stretch; else the head of nodes[node]
    };
    struct Node
    {
        std::string_view opening;
        std::size_t first = 0, last = 0; // its pieces
        std::uint64_t length = 0;
    };
    std::vector<Piece> pieces;
    std::vector<Node> nodes;
    // The cuts are guesses, the walk of each stretch tells whether each was right: in a text that
    // holds serialized strings, right after a closing quote and ";" and before what reads as the
    // next string's or item's head; in one that holds none, between two letters or digits (no
    // escape sequence is cut there).
    auto stretches = [&](std::size_t a, std::size_t b, int depth) {
        const bool plain = !markerIn(a, b);
        const std::string_view upto = line.substr(0, b);
        std::size_t from = a;
        for (std::size_t c = a + m_walkStretch; c < b;) {
            std::size_t x = c;
            if (plain) {
                while (x < b && !(plainByte(line[x - 1]) && plainByte(line[x]) && !hitAcross(x)))
                    ++x;
            } else {
                // A window at a time, its pages let go of as passed.
                std::size_t q = npos;
                for (std::size_t w = c; w < b && q == npos; w += ProgressEvery) {
                    q = bytes::find(upto.substr(0, std::min(b, w + ProgressEvery + 1)), "\";", w);
                    if (q == npos)
                        pass(ProgressEvery);
                }
                if (q == npos)
                    break;
                x = q + 2;
                if (x < b
                    && (line[x] == '}' || line[x] == delim || !continuesSerialized(line, x, delim)
                        || hitAcross(x))) {
                    c = x;
                    continue;
                }
            }
            if (x >= b)
                break;
            pieces.push_back({ from, x, depth, npos });
            // Each look maps the pages around it (a few megabytes where the page cache holds
            // large folios).
            pass(x - from);
            from = x;
            c = x + m_walkStretch;
        }
        pieces.push_back({ from, b, depth, npos });
    };
    // A body that gives one stretch alone may hold one long string that can be cut itself (a
    // value nested around a long core): cut around it, and inside it.
    auto plan = [&](auto &&self, std::size_t a, std::size_t b, int depth) -> void {
        const std::size_t before = pieces.size();
        stretches(a, b, depth);
        if (pieces.size() - before > 1 || depth >= MaxDepth || m_index->markersInStretches)
            return;
        pieces.resize(before);
        const std::string_view upto = line.substr(0, b);
        for (const std::uint32_t *it = std::lower_bound(markers, markersLast, std::uint32_t(a));
             it != markersLast && *it < b; ++it) {
            const std::size_t m = *it;
            const Head head = headAt(upto, m, delim, m_backslashes);
            if (!head.openLen)
                continue;
            const std::uint64_t len = head.length;
            const std::size_t ibs = head.bodyStart();
            if (len < 2 * m_walkStretch || len > b - ibs)
                continue;
            const BodyEnd ib = findBodyEnd(upto, ibs, len, delim, depth);
            const PreparedPair *which = nullptr;
            if (ib.end == npos || !ib.exact || hitAcross(m) || hitAcross(ib.end)
                || nextHit(line.substr(0, ib.end), ibs, which) == npos)
                break;
            if (m > a)
                stretches(a, m, depth);
            nodes.push_back({ line.substr(head.digitsEnd, head.openLen) });
            const std::size_t node = nodes.size() - 1;
            pieces.push_back({ m, ibs, depth, node });
            nodes[node].first = pieces.size();
            self(self, ibs, ib.end, depth + 1);
            nodes[node].last = pieces.size();
            stretches(ib.end, b, depth);
            return;
        }
        stretches(a, b, depth);
    };
    // Where the body ends is found as its stretches are walked (each counts the bytes the server
    // reads of it), but where it is to be cut inside, its end is read first.
    std::size_t end = npos;
    stretches(bs, limit, 1);
    if (pieces.size() < 2) {
        pieces.clear();
        const BodyEnd be = findBodyEnd(line, bs, n, delim, 0);
        m_marks.clear();
        m_marksDelim = 0;
        if (be.end == npos || !be.exact)
            return false;
        end = be.end;
        plan(plan, bs, end, 1);
        if (pieces.size() - nodes.size() < 2)
            return false;
    }
    const std::size_t threads = std::min<std::size_t>(std::size_t(m_walkThreads), pieces.size());
    // One helper more, for the body's last stretch (walked here while the others run).
    while (m_helpers.size() < threads + 1)
        m_helpers.push_back(std::make_unique<LineScrubber>());

    // Each thread takes the next stretch; no more than window stretches are walked ahead of the
    // one handed on (their pages, and their texts, wait meanwhile).
    const std::size_t window = threads + 1;
    std::vector<std::string> texts(window);
    std::vector<char> done(pieces.size(), 0);
    std::vector<char> fine(pieces.size(), 0);
    std::vector<std::uint64_t> lengths(pieces.size(), 0);
    std::vector<std::uint64_t> read(pieces.size(), 0);
    std::mutex mutex;
    std::condition_variable changed;
    // take(i) on each stretch in order: Next, or Stop (the rest is not needed), or Fail.
    enum Taken { Next, Stop, Fail };
    auto run = [&](bool keep, auto &&take) {
        const std::size_t count = pieces.size();
        std::atomic<std::size_t> next { 0 };
        std::size_t handed = 0;
        bool stop = false;
        std::exception_ptr error;
        std::fill(done.begin(), done.end(), 0);
        auto work = [&](LineScrubber &helper) {
            std::string own;
            for (;;) {
                const std::size_t i = next.fetch_add(1);
                if (i >= count)
                    return;
                {
                    std::unique_lock lock(mutex);
                    changed.wait(lock, [&] { return stop || i < handed + window; });
                    if (stop)
                        return;
                }
                const Piece &piece = pieces[i];
                std::string &text = keep ? texts[i % window] : own;
                bool ok = true;
                std::uint64_t length = 0;
                std::uint64_t bytesRead = 0;
                if (piece.node == npos) {
                    try {
                        ok = helper.walkStretch(*this, piece.from, piece.to, piece.depth, delim,
                                                text);
                        if (ok && !keep) {
                            // Counted as the walk counts a long body's text.
                            LengthCount made(delim, m_backslashes);
                            made.write(text);
                            length = made.total();
                            if (end == npos) {
                                LengthCount was(delim, m_backslashes);
                                was.write(line.substr(piece.from, piece.to - piece.from));
                                bytesRead = was.total();
                            }
                        }
                    } catch (...) {
                        std::lock_guard lock(mutex);
                        error = error ? error : std::current_exception();
                        stop = true;
                        changed.notify_all();
                        return;
                    }
                }
                std::lock_guard lock(mutex);
                fine[i] = ok ? 1 : 0;
                lengths[i] = length;
                read[i] = bytesRead;
                done[i] = 1;
                changed.notify_all();
            }
        };
        std::vector<std::thread> pool;
        for (std::size_t t = 0; t < threads; ++t)
            pool.emplace_back(work, std::ref(*m_helpers[t]));
        Taken taken = Next;
        // What this thread does with a stretch may throw too (its text handed on): the others
        // are stopped and joined first.
        std::exception_ptr handing;
        try {
            for (std::size_t i = 0; i < count && taken == Next; ++i) {
                {
                    std::unique_lock lock(mutex);
                    changed.wait(lock, [&] { return stop || done[i]; });
                    if (stop)
                        break;
                }
                taken = take(i);
                if (pieces[i].node == npos) {
                    // The threads walk the stretches just after it.
                    m_reached = line.data() + pieces[i].to;
                    pass(pieces[i].to - pieces[i].from);
                }
                std::lock_guard lock(mutex);
                handed = i + 1;
                stop = stop || taken != Next;
                changed.notify_all();
            }
        } catch (...) {
            handing = std::current_exception();
        }
        {
            std::lock_guard lock(mutex);
            stop = true;
            changed.notify_all();
        }
        for (std::thread &t : pool)
            t.join();
        for (std::size_t t = 0; t <= threads; ++t) {
            m_walked += m_helpers[t]->m_walked;
            m_helpers[t]->m_walked = 0;
            m_passedUnopened = m_passedUnopened || m_helpers[t]->m_passedUnopened;
        }
        if (handing)
            std::rethrow_exception(handing);
        if (error)
            std::rethrow_exception(error);
        return taken == Stop || (taken == Next && handed == count);
    };
    const bool unopenedBefore = m_passedUnopened;
    std::uint64_t counted = 0; // what the server reads of the body before the stretch at hand
    const bool walked = run(false, [&](std::size_t i) {
        if (end != npos)
            return fine[i] ? Next : Fail;
        // The body ends in this stretch when the server reads n bytes by its end.
        if (fine[i] && counted + read[i] < n) {
            counted += read[i];
            return Next;
        }
        std::size_t p = pieces[i].from;
        std::uint64_t got = 0;
        if (!readTo(p, got, n - counted, limit, delim) || got != n - counted
            || !closingAt(line, p, delim, m_backslashes))
            return Fail;
        end = p;
        pieces.resize(i + 1);
        pieces[i].to = end;
        // Walked again within the body (its last stretch, on this thread).
        fine[i] = m_helpers[threads]->walkStretch(*this, pieces[i].from, end, 1, delim, texts[0]);
        LengthCount made(delim, m_backslashes);
        made.write(texts[0]);
        lengths[i] = fine[i] ? made.total() : 0;
        return fine[i] ? Stop : Fail;
    });
    if (!walked || end == npos || pieces.size() - nodes.size() < 2) {
        m_passedUnopened = unopenedBefore;
        return false;
    }
    // The lengths of the strings cut themselves, the innermost first: the head of one inside
    // another counts in that one's length.
    std::vector<std::string> heads(nodes.size());
    for (std::size_t j = nodes.size(); j-- > 0;) {
        Node &node = nodes[j];
        for (std::size_t i = node.first; i < node.last; ++i)
            node.length += lengths[i];
        char digits[24];
        const auto res = std::to_chars(digits, digits + sizeof digits, node.length);
        heads[j] = "s:" + std::string(digits, res.ptr) + std::string(node.opening);
        lengths[node.first - 1] = sqltext::decodedLength(heads[j], delim, m_backslashes);
    }
    std::uint64_t length = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i)
        length += lengths[i];
    appendReplaced(line, pos, k, false, out);
    appendLength(out, length, opening);
    // The same walks again: a stretch that held then holds now. Should one not, what was
    // written is no rewrite of the line, and the rewrite says so as for a failed work file.
    const bool written = run(true, [&](std::size_t i) {
        out.pass(pieces[i].node == npos ? std::string_view(texts[i % window])
                                        : std::string_view(heads[pieces[i].node]));
        return fine[i] ? Next : Fail;
    });
    if (!written)
        m_spillFailed = true;
    m_lexPos = std::max(m_lexPos, end + closingAt(line, end, delim, m_backslashes));
    m_walkedByThreads += end - bs;
    pos = end;
    return true;
}

void LineScrubber::scrubSegment(std::string_view seg, bool inBody, ScrubOut &out, int depth)
{
    std::size_t sz = seg.size();
    if (depth > MaxDepth) {
        appendReplaced(seg, 0, sz, inBody, out);
        return;
    }
    const std::size_t off = std::size_t(seg.data() - m_base);
    // A body walked along the reading that finds its end (walkAlong()): seg runs on to the
    // line's end until that reading finds it, and is cut there.
    std::size_t level = m_along.bodies.empty() ? 0 : m_along.bodies.size() - 1;
    bool along
        = m_along.on && depth > 0 && !m_along.bodies.empty() && m_along.bodies[level].start == off;
    // Reads the body on up to upto (npos: to its end; standing: where the walk stands); false
    // where the walk along it is given up.
    auto ahead = [&](std::size_t upto, std::size_t standing) {
        readAlong(upto >= sz ? off + sz : off + upto, 0, level, off + standing);
        if (m_along.failed)
            return false;
        const AlongBody &b = m_along.bodies[level];
        if (b.done) {
            seg = seg.substr(0, b.end - off);
            sz = seg.size();
            along = false;
        }
        return true;
    };
    std::size_t pos = 0; // start of the text not yet written
    std::size_t from = 0; // where the next "s:" is looked for
    for (;;) {
        std::size_t k = nextMarker(seg, from);
        if (along) {
            // The text before the next "s:" a piece at a time, each cut where no occurrence
            // holds it, the reading no further ahead than the piece.
            while (along && (k == npos || k > from + AlongPiece)) {
                if (!ahead(from + AlongPiece + m_maxLen, from))
                    return;
                if (!along)
                    break;
                std::size_t x = from + AlongPiece;
                const std::size_t len = std::max<std::size_t>(m_maxLen, 1);
                for (;;) {
                    const std::size_t lo = std::max(pos, x >= len - 1 ? x - (len - 1) : 0);
                    const PreparedPair *which = nullptr;
                    const std::size_t h = lo < x ? nextHit(seg, lo, which) : npos;
                    if (h == npos || h >= x)
                        break;
                    x = h;
                }
                if (x > pos) {
                    appendReplaced(seg, pos, x, inBody, out);
                    pos = x;
                }
                from += AlongPiece;
            }
            if (!along)
                continue; // the body's end found: looked at again within it
            if (!ahead(k + MarkerReach, k))
                return;
            if (!along)
                continue;
        }
        if (k == npos)
            break;
        BodyEnd given { npos, false };
        bool haveGiven = false;
        if (depth == 0 && m_index) {
            k = passPlainStrings(seg, k, pos, given, haveGiven);
            if (k == npos)
                break;
        }
        // The quote that delimits the literal the string stands in: found by reading the line
        // up to here (a body nested in another one stands in its literal).
        const char delim = depth == 0 ? delimiterAt(k) : m_delim;
        const Head head = headAt(seg, k, delim, m_backslashes);
        const std::size_t e = head.digitsEnd;
        const std::size_t openLen = head.openLen;
        if (!openLen) {
            if (e > k + 2) {
                // Whether an occurrence follows it asks for the body's end.
                if (along && m_hitPairs && !m_passedUnopened) {
                    if (!ahead(npos, k))
                        return;
                    continue;
                }
                if (depth == m_strictDepth)
                    m_strictFailed = true;
                unopened(seg, k);
            }
            from = k + 2;
            continue;
        }
        const std::uint64_t n = head.length;
        const std::size_t bs = head.bodyStart();
        const PreparedPair *which = nullptr;
        // A body too long to hold that holds a search text: walked before its end is known.
        if (!haveGiven && depth == 0 && out.drains() && !out.discards() && m_walk == Walk::Plain
            && n > m_bodyLimit / m_growth && n <= sz - bs
            && nextHit(seg.substr(0, bs + std::size_t(n)), bs, which) != npos) {
            if (m_walkThreads > 1 && m_index && n >= 2 * m_walkStretch
                && walkSplit(seg, k, seg.substr(e, openLen), bs, n, delim, out, pos)) {
                from = pos;
                continue;
            }
            if (walkAlong(seg, k, seg.substr(e, openLen), bs, n, delim, out, pos)) {
                from = pos;
                continue;
            }
        }
        if (along && out.drains() && !out.discards() && m_walk == Walk::Spilling
            && depth + 1 <= MaxDepth && n > m_bodyLimit / m_growth && n <= sz - bs
            && nextHit(seg.substr(0, bs + std::size_t(n)), bs, which) != npos) {
            std::uint64_t first = 0;
            if (countAlongAt(off + bs, first) && first + n > m_along.count) {
                appendReplaced(seg, pos, k, inBody, out);
                m_along.bodies.push_back({ off + bs, first + n });
                const std::size_t inner = m_along.bodies.size() - 1;
                m_delim = delim;
                longBody(seg.substr(e, openLen), seg.substr(bs), n, out, depth);
                if (m_along.failed || m_spillFailed)
                    return;
                const AlongBody b = m_along.bodies[inner];
                m_along.bodies.pop_back();
                if (!b.done) {
                    m_along.failed = true;
                    return;
                }
                pos = from = b.end - off;
                // Its closing must lie within this body.
                if (!ahead(pos + 4, pos))
                    return;
                if (!closingAt(seg, pos, delim, m_backslashes)) {
                    m_along.failed = true;
                    return;
                }
                continue;
            }
        }
        const BodyEnd be = haveGiven ? given : findBodyEnd(seg, bs, n, delim, depth);
        if (depth == m_strictDepth && (be.end == npos || !be.exact))
            m_strictFailed = true;
        if (along) {
            // What was read of it, and of the occurrences up to its end, lies within the body.
            if (!ahead(be.end != npos && be.exact ? be.end + 4 + m_maxLen : npos, k))
                return;
            if (!along)
                continue;
        }
        if (be.end == npos) {
            unopened(seg, k);
            from = k + 2;
            continue;
        }
        // The body and its closing quote lie inside the literal: the line is read on after them.
        if (depth == 0) {
            m_lexPos = std::max(m_lexPos, be.end + closingAt(seg, be.end, delim, m_backslashes));
            m_repairs += be.exact ? 0 : 1;
        }
        // A body that stays as it stands, with no occurrence in it or across either of its ends,
        // goes out in one piece with the text around it (pos stays where it is): the same bytes
        // as copying the text before it and the body on their own.
        const std::size_t len = m_maxLen;
        if (be.exact && !hitBetween(seg, std::max(pos, k + 1 >= len ? k + 1 - len : 0), be.end)) {
            from = be.end;
            continue;
        }
        appendReplaced(seg, pos, k, inBody, out);
        const std::string_view body = seg.substr(bs, be.end - bs);
        if (be.exact && nextHit(body, 0, which) == npos) {
            out.append(seg.data() + k, be.end - k);
        } else if (!out.drains() || body.size() <= m_bodyLimit / m_growth) {
            ScrubOut &buf = bodyBuffer(depth);
            buf.clear();
            m_delim = delim;
            scrubSegment(body, true, buf, depth + 1);
            char digits[24];
            const auto res
                = std::to_chars(digits, digits + sizeof digits,
                                sqltext::decodedLength(buf.text(), delim, m_backslashes));
            out.append("s:", 2);
            out.append(digits, res.ptr - digits);
            out.append(seg.data() + e, openLen);
            out.append(buf.text());
        } else {
            m_delim = delim;
            longBody(seg.substr(e, openLen), body, n, out, depth);
            if (m_along.failed)
                return;
        }
        pos = from = be.end;
    }
    appendReplaced(seg, pos, sz, inBody, out);
}

// Most strings of a line of serialized rows are short and hold no occurrence: each of them
// costs the walk below a dozen calls and as many bounds checks for a few bytes read. This loop
// passes them with the same steps that walk takes (the literal read up to the marker, the
// body's end found, progress reported, the cursors of the lists moved) and leaves the walk
// exactly where passing them one at a time leaves it. A body of plain bytes is looked at here
// (the marks its reading leaves are put in place once, for the last one); any other body is
// read by findBodyEnd() as the walk reads it. It hands back, where it stands, a marker that
// opens no string, a length that does not end at a closing quote, and a string that an
// occurrence may reach into; a body already read goes back with it (given), so that no byte is
// read twice.
std::size_t LineScrubber::passPlainStrings(std::string_view line, std::size_t k, std::size_t pos,
                                           BodyEnd &given, bool &haveGiven)
{
    const char *s = line.data();
    const std::size_t sz = line.size();
    const std::uint32_t *mk = m_markerAt;
    const std::uint32_t *mkEnd = markersEnd();
    const std::uint32_t *const hitsBegin = m_index->hits;
    const std::uint32_t *const hitsEnd = hitsBegin + m_index->hitCount;
    const std::uint32_t *hit = m_hitAt;
    const std::size_t len = m_maxLen;
    const bool bsEscapes = m_backslashes;
    std::size_t lastBody = npos; // the start of the last plain body passed here, its length
    std::size_t lastLength = 0;
    char lastDelim = 0;
    haveGiven = false;
    // The walk's state kept here while this loop runs, and put back before a call that reads it.
    std::size_t lexPos = m_lexPos;
    std::uint64_t walked = m_walked;
    std::size_t progress = m_stepped;
    auto store = [&] {
        m_lexPos = lexPos;
        m_walked = walked;
        m_stepped = progress;
        m_reached = s + lexPos;
    };
    auto step = [&](std::size_t bytes) {
        walked += bytes;
        progress += bytes;
        if (progress >= ProgressEvery) {
            progress = 0;
            if (m_progress) {
                store(); // what the one told may ask of the walk stands as it is
                m_progress(m_progressContext);
            }
        }
    };
    auto load = [&] {
        lexPos = m_lexPos;
        walked = m_walked;
        progress = m_stepped;
    };
    while (mk != mkEnd && *mk == k) {
        // The literal read up to the marker: in one step where nothing in between can end it.
        char delim = m_lexIn;
        const std::size_t gap = k - lexPos;
        if (delim && k >= lexPos && gap <= ProgressEvery
            && bytes::plainRunWithin(s + lexPos, gap, sz - lexPos, delim) == gap) {
            lexPos = k;
            step(gap);
        } else {
            store();
            delim = delimiterAt(k);
            load();
        }
        // The declared length: up to four digits and a colon.
        const std::size_t d = k + 2;
        if (sz - d < 8)
            break;
        const std::uint32_t word = bytes::fourBytes(s + d);
        const std::size_t digits = bytes::leadingDigits(word);
        if (digits == 0 || s[d + digits] != ':')
            break;
        const std::size_t n = bytes::digitsValue(word, digits);
        const std::size_t e = d + digits;
        const std::size_t q = openingAt(line, e + 1, delim, bsEscapes);
        const std::size_t bs = e + 1 + q;
        if (!q || n > MarkEvery)
            break;
        std::size_t end = bs + n;
        std::size_t closing = 0;
        if (n <= sz - bs && bytes::plainRunWithin(s + bs, n, sz - bs, delim) == n
            && (closing = closingAt(line, end, delim, bsEscapes)) != 0) {
            step(n);
            lastBody = bs;
            lastLength = n;
            lastDelim = delim;
        } else {
            lastBody = npos;
            store();
            given = findBodyEnd(line, bs, n, delim, 0);
            load();
            if (given.end == npos || !given.exact) {
                haveGiven = true;
                break;
            }
            end = given.end;
            closing = closingAt(line, end, delim, bsEscapes);
        }
        // The body and its closing quote lie inside the literal: the line is read on after them.
        lexPos = std::max(lexPos, end + closing);
        // The first occurrence listed from where one may begin and reach into the string.
        const std::size_t lo = std::max(pos, k + 1 >= len ? k + 1 - len : 0);
        if (hit > hitsBegin && hit[-1] >= lo)
            hit = std::lower_bound(hitsBegin, hit, lo);
        while (hit != hitsEnd && *hit < lo)
            ++hit;
        if (hit != hitsEnd && *hit < end) {
            given = { end, true };
            haveGiven = true;
            break;
        }
        while (mk != mkEnd && *mk < end)
            ++mk;
        if (mk == mkEnd && m_index->markersInStretches) {
            // The stretch listed is passed: the markers after it listed in its place.
            m_markerAt = mk;
            mk = markerFrom(end);
            mkEnd = markersEnd();
        }
        k = mk != mkEnd && *mk + 2 <= sz ? *mk : npos;
    }
    store();
    m_markerAt = mk;
    m_hitAt = hit;
    if (lastBody != npos) {
        // The marks the reading of a plain body leaves: its start.
        m_marks.clear();
        if (lastLength > 0)
            m_marks.push_back({ lastBody, 0 });
        m_marksDelim = lastDelim;
    }
    return k;
}

// A body too long to hold: its new text goes to the spill file as it is made, its length
// counted on the way, and then to out after that length. A body too long to hold inside it, at
// any depth, goes to the same file where it stands, a hole left for its length, on a count of
// its own that the count around it takes over once it is done; the holes are filled in as the
// file is copied. So each byte of the body is walked once, however deep it lies, and copied
// once more.
void LineScrubber::longBody(std::string_view opening, std::string_view body, std::uint64_t declared,
                            ScrubOut &out, int depth)
{
    const char delim = m_delim;
    if (m_spillFailed)
        return; // the walk's output is thrown away
    if (out.discards()) {
        appendLength(out, 0, opening);
        scrubSegment(body, true, out, depth + 1);
        m_delim = delim;
        return;
    }
    if (m_walk == Walk::Spilling) {
        // out drains into m_spilling, the spill of the body around this one. Its count is given
        // "s:" and the opening quote (the digits of the length, plain bytes, are added below),
        // and has read them whole once they are flushed: the opening quote is an escape of its
        // own or a plain byte, after ":". From there it would read this body exactly as a count
        // of its own does, so it takes that count over when this body is done.
        out.append("s:", 2);
        out.flush();
        const std::size_t hole = m_holes.size();
        if (m_placeOut) {
            // Written in place: room for as many digits as the declared length has, not counted.
            const std::size_t width = digitCount(declared);
            m_holes.push_back({ m_placeOut->size(), 0, width });
            appendDigits(*m_placeOut, declared);
        } else {
            m_holes.push_back({ m_spilled, 0 });
        }
        out.append(opening);
        out.flush();
        SpillDrain *around = m_spilling;
        SpillDrain own(*this, delim, m_backslashes);
        {
            ScrubOut spilling(&own);
            spilling.text().swap(spillBuffer(depth + 1));
            m_spilling = &own;
            scrubSegment(body, true, spilling, depth + 1);
            spilling.flush();
            spilling.text().swap(spillBuffer(depth + 1));
        }
        m_spilling = around;
        const std::uint64_t length = own.count().total();
        Hole &h = m_holes[hole];
        h.length = length;
        // Written in place, its digits go in now, while the page they fall on is still in the
        // writer's blocks or fresh in the file (at the top-level body's end it has gone to the
        // disk). A length that has another number of digits is left for putLengths(), which
        // then takes the whole body back.
        if (m_placeOut && digitCount(length) == h.width) {
            putDigits(*m_placeOut, h.at, length);
            h.put = true;
        }
        around->count().follow(digitCount(length), own.count());
        m_delim = delim;
        return;
    }
    m_holes.clear();
    if (!openSpill()) {
        m_spillFailed = true;
        return;
    }
    SpillDrain top(*this, delim, m_backslashes);
    {
        ScrubOut spilling(&top);
        spilling.text().swap(spillBuffer(depth + 1));
        m_walk = Walk::Spilling;
        m_spilling = &top;
        scrubSegment(body, true, spilling, depth + 1);
        spilling.flush();
        spilling.text().swap(spillBuffer(depth + 1));
    }
    m_walk = Walk::Plain;
    m_spilling = nullptr;
    m_delim = delim;
    if (m_spillFailed)
        return;
    appendLength(out, top.count().total(), opening);
    copySpill(out);
    m_holes.clear();
}

} // namespace scrub
