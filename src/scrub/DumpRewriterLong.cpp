#include "scrub/DumpRewriter.h"
#include "scrub/DumpRewriterParts.h"

#include "scrub/ByteText.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <stdexcept>
#include <unistd.h>

namespace scrub {

using rewrite::Discard;
using rewrite::dropEscaped;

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
    // What went to the writer can still be changed there, or taken back.
    bool places() const override { return m_writer != nullptr; }
    std::uint64_t placed() const override { return m_writer->appended(); }
    bool putAt(std::uint64_t at, std::string_view bytes) override
    {
        return m_writer->putAt(at, bytes);
    }
    bool takeBack(std::uint64_t to) override { return m_writer->rollBack(to); }

private:
    void (*m_drop)(void *);
    void *m_context;
    DumpWriter *m_writer;
    int m_fd;
    bool m_failed = false;
    std::size_t m_since = 0;
};

// The length of a line of length bytes without its line end ("\n", "\r\n" or "\r" as the dump
// ends its lines), given its last two bytes (a last line may have none).
std::size_t withoutLineEnd(std::size_t length, std::string_view lastTwo, char sep, LineEnd lineEnd)
{
    if (lastTwo[1] == sep)
        return rewrite::withoutCr(length - 1, lastTwo[0], lineEnd != LineEnd::CR);
    return rewrite::withoutCr(length, lastTwo[1], lineEnd != LineEnd::CR);
}

// Whether an escape sequence holds the byte at pos of text: the backslashes right before it,
// those before text (before: how many end there) counted on where they reach its start.
bool escapedIn(std::string_view text, std::size_t pos, std::size_t before)
{
    std::size_t run = 0;
    while (run < pos && text[pos - 1 - run] == '\\')
        ++run;
    if (run == pos)
        run += before;
    return run % 2 == 1;
}

} // namespace

void DumpRewriter::dropPages(void *self)
{
    auto *r = static_cast<DumpRewriter *>(self);
    if (r->m_holding) {
        const auto base = std::uintptr_t(r->m_longInput.bytes().data());
        const auto at = std::uintptr_t(r->m_scrubber.reached());
        // Where the walk read last, if in the line (not in a text of its own).
        if (at >= base && at <= base + r->m_longInput.bytes().size()) {
            const std::size_t pos = std::size_t(at - base);
            r->m_longInput.hold(pos - std::min(pos, HoldBehind), pos + HoldAhead);
        }
    }
    r->m_longInput.drop();
    for (const auto &s : r->m_spill) {
        if (s)
            s->map.drop();
    }
}

bool DumpRewriter::processLong(DumpReader &reader, const DumpReader::Block &block,
                               DumpWriter &writer, bool lineEnds)
{
    if (!reader.map(block, m_longInput))
        return false;
    std::string_view line = m_longInput.bytes();
    if (lineEnds) {
        std::size_t length = line.size();
        if (length > 0 && line[length - 1] == m_sep)
            --length;
        line = line.substr(
            0, rewrite::withoutCr(length, length ? line[length - 1] : 0, m_lineEnd != LineEnd::CR));
    }
    // Scanned as it was read for its end (readUncut()): the lists stand for this line.
    const bool scanned
        = m_scannedLine == block.offset && m_scannedLength == line.size() && lineEnds;
    m_scannedLine = NoLine;
    m_scrubber.setBodyLimit(m_bodyLimit);
    m_scrubber.setWriteInPlace(m_writeInPlace);
    m_scrubber.setSpillFolder(spillFolder());
    m_scrubber.setProgress(&DumpRewriter::dropPages, this);
    // The line is the rewrite's one task while it is walked: its long strings are walked by the
    // rewrite's threads.
    m_scrubber.setWalkThreads(m_walkThreads);
    m_scrubber.setWalkStretch(m_walkStretch, m_walkEvery);
    bool ok = false;
    m_aroundKnown = scanned;
    m_aroundClear = m_scannedAroundClear;
    // Read by read calls already as its end was found: its walk is held ahead.
    m_holding = scanned && m_holdAhead;
    if (m_holding)
        m_longInput.hold(0, HoldAhead);
    try {
        ok = rewriteLong(line, writer, scanned);
        m_aroundKnown = false;
    } catch (...) {
        m_holding = false;
        m_aroundKnown = false;
        m_scrubber.setWalkThreads(1);
        m_scrubber.setProgress(nullptr, nullptr);
        m_longInput.reset();
        throw;
    }
    m_scrubber.setWalkThreads(1);
    m_holding = false;
    m_heldAhead += m_longInput.heldBytes();
    forgetLongLine();
    // Given back to the system: the allocator would keep them for other sizes.
    ::malloc_trim(0);
    if (lineEnds)
        writer.append(m_eol);
    return ok;
}

