#include "scrub/DumpWriter.h"

#include "scrub/HugePages.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace scrub {

namespace {
constexpr std::size_t Alignment = 4096;
constexpr int BlockCount = 3; // one being filled, up to two on their way to the file

// The blocks are filled once through and then again and again: in huge pages where the system
// gives them, so that their first filling does not fault on every 4 kB (see hugepages).
char *takeBlock()
{
    if (hugepages::wanted(DumpWriter::BlockSize))
        return static_cast<char *>(hugepages::take(DumpWriter::BlockSize));
    return static_cast<char *>(std::aligned_alloc(Alignment, DumpWriter::BlockSize));
}

void giveBlock(char *p)
{
    if (hugepages::wanted(DumpWriter::BlockSize))
        hugepages::give(p, DumpWriter::BlockSize);
    else
        std::free(p);
}
} // namespace

DumpWriter::~DumpWriter()
{
    if (m_fd >= 0)
        finish();
    for (char *p : m_storage)
        giveBlock(p);
}

bool DumpWriter::create(const QString &path, unsigned mode, bool newOnly)
{
    const QByteArray name = QFile::encodeName(path);
    // A new file only, when asked: nothing that stands at the name (a file, a link) is written.
    const int how = newOnly ? O_EXCL | O_NOFOLLOW : O_TRUNC;
    m_fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | how, mode);
    if (m_fd < 0) {
        fail(errno);
        return false;
    }
    for (int i = 0; i < BlockCount; ++i) {
        char *p = nullptr;
        try {
            p = takeBlock();
        } catch (const std::bad_alloc &) { }
        if (!p) {
            fail(ENOMEM);
            return false;
        }
        m_storage.push_back(p);
    }
    m_current = { m_storage[0], 0 };
    m_free.assign(m_storage.begin() + 1, m_storage.end());
    m_thread = std::thread([this] { run(); });
    m_syncThread = std::thread([this] { syncRun(); });
    return true;
}

void DumpWriter::fail(int err)
{
    m_failed = true;
    if (m_error.isEmpty())
        m_error = QString::fromLocal8Bit(std::strerror(err));
}

bool DumpWriter::failed()
{
    std::lock_guard lock(m_mutex);
    return m_failed;
}

QString DumpWriter::errorText()
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

void DumpWriter::append(std::string_view bytes)
{
    if (!m_current.data)
        return;
    m_appended += bytes.size();
    while (!bytes.empty()) {
        const std::size_t n = std::min(bytes.size(), BlockSize - m_current.size);
        std::memcpy(m_current.data + m_current.size, bytes.data(), n);
        m_current.size += n;
        bytes.remove_prefix(n);
        if (m_current.size == BlockSize)
            handOff();
    }
}

bool DumpWriter::rollBack(std::uint64_t to)
{
    if (!m_current.data || to > m_appended)
        return false;
    std::unique_lock lock(m_mutex);
    // What is on its way first: the helper is idle once the queue is empty.
    m_cond.wait(lock, [this] { return m_queue.empty(); });
    if (m_failed)
        return false;
    if (to >= m_written) {
        m_current.size = std::size_t(to - m_written);
    } else {
        if (::ftruncate(m_fd, off_t(to)) != 0 || ::lseek(m_fd, off_t(to), SEEK_SET) < 0) {
            fail(errno);
            return false;
        }
        m_written = to;
        m_current.size = 0;
        m_current.offset = to;
        while (!m_inFlight.empty() && m_inFlight.back().first >= to)
            m_inFlight.pop_back();
        if (!m_inFlight.empty()) {
            auto &[from, n] = m_inFlight.back();
            n = std::min<std::size_t>(n, std::size_t(to - from));
        }
        m_syncAsked = std::min(m_syncAsked, to);
    }
    m_appended = to;
    return true;
}

bool DumpWriter::putAt(std::uint64_t at, std::string_view bytes)
{
    if (!m_current.data || at > m_appended || bytes.size() > m_appended - at)
        return false;
    // Each piece of the range where it stands, from the end back: the block being filled is
    // the caller's own.
    auto inBlock = [&](const Block &b) {
        const std::uint64_t from = std::max(at, b.offset);
        const std::string_view piece = bytes.substr(std::size_t(from - at));
        bytes = bytes.substr(0, std::size_t(from - at));
        return std::pair { from, piece };
    };
    if (at + bytes.size() > m_current.offset) {
        const auto [from, piece] = inBlock(m_current);
        std::memcpy(m_current.data + (from - m_current.offset), piece.data(), piece.size());
    }
    std::unique_lock lock(m_mutex);
    if (m_failed)
        return false;
    // The blocks on their way: the helper reads none but the first, which it may be writing.
    for (std::size_t i = m_queue.size(); i-- > 0 && !bytes.empty();) {
        Block &b = m_queue[i];
        if (at + bytes.size() <= b.offset)
            continue;
        const auto [from, piece] = inBlock(b);
        if (i > 0)
            std::memcpy(b.data + (from - b.offset), piece.data(), piece.size());
        else
            m_puts.push_back({ from, std::string(piece) });
    }
    lock.unlock();
    // Written already, and nothing of the range on its way: in the file (the final sync makes
    // it lasting with the rest).
    return bytes.empty() || writeAt(at, bytes);
}

