#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Byte-level text searches for the scrubbing engine. The engine works on the raw bytes of dumps
// and site files (never decoded to QString in its loops), so it needs its own small set of
// searches: exact ones, and ASCII case-insensitive ones for the dump scan, whose keywords are
// all ASCII.
namespace scrub::bytes {

inline constexpr std::size_t npos = std::string_view::npos;

// Exact search (memmem); npos when absent or when needle is empty.
std::size_t find(std::string_view hay, std::string_view needle, std::size_t from = 0);
inline bool contains(std::string_view hay, std::string_view needle)
{
    return find(hay, needle) != npos;
}

// ASCII case-insensitive search; npos when absent or when needle is empty.
std::size_t ciFind(std::string_view hay, std::string_view needle, std::size_t from = 0);
// The start of the last case-insensitive occurrence; npos when absent.
std::size_t ciFindLast(std::string_view hay, std::string_view needle);
inline bool ciContains(std::string_view hay, std::string_view needle)
{
    return ciFind(hay, needle) != npos;
}
bool ciEquals(std::string_view a, std::string_view b);

// The delimiter surgery of the string helpers, case-insensitive, on bytes: the whole text when
// the delimiter does not occur.
std::string_view afterFirst(std::string_view s, std::string_view find); // DelLeftMost
std::string_view beforeFirst(std::string_view s, std::string_view find); // GetLeftMost
std::string_view beforeLast(std::string_view s, std::string_view find); // DelRightMost
std::string_view afterLast(std::string_view s, std::string_view find); // GetRightMost
// One trailing "/" or "\" removed.
std::string_view stripLastSlash(std::string_view s);

// True when the byte at pos is escaped: an odd number of backslashes stand right before it (in
// a dump, "\\n" is one byte; its "n" is no text of its own).
inline bool escapedAt(std::string_view text, std::size_t pos)
{
    if (pos == 0 || pos > text.size() || text[pos - 1] != '\\')
        return false;
    std::size_t run = 1;
    while (run < pos && text[pos - 1 - run] == '\\')
        ++run;
    return run % 2 == 1;
}

// Number of leading bytes of [p, p + max) that are neither a backslash nor the literal's
// delimiter. Bodies are mostly short: one pass, sixteen bytes at a time, no library call.
inline std::size_t plainRun(const char *p, std::size_t max, char delim)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i bs = _mm_set1_epi8('\\');
    const __m128i q = _mm_set1_epi8(delim);
    for (; i + 16 <= max; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        const unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, bs), _mm_cmpeq_epi8(v, q))));
        if (mask)
            return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
    if (i < max && max >= 16) {
        // The last few bytes in one load that ends at max, over bytes already found plain.
        const std::size_t from = max - 16;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + from));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
                                  _mm_or_si128(_mm_cmpeq_epi8(v, bs), _mm_cmpeq_epi8(v, q))))
            >> (i - from);
        return mask ? i + static_cast<std::size_t>(__builtin_ctz(mask)) : max;
    }
#endif
    for (; i < max; ++i) {
        if (p[i] == '\\' || p[i] == delim)
            return i;
    }
    return max;
}

// plainRun() where at least avail bytes (avail >= max) may be read from p: a short run, as most
// bodies of serialized strings are, is looked at in one load of sixteen bytes.
inline std::size_t plainRunWithin(const char *p, std::size_t max, std::size_t avail, char delim)
{
#if defined(__SSE2__)
    if (max < 16 && avail >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const unsigned mask
            = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
                  _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')), _mm_cmpeq_epi8(v, _mm_set1_epi8(delim)))))
            | (1u << max);
        return static_cast<std::size_t>(__builtin_ctz(mask));
    }
#endif
    return plainRun(p, max, delim);
}

// The four bytes at p, the first in the lowest byte (one load where the processor keeps its
// bytes that way).
inline std::uint32_t fourBytes(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return std::uint32_t(u[0]) | std::uint32_t(u[1]) << 8 | std::uint32_t(u[2]) << 16
        | std::uint32_t(u[3]) << 24;
}

// How many of the four bytes of word (fourBytes(): the first in its lowest byte) are decimal digits
// before the first one that is not (0 to 4).
inline std::size_t leadingDigits(std::uint32_t word)
{
    // Each byte's top bit set where it is not a digit: below '0' (a borrow), or above '9'
    // (past 0x7f once 0x46 is added), or from 0x80 on.
    const std::uint32_t below = word - 0x30303030u;
    const std::uint32_t above = word + 0x46464646u;
    const std::uint32_t notDigit = (below | above | word) & 0x80808080u;
    return notDigit ? std::size_t(__builtin_ctz(notDigit)) / 8 : 4;
}

// The value of the first count (1 to 4) bytes of word, decimal digits.
inline std::size_t digitsValue(std::uint32_t word, std::size_t count)
{
    // The digits moved up to the top bytes, zeros below them (leading zeros), then paired.
    std::uint32_t v = (word - 0x30303030u) << (8 * (4 - count));
    v = (v * 10 + (v >> 8)) & 0x00ff00ffu;
    return std::size_t((v & 0xffu) * 100 + (v >> 16));
}

// Number of leading bytes of [p, p + max) outside literals that can begin nothing there: none of
// the quotes (', ", `) nor the first byte of a comment (/, #, -). Sixteen at a time.
inline std::size_t outsideRun(const char *p, std::size_t max)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i q1 = _mm_set1_epi8('\'');
    const __m128i q2 = _mm_set1_epi8('"');
    const __m128i q3 = _mm_set1_epi8('`');
    const __m128i c1 = _mm_set1_epi8('/');
    const __m128i c2 = _mm_set1_epi8('#');
    const __m128i c3 = _mm_set1_epi8('-');
    for (; i + 16 <= max; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        const __m128i quotes = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(v, q1), _mm_cmpeq_epi8(v, q2)), _mm_cmpeq_epi8(v, q3));
        const __m128i comments = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(v, c1), _mm_cmpeq_epi8(v, c2)), _mm_cmpeq_epi8(v, c3));
        const unsigned mask
            = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(quotes, comments)));
        if (mask)
            return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
#endif
    for (; i < max; ++i) {
        const char c = p[i];
        if (c == '\'' || c == '"' || c == '`' || c == '/' || c == '#' || c == '-')
            return i;
    }
    return max;
}

// Every occurrence of from replaced by to, left to right, without re-reading inserted text.
// An empty from changes nothing. Returns the number of replacements.
std::size_t replaceAll(std::string_view in, std::string_view from, std::string_view to,
                       std::string &out);
std::string replaced(std::string_view in, std::string_view from, std::string_view to);

} // namespace scrub::bytes