std::string DumpRewriter::spillFolder() const
{
    return m_spillFolder.empty() ? QFile::encodeName(QDir::tempPath()).toStdString()
                                 : m_spillFolder;
}

void DumpRewriter::forgetLongLine()
{
    m_scrubber.setProgress(nullptr, nullptr);
    m_scrubber.releaseSpill();
    m_longInput.reset();
    for (const auto &s : m_spill) {
        if (s)
            s->map.reset();
    }
    // The lists of a long line are kept for the next one (taken afresh, every line of a dump of
    // many long lines paid a huge page zeroed for each list, and the part scan's lists grown
    // again), up to their first huge page: past it given back, so that after a line of many hits
    // its megabytes do not stay while the lines after it are rewritten.
    MultiFinder::emptyKeeping(m_scan, hugepages::PageSize);
    MultiFinder::emptyKeeping(m_scanPart, KeptPartList);
    m_scanNow = LineScan();
    std::vector<std::uint32_t>().swap(m_hits);
    std::vector<std::uint32_t>().swap(m_hitPairs);
    std::vector<std::uint64_t>().swap(m_merged);
}

bool DumpRewriter::spillStep(std::string_view cur, const PreparedPair &pair,
                             const LineScrubber::Index *index, int slot, std::string_view &next,
                             bool &headChanged)
{
    if (!m_spill[slot])
        m_spill[slot] = std::make_unique<Spill>();
    Spill &spill = *m_spill[slot];
    if (!spill.open(spillFolder()))
        return false;
    LongDrain toSpill(&DumpRewriter::dropPages, this, nullptr, spill.fd);
    std::uint64_t size = 0;
    {
        ScrubOut out(&toSpill);
        m_scrubber.scrubLine(cur, pair, out, index);
        out.flush();
        size = out.size();
        headChanged = cur.substr(0, ScrubOut::HeadSize) != out.head();
    }
    if (toSpill.failed() || m_scrubber.spillFailed() || !spill.map.map(spill.fd, 0, size))
        return false;
    // The text before this translation is no longer needed (cur, when it was the other slot's).
    if (m_spill[slot ^ 1])
        m_spill[slot ^ 1]->map.reset();
    next = spill.map.bytes();
    return true;
}

// A mapped line (or piece) through the table, every text written on as it is made.
bool DumpRewriter::rewriteLong(std::string_view line, DumpWriter &writer, bool scanned)
{
    LongDrain toWriter(&DumpRewriter::dropPages, this, &writer, -1);
    ScrubOut final(&toWriter);
    if (!scanned) {
        m_scannedMapped += line.size();
        m_finder.scanLine(line, m_scan, &DumpRewriter::dropPages, this);
        dropEscaped(line, m_scan, m_pairs, -1, &DumpRewriter::dropPages, this);
    }
    int state = 0;
    // A piece's text goes to the writer in the line's place, where the pieces before it are.
    if (!m_inPiece) {
        m_takeBack = &writer;
        m_takeBackTo = writer.appended();
    }
    try {
        throughTable(line, &final, state);
    } catch (...) {
        m_takeBack = nullptr;
        throw;
    }
    m_takeBack = nullptr;
    if (state > 0)
        ++m_linesRewritten;
    // A body too long to hold that could not go through the work folder is missing from it.
    return state >= 0 && !m_scrubber.spillFailed() && !writer.failed();
}

