#pragma once

#include <QString>

#include <algorithm>
#include <atomic>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>

namespace scrub {

// The line end a dump is written with, taken from its first line.
enum class LineEnd { LF, CRLF, CR };

// Reads a dump in large blocks of whole lines, so that the scrubbers can search many lines with
// one pass and hold only a block (and the longest line) in memory, whatever the dump's size.
//
// Copying a gigabyte out of the page cache takes a tenth of a second of its own, so the reading
// is done ahead by one helper thread: while the caller works on one block, the next one is
// read into another buffer (and the unfinished line at the end of a block is carried over to
// the start of the next). The helper touches nothing but the file and the buffers; it ends in
// close() or the destructor.
//
// nextBlock() hands out one block at a time (two buffers). Several threads can instead each
// hold blocks at once: takeBlock() and giveBack(), with more buffers (setBuffers()). The
// helper reads ahead only while the blocks not given back stay within a bound of memory (one
// block held and one read ahead are always allowed, however long their lines).
class DumpReader
{
public:
    static constexpr std::size_t ChunkSize = std::size_t(4) << 20;

    DumpReader() = default;
    ~DumpReader();
    DumpReader(const DumpReader &) = delete;
    DumpReader &operator=(const DumpReader &) = delete;

    bool open(const QString &path);
    void close();
    // The dump's size when it was opened.
    std::size_t size() const { return m_size; }
    // The open dump, for reads of its own (pread, which moves no shared position); -1 when none.
    int fd() const { return m_fd; }
    // How many buffers the blocks are read into (at least two), and how many bytes a block
    // reads at a time (a block of short lines is about that long; up to ChunkSize); call
    // before the first block.
    void setBuffers(int count, std::size_t chunk = ChunkSize);
    std::size_t chunk() const { return m_chunk; }

    // The line end of the first line: CR LF, LF or CR. A dump without any line end gives LF.
    // Call before the first block.
    LineEnd detectLineEnd();
    static char separatorFor(LineEnd lineEnd) { return lineEnd == LineEnd::CR ? '\r' : '\n'; }

    // The next block of whole lines, each ended by sep, except that the last block of the
    // dump may end with a line without one. Empty at the end of the dump or after a read
    // error (see failed()). The block stays valid until the next call. Every call of one
    // reading passes the same sep.
    std::string_view nextBlock(char sep);

    // Lines longer than this are not read into memory (0, the default: every line is): such a
    // line comes as a block of its own that only says where it stands in the dump (isLong),
    // to be mapped (map()). Call before the first block.
    void setLongLines(std::size_t bytes) { m_longLine = bytes; }
    // The end of such a line is searched for on this many threads at once, a piece of piece
    // bytes at a time each (1, the default: by the reading helper alone, which leaves the
    // processors to the caller's threads). Call before the first block.
    void setLongLineThreads(int threads, std::size_t piece)
    {
        m_longThreads = std::max(threads, 1);
        m_longPiece = std::max<std::size_t>(piece, 1);
    }

    // A long line comes without its end searched for (streamed): the block holds the line's
    // first bytes (head), and the reading stops there until the caller, which reads the rest of
    // the line itself, says where the line ended (endStreamed) or has it found (complete).
    // Each byte of such a line is then read once, by the caller. Whether it names the SQL mode
    // is known only of its head. May be switched while blocks are read.
    void streamLongLines(bool stream) { m_stream = stream; }
    // For a caller that reads a streamed line on into memory of its own, used again and again
    // (the scan): the reader touches as little fresh memory as it can, which costs most where
    // it is touched for the first time (on a virtual machine a page costs many times its
    // copy, once by the read call and once more by the first reading of it). A streamed line is
    // handed on as soon as it is known to be long, with no more of it than the long-line length
    // (or the bytes of it carried from the block before, where more), and the dump's first
    // blocks are read in smaller chunks, each twice the one before, so that a long line among
    // the dump's first lines is carried with little of it. Call before the first block (later
    // calls change nothing: the reading thread reads it).
    void keepHeadsShort(bool shortHeads)
    {
        if (!m_started)
            m_shortHeads = shortHeads;
    }

    // Blocks say whether they name the SQL mode ("sql_mode" in any case, see namesMode): found
    // by the reading helper as it reads, off the caller's threads. Call before the first block.
    void watchModeNames(bool watch) { m_watchModeNames = watch; }

