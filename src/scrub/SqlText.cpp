#include "scrub/SqlText.h"

#include "scrub/ByteText.h"

#include "util/ClientDelimiter.h"
#include "util/SqlTextRules.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace scrub::sqltext {

using util::sqltext::blockCommentAt;
using util::sqltext::cutSplitsMark;
using util::sqltext::lineCommentAt;

namespace {

// The masks of one block: bit k for the byte at k.
struct BlockMasks
{
    std::uint64_t backslash = 0, quote = 0, close = 0, special = 0;
};

BlockMasks blockMasks(const char *p)
{
    BlockMasks m;
#if defined(__SSE2__)
    const __m128i bs = _mm_set1_epi8('\\');
    const __m128i sq = _mm_set1_epi8('\'');
    const __m128i rp = _mm_set1_epi8(')');
    const __m128i dq = _mm_set1_epi8('"');
    const __m128i bt = _mm_set1_epi8('`');
    const __m128i hash = _mm_set1_epi8('#');
    const __m128i minus = _mm_set1_epi8('-');
    const __m128i slash = _mm_set1_epi8('/');
    const __m128i ess = _mm_set1_epi8('s');
    for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * k));
        const auto bits = [&v](__m128i c) {
            return std::uint64_t(std::uint16_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, c))));
        };
        const __m128i sp = _mm_or_si128(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, dq), _mm_cmpeq_epi8(v, bt)),
                         _mm_or_si128(_mm_cmpeq_epi8(v, hash), _mm_cmpeq_epi8(v, minus))),
            _mm_or_si128(_mm_cmpeq_epi8(v, slash), _mm_cmpeq_epi8(v, ess)));
        m.backslash |= bits(bs) << (16 * k);
        m.quote |= bits(sq) << (16 * k);
        m.close |= bits(rp) << (16 * k);
        m.special |= std::uint64_t(std::uint16_t(_mm_movemask_epi8(sp))) << (16 * k);
    }
#else
    for (std::size_t k = 0; k < QuotedBlock::Size; ++k) {
        const std::uint64_t bit = std::uint64_t(1) << k;
        switch (p[k]) {
        case '\\':
            m.backslash |= bit;
            break;
        case '\'':
            m.quote |= bit;
            break;
        case ')':
            m.close |= bit;
            break;
        case '"':
        case '`':
        case '#':
        case '-':
        case '/':
        case 's':
            m.special |= bit;
            break;
        default:
            break;
        }
    }
#endif
    return m;
}

// What the bytes of a block tell, from their masks (readQuotedBlock()).
inline QuotedBlock fromMasks(const BlockMasks &m, bool inside, bool backslashes,
                             std::size_t closeFrom)
{
    QuotedBlock b;
    // The bytes a backslash escapes, left to right: a backslash that is escaped itself escapes
    // nothing.
    std::uint64_t escaped = 0;
    if (backslashes) {
        for (std::uint64_t rest = m.backslash; rest; rest &= rest - 1) {
            const int k = __builtin_ctzll(rest);
            if (escaped >> k & 1)
                continue;
            if (k == 63)
                b.escapesNext = true;
            else
                escaped |= std::uint64_t(1) << (k + 1);
        }
    }
    // Inside a literal: from an opening quote up to the one that closes it (a doubled quote
    // closes and opens again, and so stays inside).
    std::uint64_t in = m.quote & ~escaped;
    in ^= in << 1;
    in ^= in << 2;
    in ^= in << 4;
    in ^= in << 8;
    in ^= in << 16;
    in ^= in << 32;
    if (inside)
        in = ~in;
    std::uint64_t stops = (m.special | m.backslash) & ~in;
    if (closeFrom < QuotedBlock::Size)
        stops |= m.close & ~in & (~std::uint64_t(0) << closeFrom);
    if (stops) {
        b.stop = std::size_t(__builtin_ctzll(stops));
        b.escapesNext = false;
        return b;
    }
    b.plain = true;
    b.inside = in >> 63 & 1;
    return b;
}

#if defined(__SSE2__)
// The bits of the bytes equal to c among the 64 of a and b (bit k: byte k).
__attribute__((target("avx2"))) inline std::uint64_t bitsAvx2(__m256i a, __m256i b, char c)
{
    const __m256i v = _mm256_set1_epi8(c);
    return std::uint64_t(std::uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, v))))
        | std::uint64_t(std::uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, v)))) << 32;
}