void DumpRewriter::streamFrom(LineCuts &line, const DumpReader::Block &block) const
{
    // Its end is found as it is read (for its cuts, or for its rewrite); the bytes the reader
    // read of it are its first window.
    const std::string_view head = block.head;
    line.endKnown = false;
    line.sep = m_sep;
    line.stripCr = m_lineEnd != LineEnd::CR;
    line.length = line.limit = LineCuts::Unknown;
    line.buf = std::shared_ptr<const char[]>(head.data(), [](const char *) {});
    line.bufStart = 0;
    line.bufSize = head.size();
    line.searched = head.size();
    line.named = block.namesMode;
    line.seamSize = 0;
    sqltext::keepSeam(line.seam, line.seamSize, head);
    line.lastByte = head.empty() ? 0 : head.back();
    // What an earlier line's cutting read of this one is taken from there.
    for (const DumpReader::Known &k : block.known) {
        if (k.offset + k.size > block.offset + head.size()) {
            line.spares.push_back({ std::size_t(k.offset - block.offset), k.size,
                                    std::shared_ptr<const char[]>(k.keep, k.bytes) });
            line.sparesEnd = std::size_t(k.offset - block.offset) + k.size;
        }
    }
}

bool DumpRewriter::readUncut(DumpReader &reader, DumpReader::Block &block,
                             const std::shared_ptr<WindowPool> &windows)
{
    m_scannedLine = NoLine;
    std::shared_ptr<LineCuts> cuts = std::move(m_streamCuts);
    if (!block.streamed)
        return true;
    if (!cuts) {
        cuts = std::make_shared<LineCuts>();
        cuts->reader = &reader;
        cuts->offset = block.offset;
        cuts->windows = windows;
        streamFrom(*cuts, block);
    }
    LineCuts &c = *cuts;
    // Where the reading for its cuts found its end already, the line is scanned once mapped, as
    // before. A line that names the SQL mode goes to the rewrite that follows its statements,
    // which reads it itself: it is read for its end alone.
    if (c.endKnown || c.named || !c.held(c.bufStart, c.searched)) {
        m_streamCuts = std::move(cuts);
        return finishStreamed(reader, block);
    }
    // The lists as MultiFinder::scanLine() begins them; a line of more than 4 GB lists nothing.
    LineScan &scan = m_scan;
    scan.occurs.assign(m_pairs.size(), 0);
    scan.distinct = 0;
    scan.starts.clear();
    scan.needles.clear();
    scan.listed = true;
    scan.serialMarker = false;
    scan.markers.clear();
    scan.markersListed = true;
    m_hitEscaped.clear();
    // Room for the longest lists kept, taken at once: grown as they were found, each growth
    // copied them into memory new to the process (3-4 % of the samples of a line of many small
    // strings). Its pages are touched only as the lists reach them.
    scan.starts.reserve(MultiFinder::MaxListed);
    scan.needles.reserve(MultiFinder::MaxListed);
    scan.markers.reserve(MultiFinder::MaxListed);
    m_hitEscaped.reserve(MultiFinder::MaxListed);
    // A search text or an "s:" and its digit across two parts is found in the last bytes of the
    // one before (tail) and the first of the next; whether an escape holds a byte, from the
    // backslashes before it, counted on across parts (run: those ending the bytes read so far;
    // tailRun: those ending right before tail).
    const std::size_t overlap = std::max<std::size_t>(m_maxFrom, 3) - 1;
    // The bytes before an occurrence that begins in a seam are in tail too.
    const std::size_t tailSize = 2 * overlap;
    std::string tail;
    std::size_t tailRun = 0;
    std::size_t run = 0;
    std::string joined;
    LineScan &part = m_scanPart;
    // The line is read up to done, the part at hand up to upto.
    std::size_t done = 0;
    std::size_t upto = 0;
    std::size_t lineSize = LineCuts::Unknown; // once the part at hand ends the line
    // The bytes around the occurrences of the translations whose one walk with the others asks
    // for them (edgesClear()) are looked at as they are read: those before at once, those after
    // once read (pending till then).
    struct View
    {
        const std::string *tail;
        const char *bytes;
        std::size_t start; // of bytes in the line; tail ends there
        char operator()(std::size_t i) const
        {
            return i >= start ? bytes[i - start] : (*tail)[tail->size() - (start - i)];
        }
    };
    View view { &tail, nullptr, 0 };
    bool aroundClear = true;
    std::vector<std::pair<std::size_t, std::uint32_t>> pending;
    const bool dropsEscaped = m_pairs.empty() || m_pairs.front().backslashes;
    auto lookAfter = [&](std::size_t start, std::uint32_t k, std::size_t upto, std::size_t size) {
        if (size == LineCuts::Unknown
            && start + m_pairs[k].from.size() + reachAround(k, true) > upto)
            return false;
        aroundClear = aroundClear && clearAround(k, start, size, view, false, true);
        return true;
    };
    // Adds what a part's scan found (text, standing at at in the line; before: the backslashes
    // ending right before it) that begins before maxStart and ends past minEnd.
    auto add = [&](const LineScan &found, std::size_t at, std::string_view text, std::size_t before,
                   std::size_t minEnd, std::size_t maxStart) {
        if (!found.listed) {
            // More than a list holds in this part alone: nor would the line's lists hold them.
            for (std::size_t k = 0; k < found.occurs.size(); ++k) {
                if (found.occurs[k] && !scan.occurs[k]) {
                    scan.occurs[k] = 1;
                    ++scan.distinct;
                }
            }
            scan.listed = false;
            PlaceList().swap(scan.starts);
            PlaceList().swap(scan.needles);
        }
        for (std::size_t i = 0; i < found.starts.size(); ++i) {
            const std::size_t start = at + found.starts[i];
            const std::uint32_t needle = found.needles[i];
            if (start >= maxStart || start + m_pairs[needle].from.size() <= minEnd)
                continue;
            const std::size_t listed = scan.starts.size();
            MultiFinder::record(scan, start, needle);
            if (scan.starts.size() == listed)
                continue;
            const bool escaped = escapedIn(text, found.starts[i], before);
            m_hitEscaped.push_back(escaped ? 1 : 0);
            if (m_final[needle] || m_finalApart[needle]
                || (dropsEscaped && escaped && !m_pairs[needle].restoresToken))
                continue;
            aroundClear
                = aroundClear && clearAround(needle, start, LineCuts::Unknown, view, true, false);
            if (!lookAfter(start, needle, upto, lineSize))
                pending.emplace_back(start, needle);
        }
        if (!found.markersListed) {
            scan.serialMarker = scan.serialMarker || found.serialMarker;
            scan.markersListed = false;
            PlaceList().swap(scan.markers);
        }
        for (const std::uint32_t m : found.markers) {
            const std::size_t start = at + m;
            if (start < maxStart && start + 3 > minEnd)
                MultiFinder::recordMarker(scan, start);
        }
    };
    auto resolve = [&] {
        std::size_t kept = 0;
        for (const auto &[start, k] : pending) {
            if (!lookAfter(start, k, upto, lineSize))
                pending[kept++] = { start, k };
        }
        pending.resize(kept);
    };
    // Where the reader's head was shorter than the line's first rows, the reading for its cuts
    // moved its window on from the line's start: the bytes before the window are read again
    // (they are no more than the first rows and a window), a piece at a time, and scanned as
    // parts of their own.
    constexpr std::size_t EarlyPiece = std::size_t(256) << 10;
    std::string early;
    for (;;) {
        upto = c.endKnown ? std::min(c.searched, c.length) : c.searched;
        if (c.endKnown)
            lineSize = c.length;
        const bool before = done < c.bufStart && done < upto && !c.named;
        if (upto > done && !c.named) {
            const char *p = nullptr;
            if (before) {
                upto = std::min(c.bufStart, done + EarlyPiece);
                early.resize(upto - done);
                if (!reader.readRange(block.offset + done, upto - done, early.data())) {
                    scan = LineScan();
                    return false;
                }
                p = early.data();
            } else {
                p = c.held(done, upto);
            }
            if (!p) {
                // Not in the window after all: the line is scanned once mapped.
                scan = LineScan();
                m_streamCuts = std::move(cuts);
                return finishStreamed(reader, block);
            }
            const std::string_view bytes(p, upto - done);
            view.bytes = p;
            view.start = done;
            resolve();
            if (!tail.empty()) {
                joined.assign(tail);
                joined.append(bytes.substr(0, std::min(bytes.size(), overlap)));
                m_finder.scanLine(joined, part);
                add(part, done - tail.size(), joined, tailRun, done, done);
            }
            m_finder.scanLine(bytes, part);
            add(part, done, bytes, run, done, std::size_t(-1));
            // The backslashes before what comes next, and the last bytes for its seam.
            std::size_t trailing = 0;
            while (trailing < bytes.size() && bytes[bytes.size() - 1 - trailing] == '\\')
                ++trailing;
            if (bytes.size() >= tailSize) {
                const std::size_t q = bytes.size() - tailSize;
                std::size_t back = 0;
                while (back < q && bytes[q - 1 - back] == '\\')
                    ++back;
                tailRun = back == q ? back + run : back;
                tail.assign(bytes.substr(q));
            } else {
                joined.assign(tail);
                joined.append(bytes);
                const std::size_t keep = std::min(joined.size(), tailSize);
                const std::size_t q = joined.size() - keep;
                std::size_t back = 0;
                while (back < q && joined[q - 1 - back] == '\\')
                    ++back;
                tailRun = back == q ? back + tailRun : back;
                tail.assign(joined, q, keep);
            }
            run = trailing == bytes.size() ? run + trailing : trailing;
            done = upto;
        }
        if (before)
            continue;
        if (c.endKnown)
            break;
        if (!c.move(std::max(c.bufEnd(), c.searched))) {
            scan = LineScan();
            return false;
        }
    }
    // What is left to look at after an occurrence ends at the line's end, whose bytes before
    // it are in tail.
    view.bytes = nullptr;
    view.start = done;
    upto = done;
    lineSize = c.length;
    resolve();
    m_scannedAroundClear = aroundClear;
    if (c.length > std::size_t(UINT32_MAX)) {
        scan.listed = false;
        scan.markersListed = false;
        PlaceList().swap(scan.starts);
        PlaceList().swap(scan.needles);
        PlaceList().swap(scan.markers);
    }
    MultiFinder::dropUnusable(scan);
    rewrite::dropEscaped(scan, m_hitEscaped, m_pairs);
    // Kept for the next long line where it touched few pages.
    if (m_hitEscaped.size() > KeptPartList)
        std::vector<char>().swap(m_hitEscaped);
    else
        m_hitEscaped.clear();
    block.streamed = false;
    block.size = c.after;
    block.namesMode = c.named;
    reader.endStreamed(block.offset + c.after, c.leftovers());
    if (c.named) {
        forgetLongLine();
        return true;
    }
    m_scannedLine = block.offset;
    m_scannedLength = c.length;
    return true;
}