    // Bytes of the dump the caller read already, at offset, which the reading takes rather than
    // reading them again (keep holds them).
    struct Known
    {
        std::uint64_t offset = 0;
        std::shared_ptr<const char[]> keep;
        const char *bytes = nullptr;
        std::size_t size = 0;
    };
    // A block that stays valid, whatever other threads take meanwhile, until it is given back.
    struct Block
    {
        std::string_view bytes; // empty at the end of the dump or after a read error
        int buffer = -1;
        // One long line, its line end included when it has one: where it stands in the dump.
        bool isLong = false;
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
        bool end() const { return bytes.empty() && !isLong; }
        // With watchModeNames: the block names the SQL mode somewhere, or may hold a delimiter
        // command of the client (sqltext::findReadingSwitch: one pass for both); false, it
        // holds neither.
        bool namesMode = false;
        // A long line whose end is not known yet (size 0): head holds its first bytes (no line
        // end among them; namesMode says whether they name the mode), valid until the block is
        // given back. The reading goes on once endStreamed() or complete() is called.
        bool streamed = false;
        std::string_view head {};
        // Bytes further on that an earlier caller read already (in file order, past head): for
        // the one who reads the line.
        std::deque<Known> known {};
    };
    // A long line mapped from the dump, read-only. Its pages are the file's own: drop() lets
    // go of the ones touched so far (they come back from the page cache when read again).
    class Mapping
    {
    public:
        Mapping() = default;
        ~Mapping() { reset(); }
        Mapping(const Mapping &) = delete;
        Mapping &operator=(const Mapping &) = delete;
        // Maps [offset, offset + size) of the file fd; false when it cannot.
        bool map(int fd, std::uint64_t offset, std::uint64_t size);
        void reset();
        void drop();
        // Lets go of the pages of bytes()[from, to) only.
        void drop(std::size_t from, std::size_t to);
        std::string_view bytes() const { return m_bytes; }
        // Holds bytes()[from, to) in memory of the process's own, read by read calls into huge
        // pages put in the mapping's place (the pieces of 2 MB wholly inside it), and puts the
        // file's pages back where pieces held before no longer are: the bytes stay the same
        // wherever they are read. The first touch of each page of the file's costs more than the
        // read call's copy of it (much more in a virtual machine), and a walk over a long line
        // touches each once; so a walk that tells where it reads is held a few megabytes ahead.
        // drop() lets go of the file's pages only. Where a piece cannot be read or put in place,
        // the file's pages stay.
        void hold(std::size_t from, std::size_t to);
        // The bytes held so far (in the pieces put in place).
        std::uint64_t heldBytes() const { return m_heldBytes; }
        // Whether hold() can put huge pages in place here (the system gives them where asked).
        static bool canHold();

    private:
        // Puts the file's pages back in place of the held pieces before the address to.
        void release(std::uintptr_t to);
        void dropFile(std::uintptr_t from, std::uintptr_t to);

        void *m_base = nullptr;
        std::size_t m_length = 0;
        std::string_view m_bytes;
        int m_fd = -1;
        std::uint64_t m_start = 0; // the file's offset at m_base
        // The pieces held: one run of them, [m_heldFrom, m_heldTo) in the address space.
        std::uintptr_t m_heldFrom = 0;
        std::uintptr_t m_heldTo = 0;
        std::uint64_t m_heldBytes = 0;
    };
    bool map(const Block &block, Mapping &mapping);
    // Reads [offset, offset + size) of the dump into out (a piece of a long line); false on a
    // read error (see failed()).
    bool readRange(std::uint64_t offset, std::size_t size, std::string &out);
    // The same into out[0, size).
    bool readRange(std::uint64_t offset, std::size_t size, char *out);
    // As much of it as the dump holds: the bytes read (fewer where the dump ends), or
    // std::size_t(-1) on a read error (see failed()).
    std::size_t readSome(std::uint64_t offset, std::size_t size, char *out);
    // The same, taking what known holds of it (in file order, as a streamed block's) from there
    // rather than reading it again. Safe to call from several threads with the same known.
    std::size_t readSome(std::uint64_t offset, std::size_t size, char *out,
                         const std::deque<Known> &known);
    // The next block as nextBlock() gives it, long lines included.
    Block next(char sep);
    // Gives back the block next() handed out last (its next call would), for a caller that goes
    // on with takeBlock().
    void giveBackCurrent();
    // The next block, in file order; safe to call from several threads (not mixed with
    // nextBlock()).
    Block takeBlock(char sep);
    void giveBack(const Block &block);
    // The streamed line ends, its line end included, at lineEnd (an offset in the dump); known
    // holds bytes after it (in file order) that the caller has read already. The reading goes
    // on from there.
    void endStreamed(std::uint64_t lineEnd, std::deque<Known> known = {});
    // Finds the end of a streamed line, whose bytes up to searched (from its start) hold no line
    // end, and whether it names the SQL mode (seam: the bytes before searched from the line's
    // start, or a seam kept of them by sqltext::keepSeam(); named: those before name it): the block
    // is then as a long line's whose end was searched for by the reading, and the reading goes on.
    // False on a read error (see failed()).
    bool complete(Block &block, std::uint64_t searched, std::string_view seam, bool named);
    // Where the line that holds no line end from its start up to from ends (after: past its line
    // end, or the dump's end); false on a read error.
    bool lineEnd(std::uint64_t from, std::uint64_t &after)
    {
        bool named = true; // not asked
        return findLineEnd(from, m_sep, {}, named, after);
    }
    // Stops the reading ahead once the block being read is read, and tells where the bytes read
    // so far end (by the reading, or by the caller of a streamed line): a caller that then
    // searches the dump from there reads no byte the reading has read. resumeReading() lets it
    // go on, up to limit at most (the dump then reads as ending there: the bytes read past the
    // last line end come as a last block).
    std::uint64_t pauseReading();
    void resumeReading(std::uint64_t limit = std::uint64_t(-1));

