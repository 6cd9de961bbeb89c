#pragma once

// What the files of the dump rewrite share besides the class itself: the state of a parallel
// rewrite and of a long line cut into pieces, and the helpers of the line rewrite that the long
// lines use too. Private to the rewrite.

#include "scrub/DumpRewriter.h"

#include "scrub/ByteText.h"
#include "scrub/HugePages.h"
#include "util/SqlTextRules.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

namespace scrub {

namespace rewrite {

// Above this many translations the table is not analysed: each one searches the line again.
constexpr std::size_t MaxAnalysed = 64;

// The occurrences the scan listed that begin inside an escape sequence of the line (the "n" of
// "\\n") are none: they go from the lists. What occurs keeps its counts: a line that holds a
// search text only there still goes through that translation's walk, which replaces nothing but
// repairs the serialized lengths it passes, as it would with the text anywhere else. A private
// token is no text of the dump: it stays wherever it stands (a backslash written before it by a
// later translation escapes nothing of it). The scan's needles are the translations in order,
// or, with single set, that one translation alone.
void dropEscaped(std::string_view line, LineScan &scan, const std::vector<PreparedPair> &pairs,
                 long single = -1, void (*progress)(void *) = nullptr, void *context = nullptr);

// The same for a scan made in parts (see DumpRewriter::readUncut()): escaped[i] says whether the
// occurrence at scan.starts[i] begins inside an escape sequence, as it was found.
void dropEscaped(LineScan &scan, const std::vector<char> &escaped,
                 const std::vector<PreparedPair> &pairs);

// The length of a line read up to its line end (or the dump's end), last its last byte there:
// a CR before the line end is no byte of the line, unless CR alone ends the dump's lines
// (stripCr false). A line end found as the line is read and one cut from a line's last bytes
// are cut alike.
inline std::size_t withoutCr(std::size_t length, char last, bool stripCr)
{
    return stripCr && length > 0 && last == '\r' ? length - 1 : length;
}

// Hands on nothing: what a rewrite writes when only what it finds on the way is wanted. The text
// it is given was read from the line all the same: every megabyte of it, progress is reported
// (to let go of the pages of a mapped line, as a drain that writes does).
class Discard : public ScrubOut::Drain
{
public:
    Discard(void (*progress)(void *) = nullptr, void *context = nullptr)
        : m_progress(progress)
        , m_context(context)
    { }
    void write(std::string_view bytes) override
    {
        m_since += bytes.size();
        if (m_progress && m_since >= (std::size_t(1) << 20)) {
            m_since = 0;
            m_progress(m_context);
        }
    }
    bool keeps() const override { return false; }

private:
    void (*m_progress)(void *);
    void *m_context;
    std::size_t m_since = 0;
};

} // namespace rewrite

using bytes::npos;

// A rewritten block kept until the blocks before it are written. A piece of a long line is
// made in a string of the rewriter's own and changes places with bytes. A block of short lines
// is written into a huge page of the output's own first, where the system gives them, and what
// goes past it into bytes: a block's output is written once through, and in pages of 4 kB the
// first filling of each output cost a page fault a page (2 MB and more a block in flight); past
// one huge page the rest stays in pages of 4 kB, as much memory as before (an output a little
// longer than a huge page would have taken a second one whole).
struct DumpRewriter::BlockOutput
{
    explicit BlockOutput(bool block)
        : forBlock(block)
    { }
    ~BlockOutput()
    {
        if (m_head)
            hugepages::give(m_head, hugepages::PageSize);
    }
    BlockOutput(const BlockOutput &) = delete;
    BlockOutput &operator=(const BlockOutput &) = delete;

