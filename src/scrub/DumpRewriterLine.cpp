#include "scrub/DumpRewriter.h"
#include "scrub/DumpRewriterParts.h"

#include "scrub/ByteText.h"

#include <algorithm>
#include <span>

namespace scrub {

namespace rewrite {

// The occurrences the scan listed that begin inside an escape sequence of the line (the "n" of
// "\\n") are none: they go from the lists. What occurs keeps its counts: a line that holds a
// search text only there still goes through that translation's walk, which replaces nothing but
// repairs the serialized lengths it passes, as it would with the text anywhere else. A private
// token is no text of the dump: it stays wherever it stands (a backslash written before it by a
// later translation escapes nothing of it). The scan's needles are the translations in order,
// or, with single set, that one translation alone.
void dropEscaped(std::string_view line, LineScan &scan, const std::vector<PreparedPair> &pairs,
                 long single, void (*progress)(void *), void *context)
{
    if (!scan.listed || (single >= 0 && pairs[std::size_t(single)].restoresToken)
        || (!pairs.empty() && !pairs.front().backslashes))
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
    scan.starts.resize(kept);
    scan.needles.resize(kept);
}

void dropEscaped(LineScan &scan, const std::vector<char> &escaped,
                 const std::vector<PreparedPair> &pairs)
{
    if (!scan.listed || (!pairs.empty() && !pairs.front().backslashes))
        return;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < scan.starts.size(); ++i) {
        if (!pairs[scan.needles[i]].restoresToken && escaped[i])
            continue;
        scan.starts[kept] = scan.starts[i];
        scan.needles[kept] = scan.needles[i];
        ++kept;
    }
    scan.starts.resize(kept);
    scan.needles.resize(kept);
}

} // namespace rewrite

using rewrite::Discard;
using rewrite::dropEscaped;
using rewrite::MaxAnalysed;

namespace {
// A line's new text is made in memory with room for all of it from the start (a line grows
// little). Grown as it was written, the text of each longer line than before was copied into
// ever larger fresh memory, every page of each faulted in (on lines of a megabyte, twice what
// the text itself takes, on every thread).
void makeRoom(std::string &text, std::size_t lineSize)
{
    const std::size_t room = lineSize + lineSize / 4;
    if (text.capacity() < room) {
        text.clear();
        text.reserve(room);
    }
}
} // namespace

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