    // The size of the block takeBlock() would give now (0 at the end), waiting for it if need be.
    std::size_t peekSize(char sep);

    bool failed();
    QString errorText();

private:
    // Memory of its own in a reserved range of addresses, so that it grows for a long line in
    // place (nothing copied, never the old and the new buffer in memory at once), and can hand
    // back what a long line left behind. In huge pages where the system gives them (see
    // hugepages): it is filled through by the reading, and grows and is handed back 2 MB at a
    // time; touched for the first time, small pages cost 3.5-4.7 ms a megabyte on a virtual
    // machine, huge pages at most 1.5 ms and mostly well under 0.1 ms.
    struct Buffer
    {
        Buffer() = default;
        Buffer(const Buffer &) = delete;
        Buffer &operator=(const Buffer &) = delete;
        ~Buffer() { release(); }
        // Makes the first size bytes usable, in a range of reserve bytes taken at the first
        // call; throws std::bad_alloc when it cannot.
        void resize(std::size_t size, std::size_t reserve);
        // Hands the memory after the first keep bytes back to the system (it reads as zeros
        // when used again).
        void trim(std::size_t keep);
        // Called once per block with what the block needs: memory a run of long lines uses
        // again and again is kept; it is handed back (trim) only once the blocks have needed
        // less than half of it for a while (the long lines are over).
        void settle(std::size_t keep);
        void release();

        char *data = nullptr;
        std::size_t capacity = 0;
        std::size_t block = 0; // bytes of whole lines handed out
        bool isLong = false; // instead: the long line at longOffset
        std::uint64_t longOffset = 0;
        std::uint64_t longSize = 0;
        bool namesMode = false;
        bool streamed = false;
        std::size_t headSize = 0; // of a streamed line
        std::deque<Known> known; // of a streamed line
        std::size_t touched = 0; // how much of it may hold memory
        int idle = 0; // blocks in a row that needed less than half of touched
        void *mapping = nullptr;
        std::size_t mappingSize = 0;
    };

    void run(char sep);
    bool start(char sep);
    void stopThread();
    // Whether the helper may fill another buffer now (called with the mutex held).
    bool mayReadAhead() const;
    // Reads at the file position into [end, limit) until it is full or the dump ends.
    bool readInto(Buffer &buffer, std::size_t &end, std::size_t limit, bool &eof, off_t &offset,
                  std::deque<Known> *known = nullptr);
    void fail(int err);
    // What known holds at offset, from its entry first on (those before hold only bytes before
    // offset): its bytes there, up to size; else none, and size cut to where the next bytes it
    // holds begin.
    static std::string_view heldAt(const std::deque<Known> &known, std::size_t &first,
                                   std::uint64_t offset, std::size_t &size);
    // The first line end at or after from (the bytes of the line before it hold none) and what
    // follows it (after: past it, or the dump's end), and, when watching the mode's names,
    // whether the line names it (seam: its bytes before from, as complete() takes them; named:
    // it does already).
    // False on a read error or when the reader is closed meanwhile.
    bool findLineEnd(std::uint64_t from, char sep, std::string_view seam, bool &named,
                     std::uint64_t &after);

    int m_fd = -1;
    std::size_t m_longLine = 0;
    bool m_watchModeNames = false;
    int m_longThreads = 1;
    std::size_t m_longPiece = 1;
    std::atomic<bool> m_cancel { false }; // set with m_stop, for searches without the mutex
    std::atomic<bool> m_stream { false };
    bool m_shortHeads = false;
    // pauseReading(): the helper takes no buffer to fill (m_paused) once it is done with the one
    // it fills (m_busy); the bytes read end at m_readEnd. The reading stops at m_limit.
    bool m_paused = false;
    bool m_busy = false;
    std::uint64_t m_readEnd = 0;
    std::atomic<std::uint64_t> m_limit { std::uint64_t(-1) };
    // A streamed line's end, from the caller: where the reading goes on, and the bytes read
    // there already.
    bool m_streamEnded = false;
    std::uint64_t m_resumeAt = 0;
    std::deque<Known> m_known;
    char m_sep = '\n'; // of the reading
    std::size_t m_reserve = 0; // addresses for one buffer: the dump's size, within limits
    std::size_t m_size = 0;
    int m_bufferCount = 2;
    std::size_t m_chunk = ChunkSize;
    std::unique_ptr<Buffer[]> m_buffers;
    int m_held = 0; // buffers holding a block not given back (ready or taken)
    std::size_t m_heldBytes = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::deque<int> m_ready; // buffers holding a block, in file order
    std::deque<int> m_free; // the last one given back is used first (its memory is warm)
    int m_current = -1; // the buffer of the block last handed out
    bool m_started = false;
    bool m_done = false; // the helper has handed over its last block
    bool m_stop = false;
    bool m_failed = false;
    QString m_error;
};

} // namespace scrub
