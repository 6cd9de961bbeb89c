#include "scrub/MultiFinder.h"

#include "scrub/ByteText.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#define WFM_SCRUB_SIMD 1
#endif

namespace scrub {

namespace {

// How common a byte is in dump text: lower is rarer.
int commonness(unsigned char c)
{
    if ((c >= 'a' && c <= 'z') || c == ' ')
        return 4;
    if ((c >= '0' && c <= '9') || c == '/' || c == '<' || c == '>' || c == '"' || c == '='
        || c == '\'' || c == ',' || c == '\\' || c == '-' || c == '_' || c == ':')
        return 3;
    if (c == '.')
        return 2;
    return 1;
}

#if defined(WFM_SCRUB_SIMD)
// How far ahead of the loops the text is asked for (a prefetch never faults, past the text too).
constexpr std::size_t PrefetchAhead = 2048;

// Whether the processor runs the 32-byte loops (checked once).
bool haveAvx2()
{
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}
#endif

} // namespace

MultiFinder::MultiFinder(const std::vector<std::string> &needles)
    : m_count(needles.size())
{
    for (std::size_t i = 0; i < needles.size(); ++i) {
        const std::string &n = needles[i];
        if (n.empty())
            continue;
        if (n.size() == 1) {
            m_short.push_back({ n, 0, std::uint32_t(i) });
            continue;
        }
        std::size_t best = 0;
        int bestScore = 1 << 30;
        for (std::size_t k = 0; k + 1 < n.size(); ++k) {
            const int score = commonness(static_cast<unsigned char>(n[k]))
                + commonness(static_cast<unsigned char>(n[k + 1]));
            if (score < bestScore) {
                bestScore = score;
                best = k;
            }
        }
        m_needles.push_back({ n, best, std::uint32_t(i) });
        m_maxAnchor = std::max(m_maxAnchor, best);
        const Anchor pair { n[best], n[best + 1] };
        if (std::none_of(m_anchors.begin(), m_anchors.end(), [&](const Anchor &a) {
                return a.first == pair.first && a.second == pair.second;
            }))
            m_anchors.push_back(pair);
    }
}

std::size_t MultiFinder::scalarFind(std::string_view hay, std::size_t from) const
{
    std::size_t best = bytes::npos;
    for (const Needle &n : m_needles) {
        const std::size_t at = bytes::find(hay, n.text, from);
        if (at < best)
            best = at;
    }
    return best;
}

// A position p where some anchor pair matched: the matches whose anchor stands at p, if they
// start at or after from and before best, become best.
inline void MultiFinder::findAt(const unsigned char *h, std::size_t size, std::size_t from,
                                std::size_t p, std::size_t &best) const
{
    for (const Needle &n : m_needles) {
        if (p < n.anchor || p - n.anchor < from)
            continue;
        const std::size_t start = p - n.anchor;
        if (start + n.text.size() <= size && start < best
            && h[p] == static_cast<unsigned char>(n.text[n.anchor])
            && std::memcmp(h + start, n.text.data(), n.text.size()) == 0) {
            best = start;
        }
    }
}

#if defined(WFM_SCRUB_SIMD)
// The anchor positions from i on, 16 at a time, until a match (starting at or after from) is
// known to be the leftmost (done) or fewer than 17 bytes are left; returns where it stopped.
std::size_t MultiFinder::findSse2(const unsigned char *h, std::size_t size, std::size_t from,
                                  std::size_t i, std::size_t &best, bool &done) const
{
    __m128i first[8], second[8];
    const std::size_t count = m_anchors.size();
    for (std::size_t j = 0; j < count; ++j) {
        first[j] = _mm_set1_epi8(m_anchors[j].first);
        second[j] = _mm_set1_epi8(m_anchors[j].second);
    }
    while (i + 17 <= size) {
        if (best != bytes::npos && i >= best + m_maxAnchor)
            break; // every later match would start after it
        // The line comes from memory (read by the kernel or by the thread that cut it): asked
        // for ahead, it is there when the loop comes to it.
        _mm_prefetch(reinterpret_cast<const char *>(h + i + PrefetchAhead), _MM_HINT_T0);
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i + 1));
        __m128i any = _mm_setzero_si128();
        for (std::size_t j = 0; j < count; ++j)
            any = _mm_or_si128(
                any, _mm_and_si128(_mm_cmpeq_epi8(a, first[j]), _mm_cmpeq_epi8(b, second[j])));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(any));
        while (mask) {
            findAt(h, size, from, i + static_cast<std::size_t>(__builtin_ctz(mask)), best);
            mask &= mask - 1;
        }
        i += 16;
    }
    done = best != bytes::npos && i >= best + m_maxAnchor;
    return i;
}

