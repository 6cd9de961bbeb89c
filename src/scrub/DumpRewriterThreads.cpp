#include "scrub/DumpRewriter.h"
#include "scrub/DumpRewriterParts.h"

#include "scrub/ByteText.h"

#include <algorithm>
#include <cstring>
#include <malloc.h>
#include <new>
#include <sched.h>
#include <stdexcept>
#include <thread>

namespace scrub {

using rewrite::dropEscaped;

namespace {
// Dumps smaller than this are rewritten by one thread: starting threads would gain next to
// nothing on them.
constexpr std::size_t ParallelFrom = 8 * DumpReader::ChunkSize;
// More threads gain nothing more on blocks of short lines (three keep about two processors busy:
// the disk and the writing in file order set the pace) and cost a few blocks of memory each
// (about 7 MB), which the bound of memory has no room for.
constexpr int MaxBlockThreads = 3;
// The pieces a long line is cut into are smaller, and their rewrite can cost several times their
// cutting (serialized values on every row): up to this many threads rewrite them, the ones past
// MaxBlockThreads nothing else. Six rewrite WordPress rows on lines of 300 MB in about nine
// tenths of the time five take; a seventh gained nothing sure and cost 5 MB more.
constexpr int MaxThreads = 6;
constexpr std::size_t ParallelChunk = DumpReader::ChunkSize / 2;
// A stretch of a long line cut ahead of the cutting holds about this many pieces.
constexpr std::size_t AheadPieces = 4;
} // namespace

void DumpRewriter::shareAllocatorArena()
{
    ::mallopt(M_ARENA_MAX, 1);
}

int DumpRewriter::usableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        if (const int n = CPU_COUNT(&set); n > 0)
            return n;
    }
    return std::max(1, int(std::thread::hardware_concurrency()));
}

int DumpRewriter::threadsFor(const DumpReader &reader) const
{
    if (m_threads > 0)
        return m_threads;
    if (reader.size() < ParallelFrom)
        return 1;
    // One processor stays for the reading and writing helpers. On fewer processors the threads
    // share them, and still pay: a long line is cut into pieces rewritten from the lists its
    // scan made, where one thread maps it and walks it once a translation, searching it again
    // each time (on two processors three threads rewrote lines of 300 MB in a third of the
    // time one took, on one processor in half).
    const int cores = usableProcessors();
    return std::clamp(cores - 1, MaxBlockThreads, MaxThreads);
}

bool DumpRewriter::run(DumpReader &reader, DumpWriter &writer, LineEnd lineEnd)
{
    m_lineEnd = lineEnd;
    m_sep = DumpReader::separatorFor(lineEnd);
    m_eol = lineEnd == LineEnd::CRLF ? std::string_view("\r\n")
        : lineEnd == LineEnd::CR     ? std::string_view("\r")
                                     : std::string_view("\n");
    // The dump is loaded with backslash escapes on (unless told otherwise): where a statement
    // turns them off, the rest is read statement by statement.
    m_follower = sqltext::ModeFollower(sqltext::backslashEscapes(m_style));
    m_ansiQuotes = false;
    m_scrubber.setAnsiQuotes(false);
    reader.watchModeNames(true);
    if (!m_follower.backslashes()) {
        m_handedBack = false;
        const bool ok = runFollowing(reader, writer, nullptr, false);
        if (!ok || !m_handedBack)
            return ok;
    }
    // Where the rewrite that follows each statement hands the dump back (the delimiter ";"
    // again, and the mode the rewrite of lines reads in), the blocks after go as before.
    const int threads = threadsFor(reader);
    // The long strings of an uncut line are walked by as many threads only where asked to. The
    // threads walk each stretch twice (for the string's new length, then for its text), reading
    // the line's mapping beside the bytes held ahead; the rewrite's own thread walks it once,
    // writing its text in place. Measured on six processors (strings of 64 and 200 MB, rows of
    // 2-16 MB strings): the one walk as fast or faster, at 30-65 % of the processor time; with
    // the text sent through the work folder, the threads faster only on one string of 200 MB
    // (by a tenth, at 1.3-1.6 times the processor time); on two, 1.6 times as long.
    m_walkThreads = m_threadsWalk ? threads : 1;
    for (;;) {
        m_handedBack = false;
        const bool ok
            = threads > 1 ? runParallel(reader, writer, threads) : runLines(reader, writer);
        if (!ok || !m_handedBack)
            return ok;
    }
}