std::shared_ptr<DumpRewriter::LongLine>
DumpRewriter::startLongLine(DumpReader &reader, const DumpReader::Block &block,
                            std::size_t pieceSize, std::shared_ptr<WindowPool> windows)
{
    m_streamCuts.reset();
    if (!m_cuttable || m_pairs.empty())
        return nullptr;
    auto line = std::make_shared<LongLine>();
    line->reader = &reader;
    line->backslashes = sqltext::backslashEscapes(m_style);
    line->windows = windows ? std::move(windows) : std::make_shared<WindowPool>(pieceSize);
    line->block = block;
    line->offset = block.offset;
    line->sep = m_sep;
    m_streamCuts.reset();
    if (block.streamed) {
        streamFrom(*line, block);
        m_streamCuts = line; // what is known of its end when it is not cut
    } else {
        // The line without its line end.
        std::size_t length = std::size_t(block.size);
        std::string tail;
        if (length < 2 || !reader.readRange(block.offset + length - 2, 2, tail))
            return nullptr; // the whole line's rewrite says why
        length = withoutLineEnd(length, tail, m_sep, m_lineEnd);
        line->length = length;
        line->limit = length;
        line->knownLength = length;
        line->endReported = true;
    }
    // The row must not be one that is never scrubbed, nor turn into one: the head that names
    // the table is followed through the translations in the first rows of the line (as the
    // line goes through them, since they are cut off from the rest at a row boundary and their
    // serialized lengths hold), and must name no such table after any of them.
    line->pieceSize = std::max<std::size_t>(std::min(2 * ScrubOut::HeadSize, pieceSize), 1);
    // A streamed line is read no further than the first rows may reach: one that is not cut is
    // read on by readUncut(), which scans it as it reads.
    if (!line->endKnown)
        line->limit = LongLine::FirstRows + 4;
    const std::size_t firstRows = line->nextEnd();
    if (!line->endKnown)
        line->limit = LineCuts::Unknown;
    line->lexPos = 0;
    line->lexIn = 0;
    line->noCuts = false;
    std::string head;
    if (firstRows >= line->length || firstRows > LongLine::FirstRows || line->named)
        return nullptr;
    if (const char *held = line->held(0, firstRows))
        head.assign(held, firstRows);
    else if (!reader.readRange(block.offset, firstRows, head))
        return nullptr;
    if (headEnd(head) >= firstRows || isProtectedRow(head, m_ansiQuotes)
        || !m_scrubber.lengthsHold(head))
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
        if (headEnd(head) >= head.size() || isProtectedRow(head, m_ansiQuotes))
            return nullptr;
    }
    line->pieceSize = std::max<std::size_t>(pieceSize, 1);
    if (block.streamed) {
        m_streamCuts.reset();
        if (line->buf && line->buf.get() == block.head.data()) {
            // The reader's buffer is the window of the first pieces: it goes back to the reader
            // once they are rewritten.
            DumpReader *r = &reader;
            const DumpReader::Block taken = block;
            line->buf = std::shared_ptr<const char[]>(
                block.head.data(), [r, taken](const char *) { r->giveBack(taken); });
            line->block.buffer = -1;
        }
    }
    return line;
}