__attribute__((target("avx2"))) std::size_t
MultiFinder::findAvx2(const unsigned char *h, std::size_t size, std::size_t from, std::size_t i,
                      std::size_t &best, bool &done) const
{
    __m256i first[8], second[8];
    const std::size_t count = m_anchors.size();
    for (std::size_t j = 0; j < count; ++j) {
        first[j] = _mm256_set1_epi8(m_anchors[j].first);
        second[j] = _mm256_set1_epi8(m_anchors[j].second);
    }
    while (i + 33 <= size) {
        if (best != bytes::npos && i >= best + m_maxAnchor)
            break;
        // The line comes from memory (read by the kernel or by the thread that cut it): asked
        // for ahead, it is there when the loop comes to it.
        _mm_prefetch(reinterpret_cast<const char *>(h + i + PrefetchAhead), _MM_HINT_T0);
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(h + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(h + i + 1));
        __m256i any = _mm256_setzero_si256();
        for (std::size_t j = 0; j < count; ++j)
            any = _mm256_or_si256(
                any,
                _mm256_and_si256(_mm256_cmpeq_epi8(a, first[j]), _mm256_cmpeq_epi8(b, second[j])));
        unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(any));
        while (mask) {
            findAt(h, size, from, i + static_cast<std::size_t>(__builtin_ctz(mask)), best);
            mask &= mask - 1;
        }
        i += 32;
    }
    done = best != bytes::npos && i >= best + m_maxAnchor;
    return i;
}
#endif

std::size_t MultiFinder::find(std::string_view hay, std::size_t from) const
{
    std::size_t best = bytes::npos;
    for (const Needle &s : m_short) {
        if (from < hay.size()) {
            const void *p = std::memchr(hay.data() + from, s.text[0], hay.size() - from);
            if (p)
                best = std::min(best, std::size_t(static_cast<const char *>(p) - hay.data()));
        }
    }
    if (m_needles.empty())
        return best;
#if defined(WFM_SCRUB_SIMD)
    if (m_needles.size() <= 8) {
        const auto *h = reinterpret_cast<const unsigned char *>(hay.data());
        bool done = false;
        // i runs over anchor positions; a match whose start lies before from is ignored.
        std::size_t i = haveAvx2() ? findAvx2(h, hay.size(), from, from, best, done) : from;
        if (!done)
            i = findSse2(h, hay.size(), from, i, best, done);
        if (done)
            return best;
        // The last few positions (and matches whose anchor lies past them).
        const std::size_t tailFrom = i > m_maxAnchor + from ? i - m_maxAnchor : from;
        return std::min(best, scalarFind(hay, std::max(from, tailFrom)));
    }
#endif
    return std::min(best, scalarFind(hay, from));
}

void MultiFinder::record(LineScan &scan, std::size_t start, std::uint32_t needle)
{
    if (!scan.occurs[needle]) {
        scan.occurs[needle] = 1;
        ++scan.distinct;
    }
    if (!scan.listed)
        return;
    if (scan.starts.size() >= MaxListed) {
        // Nothing reads an unfinished list: its megabytes go at once, not with the line.
        scan.listed = false;
        PlaceList().swap(scan.starts);
        PlaceList().swap(scan.needles);
        return;
    }
    scan.starts.push_back(std::uint32_t(start));
    scan.needles.push_back(needle);
}

