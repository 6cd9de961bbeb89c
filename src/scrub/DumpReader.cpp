#include "scrub/DumpReader.h"

#include "scrub/HugePages.h"
#include "scrub/SearchAhead.h"
#include "scrub/SqlText.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace scrub {

namespace {
// The length of a name of the SQL mode ("sql_mode").
constexpr std::size_t ModeNameSize = sqltext::ReadingSwitchSeam + 1;
// A search ahead for a line's end and a name judges a delimiter command where a piece begins by
// the bytes before it, as the readers of a line in parts do.
static_assert(SearchAhead::Context >= sqltext::ReadingSwitchSeam);
// The reading of a block is searched for a name of the SQL mode this many bytes at a time, each
// right after it is read (while in the processor's cache).
constexpr std::size_t SearchStep = std::size_t(256) << 10;
// The first block's chunk with short heads, at most.
constexpr std::size_t FirstChunk = std::size_t(256) << 10;
// Buffers grow, and hand memory back, this much at a time.
constexpr std::size_t Step = std::size_t(2) << 20;
// The most addresses reserved for one buffer: the longest line it can hold. Reserving costs no
// memory; it is no more than the dump needs, for systems that limit addresses.
constexpr std::size_t MaxReserved = std::size_t(4) << 30;
} // namespace

void DumpReader::Buffer::resize(std::size_t size, std::size_t reserve)
{
    if (!mapping) {
        // Where addresses are limited, less room will do for all but the longest lines.
        void *p = MAP_FAILED;
        while (reserve >= size) {
            p = ::mmap(nullptr, reserve + Step, PROT_NONE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (p != MAP_FAILED)
                break;
            reserve /= 2;
        }
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        mapping = p;
        mappingSize = reserve + Step;
        const auto at = reinterpret_cast<std::uintptr_t>(p);
        data = reinterpret_cast<char *>((at + Step - 1) / Step * Step);
        capacity = 0;
        // Touched a huge page at a time where the system gives them: the reading fills it
        // through at once, and it grows and is handed back in whole steps of that size.
        static_assert(Step % hugepages::PageSize == 0);
        hugepages::advise(data, mappingSize - Step);
    }
    if (size <= capacity)
        return;
    if (size > mappingSize - Step)
        throw std::bad_alloc();
    const std::size_t usable = (size + Step - 1) / Step * Step;
    if (::mprotect(data, usable, PROT_READ | PROT_WRITE) != 0)
        throw std::bad_alloc();
    capacity = usable;
}

void DumpReader::Buffer::trim(std::size_t keep)
{
    const std::size_t from = (keep + Step - 1) / Step * Step;
    if (from < capacity)
        ::madvise(data + from, capacity - from, MADV_DONTNEED);
}

void DumpReader::Buffer::settle(std::size_t keep)
{
    // Blocks of a few megabytes keep their memory anyway; and a run of long lines alternates
    // between blocks that start on a long line and ones that do not.
    constexpr int Patience = 16;
    if (touched <= 3 * ChunkSize || keep * 2 > touched) {
        idle = 0;
        return;
    }
    if (++idle < Patience)
        return;
    trim(keep);
    touched = (keep + Step - 1) / Step * Step;
    idle = 0;
}

void DumpReader::Buffer::release()
{
    if (mapping)
        ::munmap(mapping, mappingSize);
    mapping = nullptr;
    data = nullptr;
    capacity = 0;
    touched = 0;
    idle = 0;
}

DumpReader::~DumpReader()
{
    close();
}

bool DumpReader::open(const QString &path)
{
    close();
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) {
        fail(errno);
        return false;
    }
    ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // A block holds at most the whole dump and a chunk more.
    struct stat st;
    const std::size_t size = ::fstat(m_fd, &st) == 0 ? std::size_t(st.st_size) : MaxReserved;
    m_size = size == MaxReserved ? 0 : size;
    m_reserve = std::min(MaxReserved, (size / ChunkSize + 2) * ChunkSize);
    m_current = -1;
    m_started = m_done = m_stop = m_failed = false;
    m_cancel = false;
    m_paused = m_busy = false;
    m_readEnd = 0;
    m_limit = std::uint64_t(-1);
    setBuffers(m_bufferCount, m_chunk);
    m_error.clear();
    return true;
}