bool DumpRewriter::runLines(DumpReader &reader, DumpWriter &writer)
{
    reader.setLongLines(m_longLine);
    for (;;) {
        const DumpReader::Block block = reader.next(m_sep);
        if (block.end())
            break;
        if (switchesMode(block, m_follower))
            return runFollowing(reader, writer, &block, false);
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
    // The threads past these rewrite only pieces of long lines; the blocks in flight, and the
    // reader's buffers, stay those of blockThreads.
    const int blockThreads = std::min(threads, MaxBlockThreads);
    std::vector<std::unique_ptr<DumpRewriter>> helpers;
    for (int i = 1; i < threads; ++i) {
        helpers.push_back(std::make_unique<DumpRewriter>(m_source, m_style));
        DumpRewriter &h = *helpers.back();
        h.m_lineEnd = m_lineEnd;
        h.m_sep = m_sep;
        h.m_eol = m_eol;
        h.m_longLine = m_longLine;
        h.m_bodyLimit = m_bodyLimit;
        h.m_writeInPlace = m_writeInPlace;
        h.m_walkStretch = m_walkStretch;
        h.m_holdAhead = m_holdAhead;
        h.m_walkEvery = m_walkEvery;
        h.m_walkThreads = m_walkThreads;
        h.m_spillFolder = m_spillFolder;
        h.m_pieceSize = m_pieceSize;
        h.m_piecesOnly = i >= blockThreads;
    }
    reader.setLongLines(m_longLine);
    // A long line is read by the thread that cuts it, its end found on the way. The reader hands
    // it on with no more of it than the long-line length, and reads the dump's first blocks in
    // small chunks: the rewrite reads the rest into windows of its own, used again and again,
    // and each fresh page the reader touched for a longer head cost more than its copy (the
    // first rows are read past the head where it does not hold them, see readUncut()).
    reader.streamLongLines(true);
    reader.keepHeadsShort(true);
    Shared shared(reader, writer);
    shared.first = this;
    shared.follower = &m_follower;
    // Smaller blocks than one thread reads: the memory of the blocks in flight stays that of
    // one thread's.
    reader.setBuffers(blockThreads + 2, std::min(ParallelChunk, reader.chunk()));
    shared.chunk = reader.chunk();
    shared.inFlightLimit = std::size_t(blockThreads + 1) * shared.chunk;
    shared.pieceInFlightLimit = std::size_t(threads + 1) * shared.chunk;
    shared.pieceSize = m_pieceSize ? m_pieceSize : shared.chunk / 4;
    shared.stretch = AheadPieces * shared.pieceSize;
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
    for (const auto &h : helpers) {
        m_linesRewritten += h->m_linesRewritten;
        m_scannedMapped += h->m_scannedMapped;
        m_walkedByThreads += h->walkedByThreads();
        m_readBack += h->readBack();
        m_heldAhead += h->m_heldAhead;
    }
    if (shared.error) {
        if (shared.handedOver)
            reader.giveBack(shared.handover);
        std::rethrow_exception(shared.error);
    }
    const bool ok = !shared.stop && !reader.failed() && !writer.failed();
    // What the threads held goes before the rest is rewritten.
    helpers.clear();
    shared.spare.clear();
    shared.spareBlocks.clear();
    shared.windows.reset();
    reader.streamLongLines(false);
    if (shared.handedOver) {
        // The blocks before it are written: the rest is read in the mode of each statement.
        if (ok)
            return runFollowing(reader, writer, &shared.handover, true);
        reader.giveBack(shared.handover);
    }
    return ok;
}

// One thread of a parallel rewrite, with this rewriter's own state.
void DumpRewriter::work(Shared &sh)
{
    // Writes the outputs parked in order behind the one just written (called with the mutex
    // held, which it lets go of while it writes).
    auto writeParked = [&sh](std::unique_lock<std::mutex> &lock) {
        while (!sh.stop && !sh.parked.empty() && sh.parked.begin()->first == sh.nextWrite) {
            Shared::Parked next = std::move(sh.parked.begin()->second);
            sh.noteWrite(sh.parked.begin()->first);
            sh.parked.erase(sh.parked.begin());
            lock.unlock();
            sh.writer.append(next.output->head());
            sh.writer.append(next.output->bytes);
            // Outputs of long lines are not kept.
            if (next.output->capacity() > 3 * sh.chunk)
                next.output.reset();
            lock.lock();
            sh.retire(next.size);
            if (next.output)
                (next.output->forBlock ? sh.spareBlocks : sh.spare)
                    .push_back(std::move(next.output));
            sh.cond.notify_all();
        }
    };
    try {
        for (;;) {
            DumpReader::Block block;
            Piece piece;
            std::uint64_t seq = 0;
            {
                // Pieces already cut go first, in the order cut; blocks are taken only while
                // no line is being cut, and by the threads that take blocks.
                std::unique_lock lock(sh.mutex);
                sh.idle.wait(lock, [&] {
                    return sh.stop || !sh.cut.empty() || (!sh.cutting && !m_piecesOnly)
                        || (!sh.cutting && sh.exhausted) || sh.aheadWanted();
                });
                if (sh.stop)
                    return;
                if (sh.cut.empty() && sh.aheadWanted()) {
                    // The cutting goes slower than the rewrite of what it cuts: a stretch
                    // further on is cut meanwhile. Not while pieces wait: the thread woken for
                    // one would leave it waiting the millisecond a stretch takes, and the
                    // cutting waits for room meanwhile.
                    const std::shared_ptr<LongLine> line = sh.line;
                    line->aheadBusy = true;
                    const std::size_t base
                        = std::max(line->sparesEnd,
                                   line->ahead.empty() ? line->handedOn + 2 * sh.stretch
                                                       : line->ahead.back()->to + sh.stretch);
                    lock.unlock();
                    cutAhead(sh, line, base);
                    continue;
                }
                if (!sh.cut.empty()) {
                    seq = sh.cut.front().first;
                    piece = std::move(sh.cut.front().second);
                    sh.cut.pop_front();
                    // A piece cut wakes one thread: where more wait (a stretch's pieces come
                    // at once, or the thread woken came late), the wake goes on.
                    if (!sh.cut.empty())
                        sh.idle.notify_one();
                } else if (sh.exhausted) {
                    return;
                }
            }
            if (!piece.line) {
                std::unique_lock take(sh.takeMutex);
                {
                    std::unique_lock lock(sh.mutex);
                    sh.cond.wait(lock, [&] {
                        return sh.stop || sh.exhausted || sh.cutting || !sh.cut.empty()
                            || sh.mayTake();
                    });
                    if (sh.stop)
                        return;
                    if (sh.exhausted || sh.cutting || !sh.cut.empty())
                        continue;
                }
                // Blocks of long lines read into memory (a block grows past a chunk only for a
                // line longer than half of one) are left to the first thread: only its
                // rewriter keeps the memory they need. A mapped line is cut by whichever
                // thread comes first (a rewriter lets go of what such a line took).
                const std::size_t next = sh.reader.peekSize(m_sep);
                if (this != sh.first && next > sh.chunk && next != std::size_t(-1)) {
                    std::unique_lock lock(sh.mutex);
                    const std::uint64_t seen = sh.taken;
                    take.unlock();
                    sh.cond.wait(lock, [&] { return sh.stop || sh.exhausted || sh.taken != seen; });
                    continue;
                }
                block = sh.reader.takeBlock(m_sep);
                bool switches = !block.end() && !sh.stop && switchesMode(block, *sh.follower);
                std::shared_ptr<LongLine> line;
                if (!switches && block.isLong && !sh.stop) {
                    line = startLongLine(sh.reader, block, sh.pieceSize, sh.windows);
                    // A streamed line that is not cut: its end found first (it may name the
                    // mode after all).
                    if (!line && block.streamed) {
                        if (!readUncut(sh.reader, block, sh.windows)) {
                            sh.reader.giveBack(block);
                            throw std::runtime_error("the dump could not be read");
                        }
                        switches = block.namesMode;
                    }
                }
                if (switches) {
                    if (block.streamed && !finishStreamed(sh.reader, block)) {
                        sh.reader.giveBack(block);
                        throw std::runtime_error("the dump could not be read");
                    }
                    // From this block on one thread follows the mode, once the blocks before
                    // it are written.
                    std::lock_guard lock(sh.mutex);
                    sh.handover = block;
                    sh.handedOver = true;
                    sh.exhausted = true;
                    sh.wakeAll();
                    return;
                }
                // A streamed line cut into pieces counts once its end is found.
                if (block.isLong && !block.streamed) {
                    std::lock_guard lock(sh.mutex);
                    sh.bytesRead += block.size;
                }
                if (line) {
                    // This thread cuts it whole; no block is taken until it is cut.
                    {
                        std::lock_guard lock(sh.mutex);
                        sh.line = std::move(line);
                        sh.cutting = true;
                        sh.markSeq = sh.nextSeq;
                        sh.marked = false;
                    }
                    take.unlock();
                    cutLine(sh);
                    continue;
                }
                std::lock_guard lock(sh.mutex);
                if (block.end()) {
                    sh.exhausted = true;
                    sh.wakeAll();
                    return;
                }
                seq = sh.nextSeq++;
                sh.taken = sh.nextSeq;
                ++sh.inFlight;
                sh.inFlightBytes += block.bytes.size();
                if (!block.isLong)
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
                    sh.cond.wait(lock,
                                 [&] { return sh.stop || (!sh.writing && sh.nextWrite == seq); });
                    if (sh.stop) {
                        lock.unlock();
                        sh.reader.giveBack(block);
                        return;
                    }
                    sh.writing = true;
                    sh.wholeLine = !streamed;
                    sh.noteWrite(seq);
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
                sh.wakeAll();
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
                        sh.noteWrite(seq);
                    } else if (auto &kept = piece.line ? sh.spare : sh.spareBlocks; !kept.empty()) {
                        output = std::move(kept.back());
                        kept.pop_back();
                    }
                }
                if (!direct) {
                    if (!output)
                        output = std::make_unique<BlockOutput>(!piece.line);
                    // One size for the blocks of short lines, so that the outputs are reused
                    // as they are, never grown a little (and the old one left behind).
                    output->clear(std::max(size, piece.line ? piece.line->pieceSize : sh.chunk) * 5
                                  / 4);
                }
                if (piece.line) {
                    ok = processPiece(sh.reader, piece, output.get(),
                                      direct ? &sh.writer : nullptr);
                    // Its text is in its output now: the window it was read from goes back
                    // before the output waits for its turn, or this thread writes the ones
                    // parked behind it.
                    piece = Piece();
                } else if (direct)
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
                    sh.stop ? sh.wakeAll() : sh.cond.notify_all();
                    continue; // written by the thread whose turn it is
                }
                sh.writing = true;
            }
            // This thread writes: whatever waits in order behind its block.
            writeParked(lock);
            sh.writing = false;
            if (sh.writer.failed())
                sh.stop = true;
            sh.stop ? sh.wakeAll() : sh.cond.notify_all();
        }
    } catch (...) {
        std::lock_guard lock(sh.mutex);
        if (!sh.error)
            sh.error = std::current_exception();
        sh.stop = true;
        sh.wakeAll();
    }
}