// The same masks 32 bytes at a time, in half the compares.
__attribute__((target("avx2"))) QuotedBlock
readQuotedBlockAvx2(const char *p, bool inside, bool backslashes, std::size_t closeFrom)
{
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
    BlockMasks m;
    m.backslash = bitsAvx2(a, b, '\\');
    m.quote = bitsAvx2(a, b, '\'');
    m.close = bitsAvx2(a, b, ')');
    m.special = bitsAvx2(a, b, '"') | bitsAvx2(a, b, '`') | bitsAvx2(a, b, '#')
        | bitsAvx2(a, b, '-') | bitsAvx2(a, b, '/') | bitsAvx2(a, b, 's');
    return fromMasks(m, inside, backslashes, closeFrom);
}
#endif

} // namespace

QuotedBlock readQuotedBlock(const char *p, bool inside, bool backslashes, std::size_t closeFrom)
{
    static_assert(QuotedBlock::Size == 64);
#if defined(__SSE2__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        return readQuotedBlockAvx2(p, inside, backslashes, closeFrom);
#endif
    return fromMasks(blockMasks(p), inside, backslashes, closeFrom);
}

std::string escape(std::string_view text, QuoteStyle style, char delim)
{
    const bool dq = delim == '"';
    std::string out;
    if (style == QuoteStyle::Plain) {
        out.reserve(text.size() + 8);
        for (const char c : text) {
            out += c;
            if (c == delim)
                out += c;
        }
        return out;
    }
    out.reserve(text.size() + 8);
    for (const char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\0':
            out += "\\0";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\x1a':
            out += "\\Z";
            break;
        case '\'':
            out += dq ? "'" : style == QuoteStyle::Backslash ? "\\'" : "''";
            break;
        case '"':
            out += style == QuoteStyle::Backslash ? "\\\"" : dq ? "\"\"" : "\"";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string unescape(std::string_view text, QuoteStyle style)
{
    std::string out;
    out.reserve(text.size());
    const std::size_t n = text.size();
    const bool backslashes = backslashEscapes(style);
    for (std::size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c == '\\' && backslashes && i + 1 < n) {
            const char e = text[++i];
            switch (e) {
            case '0':
                out += '\0';
                break;
            case 'b':
                out += '\b';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'Z':
                out += '\x1a';
                break;
            case '%':
            case '_':
                out += '\\';
                out += e;
                break;
            default:
                out += e;
            }
        } else if (c == '\'' && i + 1 < n && text[i + 1] == '\'') {
            out += '\'';
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

std::uint64_t decodedLength(std::string_view text, char delim, bool backslashes)
{
    if (!backslashes) {
        std::uint64_t count = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            ++count;
            if (text[i] == delim && i + 1 < text.size() && text[i + 1] == delim)
                ++i; // the quote doubled is one byte
        }
        return count;
    }
    std::uint64_t count = 0;
    const char *p = text.data();
    const char *end = p + text.size();
    while (p < end) {
        // Runs of ordinary bytes count one each; only a backslash or a quote needs a look (the
        // run looked for sixteen bytes at a time: long bodies are counted whole).
        const std::size_t run = bytes::plainRun(p, std::size_t(end - p), delim);
        count += run;
        p += run;
        if (p >= end)
            break;
        if (*p == '\\') {
            if (p + 1 < end) {
                count += (p[1] == '%' || p[1] == '_') ? 2 : 1;
                p += 2;
            } else {
                ++count;
                ++p;
            }
        } else { // the delimiter: doubled it is one byte
            ++count;
            p += (p + 1 < end && p[1] == delim) ? 2 : 1;
        }
    }
    return count;
}

namespace {

char lowerByte(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
}

// Whether at q ("q" or "Q") stands the "q" of the SQL mode's name, in any case.
bool modeNameAt(const char *p, std::size_t n, std::size_t q)
{
    if (q < 1 || q + 7 > n)
        return false;
    static constexpr std::string_view rest = "l_mode";
    if ((p[q - 1] | 0x20) != 's')
        return false;
    for (std::size_t k = 0; k < rest.size(); ++k)
        if (lowerByte(p[q + 1 + k]) != rest[k])
            return false;
    return true;
}

#if defined(__SSE2__)
// Where the name stands (its "s") among the bytes [i, n) of p, looked at 64 at a time; i, on
// return, is where the bytes left to look at begin (fewer than 64).
__attribute__((target("avx2"))) std::size_t modeNameAvx2(const char *p, std::size_t n,
                                                         std::size_t &i)
{
    const __m256i lowerBit = _mm256_set1_epi8(0x20);
    const __m256i q = _mm256_set1_epi8('q');
    for (; i + 64 <= n; i += 64) {
        const __m256i a = _mm256_cmpeq_epi8(
            _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i)), lowerBit),
            q);
        const __m256i b = _mm256_cmpeq_epi8(
            _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i + 32)),
                            lowerBit),
            q);
        if (_mm256_testz_si256(_mm256_or_si256(a, b), _mm256_or_si256(a, b)))
            continue;
        std::uint64_t mask = std::uint32_t(_mm256_movemask_epi8(a))
            | (std::uint64_t(std::uint32_t(_mm256_movemask_epi8(b))) << 32);
        for (; mask; mask &= mask - 1) {
            const std::size_t hit = i + std::size_t(__builtin_ctzll(mask));
            if (modeNameAt(p, n, hit))
                return hit - 1;
        }
    }
    return std::string_view::npos;
}