void DumpReader::setBuffers(int count, std::size_t chunk)
{
    if (m_started)
        return;
    count = std::max(count, 2);
    m_chunk = std::clamp(chunk, std::size_t(64), ChunkSize);
    if (!m_buffers || count != m_bufferCount)
        m_buffers.reset(new Buffer[std::size_t(count)]);
    m_bufferCount = count;
    m_ready.clear();
    m_free.clear();
    for (int i = count - 1; i >= 0; --i)
        m_free.push_back(i);
    m_held = 0;
    m_heldBytes = 0;
}

bool DumpReader::mayReadAhead() const
{
    // Blocks of long lines use buffers much larger than a chunk, and all the buffers would keep
    // their memory: as much as chunks fill all but one buffer.
    return m_held < 2 || m_heldBytes + m_chunk <= std::size_t(m_bufferCount - 1) * m_chunk;
}

void DumpReader::stopThread()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_cancel = true;
        m_cond.notify_all();
    }
    m_thread.join();
}

void DumpReader::close()
{
    stopThread();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void DumpReader::fail(int err)
{
    m_failed = true;
    if (m_error.isEmpty())
        m_error = QString::fromLocal8Bit(std::strerror(err));
}

bool DumpReader::failed()
{
    std::lock_guard lock(m_mutex);
    return m_failed;
}

QString DumpReader::errorText()
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

LineEnd DumpReader::detectLineEnd()
{
    if (m_fd < 0)
        return LineEnd::LF;
    // The first CR or LF, however long the first line, and the byte after a CR; read a piece
    // at a time, nothing kept. The pieces grow from a few kilobytes: the reading reads the
    // first line again, and most are short.
    std::vector<char> buf(64 * 1024);
    off_t at = 0;
    bool afterCr = false;
    for (std::size_t piece = 4096;; piece = std::min(buf.size(), 2 * piece)) {
        const ssize_t got = ::pread(m_fd, buf.data(), piece, at);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
            return LineEnd::LF;
        }
        if (got == 0)
            return afterCr ? LineEnd::CR : LineEnd::LF;
        const char *data = buf.data();
        if (afterCr)
            return data[0] == '\n' ? LineEnd::CRLF : LineEnd::CR;
        for (ssize_t i = 0; i < got; ++i) {
            if (data[i] == '\n')
                return LineEnd::LF;
            if (data[i] == '\r') {
                if (i + 1 < got)
                    return data[i + 1] == '\n' ? LineEnd::CRLF : LineEnd::CR;
                afterCr = true;
            }
        }
        at += off_t(got);
    }
}

bool DumpReader::readInto(Buffer &buffer, std::size_t &end, std::size_t limit, bool &eof,
                          off_t &offset, std::deque<Known> *known)
{
    while (!eof && end < limit) {
        std::size_t want = limit - end;
        // Where the caller has the dump end (resumeReading()).
        const std::uint64_t stop = m_limit;
        if (std::uint64_t(offset) >= stop) {
            eof = true;
            break;
        }
        want = std::size_t(std::min<std::uint64_t>(want, stop - std::uint64_t(offset)));
        if (known) {
            // What the caller read already is taken from there.
            std::size_t first = 0;
            const std::string_view held = heldAt(*known, first, std::uint64_t(offset), want);
            known->erase(known->begin(), known->begin() + std::ptrdiff_t(first));
            if (!held.empty()) {
                std::memcpy(buffer.data + end, held.data(), held.size());
                end += held.size();
                offset += off_t(held.size());
                continue;
            }
        }
        const ssize_t got = ::pread(m_fd, buffer.data + end, want, offset);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            std::lock_guard lock(m_mutex);
            fail(err);
            return false;
        }
        if (got == 0)
            eof = true;
        end += std::size_t(got);
        offset += off_t(got);
    }
    return true;
}

