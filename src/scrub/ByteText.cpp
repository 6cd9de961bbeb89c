/*
 * Byte-level search and replace over string_views, both exact and ASCII case-insensitive. find and
 * ciFind follow the same plan. They first reject an empty needle or one longer than what is left.
 * Where SSE2 is available, they then test sixteen start positions at once on the needle's first
 * two bytes and confirm each candidate with a full comparison. A scalar loop finishes the
 * remaining positions. The other helpers build on these two: ciFindLast repeats the forward
 * search, the before/after cutters use ciFind and ciFindLast, and replaceAll uses find.
 */
#include "scrub/ByteText.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace scrub::bytes {

namespace {

// Folds only ASCII A to Z; non-letters and bytes from 0x80 up come back unchanged.
inline unsigned char lower(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c | 0x20) : c;
}

// True when the bytes at p equal the lower-case needle, letters compared without case.
inline bool ciMatchAt(const unsigned char *p, const unsigned char *needle, std::size_t n)
{
    // The needle must already be lower-case; only the text's bytes are folded here.
    for (std::size_t i = 0; i < n; ++i) {
        if (lower(p[i]) != needle[i])
            return false;
    }
    return true;
}

} // namespace

std::size_t find(std::string_view hay, std::string_view needle, std::size_t from)
{
    const std::size_t n = needle.size();
    // Also covers a start past the end, which returns npos instead of reading out of range.
    if (n == 0 || from >= hay.size() || hay.size() - from < n)
        return npos;
    const char *base = hay.data();
    if (n == 1) {
        // A one-byte needle has no anchor pair, so the search is left to memchr.
        const void *hit = std::memchr(base + from, needle[0], hay.size() - from);
        return hit ? static_cast<std::size_t>(static_cast<const char *>(hit) - base) : npos;
    }
    const std::size_t k = 0; // the first two bytes anchor the search
    const std::size_t last = hay.size() - n; // last start position
    std::size_t i = from;
#if defined(__SSE2__)
    // Sixteen start positions at a time on the anchor pair; a full comparison only where both
    // bytes match. Faster than the C library's memmem on the short texts searched here.
    const __m128i c0 = _mm_set1_epi8(needle[k]);
    const __m128i c1 = _mm_set1_epi8(needle[k + 1]);
    // Runs while all sixteen start positions fit. The second load reaches byte i + 16, which still
    // lies inside the text because the needle has at least two bytes.
    while (i + 16 <= last + 1) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(base + i + k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(base + i + k + 1));
        unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, c0), _mm_cmpeq_epi8(b, c1))));
        while (mask) {
            // Each set bit marks a start whose first two bytes match; the lowest bit is tested
            // first, so the earliest match is returned.
            const std::size_t at = i + static_cast<unsigned>(__builtin_ctz(mask));
            if (std::memcmp(base + at, needle.data(), n) == 0)
                return at;
            // Clears the lowest set bit to move on to the next candidate.
            mask &= mask - 1;
        }
        i += 16;
    }
#endif
    // Finishes the positions the vector loop left, or all of them without SSE2; i starts where
    // that loop stopped.
    for (; i <= last; ++i) {
        if (base[i + k] == needle[k] && std::memcmp(base + i, needle.data(), n) == 0)
            return i;
    }
    return npos;
}