std::size_t modeNameSse2(const char *p, std::size_t n, std::size_t &i)
{
    const __m128i lowerBit = _mm_set1_epi8(0x20);
    const __m128i q = _mm_set1_epi8('q');
    auto at = [&](std::size_t k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + k));
        return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(v, lowerBit), q)));
    };
    for (; i + 64 <= n; i += 64) {
        const std::uint64_t mask = at(i) | (at(i + 16) << 16) | (std::uint64_t(at(i + 32)) << 32)
            | (std::uint64_t(at(i + 48)) << 48);
        for (std::uint64_t m = mask; m; m &= m - 1) {
            const std::size_t hit = i + std::size_t(__builtin_ctzll(m));
            if (modeNameAt(p, n, hit))
                return hit - 1;
        }
    }
    return std::string_view::npos;
}
#endif

} // namespace

std::size_t findModeName(std::string_view text, std::size_t from)
{
    // Anchored on its "q", a letter rare in dump text; the rest compared where one stands.
    const std::size_t n = text.size();
    if (n < 8)
        return std::string_view::npos;
    const char *p = text.data();
    std::size_t i = from + 1;
#if defined(__SSE2__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    const std::size_t found = avx2 ? modeNameAvx2(p, n, i) : modeNameSse2(p, n, i);
    if (found != std::string_view::npos)
        return found;
#endif
    for (; i + 7 <= n; ++i) {
        if ((p[i] | 0x20) == 'q' && modeNameAt(p, n, i))
            return i - 1;
    }
    return std::string_view::npos;
}

namespace {

// Whether at i of text begins a name of the SQL mode, or what may begin a delimiter command.
bool switchAt(std::string_view text, std::size_t i)
{
    return ((text[i] | 0x20) == 's' && modeNameAt(text.data(), text.size(), i + 1))
        || util::sqltext::delimiterCommandAt(text, i);
}

} // namespace

std::size_t findReadingSwitch(std::string_view text, std::size_t from, bool oddBefore)
{
    // No name of the mode begins in a run of backslashes.
    if (const std::size_t hit = util::sqltext::leadingBackslashCommand(text, from, oddBefore);
        hit != std::string_view::npos)
        return hit;
    std::size_t i = from;
    if (const std::size_t hit = util::sqltext::anchoredSearch(text, i, switchAt);
        hit != std::string_view::npos)
        return hit;
    const std::size_t name = findModeName(text, i);
    const std::size_t command = util::sqltext::findDelimiterCommand(text, i);
    return std::min(name, command);
}

std::size_t findReadingSwitchPast(std::string_view text, std::size_t seam, std::size_t from,
                                  bool oddBefore)
{
    // A name of the SQL mode begins with its "s" and takes eight bytes.
    auto length = [&](std::size_t i) {
        return (text[i] | 0x20) == 's' ? std::size_t(8)
                                       : util::sqltext::delimiterCommandLength(text, i);
    };
    std::size_t hit = findReadingSwitch(text, from, oddBefore);
    while (hit != std::string_view::npos && hit + length(hit) <= seam)
        hit = findReadingSwitch(text, hit + 1, oddBefore);
    return hit;
}

bool readingSwitchAfter(std::string_view seam, std::string_view text)
{
    // What begins in the seam or in the first bytes of text is found in the two joined (a name
    // or a command begun there ends within them); the rest in text, with those bytes before it,
    // and the run of backslashes the seam ends with carried on into it.
    char joined[3 * ReadingSwitchSeam];
    const std::size_t kept = std::min(seam.size(), ReadingSwitchSeam);
    const std::size_t first = std::min(text.size(), 2 * ReadingSwitchSeam);
    std::memcpy(joined, seam.data() + seam.size() - kept, kept);
    std::memcpy(joined + kept, text.data(), first);
    return findReadingSwitchPast(std::string_view(joined, kept + first), kept)
        != std::string_view::npos
        || (text.size() > ReadingSwitchSeam
            && findReadingSwitch(
                   text, ReadingSwitchSeam,
                   util::sqltext::oddBackslashesAtEnd(seam.substr(seam.size() - kept)))
                != std::string_view::npos);
}