void DumpReader::run(char sep)
{
    off_t offset = 0;
    bool eof = false;
    int prev = -1; // the buffer of the last block; its tail is the unfinished line
    std::size_t carryFrom = 0;
    std::size_t carryEnd = 0;
    std::deque<Known> known; // after a streamed line: bytes after it that the caller read
    // With short heads, the first blocks are read in smaller chunks, each twice the one before
    // (see keepHeadsShort()).
    std::size_t chunk = m_shortHeads ? std::min(m_chunk, FirstChunk) : m_chunk;
    for (;;) {
        int cur = -1;
        {
            std::unique_lock lock(m_mutex);
            m_cond.wait(lock, [this] {
                return m_stop || (!m_paused && !m_free.empty() && mayReadAhead());
            });
            if (m_stop)
                return;
            cur = m_free.back();
            m_free.pop_back();
            m_busy = true;
        }
        Buffer &b = m_buffers[cur];
        const std::size_t carry = prev >= 0 ? carryEnd - carryFrom : 0;
        // A chunk of new bytes after the carried line. The buffer keeps the room a long line
        // once needed, and the memory as long as long lines keep coming.
        std::size_t limit = chunk;
        while (limit < carry + chunk / 2)
            limit += chunk;
        b.resize(limit, m_reserve);
        // The last block may have been given back already, and its buffer be this one.
        if (carry && cur == prev)
            std::memmove(b.data, b.data + carryFrom, carry);
        else if (carry)
            std::memcpy(b.data, m_buffers[prev].data + carryFrom, carry);
        b.settle(limit);
        b.isLong = false;
        b.streamed = false;
        std::size_t end = carry;
        std::size_t block = 0;
        bool ok = true;
        // The first place that may change how the statements after it are read (a name of the
        // SQL mode, what may begin a delimiter command), looked for in each step of the reading
        // right after it, while its bytes are in this processor's cache (a block's searched
        // once it is read whole came from memory again); each search begins the few bytes
        // before the step in which a name may begin.
        std::size_t switchAt = std::string_view::npos;
        std::size_t switchSearched = 0;
        auto searchSwitches = [&] {
            if (!m_watchModeNames || switchAt != std::string_view::npos || end <= switchSearched)
                return;
            const std::size_t from = switchSearched > sqltext::ReadingSwitchSeam
                ? switchSearched - sqltext::ReadingSwitchSeam
                : 0;
            switchAt = sqltext::findReadingSwitch(std::string_view(b.data, end), from);
            switchSearched = end;
        };
        // With short heads, a line streamed on is read no further than the length from which
        // it is long. Until a line end is read, the buffer holds the start of one line (the bytes
        // carried hold none).
        const bool shortHead = m_shortHeads && m_stream && m_longLine > 0;
        bool oneLine = true;
        for (;;) {
            // Only the bytes just read can hold the last line end: the ones carried held none.
            const std::size_t searched = end;
            while (end < limit && !eof) {
                std::size_t to = m_watchModeNames ? std::min(limit, end + SearchStep) : limit;
                if (shortHead && oneLine && end >= m_longLine) {
                    // Long already (a carried line too), unless the dump ends right here (as
                    // opened, or where the caller has it end): the last block then.
                    if (std::uint64_t(offset) < std::min<std::uint64_t>(m_limit, m_size))
                        break;
                } else if (shortHead && oneLine) {
                    to = std::min(to, m_longLine);
                }
                const std::size_t from = end;
                if (!(ok = readInto(b, end, to, eof, offset, &known)))
                    break;
                searchSwitches();
                if (shortHead && oneLine)
                    oneLine = !std::memchr(b.data + from, sep, end - from);
            }
            if (!ok)
                break;
            const void *last
                = end > searched ? memrchr(b.data + searched, sep, end - searched) : nullptr;
            if (last) {
                block = std::size_t(static_cast<const char *>(last) - b.data) + 1;
                break;
            }
            if (eof) {
                block = end;
                break;
            }
            if (m_longLine && end >= m_longLine) {
                // The buffer holds the start of one long line and nothing else.
                const std::uint64_t lineStart = std::uint64_t(offset) - end;
                searchSwitches(); // the bytes carried, when nothing more was read
                bool named = switchAt != std::string_view::npos;
                b.isLong = true;
                b.namesMode = named;
                b.longOffset = lineStart;
                block = 0;
                if (m_stream) {
                    // Handed on as it stands: the caller reads the rest, and takes what it can
                    // of the bytes read already further on.
                    b.known = std::move(known);
                    known.clear();
                    b.streamed = true;
                    b.headSize = end;
                    b.longSize = 0;
                    break;
                }
                // Read on to its end without keeping it.
                std::uint64_t after = 0;
                if (!findLineEnd(std::uint64_t(offset), sep, std::string_view(b.data, end), named,
                                 after)) {
                    if (m_cancel)
                        return;
                    ok = false;
                    break;
                }
                // The next block reads on right after the line (nothing is carried).
                offset = off_t(after);
                eof = false;
                end = 0;
                // The room the start of the line took is not needed again soon.
                b.trim(m_chunk);
                b.touched = std::min(b.touched, m_chunk);
                b.namesMode = named;
                b.longSize = after - lineStart;
                break;
            }
            // One line longer than the buffer: make room for it and read on.
            limit += chunk;
            b.resize(limit, m_reserve);
        }
        b.touched = std::max(b.touched, end);
        // The rewrite reads a block for a delimiter command or for what a name of the mode
        // sets only where the reader found a candidate, off the hand-out of blocks.
        if (!b.isLong) {
            searchSwitches();
            b.namesMode = switchAt < block;
        }
        std::unique_lock lock(m_mutex);
        m_busy = false;
        m_readEnd = std::max(m_readEnd, std::uint64_t(offset));
        if (!ok || (block == 0 && !b.isLong)) {
            m_free.push_back(cur);
            m_done = true;
            m_cond.notify_all();
            return;
        }
        b.block = b.isLong ? 0 : block;
        chunk = std::min(m_chunk, 2 * chunk);
        m_ready.push_back(cur);
        ++m_held;
        m_heldBytes += b.block;
        m_cond.notify_all();
        prev = cur;
        carryFrom = block;
        carryEnd = end;
        if (b.streamed) {
            // The caller reads the line; the reading goes on where it says the line ended.
            m_cond.wait(lock, [this] { return m_stop || m_streamEnded; });
            if (m_stop)
                return;
            m_streamEnded = false;
            offset = off_t(m_resumeAt);
            eof = false;
            known.swap(m_known);
            m_known.clear();
            prev = -1;
        }
    }
}