    void append(std::string_view s)
    {
        if (m_headSize < m_headRoom) {
            const std::size_t n = std::min(s.size(), m_headRoom - m_headSize);
            std::memcpy(m_head + m_headSize, s.data(), n);
            m_headSize += n;
            s.remove_prefix(n);
        }
        bytes.append(s);
    }
    void append(char c) { append(std::string_view(&c, 1)); }
    // Empty, with room for at least size bytes (a huge page first where size is as large).
    void clear(std::size_t size)
    {
        if (forBlock && !m_head && hugepages::wanted(size)) {
            m_head = static_cast<char *>(hugepages::take(hugepages::PageSize));
            m_headRoom = hugepages::PageSize;
        }
        m_headSize = 0;
        bytes.clear();
        bytes.reserve(size > m_headRoom ? size - m_headRoom : 0);
    }
    // What was written: the huge page's part, then the rest.
    std::string_view head() const { return std::string_view(m_head, m_headSize); }
    std::size_t capacity() const { return m_headRoom + bytes.capacity(); }

    const bool forBlock;
    std::string bytes;

private:
    char *m_head = nullptr;
    std::size_t m_headSize = 0;
    std::size_t m_headRoom = 0;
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
    // Pieces of a long line being cut may be more.
    bool mayTake() const
    {
        return !wholeLine
            && (inFlight == 0 || inFlightBytes < (cutting ? pieceInFlightLimit : inFlightLimit));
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
    // The SQL mode as the blocks taken leave it (under takeMutex), and the block taken in which
    // a statement changes how literals are read: not rewritten by the threads.
    sqltext::ModeFollower *follower = nullptr;
    DumpReader::Block handover;
    bool handedOver = false;
    // Where the output of block (or piece) markSeq begins: noted by the thread that writes it,
    // so that a streamed line found to name the SQL mode after its first pieces were written
    // can be taken back and rewritten in the mode of each statement.
    std::uint64_t markSeq = std::uint64_t(-1);
    std::uint64_t markAt = 0;
    bool marked = false;
    // Called with the mutex held by the thread about to write block seq.
    void noteWrite(std::uint64_t seq)
    {
        if (seq == markSeq) {
            markAt = writer.appended();
            marked = true;
        }
    }
    std::size_t chunk = 0; // the reader's
    std::size_t inFlightLimit = 0;
    std::size_t pieceInFlightLimit = 0;
    std::size_t pieceSize = 0; // of long lines
    std::size_t stretch = 0; // of a long line, cut ahead of the cutting

    std::mutex takeMutex; // held while a block is taken and numbered
    std::uint64_t nextSeq = 0;

    std::mutex mutex; // everything below
    std::condition_variable cond;
    // The threads waiting for work (a piece, or a block to take) wait on this one: a piece cut
    // wakes one of them, not every thread that waits for its turn to write or for room.
    std::condition_variable idle;
    // For what every thread may wait on: stop, exhausted, the end of a cutting.
    void wakeAll()
    {
        cond.notify_all();
        idle.notify_all();
    }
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
    // Outputs written, kept for the next ones: of pieces, and of blocks of short lines.
    std::vector<std::unique_ptr<BlockOutput>> spare;
    std::vector<std::unique_ptr<BlockOutput>> spareBlocks;
    std::exception_ptr error;

    // A long line is cut into pieces by the thread that took it, ahead of the others, which
    // take the pieces in the order cut; no block is taken meanwhile.
    bool cutting = false;
    std::deque<std::pair<std::uint64_t, Piece>> cut; // numbered, not yet taken
    // The long line being cut (by the cutting thread alone, but for what cutAhead shares).
    std::shared_ptr<LongLine> line;
    // Whether a thread may cut a stretch ahead of the cutting (before it rewrites a piece): one
    // at a time, one stretch ahead (each is held until its pieces are rewritten from it; a
    // second one ahead cost 4 to 6 MB at the peak and gained nothing measurable).
    bool aheadWanted() const;
    std::shared_ptr<WindowPool> windows; // for all of them
};

// The windows in which long lines are read for their cuts: a few times the size of a piece, up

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
            release(p);
        for (const auto &[p, size] : m_freeStretches)
            delete[] p;
    }
    // Memory for a stretch cut ahead, of at least size bytes: kept as the windows are (a
    // stretch of a few megabytes in fresh memory costs a page fault a page, on every stretch).
    std::shared_ptr<char[]> takeStretch(std::size_t size)
    {
        char *p = nullptr;
        std::size_t capacity = 0;
        {
            std::lock_guard lock(m_mutex);
            for (auto at = m_freeStretches.begin(); at != m_freeStretches.end(); ++at) {
                if (at->second >= size) {
                    std::tie(p, capacity) = *at;
                    m_freeStretches.erase(at);
                    break;
                }
            }
        }
        if (!p) {
            capacity = (size + StretchStep - 1) / StretchStep * StretchStep;
            p = new (std::nothrow) char[capacity];
            if (!p)
                return nullptr;
        }
        return std::shared_ptr<char[]>(p, [pool = shared_from_this(), capacity](char *q) {
            pool->giveBackStretch(q, capacity);
        });
    }
    // A stretch's memory is a multiple of this (one taken again fits a stretch a little longer).
    static constexpr std::size_t StretchStep = std::size_t(256) << 10;
    static constexpr std::size_t StretchSize = std::size_t(4) << 20;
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
        if (!p) {
            // Read into once through, a window at a time: in huge pages where it is as large as
            // one (see hugepages).
            p = hugepages::wanted(2 * window) ? static_cast<char *>(hugepages::take(2 * window))
                                              : new char[2 * window];
        }
        return std::shared_ptr<char[]>(p,
                                       [pool = shared_from_this()](char *q) { pool->giveBack(q); });
    }

