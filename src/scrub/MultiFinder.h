#pragma once

#include "scrub/HugePages.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace scrub {

// A list of places in a line. A long line's lists take megabytes, written once through: in
// huge pages from 2 MB on (see hugepages).
using PlaceList = std::vector<std::uint32_t, hugepages::Allocator<std::uint32_t>>;

// What one pass over a dump line found: which search texts occur in it, where, and whether
// the line holds anything that can open a serialized string.
struct LineScan
{
    // Per search text (in the finder's order): 1 when it occurs in the line.
    std::vector<char> occurs;
    // How many different search texts occur.
    std::size_t distinct = 0;
    // The start of every occurrence (overlapping ones included), with its search text. For any
    // one search text the starts stand in increasing order.
    PlaceList starts;
    PlaceList needles;
    // False when the line held too many occurrences to list them all (occurs and distinct are
    // still exact).
    bool listed = true;
    // True when "s:" followed by a digit occurs: only then can the line hold a serialized
    // string whose length may need repair.
    bool serialMarker = false;
    // Where each such "s:" stands, in increasing order, and false when there were too many to
    // list them all, or too many occurrences (the markers are then of no use).
    PlaceList markers;
    bool markersListed = true;
};

// Finds where any of several search texts occurs, in one pass over the text instead of one pass
// per search text. Each search text is anchored on the pair of adjacent bytes least likely to
// occur in dump text (an upper-case letter or a dot rather than a lower-case letter or a
// blank); sixteen positions (32 where the processor has AVX2) are tested for every anchor at
// once, and only positions where an anchor matches are compared in full.
class MultiFinder
{
public:
    // Above this many occurrences in one line, LineScan lists no more (bounded memory on lines
    // of many megabytes). A 16 MB line of post meta holds some 600 000 serialized strings:
    // below this bound its rewrite uses the lists (at most 12 MB of them) instead of searching
    // the line again for every string.
    static constexpr std::size_t MaxListed = 1 << 20;

    explicit MultiFinder(const std::vector<std::string> &needles);

    // The start of the leftmost occurrence of any search text at or after from; npos when
    // none occurs. Empty search texts are never found.
    std::size_t find(std::string_view hay, std::size_t from) const;

    // One pass over a whole line: every occurrence of every search text, and every "s:"
    // followed by a digit.
    void scanLine(std::string_view line, LineScan &scan) const
    {
        scanLine(line, scan, nullptr, nullptr);
    }
    // The same, calling progress(context) after every few megabytes.
    void scanLine(std::string_view line, LineScan &scan, void (*progress)(void *),
                  void *context) const;

    // What scanLine() does with each occurrence (at start, of search text needle) and each "s:"
    // with a digit it finds, and with the lists once the line is read: for a line read in parts,
    // each part scanned alone and its finds added in line order, as the one scan would add them.
    static void record(LineScan &scan, std::size_t start, std::uint32_t needle);
    static void recordMarker(LineScan &scan, std::size_t at);
    static void dropUnusable(LineScan &scan);
    // Empties scan for the next line, each list keeping what it took up to keep bytes (a list
    // in huge pages keeps its mapping, and its pages up to keep rounded up to a whole huge
    // page); a list that took more in the allocator's memory is given back whole.
    static void emptyKeeping(LineScan &scan, std::size_t keep);

private:
    struct Needle
    {
        std::string text;
        std::size_t anchor; // offset of the anchor pair in text
        std::uint32_t index; // position in the constructor's list
    };
    std::size_t scalarFind(std::string_view hay, std::size_t from) const;
    void findAt(const unsigned char *h, std::size_t size, std::size_t from, std::size_t p,
                std::size_t &best) const;
    std::size_t findSse2(const unsigned char *h, std::size_t size, std::size_t from, std::size_t i,
                         std::size_t &best, bool &done) const;
    std::size_t findAvx2(const unsigned char *h, std::size_t size, std::size_t from, std::size_t i,
                         std::size_t &best, bool &done) const;
    void anchorAt(const unsigned char *h, std::size_t size, std::size_t p, LineScan &scan) const;
    static void addMarkers(LineScan &scan, std::size_t &count, std::size_t base, unsigned mask);
    // markers: how many scan.markers holds (the vector is longer while they run).
    std::size_t scanSse2(const unsigned char *h, std::size_t size, std::size_t i, std::size_t limit,
                         LineScan &scan, std::size_t &markers) const;
    std::size_t scanAvx2(const unsigned char *h, std::size_t size, std::size_t i, std::size_t limit,
                         LineScan &scan, std::size_t &markers) const;
    void scanTail(const unsigned char *h, std::size_t size, std::size_t i, LineScan &scan,
                  std::size_t &markers) const;
    void scanLineScalar(std::string_view line, LineScan &scan) const;

    std::size_t m_count = 0; // search texts given, empty ones included
    std::vector<Needle> m_needles; // length >= 2
    std::vector<Needle> m_short; // length 1
    std::size_t m_maxAnchor = 0;
    // The different anchor pairs of m_needles, each once: search texts of one address (its
    // host alone, after "http://", in a folder) most often share theirs, and the loops compare
    // each position with every pair. Where one matches, every search text is still looked at.
    struct Anchor
    {
        char first;
        char second;
    };
    std::vector<Anchor> m_anchors;
};

} // namespace scrub