bool DumpReader::findLineEnd(std::uint64_t from, char sep, std::string_view seamIn, bool &named,
                             std::uint64_t &after)
{
    // Whether the line names the SQL mode: in what is read of it so far, in each piece read
    // after, and across two pieces (the last bytes of one kept).
    char seam[sqltext::ReadingSwitchSeam];
    std::size_t kept = 0;
    sqltext::keepSeam(seam, kept, seamIn);
    std::uint64_t at = from;
    if (m_longThreads > 1 && at < m_size) {
        // The first line end from here on, searched for by several threads; where none stands
        // before the size the dump had when opened, the loop below reads on from there. A name
        // of the SQL mode before it is searched for in the same pass, from the bytes a name may
        // begin in (once one is found, the line end alone).
        auto lineEnd = [sep](std::string_view text) {
            const void *p = std::memchr(text.data(), sep, text.size());
            return p ? std::size_t(static_cast<const char *>(p) - text.data()) : text.size();
        };
        const bool names = m_watchModeNames && !named;
        const std::uint64_t start = at - (names ? kept : 0);
        SearchAhead::Found found = SearchAhead::first(
            m_fd, start, m_size, names ? ModeNameSize : 1,
            [names, lineEnd]() -> SearchAhead::Finder {
                if (!names)
                    return lineEnd;
                return [lineEnd](std::string_view text) {
                    const std::size_t end = lineEnd(text);
                    const std::size_t name = sqltext::findReadingSwitch(text.substr(0, end));
                    return std::min(end, name);
                };
            },
            m_longThreads, m_longPiece, &m_cancel);
        // A name may begin in the bytes kept before from: the search may stop before from.
        if (found.ok && names && found.first < m_size) {
            char byte = 0;
            if (found.first < at || ::pread(m_fd, &byte, 1, off_t(found.first)) != 1) {
                found.ok = found.first < at;
                byte = 0;
            }
            if (found.ok && (found.first < at || byte != sep)) {
                named = true;
                found = SearchAhead::first(
                    m_fd, std::max(found.first, at), m_size, 1,
                    [lineEnd]() -> SearchAhead::Finder { return lineEnd; }, m_longThreads,
                    m_longPiece, &m_cancel);
            }
        } else if (found.ok && names) {
            // Read on below from where the search ended (the dump grew): a name may begin in
            // the bytes before it.
            const auto last
                = std::size_t(std::min<std::uint64_t>(sqltext::ReadingSwitchSeam, m_size - start));
            char before[sqltext::ReadingSwitchSeam];
            bool failed = false;
            // The seam as a search of the line from its start would have kept it: with the
            // parity of a run of backslashes that goes on before those bytes.
            const bool odd = SearchAhead::oddRunBefore(m_fd, m_size - last, failed);
            if (!failed && ::pread(m_fd, before, last, off_t(m_size - last)) == ssize_t(last)) {
                kept = odd ? 1 : 0;
                seam[0] = '\\';
                sqltext::keepSeam(seam, kept, std::string_view(before, last));
            } else {
                found.ok = false;
            }
        }
        if (m_cancel)
            return false;
        if (found.ok) {
            if (found.first < m_size) {
                after = found.first + 1;
                return true;
            }
            at = m_size;
        }
    }
    std::vector<char> buffer(m_chunk);
    for (;;) {
        if (m_cancel)
            return false;
        const ssize_t got = ::pread(m_fd, buffer.data(), buffer.size(), off_t(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int err = errno;
            std::lock_guard lock(m_mutex);
            fail(err);
            return false;
        }
        if (got == 0) {
            after = at; // the dump ends the line
            return true;
        }
        const char *data = buffer.data();
        const void *sepAt = std::memchr(data, sep, std::size_t(got));
        const std::size_t line
            = sepAt ? std::size_t(static_cast<const char *>(sepAt) - data) : std::size_t(got);
        if (m_watchModeNames && !named) {
            named = sqltext::readingSwitchAfter(std::string_view(seam, kept),
                                                std::string_view(data, line));
            sqltext::keepSeam(seam, kept, std::string_view(data, line));
        }
        if (sepAt) {
            after = at + line + 1;
            return true;
        }
        at += std::uint64_t(got);
    }
}

void DumpReader::endStreamed(std::uint64_t lineEnd, std::deque<Known> known)
{
    std::lock_guard lock(m_mutex);
    m_resumeAt = lineEnd;
    m_readEnd = std::max(m_readEnd, lineEnd);
    for (const Known &k : known)
        m_readEnd = std::max(m_readEnd, k.offset + k.size);
    m_known = std::move(known);
    m_streamEnded = true;
    m_cond.notify_all();
}

std::uint64_t DumpReader::pauseReading()
{
    std::unique_lock lock(m_mutex);
    m_paused = true;
    m_cond.wait(lock, [this] { return !m_busy || m_stop || m_done; });
    return m_readEnd;
}

void DumpReader::resumeReading(std::uint64_t limit)
{
    std::lock_guard lock(m_mutex);
    m_limit = limit;
    m_paused = false;
    m_cond.notify_all();
}

bool DumpReader::complete(Block &block, std::uint64_t searched, std::string_view seam, bool named)
{
    if (!block.streamed)
        return true;
    // The bytes the caller read already past the head are searched where they stand: the file
    // is read from where they end.
    std::uint64_t at = block.offset + searched;
    char kept[sqltext::ReadingSwitchSeam];
    std::size_t keptSize = 0;
    const bool names = m_watchModeNames && !named;
    if (names)
        sqltext::keepSeam(kept, keptSize, seam);
    std::uint64_t after = 0;
    std::size_t first = 0;
    for (;;) {
        std::size_t want = std::size_t(-1);
        const std::string_view held = heldAt(block.known, first, at, want);
        if (held.empty())
            break;
        const void *sepAt = std::memchr(held.data(), m_sep, held.size());
        const std::size_t line
            = sepAt ? std::size_t(static_cast<const char *>(sepAt) - held.data()) : held.size();
        if (names && !named) {
            named = sqltext::readingSwitchAfter(std::string_view(kept, keptSize),
                                                held.substr(0, line));
            sqltext::keepSeam(kept, keptSize, held.substr(0, line));
        }
        if (sepAt) {
            after = at + line + 1;
            break;
        }
        at += held.size();
    }
    const bool took = at > block.offset + searched;
    if (!after
        && !findLineEnd(at, m_sep, took && names ? std::string_view(kept, keptSize) : seam, named,
                        after))
        return false;
    block.streamed = false;
    block.size = after - block.offset;
    block.namesMode = named;
    endStreamed(after, std::move(block.known));
    block.known.clear();
    return true;
}

std::string_view DumpReader::nextBlock(char sep)
{
    return next(sep).bytes;
}

void DumpReader::giveBackCurrent()
{
    if (m_current >= 0) {
        giveBack(
            { std::string_view(m_buffers[m_current].data, m_buffers[m_current].block), m_current });
        m_current = -1;
    }
}

DumpReader::Block DumpReader::next(char sep)
{
    giveBackCurrent();
    Block block = takeBlock(sep);
    m_current = block.buffer;
    // Those who take blocks one at a time read no line themselves.
    if (block.streamed) {
        if (!complete(block, block.head.size(), block.head, block.namesMode))
            return {};
    }
    return block;
}

bool DumpReader::Mapping::map(int fd, std::uint64_t offset, std::uint64_t size)
{
    reset();
    if (size == 0) {
        m_bytes = {};
        return true;
    }
    const std::uint64_t page = std::uint64_t(::sysconf(_SC_PAGESIZE));
    const std::uint64_t start = offset / page * page;
    const std::size_t length = std::size_t(offset - start + size);
    void *p = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, off_t(start));
    if (p == MAP_FAILED)
        return false;
    m_base = p;
    m_length = length;
    m_fd = fd;
    m_start = start;
    m_heldBytes = 0;
    m_bytes = std::string_view(static_cast<const char *>(p) + (offset - start), std::size_t(size));
    return true;
}