void MultiFinder::scanLineScalar(std::string_view line, LineScan &scan) const
{
    for (const Needle &n : m_needles) {
        for (std::size_t at = bytes::find(line, n.text, 0); at != bytes::npos;
             at = bytes::find(line, n.text, at + 1))
            record(scan, at, n.index);
    }
    for (std::size_t at = bytes::find(line, "s:", 0); at != bytes::npos;
         at = bytes::find(line, "s:", at + 1)) {
        if (at + 2 < line.size() && line[at + 2] >= '0' && line[at + 2] <= '9')
            recordMarker(scan, at);
    }
}

void MultiFinder::recordMarker(LineScan &scan, std::size_t at)
{
    scan.serialMarker = true;
    if (!scan.markersListed)
        return;
    if (scan.markers.size() >= MaxListed) {
        scan.markersListed = false;
        PlaceList().swap(scan.markers);
        return;
    }
    scan.markers.push_back(std::uint32_t(at));
}

// Position p (p + 1 < size) as the anchor of every search text.
inline void MultiFinder::anchorAt(const unsigned char *h, std::size_t size, std::size_t p,
                                  LineScan &scan) const
{
    for (const Needle &n : m_needles) {
        if (p < n.anchor || h[p] != static_cast<unsigned char>(n.text[n.anchor])
            || h[p + 1] != static_cast<unsigned char>(n.text[n.anchor + 1]))
            continue;
        const std::size_t start = p - n.anchor;
        if (start + n.text.size() <= size
            && std::memcmp(h + start, n.text.data(), n.text.size()) == 0)
            record(scan, start, n.index);
    }
}

// The markers of a step (bit k: one at base + k), listed at scan.markers[count...]: the list
// is kept longer than what it holds while the vector loops run, and cut to it after them.
inline void MultiFinder::addMarkers(LineScan &scan, std::size_t &count, std::size_t base,
                                    unsigned mask)
{
    scan.serialMarker = true;
    if (!scan.markersListed)
        return;
    const std::size_t found = static_cast<std::size_t>(__builtin_popcount(mask));
    if (count + found > MaxListed) {
        scan.markersListed = false;
        PlaceList().swap(scan.markers);
        return;
    }
    // Never much past the bound: a full list takes what one made by push_back would.
    if (count + 32 > scan.markers.size())
        scan.markers.resize(
            std::min(std::max(count + 32, 2 * scan.markers.size()), MaxListed + 32));
    std::uint32_t *out = scan.markers.data() + count;
    count += found;
    do {
        *out++ = std::uint32_t(base + static_cast<std::size_t>(__builtin_ctz(mask)));
        mask &= mask - 1;
    } while (mask);
}

#if defined(WFM_SCRUB_SIMD)
// The positions from i on, 16 at a time, while at least 18 bytes are left; returns where it
// stopped. A marker is told in the vectors, its digit included: lines of serialized values hold
// one every few dozen bytes, and looking at each one apart cost more than the loop itself.
std::size_t MultiFinder::scanSse2(const unsigned char *h, std::size_t size, std::size_t i,
                                  std::size_t limit, LineScan &scan, std::size_t &markers) const
{
    __m128i first[8], second[8];
    const std::size_t count = m_anchors.size();
    for (std::size_t j = 0; j < count; ++j) {
        first[j] = _mm_set1_epi8(m_anchors[j].first);
        second[j] = _mm_set1_epi8(m_anchors[j].second);
    }
    const __m128i ms = _mm_set1_epi8('s');
    const __m128i mc = _mm_set1_epi8(':');
    // Signed bytes: those from 0x80 on are below both bounds.
    const __m128i belowZero = _mm_set1_epi8('0' - 1);
    const __m128i pastNine = _mm_set1_epi8('9' + 1);
    while (i + 18 <= size && i < limit) {
        // The line comes from memory (read by the kernel or by the thread that cut it): asked
        // for ahead, it is there when the loop comes to it.
        _mm_prefetch(reinterpret_cast<const char *>(h + i + PrefetchAhead), _MM_HINT_T0);
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i + 1));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i + 2));
        const __m128i digit
            = _mm_and_si128(_mm_cmpgt_epi8(c, belowZero), _mm_cmpgt_epi8(pastNine, c));
        const __m128i marker
            = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(a, ms), _mm_cmpeq_epi8(b, mc)), digit);
        __m128i any = _mm_setzero_si128();
        for (std::size_t j = 0; j < count; ++j)
            any = _mm_or_si128(
                any, _mm_and_si128(_mm_cmpeq_epi8(a, first[j]), _mm_cmpeq_epi8(b, second[j])));
        if (const unsigned found = static_cast<unsigned>(_mm_movemask_epi8(marker)))
            addMarkers(scan, markers, i, found);
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(any));
        while (mask) {
            anchorAt(h, size, i + static_cast<std::size_t>(__builtin_ctz(mask)), scan);
            mask &= mask - 1;
        }
        i += 16;
    }
    return i;
}