void keepSeam(char (&seam)[ReadingSwitchSeam], std::size_t &size, std::string_view text)
{
    const bool odd = util::sqltext::oddBackslashesAtEnd(
        text, util::sqltext::oddBackslashesAtEnd(std::string_view(seam, size)));
    char joined[2 * ReadingSwitchSeam];
    const std::size_t tail = std::min(text.size(), ReadingSwitchSeam);
    std::memcpy(joined, seam, size);
    if (tail)
        std::memcpy(joined + size, text.data() + text.size() - tail, tail);
    const std::size_t total = size + tail;
    size = std::min(total, ReadingSwitchSeam);
    std::memmove(seam, joined + total - size, size);
    const std::string_view kept(seam, size);
    if (size == ReadingSwitchSeam && kept.find_first_not_of('\\') == std::string_view::npos
        && odd != (ReadingSwitchSeam % 2 != 0))
        seam[0] = ' ';
}

namespace {

// Reads on past the rest of a command's argument that text goes on with from i (InArgument):
// false where it runs on to text's end; else i is past it and in 0.
bool passArgument(std::string_view text, std::size_t &i, char &in, bool serverComment,
                  std::string_view delimiter)
{
    const std::size_t end = util::sqltext::argumentEnd(text, i, serverComment, delimiter);
    if (end == std::string_view::npos)
        return false;
    i = end;
    in = 0;
    return true;
}

// Whether a mark of two bytes that opens or closes a comment stands at i of text (outside
// literals): a comment the server does not run opens (in), one it runs opens or, where one is
// open, closes (serverComment).
bool commentMarkAt(std::string_view text, std::size_t i, char &in, bool &serverComment)
{
    if (blockCommentAt(text, i)) {
        in = '*';
        return true;
    }
    if (i + 1 >= text.size())
        return false;
    if (text[i] == '/' && text[i + 1] == '*') {
        serverComment = true;
        return true;
    }
    if (text[i] == '*' && text[i + 1] == '/') {
        serverComment = false;
        return true;
    }
    return false;
}

} // namespace

std::size_t statementEnd(std::string_view s, std::size_t from, char &in, bool backslashes,
                         bool ansiQuotes, std::string &delimiter, bool &serverComment)
{
    // The client looks for its delimiter before anything else outside strings and comments, and
    // reads a backslash there as a command of its own (util::sqltext::afterBackslash).
    char marks[11] = "'\"`/#-\\;";
    marks[8] = delimiter.front();
    const std::size_t n = s.size();
    std::size_t i = from;
    if (in == '#')
        return std::string_view::npos;
    while (i < n) {
        if (in == '*') {
            const std::size_t close = s.find("*/", i);
            if (close == std::string_view::npos)
                return std::string_view::npos;
            i = close + 2;
            in = 0;
            continue;
        }
        if (in == InArgument) {
            if (!passArgument(s, i, in, serverComment, delimiter))
                return std::string_view::npos;
            continue;
        }
        if (in) {
            if (util::sqltext::escapesIn(in, backslashes, ansiQuotes)) {
                const char stops[] = { in, '\\', 0 };
                const std::size_t k = s.find_first_of(stops, i);
                if (k == std::string_view::npos)
                    return std::string_view::npos;
                if (s[k] == '\\') {
                    i = k + 2; // the escaped byte
                    continue;
                }
                i = k + 1;
                in = 0;
                continue;
            }
            // A doubled quote closes the text and opens it again.
            const std::size_t close = s.find(in, i);
            if (close == std::string_view::npos)
                return std::string_view::npos;
            i = close + 1;
            in = 0;
            continue;
        }
        marks[9] = serverComment ? '*' : 0;
        i = s.find_first_of(marks, i);
        if (i == std::string_view::npos)
            return std::string_view::npos;
        const char c = s[i];
        if (s.compare(i, delimiter.size(), delimiter) == 0) {
            return i;
        } else if (c == '\'' || c == '"' || c == '`') {
            in = c;
            ++i;
        } else if (c == '\\') {
            bool open = false;
            i = util::sqltext::afterBackslash(s, i, serverComment, delimiter, &open);
            marks[8] = delimiter.front();
            if (open) {
                in = InArgument;
                return std::string_view::npos;
            }
        } else if (commentMarkAt(s, i, in, serverComment)) {
            i += 2;
        } else if (lineCommentAt(s, i)) {
            in = '#'; // a comment runs to the end of the line
            return std::string_view::npos;
        } else {
            ++i;
        }
    }
    return std::string_view::npos;
}