void DumpReader::Mapping::reset()
{
    if (m_base)
        ::munmap(m_base, m_length);
    m_base = nullptr;
    m_length = 0;
    m_bytes = {};
    m_heldFrom = m_heldTo = 0;
}

void DumpReader::Mapping::drop()
{
    if (!m_base)
        return;
    const std::uintptr_t base = std::uintptr_t(m_base);
    if (m_heldFrom == m_heldTo) {
        dropFile(base, base + m_length);
        return;
    }
    // A held piece is the process's own memory: let go of, it would read as zeros.
    dropFile(base, m_heldFrom);
    dropFile(m_heldTo, base + m_length);
}

void DumpReader::Mapping::dropFile(std::uintptr_t from, std::uintptr_t to)
{
    if (from < to)
        ::madvise(reinterpret_cast<void *>(from), to - from, MADV_DONTNEED);
}

namespace {
// The pieces held: a huge page each.
constexpr std::uintptr_t HeldPiece = hugepages::PageSize;
} // namespace

bool DumpReader::Mapping::canHold()
{
    return hugepages::available();
}

void DumpReader::Mapping::hold(std::size_t from, std::size_t to)
{
    if (!m_base || !canHold())
        return;
    const std::uintptr_t base = std::uintptr_t(m_base);
    const std::uintptr_t first = (base + HeldPiece - 1) / HeldPiece * HeldPiece;
    const std::uintptr_t last = (base + m_length) / HeldPiece * HeldPiece;
    const std::uintptr_t at = std::uintptr_t(m_bytes.data());
    std::uintptr_t lo = (at + std::min(from, m_bytes.size())) / HeldPiece * HeldPiece;
    std::uintptr_t hi = (at + std::min(to, m_bytes.size()) + HeldPiece - 1) / HeldPiece * HeldPiece;
    lo = std::max(lo, first);
    hi = std::min(hi, last);
    // One run of pieces: where the place asked for is not next to it, it is let go of whole.
    if (hi <= lo || lo < m_heldFrom || lo > m_heldTo) {
        release(m_heldTo);
        m_heldFrom = m_heldTo = std::max(lo, first);
        if (hi <= lo)
            return;
    }
    release(lo);
    while (m_heldTo < hi) {
        // Read into huge pages of a place of its own, then moved into the mapping's place at
        // once: no thread that reads the line meanwhile finds the piece empty or half read.
        char *stage = nullptr;
        try {
            stage = static_cast<char *>(hugepages::take(HeldPiece));
        } catch (const std::bad_alloc &) {
            return;
        }
        std::size_t got = 0;
        while (got < HeldPiece) {
            const ssize_t n = ::pread(m_fd, stage + got, HeldPiece - got,
                                      off_t(m_start + (m_heldTo - base) + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += std::size_t(n);
        }
        if (got < HeldPiece || ::mprotect(stage, HeldPiece, PROT_READ) != 0
            || ::mremap(stage, HeldPiece, HeldPiece, MREMAP_MAYMOVE | MREMAP_FIXED,
                        reinterpret_cast<void *>(m_heldTo))
                == MAP_FAILED) {
            hugepages::give(stage, HeldPiece);
            return;
        }
        m_heldTo += HeldPiece;
        m_heldBytes += HeldPiece;
    }
}

void DumpReader::Mapping::release(std::uintptr_t to)
{
    const std::uintptr_t base = std::uintptr_t(m_base);
    while (m_heldFrom < m_heldTo && m_heldFrom < to) {
        // The file's pages mapped over the piece, which goes with it.
        if (::mmap(reinterpret_cast<void *>(m_heldFrom), HeldPiece, PROT_READ,
                   MAP_SHARED | MAP_FIXED, m_fd, off_t(m_start + (m_heldFrom - base)))
            == MAP_FAILED)
            return; // the piece stays, its bytes the same
        m_heldFrom += HeldPiece;
    }
}

void DumpReader::Mapping::drop(std::size_t from, std::size_t to)
{
    if (!m_base || from >= to)
        return;
    const std::uintptr_t page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t a = std::uintptr_t(m_bytes.data() + from) / page * page;
    const std::uintptr_t b = std::min(std::uintptr_t(m_bytes.data() + std::min(to, m_bytes.size())),
                                      std::uintptr_t(m_base) + m_length);
    if (m_heldFrom == m_heldTo) {
        dropFile(a, b);
        return;
    }
    dropFile(a, std::min(b, m_heldFrom));
    dropFile(std::max(a, m_heldTo), b);
}

bool DumpReader::readRange(std::uint64_t offset, std::size_t size, std::string &out)
{
    out.resize(size);
    return readRange(offset, size, out.data());
}

bool DumpReader::readRange(std::uint64_t offset, std::size_t size, char *out)
{
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(m_fd, out + got, size - got, off_t(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            std::lock_guard lock(m_mutex);
            fail(n < 0 ? errno : EIO);
            return false;
        }
        got += std::size_t(n);
    }
    return true;
}

std::size_t DumpReader::readSome(std::uint64_t offset, std::size_t size, char *out)
{
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(m_fd, out + got, size - got, off_t(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            std::lock_guard lock(m_mutex);
            fail(errno);
            return std::size_t(-1);
        }
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    return got;
}

std::string_view DumpReader::heldAt(const std::deque<Known> &known, std::size_t &first,
                                    std::uint64_t offset, std::size_t &size)
{
    while (first < known.size() && known[first].offset + known[first].size <= offset)
        ++first;
    if (first == known.size())
        return {};
    const Known &k = known[first];
    if (k.offset > offset) {
        size = std::size_t(std::min<std::uint64_t>(size, k.offset - offset));
        return {};
    }
    const std::size_t at = std::size_t(offset - k.offset);
    return std::string_view(k.bytes + at, std::min(size, k.size - at));
}

std::size_t DumpReader::readSome(std::uint64_t offset, std::size_t size, char *out,
                                 const std::deque<Known> &known)
{
    std::size_t got = 0;
    std::size_t first = 0;
    while (got < size) {
        std::size_t want = size - got;
        const std::string_view held = heldAt(known, first, offset + got, want);
        if (!held.empty()) {
            std::memcpy(out + got, held.data(), held.size());
            got += held.size();
            continue;
        }
        const std::size_t n = readSome(offset + got, want, out + got);
        if (n == std::size_t(-1))
            return n;
        got += n;
        if (n < want)
            break; // the dump ends there
    }
    return got;
}

bool DumpReader::map(const Block &block, Mapping &mapping)
{
    if (!block.isLong || m_fd < 0)
        return false;
    if (mapping.map(m_fd, block.offset, block.size))
        return true;
    std::lock_guard lock(m_mutex);
    fail(errno);
    return false;
}

DumpReader::Block DumpReader::takeBlock(char sep)
{
    if (m_fd < 0)
        return {};
    std::unique_lock lock(m_mutex);
    if (!m_started && !start(sep))
        return {};
    m_cond.wait(lock, [this] { return m_done || !m_ready.empty(); });
    if (m_ready.empty())
        return {};
    const int at = m_ready.front();
    m_ready.pop_front();
    const Buffer &b = m_buffers[at];
    Block out { std::string_view(b.data, b.block), at };
    out.namesMode = b.namesMode;
    if (b.isLong) {
        out.isLong = true;
        out.offset = b.longOffset;
        out.size = b.longSize;
        out.streamed = b.streamed;
        if (b.streamed) {
            out.head = std::string_view(b.data, b.headSize);
            out.known = std::move(m_buffers[at].known);
            m_buffers[at].known.clear();
        }
    }
    return out;
}

std::size_t DumpReader::peekSize(char sep)
{
    if (m_fd < 0)
        return 0;
    std::unique_lock lock(m_mutex);
    if (!m_started && !start(sep))
        return 0;
    m_cond.wait(lock, [this] { return m_done || !m_ready.empty(); });
    if (m_ready.empty())
        return 0;
    const Buffer &b = m_buffers[m_ready.front()];
    return b.isLong ? std::size_t(-1) : b.block;
}

void DumpReader::giveBack(const Block &block)
{
    if (block.buffer < 0)
        return;
    std::lock_guard lock(m_mutex);
    --m_held;
    m_heldBytes -= block.bytes.size();
    m_free.push_back(block.buffer);
    m_cond.notify_all();
}

// Called with the mutex held: the helper waits for it before it begins.
bool DumpReader::start(char sep)
{
    m_started = true;
    m_sep = sep;
    if (m_failed) {
        m_done = true;
        return false;
    }
    try {
        m_thread = std::thread([this, sep] {
            try {
                run(sep);
            } catch (const std::bad_alloc &) {
                std::lock_guard lock(m_mutex);
                fail(ENOMEM);
                m_done = true;
                m_busy = false;
                m_cond.notify_all();
            }
        });
    } catch (const std::system_error &e) {
        fail(e.code().value());
        m_done = true;
        return false;
    }
    return true;
}

} // namespace scrub
