#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <immintrin.h>

namespace util::sqltext {

// The anchors of anchoredSearch() (ClientDelimiter.h) among 64 bytes of text loaded as a (the
// first 32) and b: bit k where one stands at byte k, for the first AnchorStep bytes only (the
// anchors of the last four lie in the next 64 bytes, which begin AnchorStep bytes on); and
// backslashes: bit k for each of the 64 that is a backslash, for a reader that looks at the same
// bytes for more.
constexpr std::size_t AnchorStep = 60;

// Bit k for each byte k of the two halves x (the first 32) and y whose compare is true.
__attribute__((target("avx2"))) inline std::uint64_t compareBits(__m256i x, __m256i y)
{
    return std::uint64_t(std::uint32_t(_mm256_movemask_epi8(x)))
        | std::uint64_t(std::uint32_t(_mm256_movemask_epi8(y))) << 32;
}

__attribute__((target("avx2"))) inline std::uint64_t anchorBits(__m256i a, __m256i b,
                                                                std::uint64_t &backslashes)
{
    const __m256i lowerBit = _mm256_set1_epi8(0x20);
    const __m256i l = _mm256_set1_epi8('l');
    const __m256i m = _mm256_set1_epi8('m');
    const __m256i d = _mm256_set1_epi8('d');
    const __m256i bs = _mm256_set1_epi8('\\');
    const __m256i la = _mm256_or_si256(a, lowerBit);
    const __m256i lb = _mm256_or_si256(b, lowerBit);
    const std::uint64_t ls = compareBits(_mm256_cmpeq_epi8(la, l), _mm256_cmpeq_epi8(lb, l));
    const std::uint64_t ms = compareBits(_mm256_cmpeq_epi8(la, m), _mm256_cmpeq_epi8(lb, m));
    const std::uint64_t ds = compareBits(_mm256_cmpeq_epi8(a, d), _mm256_cmpeq_epi8(b, d));
    backslashes = compareBits(_mm256_cmpeq_epi8(a, bs), _mm256_cmpeq_epi8(b, bs));
    constexpr std::uint64_t Looked = (std::uint64_t(1) << AnchorStep) - 1;
    // "delimiter" and "sql_mode": an "l" two bytes on and an "m" four bytes on; "\d".
    return (((ls >> 2) & (ms >> 4)) | (backslashes & (ds >> 1))) & Looked;
}

} // namespace util::sqltext
#endif