std::size_t statementEnd(std::string_view s, std::size_t from, char &in, bool backslashes,
                         bool ansiQuotes, std::string &delimiter)
{
    bool serverComment = false;
    return statementEnd(s, from, in, backslashes, ansiQuotes, delimiter, serverComment);
}

std::size_t statementEnd(std::string_view s, std::size_t from, char &in, bool backslashes,
                         bool ansiQuotes, std::string_view delimiter)
{
    std::string followed(delimiter);
    return statementEnd(s, from, in, backslashes, ansiQuotes, followed);
}

namespace {

#if defined(__SSE2__)
// The bytes at which the client's reading outside strings stops (statementEnd's marks), told 32
// at a time by their two halves: a byte is one where the table of its low half and that of its
// high half share a bit (one bit for each high half that a mark has).
struct MarkTables
{
    alignas(32) std::uint8_t low[32] = {};
    alignas(32) std::uint8_t high[32] = {};
};

MarkTables markTables(const char *marks)
{
    MarkTables t;
    std::uint8_t next = 1;
    for (const char *m = marks; *m; ++m) {
        const auto c = static_cast<unsigned char>(*m);
        std::uint8_t &bit = t.high[c >> 4];
        if (!bit) {
            bit = next;
            next = std::uint8_t(next << 1);
        }
        t.low[c & 15] |= bit;
    }
    // Each 16-byte lane of a 32-byte shuffle looks up its own copy.
    std::memcpy(t.low + 16, t.low, 16);
    std::memcpy(t.high + 16, t.high, 16);
    return t;
}

// Bit k for each of the 64 bytes at p that is a mark (marks).
__attribute__((target("avx2"))) inline std::uint64_t markMask(const char *p, const MarkTables &t)
{
    const __m256i low = _mm256_load_si256(reinterpret_cast<const __m256i *>(t.low));
    const __m256i high = _mm256_load_si256(reinterpret_cast<const __m256i *>(t.high));
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i zero = _mm256_setzero_si256();
    std::uint64_t none = 0;
    for (int h = 0; h < 2; ++h) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32 * h));
        const __m256i lo = _mm256_shuffle_epi8(low, _mm256_and_si256(v, nibble));
        const __m256i hi
            = _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
        none |= std::uint64_t(std::uint32_t(
                    _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(lo, hi), zero))))
            << (32 * h);
    }
    return ~none;
}

// Bit k for each of the 64 bytes at p that is the quote q, and for each that is a backslash.
__attribute__((target("avx2"))) inline void quoteMasks(const char *p, char q, std::uint64_t &quote,
                                                       std::uint64_t &backslash)
{
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
    const __m256i qs = _mm256_set1_epi8(q);
    const __m256i bs = _mm256_set1_epi8('\\');
    quote = std::uint64_t(std::uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, qs))))
        | std::uint64_t(std::uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, qs)))) << 32;
    backslash = std::uint64_t(std::uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, bs))))
        | std::uint64_t(std::uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, bs)))) << 32;
}

// The bytes a backslash escapes among those of backslashes (a run read in pairs, from its first
// byte: the runs begin at or after the first bit, none escaped from before); carry: whether the
// byte after the last one is escaped.
inline std::uint64_t escapedBytes(std::uint64_t backslashes, bool &carry)
{
    constexpr std::uint64_t Even = 0x5555555555555555ULL;
    const std::uint64_t follows = backslashes << 1;
    const std::uint64_t oddStarts = backslashes & ~Even & ~follows;
    std::uint64_t evenStarts = 0;
    carry = __builtin_add_overflow(oddStarts, backslashes, &evenStarts);
    return (Even ^ (evenStarts << 1)) & follows;
}
#endif

} // namespace

