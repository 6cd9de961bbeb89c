#include "scrub/SearchAhead.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <sys/mman.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace scrub {

namespace {

// Reads [offset, offset + size) of fd into out; false on an error or a file shorter than that.
bool readAll(int fd, char *out, std::size_t size, std::uint64_t offset)
{
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, out + got, size - got, off_t(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += std::size_t(n);
    }
    return true;
}

} // namespace

bool SearchAhead::oddRunBefore(int fd, std::uint64_t at, bool &failed)
{
    char step[4096];
    bool odd = false;
    // A few bytes first: most runs are short.
    for (std::size_t want = 64; at > 0; want = std::min(2 * want, sizeof step)) {
        const std::size_t size = std::size_t(std::min<std::uint64_t>(at, want));
        if (!readAll(fd, step, size, at - size)) {
            failed = true;
            return false;
        }
        std::size_t run = 0;
        while (run < size && step[size - 1 - run] == '\\')
            ++run;
        odd = odd != (run % 2 != 0);
        if (run < size)
            break;
        at -= size;
    }
    return odd;
}

SearchAhead::Found SearchAhead::first(int fd, std::uint64_t from, std::uint64_t to,
                                      std::size_t longest, const Maker &maker, int threads,
                                      std::size_t piece, const std::atomic<bool> *cancel)
{
    Found found;
    if (from >= to) {
        found.ok = true;
        found.first = to;
        return found;
    }
    piece = std::max<std::size_t>(piece, 1);
    const std::size_t reach = longest > 0 ? longest - 1 : 0;
    const std::size_t length = Context + piece + reach;
    const std::uint64_t pieces = (to - from + piece - 1) / piece;
    threads = int(std::clamp<std::uint64_t>(std::uint64_t(std::max(threads, 1)), 1, pieces));

    std::atomic<std::uint64_t> nextPiece { 0 };
    std::atomic<std::uint64_t> best { to };
    std::atomic<bool> failed { false };
    auto work = [&] {
        // Memory of its own, handed back whole when the search ends: the scan's peak stays
        // what it was before, whatever the allocator keeps.
        // One byte more before the piece's text, for a run of backslashes that goes on past it.
        void *memory = ::mmap(nullptr, length + 1, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            failed = true;
            return;
        }
        char *buffer = static_cast<char *>(memory) + 1;
        Finder find;
        try {
            find = maker();
        } catch (...) {
            failed = true;
        }
        while (!failed) {
            if (cancel && cancel->load()) {
                failed = true;
                break;
            }
            const std::uint64_t k = nextPiece.fetch_add(1);
            if (k >= pieces)
                break;
            const std::uint64_t start = from + k * piece;
            if (start >= best.load())
                break; // a keyword stands before this piece
            std::size_t back = std::size_t(std::min<std::uint64_t>(start, Context));
            const std::size_t size
                = std::size_t(std::min<std::uint64_t>(to - start, length - Context));
            if (!readAll(fd, buffer, back + size, start - back)) {
                failed = true;
                break;
            }
            std::string_view text(buffer, back + size);
            // A finder judges a "\d" by the backslashes before it: where the text begins inside
            // a run that ends at a "d", the run before the text is counted, and where it is odd
            // one of its backslashes goes first in the text, so that the run in view has the
            // whole one's parity.
            if (back > 0 && buffer[0] == '\\') {
                const std::size_t run = text.find_first_not_of('\\');
                bool unread = false;
                if (run != std::string_view::npos && text[run] == 'd'
                    && oddRunBefore(fd, start - back, unread)) {
                    buffer[-1] = '\\';
                    text = std::string_view(buffer - 1, text.size() + 1);
                    ++back;
                }
                if (unread) {
                    failed = true;
                    break;
                }
            }
            // What begins before the piece is the piece before's to find (or the caller's).
            std::size_t at = find(text);
            while (at < back) {
                const std::size_t again = find(text.substr(at + 1));
                at = again < text.size() - at - 1 ? at + 1 + again : text.size();
            }
            const std::size_t hit = at - back;
            if (hit < size && hit < piece) {
                const std::uint64_t at = start + hit;
                std::uint64_t now = best.load();
                while (at < now && !best.compare_exchange_weak(now, at)) { }
            }
        }
        ::munmap(memory, length + 1);
    };

    std::vector<std::thread> helpers;
    for (int i = 1; i < threads; ++i) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error &) {
            break; // fewer threads: the pieces are taken all the same
        }
    }
    work();
    for (std::thread &t : helpers)
        t.join();
    found.ok = !failed;
    found.first = best.load();
    return found;
}

} // namespace scrub
