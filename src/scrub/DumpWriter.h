#pragma once

#include <QString>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace scrub {

// Writes a rewritten dump in large aligned blocks.
//
// Writing a dump of a gigabyte costs more than reading and rewriting it: copying it into the
// page cache alone takes longer than the whole rewrite. So full blocks go to the disk directly
// (O_DIRECT, where the file system allows it) from one helper thread that does nothing but
// those write calls, while the caller goes on reading and rewriting the next block. The thread
// touches no other state of the program; it ends in finish() or the destructor.
class DumpWriter
{
public:
    static constexpr std::size_t BlockSize = std::size_t(4) << 20; // a multiple of 4096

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
    int fd() const { return m_fd; }

private:
    struct Block
    {
        char *data = nullptr;
        std::size_t size = 0;
    };

    void handOff();
    void run();
    bool writeAll(const char *p, std::size_t n);
    void fail(int err);

    int m_fd = -1;
    bool m_direct = false;
    std::vector<char *> m_storage;
    Block m_current;

    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::deque<Block> m_queue; // full blocks waiting to be written
    std::vector<char *> m_free;
    bool m_stop = false;
    bool m_failed = false;
    QString m_error;
    std::thread m_thread;
};

} // namespace scrub
