#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace scrub {

// Finds where the first keyword starts in a range of a file, reading the range on several
// threads at once. The range is cut into pieces that the threads take in file order; each piece
// is read with the bytes a keyword begun in it can reach past its end, so a keyword across two
// pieces is found in the piece it starts in. The threads stop taking pieces once a piece with
// a keyword is known and every piece before it has been read: after a find the work wasted is at
// most a piece per thread.
//
// The pieces are read (copied) rather than mapped: on a virtual machine the page faults of a
// mapping cost several times the copy.
class SearchAhead
{
public:
    // Where in text the first keyword starts (one that stands wholly in text); text.size() when
    // none does. Each thread makes its own with the Maker and uses it for every piece it reads.
    using Finder = std::function<std::size_t(std::string_view text)>;
    using Maker = std::function<Finder()>;

    struct Found
    {
        bool ok = false; // false: a read failed, nothing is known
        std::uint64_t first = 0; // where the first keyword starts; the range's end when none
    };

    // A piece's text begins this many bytes before it (and before from), for a finder that
    // judges what it finds by the bytes before it (a backslash before "\d" makes it none of
    // the client's commands); what it finds that begins there is not taken.
    static constexpr std::size_t Context = 8;

    // Whether the run of backslashes that ends just before at in the file fd is odd (counted
    // back as far as it goes); failed set on a read error.
    static bool oddRunBefore(int fd, std::uint64_t at, bool &failed);

    // Searches [from, to) of the file fd for keywords of at most longest bytes, on threads
    // threads (the caller's among them), piece bytes at a time each. Once *cancel is set the
    // search ends without a result.
    static Found first(int fd, std::uint64_t from, std::uint64_t to, std::size_t longest,
                       const Maker &maker, int threads, std::size_t piece,
                       const std::atomic<bool> *cancel = nullptr);
};

} // namespace scrub