#if defined(__SSE2__)
namespace {

// The steps of statementEnd() over the bytes [i, n - 64] of s, the bytes that matter found on 64
// bytes at once (the masks of a block kept while the reading stays in it): the statement's end,
// npos where the reading stops short of it (a comment to the line's end, a comment or a string
// not closed in the text); else, with done false, i is where statementEnd() reads on from.
__attribute__((target("avx2"))) std::size_t fastSteps(std::string_view s, std::size_t &i, char &in,
                                                      bool backslashes, bool ansiQuotes,
                                                      std::string &delimiter, bool &serverComment,
                                                      bool &done)
{
    done = true;
    const char *p = s.data();
    const std::size_t n = s.size();
    char marks[11] = "'\"`/#-\\;";
    MarkTables tables;
    const auto setMarks = [&] {
        marks[8] = delimiter.front();
        marks[9] = serverComment ? '*' : 0;
        tables = markTables(marks);
    };
    setMarks();
    // The block of 64 bytes the reading stands in, and what of it is known: its marks, and
    // where the quote quoted and the backslashes stand.
    std::size_t base = std::string_view::npos;
    bool haveMarks = false;
    std::uint64_t marksIn = 0;
    char quoted = 0;
    std::uint64_t quotes = 0, backslashesIn = 0;
    while (i + 64 <= n) {
        if (in == '#')
            return std::string_view::npos;
        if (in == '*') {
            const std::size_t close = s.find("*/", i);
            if (close == std::string_view::npos)
                return std::string_view::npos;
            i = close + 2;
            in = 0;
            continue;
        }
        if (in == InArgument) {
            if (!passArgument(s, i, in, serverComment, delimiter))
                return std::string_view::npos;
            setMarks();
            base = std::string_view::npos;
            continue;
        }
        if (base == std::string_view::npos || i >= base + 64) {
            base = i;
            haveMarks = false;
            quoted = 0;
        }
        const std::size_t k = i - base;
        const std::uint64_t fromK = ~std::uint64_t(0) << k;
        if (in) {
            // A string's text up to its own quote: a backslash in it escapes the byte after it.
            if (quoted != in) {
                quoteMasks(p + base, in, quotes, backslashesIn);
                quoted = in;
            }
            std::uint64_t closing = quotes & fromK;
            bool carry = false;
            if (util::sqltext::escapesIn(in, backslashes, ansiQuotes))
                closing &= ~escapedBytes(backslashesIn & fromK, carry);
            if (closing) {
                i = base + std::size_t(__builtin_ctzll(closing)) + 1;
                in = 0;
            } else {
                i = base + 64 + (carry ? 1 : 0);
            }
            continue;
        }
        if (!haveMarks) {
            marksIn = markMask(p + base, tables);
            haveMarks = true;
        }
        const std::uint64_t hits = marksIn & fromK;
        if (!hits) {
            i = base + 64;
            continue;
        }
        i = base + std::size_t(__builtin_ctzll(hits));
        const char c = s[i];
        if (c == delimiter.front() && s.compare(i, delimiter.size(), delimiter) == 0) {
            return i;
        } else if (c == '\'' || c == '"' || c == '`') {
            in = c;
            ++i;
        } else if (c == '\\') {
            bool open = false;
            i = util::sqltext::afterBackslash(s, i, serverComment, delimiter, &open);
            if (open) {
                in = InArgument;
                return std::string_view::npos;
            }
            setMarks();
            base = std::string_view::npos;
        } else if (blockCommentAt(s, i)) {
            in = '*';
            i += 2;
        } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            serverComment = true;
            i += 2;
            setMarks();
            base = std::string_view::npos;
        } else if (c == '*' && i + 1 < n && s[i + 1] == '/') {
            serverComment = false;
            i += 2;
            setMarks();
            base = std::string_view::npos;
        } else if (lineCommentAt(s, i)) {
            in = '#';
            return std::string_view::npos;
        } else {
            ++i;
        }
    }
    done = i >= n;
    return std::string_view::npos;
}

} // namespace
#endif

std::size_t statementEndFast(std::string_view s, std::size_t from, char &in, bool backslashes,
                             bool ansiQuotes, std::string &delimiter, bool &serverComment)
{
    std::size_t i = from;
#if defined(__SSE2__)
    // The last bytes (fewer than 64) are read by statementEnd() itself, from where the steps on
    // blocks leave the reading.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        bool done = false;
        const std::size_t end
            = fastSteps(s, i, in, backslashes, ansiQuotes, delimiter, serverComment, done);
        if (done)
            return end;
    }
#endif
    return statementEnd(s, i, in, backslashes, ansiQuotes, delimiter, serverComment);
}

std::string_view afterComments(std::string_view s)
{
    for (std::size_t i = 0; i < s.size();) {
        if (util::sqltext::blankByte(s[i])) {
            ++i;
        } else if (blockCommentAt(s, i)) {
            const std::size_t close = s.find("*/", i + 2);
            i = close == std::string_view::npos ? s.size() : close + 2;
        } else if (lineCommentAt(s, i)) {
            const std::size_t eol = s.find('\n', i);
            i = eol == std::string_view::npos ? s.size() : eol + 1;
        } else {
            return s.substr(i);
        }
    }
    return {};
}