namespace {

// How far a row boundary is looked for from where a stretch cut ahead would begin or end.
constexpr std::size_t GuessReach = std::size_t(1) << 20;

// The first place at or after from, within GuessReach bytes, that stands between the ")" and
// the ",(" of a "),(" in the line: a row boundary where nothing is open there. npos when none
// stands there or the line cannot be read.
std::size_t guessBoundary(DumpReader &reader, std::uint64_t offset, std::size_t length,
                          std::size_t from)
{
    // Rows are short, most often: small steps first (what is read here is read again by the
    // cutting), larger ones where they are not.
    std::size_t step = std::size_t(4) << 10;
    std::string bytes;
    for (std::size_t at = from; at + 3 <= length && at - from < GuessReach;
         at += step, step = std::min(2 * step, std::size_t(64) << 10)) {
        // Two bytes more than a step: a "),(" across two steps is found in the first.
        if (!reader.readRange(offset + at, std::min(step + 2, length - at), bytes))
            return npos;
        const std::size_t k = std::string_view(bytes).find("),(");
        if (k != npos)
            return at + k + 1;
    }
    return npos;
}

} // namespace

// The thread that took a long line cuts it, a piece at a time as far as the pieces in flight
// allow, numbering each; the other threads take them from there. The line is this thread's alone
// until its last piece is cut. Another thread may cut stretches further on meanwhile (cutAhead):
// once this one reaches where one begins with nothing open there, the stretch's cuts are its own.
void DumpRewriter::cutLine(Shared &sh)
{
    const std::shared_ptr<LongLine> line = sh.line;
    LongLine &l = *line;
    // Waits for room for a piece; false once the rewrite stops (the line goes back to the reader
    // after the threads).
    auto room = [&sh] {
        std::unique_lock lock(sh.mutex);
        sh.cond.wait(lock, [&] { return sh.stop || sh.mayTake(); });
        return !sh.stop;
    };
    // Numbers the piece [l.cut, end) and hands it on; false after the line's last piece. Its
    // bytes are those of the window it was cut from (the cutting's own, or a stretch's).
    auto handOn = [&](std::size_t end, std::shared_ptr<const char[]> window = nullptr,
                      const char *bytes = nullptr) {
        Piece piece;
        piece.line = line;
        piece.start = l.cut;
        piece.end = end;
        piece.last = piece.end >= l.length;
        if (bytes) {
            piece.bytes = bytes;
            piece.window = std::move(window);
        } else if ((piece.bytes = l.held(piece.start, piece.end))) {
            piece.window = l.buf;
        }
        l.cut = piece.end;
        ++l.open;
        if (piece.last) {
            // Cut whole: the reader's block and the reading for the cuts go.
            l.buf.reset();
            l.bufSize = 0;
            sh.reader.giveBack(l.block);
            l.block = {};
            --l.open;
        }
        std::lock_guard lock(sh.mutex);
        if (piece.last) {
            l.ahead.clear();
            sh.line.reset();
            sh.cutting = false;
        }
        l.handedOn = piece.end;
        const std::uint64_t seq = sh.nextSeq++;
        sh.taken = sh.nextSeq;
        ++sh.inFlight;
        // A piece counts as a whole block: as many are rewritten at once, each with less
        // memory.
        sh.inFlightBytes += sh.chunk;
        sh.cut.emplace_back(seq, std::move(piece));
        if (!sh.cutting) {
            sh.wakeAll(); // the threads that take blocks may take them again
            return false;
        }
        sh.idle.notify_one();
        return true;
    };
    // Keeps what a stretch read for the cutting to read from, where its cuts are not taken (or
    // not to its end); called with the mutex held (the stretch is done) or on a stretch taken.
    auto spare = [&l](LongLine::Ahead &a) {
        if (!a.buffer)
            return;
        auto at = l.spares.begin();
        while (at != l.spares.end() && at->start < a.bufferStart)
            ++at;
        l.spares.insert(at, LineCuts::Spare { a.bufferStart, a.bufferSize, std::move(a.buffer) });
    };
    // Takes the cuts of the stretch that begins where the cutting stands, nothing open there.
    auto takeAhead = [&](const std::shared_ptr<LongLine::Ahead> &next) {
        {
            std::unique_lock lock(sh.mutex);
            sh.cond.wait(lock, [&] { return sh.stop || next->done; });
            if (sh.stop)
                return false;
            l.ahead.pop_front();
            sh.idle.notify_one(); // room for another
        }
        if (next->cuts.empty() || next->cuts.back().end < next->to)
            spare(*next); // the cutting reads on through it
        next->buffer.reset();
        for (LongLine::Ahead::Cut &c : next->cuts) {
            if (!room())
                return false;
            handOn(c.end, std::move(c.window), c.bytes);
        }
        l.lexPos = l.cut;
        l.lexIn = 0;
        if (!l.endKnown && !next->cuts.empty()) {
            // Searched by the stretch's cutting: the search goes on after it.
            l.searched = std::max(l.searched, next->to);
            l.seamSize = next->tailSize;
            std::memcpy(l.seam, next->tail, next->tailSize);
            l.lastByte = next->tailSize ? next->tail[next->tailSize - 1] : l.lastByte;
        }
        return true;
    };
    // A streamed line whose end the reading for the cuts has found: the reader goes on after it.
    // With what the stretches read past it (once the one being cut is done), for the reader
    // to take rather than read again.
    // The reader is told as soon as the end is found, so that it reads the next block while the
    // line's last pieces are cut and rewritten; where a stretch is still being cut ahead then
    // (past the line's end), once the line's last piece is handed on (the stretch is waited for
    // meanwhile, not before).
    std::shared_ptr<LongLine::Ahead> pending; // a stretch being cut when the end was found
    bool told = !l.block.streamed; // a line whose end the reader found tells it nothing
    auto noteEnd = [&] {
        if (!l.endKnown || l.endReported)
            return;
        l.endReported = true;
        l.knownLength = l.length;
        std::lock_guard lock(sh.mutex);
        l.aheadOff = true;
        for (const std::shared_ptr<LongLine::Ahead> &a : l.ahead) {
            if (a->done)
                spare(*a);
            else
                pending = a;
        }
        sh.bytesRead += l.after;
    };
    auto tellReader = [&] {
        if (!l.endReported || told)
            return;
        told = true;
        if (pending) {
            std::unique_lock lock(sh.mutex);
            sh.cond.wait(lock, [&] { return sh.stop || pending->done; });
            if (pending->done)
                spare(*pending);
            pending.reset();
        }
        sh.reader.endStreamed(l.offset + l.after, l.leftovers());
    };
    auto tellReaderNow = [&] {
        if (!l.endReported || told)
            return;
        if (pending) {
            std::lock_guard lock(sh.mutex);
            if (!pending->done)
                return;
        }
        tellReader();
    };
    // A streamed line found to name the SQL mode: like any line that does, it is rewritten from
    // its start by the rewrite that follows the mode, once what was handed on of it is written
    // and taken back.
    auto handOver = [&] {
        DumpReader::Block whole;
        whole.isLong = true;
        whole.namesMode = true;
        whole.offset = l.offset;
        whole.buffer = l.block.buffer; // -1: the reader's buffer goes back with the first window
        if (l.endKnown) {
            noteEnd();
            tellReader();
            whole.size = l.after;
        } else {
            DumpReader::Block rest;
            rest.streamed = true;
            rest.offset = l.offset;
            if (!sh.reader.complete(rest, l.searched, std::string_view(l.seam, l.seamSize), true)) {
                std::lock_guard lock(sh.mutex);
                sh.stop = true;
                sh.wakeAll();
                return;
            }
            whole.size = rest.size;
            std::lock_guard lock(sh.mutex);
            sh.bytesRead += whole.size;
        }
        l.buf.reset();
        std::unique_lock lock(sh.mutex);
        l.aheadOff = true;
        sh.cond.wait(lock, [&] { return sh.stop || (!sh.writing && sh.nextWrite == sh.nextSeq); });
        if (sh.stop)
            return;
        if (sh.marked && !sh.writer.rollBack(sh.markAt)) {
            sh.stop = true;
            sh.wakeAll();
            return;
        }
        sh.markSeq = std::uint64_t(-1);
        sh.marked = false;
        sh.bytesRead -= whole.size; // the rewrite that follows counts it
        l.ahead.clear();
        sh.line.reset();
        sh.cutting = false;
        sh.handover = whole;
        sh.handedOver = true;
        sh.exhausted = true;
        sh.wakeAll();
    };
    for (;;) {
        if (!room())
            return;
        std::shared_ptr<LongLine::Ahead> next; // where the reading stops
        {
            std::lock_guard lock(sh.mutex);
            // Stretches the reading went past are of no use.
            while (!l.ahead.empty() && l.ahead.front()->from < l.cut) {
                if (l.ahead.front()->done)
                    spare(*l.ahead.front());
                l.ahead.pop_front();
            }
            if (!l.ahead.empty())
                next = l.ahead.front();
        }
        if (next && next->from == l.cut) {
            // The cutting stands where it begins (a row boundary).
            if (!takeAhead(next))
                return;
            continue;
        }
        l.limit = next ? std::min(next->from, l.length) : l.length;
        std::size_t end = l.nextEnd();
        noteEnd();
        if (l.named) {
            handOver();
            return;
        }
        // Once its end is found, all that is left of the line is in the window at hand, read
        // for the mode's name: the reader reads on meanwhile, so that the next block is ready
        // when the line's last piece is handed on (no block is taken before).
        tellReaderNow();
        if (next && end == next->from && (l.lexIn || l.noCuts)) {
            // Not a row boundary after all: the line is read on alone.
            {
                std::lock_guard lock(sh.mutex);
                for (const std::shared_ptr<LongLine::Ahead> &a : l.ahead) {
                    if (a->done)
                        spare(*a);
                }
                l.ahead.clear();
                l.aheadOff = true;
            }
            next.reset();
            l.limit = l.length;
            end = l.nextEnd();
            noteEnd();
            if (l.named) {
                handOver();
                return;
            }
        }
        if (!handOn(end)) {
            tellReader(); // after the line's last piece, where not told before
            return;
        }
        if (next && end == next->from && !takeAhead(next))
            return;
    }
}