bool DumpRewriter::isProtectedRow(std::string_view line, bool ansiQuotes)
{
    const std::size_t end = headEnd(line);
    // Each name holds one underscore: look only around the underscores of the head.
    static constexpr std::string_view quoted[]
        = { "mailpress_mails`", "aiowps_", "cf7dbplugin_submits" };
    static constexpr std::string_view ansi[]
        = { "mailpress_mails`", "mailpress_mails\"", "aiowps_", "cf7dbplugin_submits" };
    const auto names = ansiQuotes ? std::span<const std::string_view>(ansi)
                                  : std::span<const std::string_view>(quoted);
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
    if (pair.escapeDiffers || !m_alone[k] || protectedNow(line))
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
            if (!pair.restoresToken && pair.backslashes && bytes::escapedAt(line, hit)) {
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

bool DumpRewriter::replaceDirect(std::string_view line, void (*sink)(void *, std::string_view),
                                 void *context)
{
    // What throughTable() makes of such a line, without making it in memory first.
    if (m_scan.distinct == 0 || m_record || m_inPiece)
        return false;
    const long k = directPair(line);
    if (k < 0)
        return false;
    replaceScanned(line, m_pairs[std::size_t(k)],
                   [sink, context](std::string_view s) { sink(context, s); });
    return true;
}

std::string_view DumpRewriter::rewriteLine(std::string_view line)
{
    m_finder.scanLine(line, m_scan);
    dropEscaped(line, m_scan, m_pairs);
    int state = 0;
    return throughTable(line, nullptr, state);
}

bool DumpRewriter::oneWalk(std::string_view line, bool mapped)
{
    // Every translation that occurs must leave every later one as it found it (nothing it
    // writes or removes can form or break a later search text, nor a length digit it holds),
    // and the head that names the table must stay as it is, so that whether the row is
    // protected cannot change between them.
    // More markers than the scan lists are listed by the walk a stretch at a time.
    if (m_scan.distinct < 2 || !m_scan.listed)
        return false;
    const std::size_t n = m_pairs.size();
    if (n > MaxAnalysed)
        return false;
    bool apart = false; // the occurrences must not overlap
    bool edges = false; // nothing written may complete a later search text
    for (std::size_t k = 0; k < n; ++k) {
        if (m_scan.occurs[k] && !m_final[k]) {
            if (m_finalApart[k]) {
                apart = true;
            } else if (m_edges[k].checked) {
                edges = true;
                apart = apart || m_edges[k].apart;
            } else {
                return false;
            }
        }
    }
    const std::size_t head = m_inPiece ? 0 : headEnd(line);
    const PlaceList &starts = m_scan.starts;
    const PlaceList &needles = m_scan.needles;
    const std::size_t count = starts.size();
    // The walk takes the hits in line order (by start, then by translation). The scan lists
    // them so nearly always (each search text's in order; two of them out of order only where
    // they begin within a few bytes of each other): then its lists serve as they stand. Merged
    // and sorted anew, a long line's million hits took three lists of megabytes in memory new
    // to the process, whose first touch costs far more than their copy.
    bool inOrder = true;
    for (std::size_t i = 0; i < count; ++i) {
        if (starts[i] < head)
            return false;
        if (i > 0
            && (starts[i] < starts[i - 1]
                || (starts[i] == starts[i - 1] && needles[i] < needles[i - 1])))
            inOrder = false;
    }
    if (protectedNow(line))
        return false;
    if (inOrder) {
        m_walkHits = starts.data();
        m_walkPairs = needles.data();
    } else {
        m_merged.clear();
        m_merged.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            m_merged.push_back(std::uint64_t(starts[i]) << 32 | needles[i]);
        std::sort(m_merged.begin(), m_merged.end());
        m_hits.clear();
        m_hitPairs.clear();
        m_hits.reserve(count);
        m_hitPairs.reserve(count);
        for (const std::uint64_t v : m_merged) {
            m_hits.push_back(std::uint32_t(v >> 32));
            m_hitPairs.push_back(std::uint32_t(v));
        }
        // A mapped line's lists take megabytes (up to a million occurrences): the merged one
        // is not needed through its walk.
        if (mapped)
            std::vector<std::uint64_t>().swap(m_merged);
        m_walkHits = m_hits.data();
        m_walkPairs = m_hitPairs.data();
    }
    m_walkCount = count;
    if (apart) {
        std::size_t end = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t start = m_walkHits[i];
            if (start < end)
                return false;
            end = std::max(end, start + m_pairs[m_walkPairs[i]].from.size());
        }
    }
    return !edges || edgesClear(line, mapped);
}

bool DumpRewriter::edgesClear(std::string_view line, bool mapped)
{
    // The bytes around the occurrences looked at already, as the line was read.
    if (m_aroundKnown && !m_aroundClear)
        return false;
    // Looking around every occurrence touches every page of a mapped line that holds them
    // close together: the pages passed are let go of as for any other walk of the line.
    std::size_t drop = std::size_t(1) << 20;
    // The bytes around each occurrence must be the line's own: no other occurrence reaches
    // into them (one inside it goes with it). A piece of a long line is judged alone: no search
    // text can reach across a cut, so none can be completed across one.
    std::size_t before = 0; // the furthest end of the occurrences that begin earlier
    for (std::size_t i = 0; i < m_walkCount; ++i) {
        const std::size_t start = m_walkHits[i];
        const std::uint32_t k = m_walkPairs[i];
        const std::size_t end = start + m_pairs[k].from.size();
        const std::size_t furthest = before;
        before = std::max(before, end);
        if (mapped && start >= drop) {
            dropPages(this);
            drop = start + (std::size_t(1) << 20);
        }
        if (m_final[k] || m_finalApart[k])
            continue;
        const Edges &e = m_edges[k];
        if (furthest > 0 && furthest + e.reachBefore > start)
            return false;
        for (std::size_t j = i + 1; j < m_walkCount; ++j) {
            const std::size_t s = m_walkHits[j];
            if (s >= end + e.reachAfter)
                break;
            if (s + m_pairs[m_walkPairs[j]].from.size() > end)
                return false;
        }
        if (!m_aroundKnown
            && !clearAround(
                k, start, line.size(), [line](std::size_t i) { return line[i]; }, true, true))
            return false;
    }
    return true;
}

std::size_t DumpRewriter::reachAround(std::uint32_t k, bool after) const
{
    std::size_t reach = 1;
    for (const std::string &t : after ? m_edges[k].after : m_edges[k].before)
        reach = std::max(reach, t.size());
    return reach;
}

// The one rewrite of a line, for lines held in memory and mapped ones, whole lines and pieces
// of them alike: every translation the line goes through, in table order, each on the line as
// the ones before it left it, with the shortcuts that give the same bytes. Where the scan of the
// line (m_scan) says what occurs, it is not searched again.
//
// Without out, the texts between two translations are kept in memory and the result is
// returned (the line itself when nothing changed it). With out, they go to files of the work
// folder (the line may be far longer than the memory the rewrite may take), the result goes to
// out, and the view returned is empty. state: 1 when a translation rewrote the line, 0 when none
// did, -1 when a file of the work folder failed.
//
// A piece of a long line (m_inPiece) goes through the translations that occur in it, as a line
// does. One that does not occur in it but that the line goes through walks it too: such a walk
// only repairs serialized lengths, which a later walk of the piece repairs the same way (it
// reads the same bodies, and a length already repaired reads as right), and which changes
// nothing where the lengths hold. So after the piece's own translations, its lengths are
// repaired once more exactly when they do not hold and the line goes through a translation
// after the last one the piece went through (see finishPiece()).
std::string_view DumpRewriter::throughTable(std::string_view line, ScrubOut *out, int &state)
{
    state = 0;
    auto finish = [out](std::string_view text) -> std::string_view {
        if (!out)
            return text;
        out->append(text);
        out->flush();
        return {};
    };
    const std::size_t n = m_pairs.size();
    // A long piece goes to its files whole, so that its lengths can be looked at at the end.
    const bool shortcuts = !(m_inPiece && out);
    if (m_scan.distinct == 0)
        return m_inPiece ? pieceDone(line, line, out, -1, state) : finish(line);
    if (const long k = shortcuts ? directPair(line) : -1; k >= 0) {
        state = 1;
        if (m_record) {
            (*m_record)[std::size_t(k)] = 1;
            return {};
        }
        if (out) {
            replaceScanned(line, m_pairs[std::size_t(k)],
                           [out](std::string_view s) { out->append(s); });
            out->flush();
            return {};
        }
        std::string &text = m_work[0];
        makeRoom(text, line.size());
        text.clear();
        replaceScanned(line, m_pairs[std::size_t(k)],
                       [&text](std::string_view s) { text.append(s); });
        return text;
    }
    if (shortcuts && oneWalk(line, out != nullptr)) {
        state = 1;
        if (m_record) {
            for (std::size_t k = 0; k < n; ++k)
                (*m_record)[k] = m_scan.occurs[k] ? 1 : (*m_record)[k];
            return {};
        }
        long last = -1;
        for (std::size_t k = 0; k < n; ++k)
            last = m_scan.occurs[k] ? long(k) : last;
        LineScrubber::Index index;
        index.hits = m_walkHits;
        index.hitCount = m_walkCount;
        index.hitPairs = m_walkPairs;
        index.markers = m_scan.markers.data();
        index.markerCount = m_scan.markers.size();
        index.markersInStretches = !m_scan.markersListed;
        // Where the walk passes a serialized string that does not open (see
        // LineScrubber::passedUnopened()), the translations go one at a time after all. A line
        // written on to the writer as it is made is taken back from it then; one written
        // elsewhere is walked once for that first, its text thrown away.
        const bool probe = out && m_scan.serialMarker && !m_takeBack;
        if (probe) {
            Discard discard(&DumpRewriter::dropPages, this);
            ScrubOut nowhere(&discard);
            m_scrubber.scrubLine(line, m_pairs.data(), nowhere, &index);
        }
        if (out && !(probe && m_scrubber.passedUnopened())) {
            m_scrubber.scrubLine(line, m_pairs.data(), *out, &index);
            out->flush();
            if (!m_scan.serialMarker || !m_scrubber.passedUnopened())
                return {};
            if (m_scrubber.spillFailed() || !m_takeBack->rollBack(m_takeBackTo)) {
                state = -1;
                return {};
            }
        }
        if (!out) {
            makeRoom(m_work[0], line.size());
            m_scrubber.scrubLine(line, m_pairs.data(), m_work[0], &index);
            if (!m_scrubber.passedUnopened())
                return m_inPiece ? pieceDone(line, m_work[0], nullptr, last, state) : m_work[0];
        }
    }
    void (*progress)(void *) = out ? &DumpRewriter::dropPages : nullptr;
    for (std::size_t j = 0; j < n; ++j)
        m_status[j] = m_scan.occurs[j] ? 1 : 0;
    std::string_view cur = line;
    long last = -1; // the last translation applied
    int flip = 0;
    int protectedRow = -1; // not yet known
    for (std::size_t k = 0; k < n; ++k) {
        const PreparedPair &pair = m_pairs[k];
        // Where the search text and the serialized strings stand: from the scan of the line
        // while no translation has changed it, else from a scan of the line as it is now.
        const LineScan *scan = nullptr;
        if (m_status[k] != 0) {
            scan = &m_scan;
            if (cur.data() != line.data()) {
                m_single[k].scanLine(cur, m_scanNow, progress, this);
                dropEscaped(cur, m_scanNow, m_pairs, long(k), progress, this);
                scan = &m_scanNow;
            }
            if (!scan->distinct)
                scan = nullptr;
        }
        if (!scan)
            continue;
        if (protectedRow < 0)
            protectedRow = protectedNow(cur) ? 1 : 0;
        // A row that an earlier translation made untouchable keeps what that one wrote, its
        // private token turned back included.
        if (protectedRow && !pair.restoresToken)
            continue;
        LineScrubber::Index index;
        const LineScrubber::Index *useIndex = nullptr;
        if (scan && scan->listed && scan->markersListed) {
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
        state = 1;
        last = long(k);
        if (m_record)
            (*m_record)[k] = 1;
        // The last translation that can still change anything writes the result itself.
        bool later = !shortcuts;
        for (std::size_t j = k + 1; j < n && !later; ++j)
            later = m_status[j] != 0 || m_affects[k * n + j];
        if (!later) {
            if (m_record)
                return {};
            if (out) {
                m_scrubber.scrubLine(cur, pair, *out, useIndex);
                out->flush();
                return {};
            }
            makeRoom(m_work[flip], cur.size());
            m_scrubber.scrubLine(cur, pair, m_work[flip], useIndex);
            return m_inPiece ? pieceDone(line, m_work[flip], nullptr, last, state) : m_work[flip];
        }
        std::string_view next;
        bool headChanged = false;
        if (out) {
            // cur is gone once next is made.
            if (!spillStep(cur, pair, useIndex, flip, next, headChanged)) {
                state = -1;
                return {};
            }
            // The text before this translation is no longer needed, nor what was found in it.
            if (cur.data() == line.data())
                m_scan = LineScan();
            std::vector<std::uint32_t>().swap(m_hits);
        } else {
            makeRoom(m_work[flip], cur.size());
            m_scrubber.scrubLine(cur, pair, m_work[flip], useIndex);
            next = m_work[flip];
            headChanged = cur.substr(0, ScrubOut::HeadSize) != next.substr(0, ScrubOut::HeadSize);
        }
        // The table name stands at the start; look again only if a translation changed it.
        if (headChanged)
            protectedRow = -1;
        cur = next;
        flip ^= 1;
        for (std::size_t j = k + 1; j < n; ++j) {
            if (m_affects[k * n + j])
                m_status[j] = -1; // look at the line as it is now
        }
    }
    if (m_record)
        return {};
    if (m_inPiece)
        return pieceDone(line, cur, out, last, state);
    return finish(cur);
}

// The end of a piece's rewrite: text is the piece as its own translations left it (last: the
// last of them, -1 for none); it is written to out when given, else returned.
std::string_view DumpRewriter::pieceDone(std::string_view piece, std::string_view text,
                                         ScrubOut *out, long last, int &state)
{
    // After the table's last translation no walk can follow: whether the lengths hold does not
    // matter then, and asking would cost a pass over the piece.
    const bool walkAfter = last + 1 < long(m_pairs.size());
    bool holds = true;
    if (walkAfter && text.data() == piece.data()) {
        holds = pieceHolds(piece);
    } else if (walkAfter && (m_scan.serialMarker || text.find("s:") != npos)) {
        holds = m_scrubber.lengthsHold(text);
    }
    if (holds || !lineGoesThroughAfter(last)) {
        if (!out)
            return text;
        out->append(text);
        out->flush();
        return {};
    }
    state = 1;
    if (out) {
        m_scrubber.repairLine(text, *out);
        out->flush();
        return {};
    }
    std::string &repaired = text.data() == m_work[0].data() ? m_work[1] : m_work[0];
    m_scrubber.repairLine(text, repaired);
    return repaired;
}

} // namespace scrub