std::size_t ciFind(std::string_view hay, std::string_view needleIn, std::size_t from)
{
    const std::size_t n = needleIn.size();
    if (n == 0 || from >= hay.size() || hay.size() - from < n)
        return npos;
    // Needles of up to 256 bytes are lower-cased on the stack and longer ones in a string, so nd
    // always points to a lower-case copy.
    unsigned char needle[256];
    std::string lowerLong;
    const unsigned char *nd = needle;
    if (n <= sizeof needle) {
        for (std::size_t i = 0; i < n; ++i)
            needle[i] = lower(static_cast<unsigned char>(needleIn[i]));
    } else {
        lowerLong.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            lowerLong[i] = static_cast<char>(lower(static_cast<unsigned char>(needleIn[i])));
        nd = reinterpret_cast<const unsigned char *>(lowerLong.data());
    }
    const auto *h = reinterpret_cast<const unsigned char *>(hay.data());
    std::size_t i = from;
    const std::size_t last = hay.size() - n; // last start position
#if defined(__SSE2__)
    if (n >= 2) {
        // Compare the first two bytes of 16 positions at once. OR-ing 0x20 folds upper-case
        // letters onto lower-case ones; it also folds some non-letters, which the full
        // comparison below then rejects.
        const __m128i fold = _mm_set1_epi8(0x20);
        // The needle bytes get the same OR as the text bytes. Whenever lower(h) equals a needle
        // byte, h | 0x20 equals that byte | 0x20 too, so the prefilter drops no real match.
        const __m128i c0 = _mm_set1_epi8(static_cast<char>(nd[0] | 0x20));
        const __m128i c1 = _mm_set1_epi8(static_cast<char>(nd[1] | 0x20));
        while (i + 16 <= last + 1 && i + 17 <= hay.size()) {
            const __m128i a
                = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i)), fold);
            const __m128i b
                = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i + 1)), fold);
            unsigned mask = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, c0), _mm_cmpeq_epi8(b, c1))));
            while (mask) {
                const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
                if (ciMatchAt(h + i + bit, nd, n))
                    return i + bit;
                mask &= mask - 1;
            }
            i += 16;
        }
    }
#endif
    for (; i <= last; ++i) {
        if (lower(h[i]) == nd[0] && ciMatchAt(h + i, nd, n))
            return i;
    }
    return npos;
}

std::size_t ciFindLast(std::string_view hay, std::string_view needle)
{
    // Each search starts one past the previous hit, so overlapping hits count: in "aaa" the last
    // "aa" starts at 1.
    std::size_t found = npos;
    std::size_t at = ciFind(hay, needle, 0);
    while (at != npos) {
        found = at;
        at = ciFind(hay, needle, at + 1);
    }
    return found;
}

bool ciEquals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::string_view afterFirst(std::string_view s, std::string_view f)
{
    const std::size_t p = ciFind(s, f);
    // With no hit, the whole text comes back rather than an empty view; for "a/b/c" and "/",
    // afterFirst gives "b/c".
    return p == npos ? s : s.substr(p + f.size());
}

std::string_view beforeFirst(std::string_view s, std::string_view f)
{
    const std::size_t p = ciFind(s, f);
    return p == npos ? s : s.substr(0, p);
}

std::string_view beforeLast(std::string_view s, std::string_view f)
{
    const std::size_t p = ciFindLast(s, f);
    // For "a/b/c" and "/", the last hit is at 3, which gives "a/b".
    return p == npos ? s : s.substr(0, p);
}

std::string_view afterLast(std::string_view s, std::string_view f)
{
    const std::size_t p = ciFindLast(s, f);
    return p == npos ? s : s.substr(p + f.size());
}

std::string_view stripLastSlash(std::string_view s)
{
    // Removes a single separator of either kind: "a//" becomes "a/".
    if (!s.empty() && (s.back() == '/' || s.back() == '\\'))
        s.remove_suffix(1);
    return s;
}

std::size_t replaceAll(std::string_view in, std::string_view from, std::string_view to,
                       std::string &out)
{
    std::size_t count = 0;
    std::size_t pos = 0;
    // An empty pattern would match everywhere, so it is skipped and the input is copied whole.
    if (!from.empty()) {
        // Qualified: with <algorithm> in sight, std::find would match the literal 0 better.
        for (std::size_t hit = bytes::find(in, from, 0); hit != npos; hit = find(in, from, pos)) {
            out.append(in.data() + pos, hit - pos);
            out.append(to);
            // The next search starts after the replaced bytes of the input, so hits never overlap:
            // "aaa" with "aa" replaced by "b" gives "ba" and a count of 1.
            pos = hit + from.size();
            ++count;
        }
    }
    // The tail after the last hit, or the whole input when nothing matched, is always appended;
    // out is added to, never cleared.
    out.append(in.data() + pos, in.size() - pos);
    return count;
}

std::string replaced(std::string_view in, std::string_view from, std::string_view to)
{
    std::string out;
    // The reservation is exact when from and to have the same length.
    out.reserve(in.size());
    replaceAll(in, from, to, out);
    return out;
}

} // namespace scrub::bytes