bool DumpRewriter::finishStreamed(DumpReader &reader, DumpReader::Block &block)
{
    const std::shared_ptr<LineCuts> cuts = std::move(m_streamCuts);
    if (!block.streamed)
        return true;
    if (cuts && cuts->endKnown) {
        block.streamed = false;
        block.size = cuts->after;
        block.namesMode = cuts->named;
        reader.endStreamed(block.offset + cuts->after, cuts->leftovers());
        return true;
    }
    if (cuts)
        return reader.complete(block, cuts->searched, std::string_view(cuts->seam, cuts->seamSize),
                               cuts->named);
    return reader.complete(block, block.head.size(), block.head, block.namesMode);
}

std::size_t DumpRewriter::lineLength(LongLine &line)
{
    const std::size_t known = line.knownLength.load();
    if (known != LineCuts::Unknown)
        return known;
    if (line.fullLength != LineCuts::Unknown)
        return line.fullLength;
    // Not yet found by the cutting: found here (read once more, for this rare question).
    std::uint64_t after = 0;
    if (!line.reader->lineEnd(line.offset, after))
        return LineCuts::Unknown;
    std::size_t length = std::size_t(after - line.offset);
    std::string tail;
    if (length >= 2 && !line.reader->readRange(after - 2, 2, tail))
        return LineCuts::Unknown;
    if (length >= 2)
        length = withoutLineEnd(length, tail, m_sep, m_lineEnd);
    line.fullLength = length;
    return length;
}