__attribute__((target("avx2"))) std::size_t MultiFinder::scanAvx2(const unsigned char *h,
                                                                  std::size_t size, std::size_t i,
                                                                  std::size_t limit, LineScan &scan,
                                                                  std::size_t &markers) const
{
    __m256i first[8], second[8];
    const std::size_t count = m_anchors.size();
    for (std::size_t j = 0; j < count; ++j) {
        first[j] = _mm256_set1_epi8(m_anchors[j].first);
        second[j] = _mm256_set1_epi8(m_anchors[j].second);
    }
    const __m256i ms = _mm256_set1_epi8('s');
    const __m256i mc = _mm256_set1_epi8(':');
    const __m256i belowZero = _mm256_set1_epi8('0' - 1);
    const __m256i pastNine = _mm256_set1_epi8('9' + 1);
    while (i + 34 <= size && i < limit) {
        // The line comes from memory (read by the kernel or by the thread that cut it): asked
        // for ahead, it is there when the loop comes to it.
        _mm_prefetch(reinterpret_cast<const char *>(h + i + PrefetchAhead), _MM_HINT_T0);
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(h + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(h + i + 1));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(h + i + 2));
        const __m256i digit
            = _mm256_and_si256(_mm256_cmpgt_epi8(c, belowZero), _mm256_cmpgt_epi8(pastNine, c));
        const __m256i marker = _mm256_and_si256(
            _mm256_and_si256(_mm256_cmpeq_epi8(a, ms), _mm256_cmpeq_epi8(b, mc)), digit);
        __m256i any = _mm256_setzero_si256();
        for (std::size_t j = 0; j < count; ++j)
            any = _mm256_or_si256(
                any,
                _mm256_and_si256(_mm256_cmpeq_epi8(a, first[j]), _mm256_cmpeq_epi8(b, second[j])));
        if (const unsigned found = static_cast<unsigned>(_mm256_movemask_epi8(marker)))
            addMarkers(scan, markers, i, found);
        unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(any));
        while (mask) {
            anchorAt(h, size, i + static_cast<std::size_t>(__builtin_ctz(mask)), scan);
            mask &= mask - 1;
        }
        i += 32;
    }
    return i;
}
#endif

