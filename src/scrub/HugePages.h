#pragma once

#include <cstddef>
#include <new>

namespace scrub::hugepages {

// Memory of the process's own touched for the first time costs a page fault a page, and on a
// virtual machine that fault costs far more than anything done with the page afterwards (15 us
// a page of 4 kB here, 60 ms for 16 MB, against about 1 ms for the same in pages of 2 MB).
// Scratch memory of a long line that is written once through (the lists of its hits, the
// windows it is read into), the dump reader's buffers and the dump writer's blocks are taken in
// huge pages where the system gives them.

// The size of a huge page, and the least size taken in them: smaller memory stays the
// allocator's (a huge page is touched whole, and would hold more than is used).
constexpr std::size_t PageSize = std::size_t(2) << 20;

// Whether the system gives huge pages where asked (transparent huge pages not turned off).
bool available();
// Whether memory of size bytes is taken in huge pages (the same answer for the same size,
// so that the one who gives it back can tell).
inline bool wanted(std::size_t size)
{
    return size >= PageSize && available();
}
// size bytes (rounded up to whole huge pages) at an address aligned to one, asked to be backed
// by huge pages; throws std::bad_alloc when the memory cannot be had.
void *take(std::size_t size);
void give(void *p, std::size_t size);
// Memory taken by take() (size bytes from p) kept mapped, but its pages past the first keep
// bytes (rounded up to whole huge pages) given back to the system: they read as zeros when
// touched again.
void trim(void *p, std::size_t size, std::size_t keep);
// Memory mapped by its user (which grows it in place, say), size bytes from p (aligned to a huge
// page), asked to be backed by huge pages as it is touched, where the system gives them.
void advise(void *p, std::size_t size);

// An allocator for the vectors of such memory: those of PageSize bytes or more are taken in
// huge pages, smaller ones as by std::allocator.
template<class T>
struct Allocator
{
    using value_type = T;
    Allocator() = default;
    template<class U>
    Allocator(const Allocator<U> &)
    { }
    T *allocate(std::size_t n)
    {
        const std::size_t size = n * sizeof(T);
        if (wanted(size))
            return static_cast<T *>(take(size));
        return static_cast<T *>(::operator new(size));
    }
    void deallocate(T *p, std::size_t n)
    {
        const std::size_t size = n * sizeof(T);
        if (wanted(size))
            give(p, size);
        else
            ::operator delete(p);
    }
    template<class U>
    bool operator==(const Allocator<U> &) const
    {
        return true;
    }
};

} // namespace scrub::hugepages