private:
    void giveBack(char *p)
    {
        std::lock_guard lock(m_mutex);
        if (m_free.size() < Kept)
            m_free.push_back(p);
        else
            release(p);
    }
    void release(char *p) const
    {
        if (hugepages::wanted(2 * window))
            hugepages::give(p, 2 * window);
        else
            delete[] p;
    }
    void giveBackStretch(char *p, std::size_t capacity)
    {
        std::lock_guard lock(m_mutex);
        if (m_freeStretches.size() < KeptStretches && capacity <= 2 * StretchSize)
            m_freeStretches.emplace_back(p, capacity);
        else
            delete[] p;
    }
    static constexpr std::size_t Kept = 3;
    static constexpr std::size_t KeptStretches = 2;

public:
    const std::size_t window;

private:
    std::mutex m_mutex;
    std::vector<char *> m_free;
    std::vector<std::pair<char *, std::size_t>> m_freeStretches;
};

// The reading of a long line for its row boundaries, from a place where nothing is open, up to
// a limit: the line's end, or a row boundary where another reading begins.
struct DumpRewriter::LineCuts
{
    DumpReader *reader = nullptr;
    std::uint64_t offset = 0; // of the line in the dump
    std::size_t length = 0; // of the line without its line end
    // Nothing is read from here on: the line's end, or a guessed row boundary, ")" before it
    // and ",(" after it. What is open there once read up to it (lexIn, noCuts) says whether it
    // is one.
    std::size_t limit = 0;
    std::size_t pieceSize = 0;
    std::size_t cut = 0; // where the next piece begins
    // How far the line has been read for its row boundaries, and what is open there: the
    // quote of a literal, '`' in a name, '*' in a comment (0: none).
    std::size_t lexPos = 0;
    char lexIn = 0;
    bool noCuts = false;
    bool backslashes = true; // a backslash in a literal escapes the byte after it
    // The bytes [bufStart, bufStart + bufSize) of the line, read for the cuts (read, not
    // mapped: page faults here would wait on the other threads' memory calls). A window begins
    // where the piece being cut does, so that the piece, once cut, is rewritten from the window
    // itself, read once; a window is never written again once read (the pieces cut from it
    // keep it until they are rewritten).
    std::shared_ptr<const char[]> buf;
    std::size_t bufStart = 0;
    std::size_t bufSize = 0;
    std::shared_ptr<WindowPool> windows; // the rewrite's