bool holdsStatementText(std::string_view s, char in, std::string_view delimiter)
{
    const std::size_t n = s.size();
    std::string followed;
    for (std::size_t i = 0; i < n;) {
        if (in == '#')
            return false;
        if (in == InArgument) {
            if (!passArgument(s, i, in, false, delimiter))
                return false;
            continue;
        }
        if (in == '*') {
            const std::size_t close = s.find("*/", i);
            if (close == std::string_view::npos)
                return false;
            i = close + 2;
            in = 0;
            continue;
        }
        if (in)
            return true;
        if (util::sqltext::blankByte(s[i])) {
            ++i;
        } else if (blockCommentAt(s, i)) {
            in = '*';
            i += 2;
        } else if (lineCommentAt(s, i)) {
            in = '#';
        } else if (s[i] == '\\' && i + 1 < n && util::sqltext::commandByLetter(s[i + 1])) {
            // A command of the client: none of its text goes to the server.
            if (followed.empty())
                followed = delimiter;
            i = util::sqltext::afterBackslash(s, i, false, followed);
        } else {
            return true;
        }
    }
    return in != 0 && in != '#' && in != '*' && in != InArgument;
}

std::size_t statementCut(std::string_view text, std::size_t at, std::string_view delimiter,
                         std::size_t partFrom)
{
    const auto splits = [&text](std::size_t cut, std::string_view d) {
        for (std::size_t k = 1; k < d.size() && k <= cut; ++k)
            if (text.compare(cut - k, d.size(), d) == 0)
                return true;
        return false;
    };
    // The delimiters that the commands in the part before the cut may set (where it stands in
    // text is told), and where each such command stands: the reading of the part goes on under
    // the one set last, which the cut must not part either. Those within a few hundred bytes of
    // at are found once; a cut that moves on past them looks again.
    std::vector<std::pair<std::size_t, std::string>> set;
    std::size_t setTo = partFrom;
    const auto splitsDelimiter = [&](std::size_t cut) {
        if (splits(cut, delimiter))
            return true;
        if (partFrom == std::string_view::npos)
            return false;
        if (cut > setTo) {
            const std::size_t to = std::min(text.size(), cut + 512);
            const std::string_view searched = text.substr(0, to);
            for (std::size_t hit = util::sqltext::findDelimiterCommand(searched, setTo);
                 hit != std::string_view::npos;
                 hit = util::sqltext::findDelimiterCommand(searched, hit + 1)) {
                if (const std::optional<std::string> d
                    = util::sqltext::delimiterSet(text.substr(hit)))
                    set.emplace_back(hit, *d);
            }
            setTo = to;
        }
        for (const auto &[hit, d] : set)
            if (hit < cut && splits(cut, d))
                return true;
        return false;
    };
    // The text of a "\\d" is read whole, from its backslash to its argument's end as the client
    // reads it (a word, or a quoted text that may hold blanks), within the bytes the client reads
    // of it: a reading of the part before a cut there, or after it, could not tell which
    // delimiter it sets.
    const auto splitsDelimiterCommand = [&](std::size_t cut) {
        constexpr std::size_t Reach = util::sqltext::CommandBufferSize;
        const std::size_t low = cut > Reach ? cut - Reach : 0;
        // Each "\\d" before the cut on its line, nearest first (one cut after its backslash is
        // parted already).
        for (std::size_t b = cut - 1; b-- > low;) {
            if (text[b] == '\n')
                return false;
            if (text[b] != '\\' || text[b + 1] != 'd')
                continue;
            std::size_t run = 1;
            while (run <= b && text[b - run] == '\\')
                ++run;
            if (run % 2 == 0)
                continue;
            const std::size_t lineEnd = text.find('\n', b);
            const bool lineGoesOn = lineEnd == std::string_view::npos;
            const std::size_t size = std::min((lineGoesOn ? text.size() : lineEnd) - b, Reach);
            std::size_t end = 0;
            if (util::sqltext::commandArgument(text.substr(b, size), &end)) {
                if (cut < b + end)
                    return true;
            } else if (lineGoesOn && size < Reach) {
                return true; // the text ends before the argument shows where it ends
            }
        }
        return false;
    };
    for (;;) {
        at = plainCut(text, at);
        if (at == 0 || at >= text.size())
            return at;
        if (text[at - 1] == '\\' || splitsDelimiter(at) || splitsDelimiterCommand(at))
            ++at; // an escape, the delimiter, or a delimiter command's argument, is read whole
        else
            return at;
    }
}

