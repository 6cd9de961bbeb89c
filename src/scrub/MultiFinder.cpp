#include "scrub/MultiFinder.h"

#include "scrub/ByteText.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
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

} // namespace

MultiFinder::MultiFinder(const std::vector<std::string> &needles)
{
    for (const std::string &n : needles) {
        if (n.empty())
            continue;
        if (n.size() == 1) {
            m_short.push_back(n);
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
        m_needles.push_back({ n, best });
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

std::size_t MultiFinder::find(std::string_view hay, std::size_t from) const
{
    std::size_t best = bytes::npos;
    for (const std::string &s : m_short) {
        if (from < hay.size()) {
            const void *p = std::memchr(hay.data() + from, s[0], hay.size() - from);
            if (p)
                best = std::min(best, std::size_t(static_cast<const char *>(p) - hay.data()));
        }
    }
    if (m_needles.empty())
        return best;
#if defined(__SSE2__)
    if (m_needles.size() <= 8) {
        const auto *h = reinterpret_cast<const unsigned char *>(hay.data());
        const std::size_t size = hay.size();
        __m128i first[8], second[8];
        std::size_t maxAnchor = 0;
        for (std::size_t j = 0; j < m_needles.size(); ++j) {
            const Needle &n = m_needles[j];
            first[j] = _mm_set1_epi8(n.text[n.anchor]);
            second[j] = _mm_set1_epi8(n.text[n.anchor + 1]);
            maxAnchor = std::max(maxAnchor, n.anchor);
        }
        // i runs over anchor positions; a match whose start lies before from is ignored.
        std::size_t i = from;
        while (i + 17 <= size) {
            if (best != bytes::npos && i >= best + maxAnchor)
                return best; // every later match would start after it
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i + 1));
            unsigned mask = 0;
            for (std::size_t j = 0; j < m_needles.size(); ++j) {
                mask |= static_cast<unsigned>(_mm_movemask_epi8(
                    _mm_and_si128(_mm_cmpeq_epi8(a, first[j]), _mm_cmpeq_epi8(b, second[j]))));
            }
            while (mask) {
                const std::size_t p = i + static_cast<std::size_t>(__builtin_ctz(mask));
                mask &= mask - 1;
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
            i += 16;
            if (best != bytes::npos && best + maxAnchor < i)
                return best;
        }
        // The last few positions (and matches whose anchor lies past them).
        const std::size_t tailFrom = i > maxAnchor + from ? i - maxAnchor : from;
        return std::min(best, scalarFind(hay, std::max(from, tailFrom)));
    }
#endif
    return std::min(best, scalarFind(hay, from));
}

} // namespace scrub