    // A line whose end is not known yet (the reader streamed it): every byte read is searched
    // for the line end and for a name of the SQL mode as it comes, in order, up to searched;
    // length and limit stay Unknown until the end is found.
    static constexpr std::size_t Unknown = std::size_t(-1) / 2;
    bool endKnown = true;
    char sep = '\n';
    bool stripCr = true; // a CR before the line end (or the dump's end) is no byte of the line
    bool named = false; // the bytes searched name the SQL mode
    std::size_t searched = 0;
    char seam[sqltext::ReadingSwitchSeam] = {}; // the last bytes searched, across two windows
    std::size_t seamSize = 0;
    char lastByte = 0; // the byte before searched
    std::size_t after = 0; // once the end is known: the line with its line end
    // The bytes after the line end that the window in which it was found read.
    std::shared_ptr<const char[]> afterWindow;
    const char *afterBytes = nullptr;
    std::size_t afterSize = 0;
    // Stretches read ahead whose cuts were not taken (read past, or no row boundary after all),
    // in line order: what the windows need of them is copied from there, not read again.
    struct Spare
    {
        std::size_t start = 0;
        std::size_t size = 0;
        std::shared_ptr<const char[]> bytes;
    };
    std::deque<Spare> spares;
    // Where the spares the line began with (read by the line before) end: no stretch is cut
    // ahead before there, its bytes are held already.
    std::size_t sparesEnd = 0;

    // Once the end is known: what was read past it, for the reader (it goes from here).
    std::deque<DumpReader::Known> leftovers()
    {
        std::deque<DumpReader::Known> known;
        if (afterSize)
            known.push_back({ offset + after, std::move(afterWindow), afterBytes, afterSize });
        afterWindow.reset();
        std::size_t next = after + afterSize; // what the reader holds up to
        for (Spare &s : spares) {
            if (s.start + s.size <= next)
                continue;
            const std::size_t from = std::max(next, s.start);
            known.push_back({ offset + from, s.bytes, s.bytes.get() + (from - s.start),
                              s.start + s.size - from });
            next = s.start + s.size;
        }
        spares.clear();
        return known;
    }

    // Reads [at, at + n) of the line into out, taking what a spare holds from there: the bytes
    // read (fewer where the dump ends, unless exact), or std::size_t(-1) on a read error.
    std::size_t fill(char *out, std::size_t at, std::size_t n, bool exact)
    {
        std::size_t got = 0;
        while (got < n) {
            const std::size_t pos = at + got;
            while (!spares.empty() && spares.front().start + spares.front().size <= pos)
                spares.pop_front();
            std::size_t upto = at + n;
            if (!spares.empty()) {
                const Spare &s = spares.front();
                if (s.start <= pos) {
                    const std::size_t k = std::min(upto, s.start + s.size) - pos;
                    std::memcpy(out + got, s.bytes.get() + (pos - s.start), k);
                    got += k;
                    continue;
                }
                upto = std::min(upto, s.start);
            }
            const std::size_t want = upto - pos;
            if (exact) {
                if (!reader->readRange(offset + pos, want, out + got))
                    return std::size_t(-1);
                got += want;
                continue;
            }
            const std::size_t r = reader->readSome(offset + pos, want, out + got);
            if (r == std::size_t(-1))
                return r;
            got += r;
            if (r < want)
                break;
        }
        return got;
    }

    // Searches [from, to) of the window (all of it read, in the line's order; eof: the dump ends
    // at to).
    void search(std::size_t from, std::size_t to, bool eof)
    {
        const char *p = buf.get() - bufStart;
        const void *s = from < to ? std::memchr(p + from, sep, to - from) : nullptr;
        const std::size_t stop = s ? std::size_t(static_cast<const char *>(s) - p) : to;
        if (!named && stop > from)
            named = sqltext::readingSwitchAfter(std::string_view(seam, seamSize),
                                                std::string_view(p + from, stop - from));
        if (stop > from) {
            sqltext::keepSeam(seam, seamSize, std::string_view(p + from, stop - from));
            lastByte = p[stop - 1];
        }
        searched = stop;
        if (!s && !eof)
            return;
        endKnown = true;
        after = s ? stop + 1 : stop;
        length = rewrite::withoutCr(stop, lastByte, stripCr);
        limit = std::min(limit, length);
        if (s) {
            afterWindow = buf;
            afterBytes = p + after;
            afterSize = to - after;
        }
    }

