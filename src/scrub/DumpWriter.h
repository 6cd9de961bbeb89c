#pragma once

#include <QString>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace scrub {

// Writes a rewritten dump in large blocks.
//
// Writing a dump of a gigabyte costs about as much as reading and rewriting it: copying it into
// the page cache takes a good part of the rewrite's time, and the disk takes longer still.
// So full blocks go to the file from one helper thread that does nothing but those writes,
// while the caller goes on reading and rewriting the next block; and each block is sent on to
// the disk as soon as it is written (sync_file_range), so that the disk works all along, with
// many requests in flight, instead of all at once in the final sync. The helper waits for the
// blocks a few megabytes behind to reach the disk and lets go of their pages: the dirty pages
// of the new dump stay few, and it does not fill the page cache. A second helper asks the disk
// every few megabytes to make lasting what it was sent (fdatasync), while the writing goes on.
// The final fdatasync then finds little left to do, and is still what says the dump is on the
// disk. The threads touch no other state of the program; they end in finish() or the
// destructor.
class DumpWriter
{
public:
    static constexpr std::size_t BlockSize = std::size_t(2) << 20; // a multiple of 4096
    // How far behind the last block written the helper waits for the disk.
    static constexpr std::size_t FlushBehind = std::size_t(32) << 20;
    // How much reaches the disk between two requests that the disk empty its own cache
    // (fdatasync, made by a thread of its own while the writing goes on). A disk with a cache
    // of its own (a virtual one: its host's) reports writes done before they are lasting, and
    // the final sync then waits for all it kept; asked often, it empties its cache all along.
    // Measured on a gigabyte: every 16 MB gave the shortest rewrites (every 128 MB, about a
    // quarter longer; never, the final sync alone took 0.3-0.5 s).
    static constexpr std::size_t SyncEvery = std::size_t(16) << 20;
    // The most one write call hands the file (a block goes in several). Given 2 MB at once, the
    // kernel takes the page cache's memory for it 2 MB at a time (one large folio), from free
    // memory that a virtual machine's host may have taken back, and the first write into it
    // costs many times the copy: a gigabyte in writes of 2 MB took 0.5-1 s of copying in the
    // rewrite and 4-10 s in a plain loop of writes; in writes of 128 KB, as cat makes them,
    // about 0.2 s.
    static constexpr std::size_t WriteStep = std::size_t(128) << 10;

    DumpWriter() = default;
    ~DumpWriter();
    DumpWriter(const DumpWriter &) = delete;
    DumpWriter &operator=(const DumpWriter &) = delete;

    // Creates (or truncates) the file with the given permission bits; with newOnly, fails when
    // anything stands at the name.
    bool create(const QString &path, unsigned mode = 0644, bool newOnly = false);
    void append(std::string_view bytes);
    void append(char c) { append(std::string_view(&c, 1)); }
    // Writes what is left, waits until the file is on the disk (fdatasync) and closes it; false
    // when any write or the sync failed.
    bool finish();
    bool failed();
    QString errorText();
    // The bytes appended so far (what the file holds once finished).
    std::uint64_t appended() const { return m_appended; }
    // Takes back what was appended from to on (the file is cut there once what is on its way
    // to it is written): for a rewrite that turns out to need another reading. Called by the
    // one who appends; false when the file could not be cut.
    bool rollBack(std::uint64_t to);
    // Puts bytes in place of some appended already (at: an offset in the file, the range
    // appended before): for a length whose digits are known only after the text that follows
    // it. Where the range still is in a block, the block takes them: the one being filled, or
    // one waiting for the helper; the block the helper may be writing has them written over
    // its range by the helper right after it (before it is sent on to the disk), so that no
    // older copy of the range is written after them. A range written already is written again
    // in the file. Nothing waits for the helper. Called by the one who appends; false when it
    // could not be written (the writer has failed).
    bool putAt(std::uint64_t at, std::string_view bytes);
    int fd() const { return m_fd; }

private:
    struct Block
    {
        char *data = nullptr;
        std::size_t size = 0;
        std::uint64_t offset = 0; // in the file
    };
    // Bytes for the range of the block the helper writes, written by it after the block.
    struct Put
    {
        std::uint64_t at;
        std::string bytes;
    };

    void handOff();
    void run();
    bool writeAll(const char *p, std::size_t n);
    bool writeAt(std::uint64_t at, std::string_view bytes);
    // The helper: writes the puts for the block it has written (m_puts); false on a failure.
    bool writePuts();
    // Sends [offset, offset + size) on to the disk, and waits for what is FlushBehind before it.
    void flushBehind(std::uint64_t offset, std::size_t size);
    void fail(int err);
    void syncRun();

    int m_fd = -1;
    bool m_flushing = true; // the file takes sync_file_range
    std::uint64_t m_written = 0; // by the helper
    std::deque<std::pair<std::uint64_t, std::size_t>>
        m_inFlight; // sent to the disk, not waited for
    std::vector<char *> m_storage;
    Block m_current;
    std::uint64_t m_appended = 0;

    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::deque<Block> m_queue; // full blocks waiting to be written
    std::vector<Put> m_puts; // for the range of m_queue.front()
    std::vector<char *> m_free;
    bool m_stop = false;
    bool m_failed = false;
    QString m_error;
    std::thread m_thread;

    // The disk's cache emptied along the way.
    std::uint64_t m_syncAsked = 0; // by the helper: bytes on the disk at its last request
    bool m_syncPending = false; // under m_mutex
    std::condition_variable m_syncCond;
    std::thread m_syncThread;
};

} // namespace scrub