bool DumpWriter::writeAt(std::uint64_t at, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t put = ::pwrite(m_fd, bytes.data(), bytes.size(), off_t(at));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            std::lock_guard lock(m_mutex);
            fail(put < 0 ? errno : ENOSPC);
            return false;
        }
        at += std::uint64_t(put);
        bytes.remove_prefix(std::size_t(put));
    }
    return true;
}

bool DumpWriter::writePuts()
{
    for (;;) {
        std::vector<Put> puts;
        {
            std::lock_guard lock(m_mutex);
            if (m_puts.empty())
                return true;
            puts.swap(m_puts);
        }
        for (const Put &p : puts) {
            if (!writeAt(p.at, p.bytes))
                return false;
        }
    }
}

void DumpWriter::handOff()
{
    std::unique_lock lock(m_mutex);
    m_queue.push_back(m_current);
    m_cond.notify_all();
    m_cond.wait(lock, [this] { return !m_free.empty(); });
    m_current = { m_free.back(), 0, m_current.offset + m_current.size };
    m_free.pop_back();
}

bool DumpWriter::writeAll(const char *p, std::size_t n)
{
    while (n > 0) {
        const ssize_t put = ::write(m_fd, p, std::min(n, WriteStep));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            std::lock_guard lock(m_mutex);
            fail(errno);
            return false;
        }
        p += put;
        n -= std::size_t(put);
    }
    return true;
}

void DumpWriter::run()
{
    for (;;) {
        Block block;
        {
            std::unique_lock lock(m_mutex);
            m_cond.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            block = m_queue.front();
        }
        // After a failure the blocks are only recycled, so the caller never waits for ever.
        // The bytes put in its range meanwhile go in right after it, while its pages are still
        // in the cache and not yet on their way to the disk.
        if (!failed() && writeAll(block.data, block.size) && writePuts()) {
            flushBehind(m_written, block.size);
            m_written += block.size;
        }
        // And those put while it was sent on: its range is the block's until it leaves the queue.
        std::unique_lock lock(m_mutex);
        while (!m_puts.empty()) {
            if (m_failed) {
                m_puts.clear();
                break;
            }
            lock.unlock();
            writePuts();
            lock.lock();
        }
        m_queue.pop_front();
        m_free.push_back(block.data);
        m_cond.notify_all();
    }
}

void DumpWriter::flushBehind(std::uint64_t offset, std::size_t size)
{
    if (!m_flushing)
        return;
    auto sync = [this](std::uint64_t from, std::size_t n, unsigned how) {
        if (::sync_file_range(m_fd, off64_t(from), off64_t(n), how) == 0)
            return true;
        const int err = errno;
        if (err == EINVAL || err == ESPIPE || err == ENOSYS || err == EOPNOTSUPP) {
            m_flushing = false; // not this file's: the final sync writes it all
        } else {
            // A failed write-back is the file's failure (and the final sync would no longer
            // report it).
            std::lock_guard lock(m_mutex);
            fail(err);
        }
        return false;
    };
    if (!sync(offset, size, SYNC_FILE_RANGE_WRITE))
        return;
    m_inFlight.emplace_back(offset, size);
    while (offset + size - m_inFlight.front().first > FlushBehind + size) {
        const auto [from, n] = m_inFlight.front();
        m_inFlight.pop_front();
        if (!sync(from, n,
                  SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER))
            return;
        // Clean now: the new dump's pages do not push others out of the cache.
        ::posix_fadvise(m_fd, off_t(from), off_t(n), POSIX_FADV_DONTNEED);
        // Written, but maybe only into the disk's own cache: every so often the disk is asked
        // to empty it, so that the final sync does not wait for all of it at once.
        if (from + n >= m_syncAsked + SyncEvery) {
            std::lock_guard lock(m_mutex);
            m_syncAsked = from + n;
            m_syncPending = true;
            m_syncCond.notify_all();
        }
    }
}

void DumpWriter::syncRun()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_syncCond.wait(lock, [this] { return m_stop || m_syncPending; });
        if (m_stop)
            return;
        m_syncPending = false;
        if (m_failed)
            continue;
        lock.unlock();
        const int r = ::fdatasync(m_fd);
        const int err = errno;
        lock.lock();
        // A write-back error is reported once, to whichever sync comes first: it is the file's.
        if (r != 0)
            fail(err);
    }
}

bool DumpWriter::finish()
{
    if (m_fd < 0)
        return false;
    if (m_thread.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
            m_cond.notify_all();
        }
        m_thread.join();
    }
    if (m_syncThread.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
            m_syncCond.notify_all();
        }
        m_syncThread.join();
    }
    if (!failed() && m_current.data && m_current.size > 0)
        writeAll(m_current.data, m_current.size);
    m_current = {};
    // Done means on the disk: the new dump takes the old one's place only once its bytes (and
    // its size) are there, so that a power cut right after leaves one of the two whole.
    if (!failed() && ::fdatasync(m_fd) != 0)
        fail(errno);
    if (!m_failed && m_flushing)
        ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_DONTNEED);
    m_inFlight.clear();
    if (::close(m_fd) != 0 && !m_failed)
        fail(errno);
    m_fd = -1;
    return !m_failed;
}

} // namespace scrub