#if defined(WFM_SCRUB_SIMD)
// The last positions (fewer than 17 left), in one step of the loop above over a copy padded with
// zeros: short lines are many, and each of their last bytes looked at apart cost a good part of
// their scan. What the padding matches is no position of the line.
void MultiFinder::scanTail(const unsigned char *h, std::size_t size, std::size_t i, LineScan &scan,
                           std::size_t &markers) const
{
    alignas(16) unsigned char tail[32] = {};
    std::memcpy(tail, h + i, size - i);
    __m128i first[8], second[8];
    const std::size_t count = m_anchors.size();
    for (std::size_t j = 0; j < count; ++j) {
        first[j] = _mm_set1_epi8(m_anchors[j].first);
        second[j] = _mm_set1_epi8(m_anchors[j].second);
    }
    const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i *>(tail));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(tail + 1));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(tail + 2));
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8('0' - 1)),
                                        _mm_cmpgt_epi8(_mm_set1_epi8('9' + 1), c));
    const __m128i marker = _mm_and_si128(
        _mm_and_si128(_mm_cmpeq_epi8(a, _mm_set1_epi8('s')), _mm_cmpeq_epi8(b, _mm_set1_epi8(':'))),
        digit);
    __m128i any = _mm_setzero_si128();
    for (std::size_t j = 0; j < count; ++j)
        any = _mm_or_si128(
            any, _mm_and_si128(_mm_cmpeq_epi8(a, first[j]), _mm_cmpeq_epi8(b, second[j])));
    // Positions p with p + 1 < size (a marker's digit at p + 2 < size: the padding is none).
    const unsigned within = (1u << (size - 1 - i)) - 1;
    if (const unsigned found = static_cast<unsigned>(_mm_movemask_epi8(marker)) & within)
        addMarkers(scan, markers, i, found);
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(any)) & within;
    while (mask) {
        anchorAt(h, size, i + static_cast<std::size_t>(__builtin_ctz(mask)), scan);
        mask &= mask - 1;
    }
}
#endif

void MultiFinder::scanLine(std::string_view line, LineScan &scan, void (*progress)(void *),
                           void *context) const
{
    scan.occurs.assign(m_count, 0);
    scan.distinct = 0;
    scan.starts.clear();
    scan.needles.clear();
    scan.listed = line.size() <= std::size_t(UINT32_MAX);
    scan.serialMarker = false;
    scan.markers.clear();
    scan.markersListed = scan.listed;
    const auto *h = reinterpret_cast<const unsigned char *>(line.data());
    const std::size_t size = line.size();
    for (const Needle &n : m_short) {
        for (std::size_t at = 0; at < size;) {
            const void *p = std::memchr(h + at, n.text[0], size - at);
            if (!p)
                break;
            const std::size_t hit = std::size_t(static_cast<const unsigned char *>(p) - h);
            record(scan, hit, n.index);
            at = hit + 1;
        }
    }
#if defined(WFM_SCRUB_SIMD)
    if (m_needles.size() > 8) {
        scanLineScalar(line, scan);
        dropUnusable(scan);
        return;
    }
    // Every position p (0 <= p < size - 1) is looked at once, in increasing order.
    constexpr std::size_t Window = std::size_t(1) << 20;
    std::size_t i = 0;
    std::size_t markers = 0;
    for (;;) {
        const std::size_t limit = progress ? std::min(size, i + Window) : size;
        if (haveAvx2())
            i = scanAvx2(h, size, i, limit, scan, markers);
        i = scanSse2(h, size, i, limit, scan, markers);
        if (limit >= size || i < limit)
            break;
        progress(context);
    }
    if (i + 1 < size)
        scanTail(h, size, i, scan, markers);
    if (scan.markersListed)
        scan.markers.resize(markers);
#else
    scanLineScalar(line, scan);
#endif
    dropUnusable(scan);
}

namespace {

void emptyList(PlaceList &list, std::size_t keep)
{
    const std::size_t bytes = list.capacity() * sizeof(std::uint32_t);
    list.clear();
    if (bytes <= keep)
        return;
    if (hugepages::wanted(bytes) && keep >= hugepages::PageSize)
        hugepages::trim(list.data(), bytes, keep);
    else
        PlaceList().swap(list);
}

} // namespace

void MultiFinder::emptyKeeping(LineScan &scan, std::size_t keep)
{
    scan.occurs.clear();
    scan.distinct = 0;
    scan.listed = true;
    scan.serialMarker = false;
    scan.markersListed = true;
    emptyList(scan.starts, keep);
    emptyList(scan.needles, keep);
    emptyList(scan.markers, keep);
}

// The markers serve only beside a full list of occurrences (a walk that searches again finds
// them itself): without one, their megabytes go before the rewrite of the line begins.
void MultiFinder::dropUnusable(LineScan &scan)
{
    if (scan.listed || !scan.markersListed)
        return;
    scan.markersListed = false;
    PlaceList().swap(scan.markers);
}

} // namespace scrub