int DumpRewriter::lineFirstPair(LongLine &line)
{
    std::lock_guard lock(line.firstMutex);
    if (line.firstPair != -2)
        return line.firstPair;
    DumpReader::Block whole;
    whole.isLong = true;
    whole.offset = line.offset;
    whole.size = lineLength(line);
    DumpReader::Mapping map;
    if (whole.size == LineCuts::Unknown || !line.reader->map(whole, map)) {
        line.firstPair = -3;
        return -3;
    }
    const std::string_view text = map.bytes();
    line.firstPair = -1;
    constexpr std::size_t Window = std::size_t(1) << 20;
    // An occurrence inside an escape sequence counts: the line goes through that translation's
    // walk all the same.
    for (std::size_t k = 0; k < m_pairs.size() && line.firstPair < 0; ++k) {
        const PreparedPair &p = m_pairs[k];
        for (std::size_t from = 0; from < text.size() && line.firstPair < 0; from += Window) {
            const std::string_view window
                = text.substr(0, std::min(text.size(), from + Window + p.from.size() - 1));
            const std::size_t at = bytes::find(window, p.from, from);
            if (at != npos && at < from + Window)
                line.firstPair = int(k);
            map.drop(from, from + Window);
        }
    }
    return line.firstPair;
}

bool DumpRewriter::lineGoesThroughAfter(long last)
{
    LongLine &line = *m_line;
    const int first = lineFirstPair(line);
    if (first == -3)
        throw std::runtime_error("the dump could not be read");
    if (first < 0)
        return false;
    if (long(first) > last)
        return true;
    std::lock_guard lock(line.firstMutex);
    if (line.through.empty()) {
        // The whole line through the table once, by a rewriter of its own, its text thrown
        // away: which translations it goes through is all that is kept.
        DumpReader::Block whole;
        whole.isLong = true;
        whole.offset = line.offset;
        whole.size = lineLength(line);
        if (whole.size == LineCuts::Unknown)
            throw std::runtime_error("the dump could not be read");
        DumpRewriter probe(m_source, m_style);
        probe.m_spillFolder = m_spillFolder;
        probe.m_bodyLimit = m_bodyLimit;
        std::vector<char> through(m_pairs.size(), 0);
        probe.m_record = &through;
        if (!line.reader->map(whole, probe.m_longInput))
            throw std::runtime_error("the dump could not be read");
        probe.m_scrubber.setBodyLimit(m_bodyLimit);
        probe.m_scrubber.setSpillFolder(spillFolder());
        probe.m_scrubber.setProgress(&DumpRewriter::dropPages, &probe);
        const std::string_view text = probe.m_longInput.bytes();
        probe.m_finder.scanLine(text, probe.m_scan, &DumpRewriter::dropPages, &probe);
        dropEscaped(text, probe.m_scan, probe.m_pairs, -1, &DumpRewriter::dropPages, &probe);
        Discard discard(&DumpRewriter::dropPages, &probe);
        ScrubOut out(&discard);
        int state = 0;
        probe.throughTable(text, &out, state);
        probe.forgetLongLine();
        if (state < 0)
            throw std::runtime_error("the work folder could not be written");
        line.through = std::move(through);
    }
    for (std::size_t k = std::size_t(last + 1); k < line.through.size(); ++k) {
        if (line.through[k])
            return true;
    }
    return false;
}