    std::size_t bufEnd() const { return bufStart + bufSize; }
    // Makes [i, i + need) readable (as far as the line goes); false on a read error. The new
    // window keeps the piece being cut from where it begins, unless the piece is longer than a
    // window already (it is then read again when it is rewritten).
    bool ensure(std::size_t i, std::size_t need)
    {
        if (i >= bufStart && (i + need <= bufEnd() || bufEnd() >= limit))
            return true;
        return move(i);
    }
    bool move(std::size_t i)
    {
        const std::size_t window = windows->window;
        std::size_t from = cut <= i && i - cut < window ? cut : i;
        // Every byte of a line whose end is not known is searched (an escape at a window's end
        // may have stepped over one).
        if (!endKnown)
            from = std::min(from, searched);
        // Nothing past the limit: what lies there is read by the reading that begins there (a
        // stretch cut ahead), or is not part of the line.
        std::size_t size = std::min(window + (i - from), std::max(limit, i + 1) - from);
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
        bool eof = false;
        if (kept < size) {
            const std::size_t got = fill(next.get() + kept, from + kept, size - kept, endKnown);
            if (got == std::size_t(-1))
                return false;
            eof = got < size - kept;
            size = kept + got;
        }
        buf = std::move(next);
        bufSize = size;
        if (!endKnown && (from + size > searched || eof))
            search(std::max(searched, from), std::max(searched, from + size), eof);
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
        std::size_t n = limit; // until the end of a streamed line is found
        const std::size_t want = cut + pieceSize;
        std::size_t i = lexPos;
        char in = lexIn;
        std::size_t blocksFrom = 0; // where the reading a block at a time may be tried again
        while (!noCuts && i < n) {
            if (!ensure(i, 4)) {
                noCuts = true; // the reader says why
                break;
            }
            n = limit;
            const std::size_t end = std::min(bufEnd(), n);
            const char *p = buf.get() - bufStart; // p[x] for x in [bufStart, end)
            if (in == 0 && i >= blocksFrom) {
                // Outside literals, a block at a time as long as one holds nothing to decide
                // byte by byte (a long literal goes faster by its quotes alone, below).
                constexpr std::size_t Size = sqltext::QuotedBlock::Size;
                bool moved = false;
                while (i + Size <= end) {
                    const sqltext::QuotedBlock b = sqltext::readQuotedBlock(
                        p + i, in != 0, backslashes, want > i + 1 ? want - i - 1 : 0);
                    if (!b.plain) {
                        blocksFrom = i + b.stop + 1;
                        break;
                    }
                    moved = true;
                    in = b.inside ? '\'' : 0;
                    i += Size + (b.escapesNext ? 1 : 0);
                    if (in)
                        break;
                }
                if (moved)
                    continue;
            }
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
                    while (backslashes && run < end - i && p[end - 1 - run] == '\\')
                        ++run;
                    i = end + (run % 2);
                    continue;
                }
                const std::size_t q0 = std::size_t(static_cast<const char *>(q) - p);
                std::size_t run = 0;
                while (backslashes && run < q0 - i && p[q0 - 1 - run] == '\\')
                    ++run;
                if (run % 2) {
                    i = q0 + 1;
                } else if (q0 + 1 >= end && end < n) {
                    i = q0; // read on from the quote to see the byte after it
                    if (!ensure(i, 3) || bufEnd() <= i + 1) {
                        noCuts = true;
                        break;
                    }
                    n = limit;
                } else if (q0 + 1 < n && p[q0 + 1] == in) {
                    i = q0 + 2;
                } else {
                    in = 0;
                    i = q0 + 1;
                }
                continue;
            }
            // Outside quotes: on to the next byte that can open something or end a row, as
            // far as the window holds the three bytes after it.
            const std::size_t stop = end >= n ? n : end - 3;
            while (i < stop && !opens(p[i]))
                ++i;
            if (i >= stop)
                continue;
            const char c = p[i];
            const char c1 = i + 1 < n ? p[i + 1] : 0;
            if (c == '\'' || c == '"' || c == '`') {
                in = c;
                ++i;
            } else if (util::sqltext::blockCommentAt(std::string_view(p + i, end - i), 0)) {
                in = '*';
                i += 2;
            } else if (util::sqltext::lineCommentAt(std::string_view(p + i, end - i), 0)) {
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
        if (noCuts && !endKnown && limit == Unknown) {
            // What is left of the line is one piece: where it ends is read for now.
            while (!endKnown && move(std::max(bufEnd(), searched))) { }
            n = limit;
        }
        lexPos = n;
        lexIn = in;
        return n;
    }
};