bool needsEscape(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        return c == '\\' || c == '\0' || c == '\n' || c == '\r' || c == '\x1a' || c == '\''
            || c == '"';
    });
}

namespace {

// plainStateAfter(), and where asked (text not null) whether statement text stands open since
// the last delimiter (as holdsStatementText() reads it): bytes that are neither blanks, nor the
// comments the server does not run, nor a command of the client in its backslash form. Only
// then is the delimiter looked for.
char plainStateAfter(std::string_view s, char in, bool *text)
{
    // Inside a comment the server runs (statement text) the state carries a mark of it: a
    // command's argument there runs to the comment's end. The client forgets it at the line's
    // end (plainStateAtLineEnd).
    bool serverComment = (static_cast<unsigned char>(in) & ServerCommentMark) != 0;
    in = char(static_cast<unsigned char>(in) & ~ServerCommentMark);
    const auto state = [&serverComment](char at) {
        return serverComment ? char(static_cast<unsigned char>(at) | ServerCommentMark) : at;
    };
    // Plain reading follows statements under ";" (a line that sets another delimiter goes to
    // the reading of the client's statements).
    constexpr std::string_view delimiter = ";";
    const char *const marks[2][2]
        = { { "'\"`/#-\\", "'\"`/#-\\*" }, { "'\"`/#-\\;", "'\"`/#-\\*;" } };
    const std::size_t n = s.size();
    std::size_t i = 0;
    if (in == '#')
        return in;
    if (text && (in == '\'' || in == '"' || in == '`'))
        *text = true; // a literal or a name is statement text
    while (i < n) {
        if (in == '*') {
            const std::size_t close = s.find("*/", i);
            if (close == std::string_view::npos)
                return state(in);
            i = close + 2;
            in = 0;
            continue;
        }
        if (in == InArgument) {
            if (!passArgument(s, i, in, serverComment, delimiter))
                return state(in);
            continue;
        }
        if (in) {
            // A doubled quote closes the text and opens it again.
            const std::size_t close = s.find(in, i);
            if (close == std::string_view::npos)
                return state(in);
            i = close + 1;
            in = 0;
            continue;
        }
        const std::size_t at = s.find_first_of(marks[text != nullptr][serverComment], i);
        if (text && !*text) {
            // Text begins at the first byte before the mark that is no blank.
            for (std::size_t k = i; k < std::min(at, n) && !*text; ++k)
                *text = !util::sqltext::blankByte(s[k]);
        }
        i = at;
        if (i == std::string_view::npos)
            return state(0);
        const char c = s[i];
        if (c == ';') {
            *text = false;
            ++i;
        } else if (c == '\'' || c == '"' || c == '`') {
            in = c;
            ++i;
            if (text)
                *text = true;
        } else if (c == '\\') {
            // Outside literals the client reads a backslash and the byte after it as a command
            // of its own, whatever the mode: that byte opens nothing, nor does the argument of
            // a command that takes one.
            // (The argument of a "\\d" is its word, which the client reads up to the delimiter
            // it sets, its own: read here as text, which it reads the same as unless it holds a
            // quote.)
            const util::sqltext::ClientCommand *command
                = i + 1 < n ? util::sqltext::commandByLetter(s[i + 1]) : nullptr;
            i += 2;
            if (command && command->takesArgument && command->letter != 'd')
                in = InArgument;
            if (text && !command)
                *text = true; // a byte written with a backslash ("\\N")
        } else if (commentMarkAt(s, i, in, serverComment)) {
            // "/*!" opens statement text the server runs; "*/" closing it is read as a blank.
            if (text && in != '*' && s[i] == '/')
                *text = true;
            i += 2;
        } else if (lineCommentAt(s, i)) {
            return state('#'); // a comment runs to the end of the line
        } else {
            ++i;
            if (text)
                *text = true;
        }
    }
    return state(in);
}

} // namespace

char plainStateAfter(std::string_view s, char in)
{
    return plainStateAfter(s, in, nullptr);
}

char plainStateAfter(std::string_view s, char in, bool &text)
{
    return plainStateAfter(s, in, &text);
}

std::size_t plainCut(std::string_view text, std::size_t at)
{
    while (at > 0 && at < text.size() && cutSplitsMark(text, at))
        ++at;
    return std::min(at, text.size());
}

} // namespace scrub::sqltext