void DumpRewriter::cutAhead(Shared &sh, const std::shared_ptr<LongLine> &line, std::size_t base)
{
    LongLine &l = *line;
    // A streamed line's end may not be known yet: no further than the dump.
    const std::size_t known = l.knownLength.load();
    const std::size_t length = known != LineCuts::Unknown ? known
        : l.reader->size() > l.offset                     ? std::size_t(l.reader->size() - l.offset)
                                                          : 0;
    const std::size_t from = guessBoundary(*l.reader, l.offset, length, base);
    const std::size_t to
        = from == npos ? npos : guessBoundary(*l.reader, l.offset, length, from + sh.stretch);
    if (to == npos) {
        // Rows too long for it, or the line's end near: none more for this line.
        std::lock_guard lock(sh.mutex);
        l.aheadBusy = false;
        l.aheadOff = true;
        sh.cond.notify_all(); // the cutting may wait for it (its line's end found)
        return;
    }
    auto ahead = std::make_shared<LongLine::Ahead>();
    ahead->from = from;
    ahead->to = to;
    {
        std::lock_guard lock(sh.mutex);
        if (sh.stop || l.aheadOff || from <= l.handedOn) {
            l.aheadBusy = false;
            sh.cond.notify_all();
            return;
        }
        l.ahead.push_back(ahead);
    }
    LineCuts c;
    c.reader = l.reader;
    c.offset = l.offset;
    c.length = length;
    c.limit = to;
    c.pieceSize = l.pieceSize;
    c.backslashes = l.backslashes;
    c.windows = l.windows;
    c.cut = c.lexPos = from;
    // The stretch is read whole, once, into memory of its own that its pieces keep until they
    // are rewritten from it (a stretch is a few pieces long: less than windows of the pool
    // held by the pieces cut from each).
    // With the few bytes before it, in which a name of the SQL mode may begin: a stretch of a
    // streamed line is searched for the line's end and the name as the cutting searches what it
    // reads, and gives no cuts where it holds either.
    const std::size_t margin = std::min<std::size_t>(from, sqltext::ReadingSwitchSeam);
    {
        std::shared_ptr<char[]> whole = l.windows->takeStretch(to - from + margin);
        const bool read = whole
            && l.reader->readRange(l.offset + from - margin, to - from + margin, whole.get());
        const std::string_view text(whole.get(), read ? to - from + margin : 0);
        // Bytes before it that begin inside a run of backslashes leave a "\d" at the run's end
        // unknown: the cutting reads that far itself.
        if (!read || std::memchr(text.data() + margin, l.sep, to - from)
            || (from > margin && text.front() == '\\')
            || sqltext::findReadingSwitchPast(text, margin) != npos) {
            // No cuts: the cutting reads on from where it stands (the reader says why, when it
            // failed), from what was read here.
            std::lock_guard lock(sh.mutex);
            if (read) {
                ahead->buffer = std::move(whole);
                ahead->bufferStart = from - margin;
                ahead->bufferSize = to - from + margin;
            }
            ahead->done = true;
            l.aheadBusy = false;
            l.aheadOff = true;
            sh.cond.notify_all();
            return;
        }
        ahead->tailSize = 0;
        sqltext::keepSeam(ahead->tail, ahead->tailSize, text);
        ahead->buffer = whole;
        ahead->bufferStart = from - margin;
        ahead->bufferSize = to - from + margin;
        c.buf = std::move(whole);
        c.bufStart = from - margin;
        c.bufSize = to - from + margin;
    }
    std::vector<LongLine::Ahead::Cut> cuts;
    auto keep = [&](std::size_t end) {
        LongLine::Ahead::Cut cut;
        cut.end = end;
        if ((cut.bytes = c.held(c.cut, end)))
            cut.window = c.buf;
        cuts.push_back(std::move(cut));
    };
    for (;;) {
        const std::size_t end = c.nextEnd();
        if (end < to) {
            keep(end);
            c.cut = end;
            continue;
        }
        if (!c.lexIn && !c.noCuts)
            keep(to);
        break;
    }
    c.buf.reset();
    std::lock_guard lock(sh.mutex);
    ahead->cuts = std::move(cuts);
    ahead->done = true;
    l.aheadBusy = false;
    sh.cond.notify_all();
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
        writeRewritten(line, writer);
        cursor = sep ? lineEnd + 1 : size;
    }
}

template<class Out>
void DumpRewriter::writeRewritten(std::string_view line, Out &writer, bool lineEnds)
{
    m_finder.scanLine(line, m_scan);
    dropEscaped(line, m_scan, m_pairs);
    // Most rewritten lines hold one address and no serialized string: written straight on.
    if (replaceDirect(
            line, [](void *out, std::string_view s) { static_cast<Out *>(out)->append(s); },
            &writer)) {
        ++m_linesRewritten;
        if (lineEnds)
            writer.append(m_eol);
        return;
    }
    int state = 0;
    const std::string_view result = throughTable(line, nullptr, state);
    if (result.data() != line.data())
        ++m_linesRewritten;
    writer.append(result);
    if (lineEnds)
        writer.append(m_eol);
}

template void DumpRewriter::processBlock<DumpWriter>(std::string_view, DumpWriter &);
template void DumpRewriter::writeRewritten<DumpWriter>(std::string_view, DumpWriter &, bool);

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