template<class At>
inline bool DumpRewriter::clearAround(std::uint32_t k, std::size_t start, std::size_t size, At at,
                                      bool before, bool after) const
{
    const Edges &e = m_edges[k];
    const std::size_t end = start + m_pairs[k].from.size();
    auto holds = [&](std::size_t from, const std::string &t) {
        for (std::size_t i = 0; i < t.size(); ++i) {
            if (at(from + i) != t[i])
                return false;
        }
        return true;
    };
    auto oneOf = [](char c, std::string_view set) { return c && set.find(c) != npos; };
    if (after) {
        for (const std::string &t : e.after) {
            if (end + t.size() <= size && holds(end, t))
                return false;
        }
        const char c = end < size ? at(end) : '\0';
        if (((e.around & MarkerAfter) && oneOf(c, ":0123456789"))
            || ((e.around & CommentAfter) && oneOf(c, "-/*")))
            return false;
    }
    if (before) {
        for (const std::string &t : e.before) {
            if (start >= t.size() && holds(start - t.size(), t))
                return false;
        }
        const char c = start > 0 ? at(start - 1) : '\0';
        if (((e.around & MarkerBefore) && oneOf(c, ":s"))
            || ((e.around & CommentBefore) && oneOf(c, "-/*")))
            return false;
    }
    return true;
}

// A long line shared by the threads that rewrite its pieces.
struct DumpRewriter::LongLine : LineCuts
{
    DumpReader::Block block; // the reader's, given back once the line is cut whole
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
    // Per translation, whether the line goes through it (empty: not known yet).
    std::vector<char> through;

    // Once the cutting has found it (a streamed line): the line's length, for the other threads.
    std::atomic<std::size_t> knownLength { Unknown };
    bool endReported = false; // to the reader, by the cutting
    std::size_t fullLength = Unknown; // found by a piece's thread (under firstMutex)

    // The first rows of the line, whose head names the table, are no longer than this.
    static constexpr std::size_t FirstRows = std::size_t(1) << 20;

    // Stretches further on cut by other threads, each from a row boundary guessed there, in
    // line order (under the rewrite's mutex). The cutting reads up to the first one's start:
    // where nothing is open there, it takes the cuts made ahead as its own and goes on from
    // the last; where something is, they all go and it reads on alone.
    struct Ahead
    {
        std::size_t from = 0;
        std::size_t to = 0; // a guessed boundary too
        bool done = false;
        // The row boundaries in [from, to] read from from with nothing open there; to among
        // them when nothing is open there either. Each with the window the piece that ends
        // there was cut from, when one holds it whole, so that it is rewritten from there.
        struct Cut
        {
            std::size_t end = 0;
            std::shared_ptr<const char[]> window;
            const char *bytes = nullptr;
        };
        std::vector<Cut> cuts;
        // The last bytes before to, for the search of a streamed line that goes on from there.
        char tail[sqltext::ReadingSwitchSeam] = {};
        std::size_t tailSize = 0;
        // What was read of the line for it, [bufferStart, bufferStart + bufferSize), kept
        // for the cutting or the reader where its cuts are not taken.
        std::shared_ptr<const char[]> buffer;
        std::size_t bufferStart = 0;
        std::size_t bufferSize = 0;
    };
    std::deque<std::shared_ptr<Ahead>> ahead;
    bool aheadBusy = false; // a thread is cutting one
    bool aheadOff = false; // no more for this line
    std::size_t handedOn = 0; // where the last piece handed on ends
};

inline bool DumpRewriter::Shared::aheadWanted() const
{
    return cutting && line && !line->aheadOff && !line->aheadBusy && line->ahead.empty();
}

// A file of its own, unnamed where the file system allows, that a long line's rewritten bytes
// go to while they cannot be handed on yet.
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
        fd = openSpillFile(folder);
        return fd >= 0;
    }

    int fd = -1;
    DumpReader::Mapping map;
};

} // namespace scrub