// Makes ready the rewrite of a piece whose scan is in m_scan.
void DumpRewriter::beginPiece(LongLine &line, std::string_view)
{
    m_inPiece = true;
    m_line = &line;
}

// Asked only of a piece that its translations left as it was, and only then: most pieces are
// changed, and the walk would cost a pass over each.
bool DumpRewriter::pieceHolds(std::string_view piece)
{
    if (!m_scan.serialMarker)
        return true;
    LineScrubber::Index index;
    index.markers = m_scan.markers.data();
    index.markerCount = m_scan.markers.size();
    return m_scrubber.lengthsHold(piece, m_scan.markersListed ? &index : nullptr);
}

void DumpRewriter::endPiece()
{
    m_inPiece = false;
    m_line = nullptr;
}

std::string_view DumpRewriter::rewritePiece(LongLine &line, std::string_view piece, bool &occurs)
{
    m_finder.scanLine(piece, m_scan);
    notePiece(m_scan);
    dropEscaped(piece, m_scan, m_pairs);
    occurs = m_scan.distinct > 0;
    // The piece's new text is made in m_work[0] (a piece grows little): room for all of it at
    // once. Grown as it was written, each thread's first piece copied its text into ever larger
    // fresh memory, every page faulted in on the way (a few megabytes a rewrite, at the start,
    // while the writer waits for the first pieces).
    const std::size_t room = piece.size() + piece.size() / 4;
    if (m_work[0].capacity() < room) {
        m_work[0].clear();
        m_work[0].reserve(room);
    }
    beginPiece(line, piece);
    struct Leave
    {
        DumpRewriter &r;
        ~Leave() { r.endPiece(); }
    } leave { *this };
    int state = 0;
    return throughTable(piece, nullptr, state);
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
    m_scrubber.setBodyLimit(m_bodyLimit);
    m_scrubber.setWriteInPlace(m_writeInPlace);
    m_scrubber.setSpillFolder(spillFolder());
    m_scrubber.setProgress(&DumpRewriter::dropPages, this);
    const std::uint64_t counted = m_linesRewritten;
    bool ok = false;
    bool occurs = false;
    auto done = [&] {
        endPiece();
        m_linesRewritten = counted;
        forgetLongLine();
    };
    try {
        const std::string_view text = m_longInput.bytes();
        m_scannedMapped += text.size();
        m_finder.scanLine(text, m_scan, &DumpRewriter::dropPages, this);
        notePiece(m_scan);
        dropEscaped(text, m_scan, m_pairs, -1, &DumpRewriter::dropPages, this);
        occurs = m_scan.distinct > 0;
        beginPiece(line, text);
        ok = rewriteLong(text, writer, true);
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
    // What the threads took for its pieces goes back to the system: each thread's allocator
    // would keep it for itself.
    ::malloc_trim(0);
}
} // namespace scrub
