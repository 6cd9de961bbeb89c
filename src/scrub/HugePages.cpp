/*
 * Hands out anonymous memory aligned to a huge page and rounded up to whole huge pages, and asks
 * the kernel to back it with them unless transparent huge pages are switched off. take() maps one
 * huge page extra and unmaps the slack on both sides; give() and trim() round the size the same
 * way, so they must get the size passed to take().
 */
#include "scrub/HugePages.h"

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace scrub::hugepages {

bool available()
{
    static const bool can = [] {
        const int fd = ::open("/sys/kernel/mm/transparent_hugepage/enabled", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        char text[128] = {};
        const ssize_t got = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        // The kernel brackets its chosen mode: any mode but "[never]" counts as available, and an
        // unreadable file counts as unavailable.
        return got > 0 && std::strstr(text, "[never]") == nullptr;
    }();
    return can;
}

namespace {
std::size_t whole(std::size_t size)
{
    // For example, 3 MB rounds up to 4 MB, and 0 stays 0.
    return (size + PageSize - 1) / PageSize * PageSize;
}
} // namespace

void *take(std::size_t size)
{
    const std::size_t length = whole(size);
    // Mapped one huge page longer, and cut to the aligned place inside.
    void *room = ::mmap(nullptr, length + PageSize, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED)
        throw std::bad_alloc();
    const std::uintptr_t r = std::uintptr_t(room);
    const std::uintptr_t at = (r + PageSize - 1) / PageSize * PageSize;
    if (at > r)
        ::munmap(room, at - r);
    // The tail past the aligned block is cut as well; when room was already aligned, that tail is
    // one whole huge page.
    if (r + PageSize > at)
        ::munmap(reinterpret_cast<void *>(at + length), r + PageSize - at);
    advise(reinterpret_cast<void *>(at), length);
    return reinterpret_cast<void *>(at);
}

void advise(void *p, std::size_t size)
{
    if (available())
        ::madvise(p, size, MADV_HUGEPAGE);
}

void trim(void *p, std::size_t size, std::size_t keep)
{
    const std::size_t length = whole(size);
    const std::size_t from = whole(keep);
    // Only whole huge pages past keep are given back; a keep at or past the rounded size releases
    // nothing.
    if (p && from < length)
        ::madvise(static_cast<char *>(p) + from, length - from, MADV_DONTNEED);
}

void give(void *p, std::size_t size)
{
    if (p)
        ::munmap(p, whole(size));
}

} // namespace scrub::hugepages
