#include "util/ClientDelimiter.h"
#include "util/SqlTextRules.h"

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace util::sqltext {

namespace {

constexpr std::string_view Name = "delimiter";

// Whether at i of text stands what findDelimiterCommand() looks for.
bool commandAt(std::string_view text, std::size_t i)
{
    if (text[i] == '\\') {
        if (i + 1 >= text.size() || text[i + 1] != 'd')
            return false;
        // The client reads a run of backslashes in pairs, in a string and out of one: "\\\\d" is
        // a backslash and a "d" (as a dump escapes a backslash before a "d"), no command.
        std::size_t run = 0;
        while (run < i && text[i - 1 - run] == '\\')
            ++run;
        return run % 2 == 0;
    }
    if (text.size() - i < Name.size() || !sameNoCase(text.substr(i, Name.size()), Name))
        return false;
    // By its name the client reads it only as the first word of a line or of a statement: after
    // blanks from the line's start, or after what may end a statement or the text before one
    // (the delimiter ";", a comment's "*/", a command of its own such as "\c" or "\g", a byte
    // order mark). The word in a value or a sentence ("the mysql delimiter command") is none.
    // Where the text begins before that shows, it may be one. (After a "\d" that set another
    // delimiter on its line, the "\d" is found first.)
    std::size_t k = i;
    while (k > 0 && blankByte(text[k - 1]) && text[k - 1] != '\n' && text[k - 1] != '\r')
        --k;
    if (k == 0 || text[k - 1] == '\n' || text[k - 1] == '\r')
        return true;
    const char before = text[k - 1];
    return before == ';' || before == '/' || before == '\xBF' || (k >= 2 && text[k - 2] == '\\');
}

#if defined(__SSE2__)
// The anchors of anchoredSearch among the bytes [i, n - 4), compared 64 bytes at a time, of
// which the first 60 are looked at (the anchors of the others lie in the next ones); i, on
// return, is where the bytes left to look at begin.
__attribute__((target("avx2"))) std::size_t anchorsAvx2(std::string_view text, std::size_t &i,
                                                        AnchorCheck at)
{
    const char *p = text.data();
    const std::size_t n = text.size();
    const __m256i lowerBit = _mm256_set1_epi8(0x20);
    const __m256i l = _mm256_set1_epi8('l');
    const __m256i m = _mm256_set1_epi8('m');
    const __m256i d = _mm256_set1_epi8('d');
    const __m256i bs = _mm256_set1_epi8('\\');
    constexpr std::uint64_t Looked = (std::uint64_t(1) << 60) - 1;
    for (; i + 64 <= n; i += 60) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i + 32));
        const __m256i la = _mm256_or_si256(a, lowerBit);
        const __m256i lb = _mm256_or_si256(b, lowerBit);
        // Bit k for the byte at i + k.
#define WFM_BITS(x, y)                                                                             \
    (std::uint64_t(std::uint32_t(_mm256_movemask_epi8(x)))                                         \
     | std::uint64_t(std::uint32_t(_mm256_movemask_epi8(y))) << 32)
        const std::uint64_t ls = WFM_BITS(_mm256_cmpeq_epi8(la, l), _mm256_cmpeq_epi8(lb, l));
        const std::uint64_t ms = WFM_BITS(_mm256_cmpeq_epi8(la, m), _mm256_cmpeq_epi8(lb, m));
        const std::uint64_t ds = WFM_BITS(_mm256_cmpeq_epi8(a, d), _mm256_cmpeq_epi8(b, d));
        const std::uint64_t bss = WFM_BITS(_mm256_cmpeq_epi8(a, bs), _mm256_cmpeq_epi8(b, bs));
#undef WFM_BITS
        for (std::uint64_t mask = (((ls >> 2) & (ms >> 4)) | (bss & (ds >> 1))) & Looked; mask;
             mask &= mask - 1) {
            const std::size_t hit = i + std::size_t(__builtin_ctzll(mask));
            if (at(text, hit))
                return hit;
        }
    }
    return std::string_view::npos;
}
#endif

constexpr ClientCommand Commands[] = {
    { "?", '?', true, false },         { "clear", 'c', false, false },
    { "connect", 'r', true, false },   { "delimiter", 'd', true, true },
    { "edit", 'e', false, false },     { "ego", 'G', false, false },
    { "exit", 'q', false, false },     { "go", 'g', false, false },
    { "help", 'h', true, false },      { "nopager", 'n', false, false },
    { "notee", 't', false, false },    { "pager", 'P', true, false },
    { "print", 'p', false, false },    { "prompt", 'R', true, false },
    { "quit", 'q', false, false },     { "rehash", '#', false, false },
    { "source", '.', true, false },    { "status", 's', false, false },
    { "system", '!', true, false },    { "tee", 'T', true, false },
    { "use", 'u', true, true },        { "charset", 'C', true, false },
    { "warnings", 'W', false, false }, { "nowarning", 'w', false, false },
    { "sandbox", '-', false, true },
};

} // namespace

std::span<const ClientCommand> clientCommands()
{
    return Commands;
}

const ClientCommand *commandByLetter(char letter)
{
    for (const ClientCommand &c : Commands)
        if (c.letter == letter)
            return &c;
    return nullptr;
}

std::size_t afterBackslash(std::string_view line, std::size_t at, bool serverComment,
                           std::string &delimiter, bool *argumentOpen)
{
    if (argumentOpen)
        *argumentOpen = false;
    if (at + 1 >= line.size())
        return line.size();
    const ClientCommand *command = commandByLetter(line[at + 1]);
    if (!command || !command->takesArgument)
        return at + 2;
    if (command->letter == 'd') {
        if (const std::optional<std::string> set = delimiterSet(line.substr(at)))
            delimiter = *set;
    }
    const std::size_t end = argumentEnd(line, at + 2, serverComment, delimiter);
    if (end != std::string_view::npos)
        return end;
    if (argumentOpen)
        *argumentOpen = true;
    return line.size();
}

std::size_t argumentEnd(std::string_view text, std::size_t from, bool serverComment,
                        std::string_view delimiter)
{
    // The client searches for the end as plain bytes: a quote in the argument opens nothing.
    if (serverComment)
        return text.find("*/", from);
    const std::size_t end = text.find(delimiter, from);
    return end == std::string_view::npos ? end : end + delimiter.size();
}

std::optional<std::string> commandArgument(std::string_view text, std::size_t *end)
{
    std::size_t p = 0;
    while (p < text.size() && blankByte(text[p]))
        ++p;
    const bool shortForm = p < text.size() && text[p] == '\\';
    if (shortForm)
        p += 2;
    else
        while (p < text.size() && !blankByte(text[p]))
            ++p;
    if (p >= text.size())
        return std::nullopt;
    while (p < text.size() && blankByte(text[p]))
        ++p;
    char quote = 0;
    if (p < text.size() && (text[p] == '\'' || text[p] == '"' || text[p] == '`'))
        quote = text[p++];
    std::string out;
    for (; p < text.size(); ++p) {
        const char c = text[p];
        const bool more = p + 1 < text.size();
        const bool escaped = shortForm ? (c == '\\' && more)
                                       : ((c == '\\' && more && quote != '`')
                                          || (quote && c == quote && more && text[p + 1] == quote));
        if (escaped) {
            out += text[++p];
            continue;
        }
        if (c == (quote ? quote : ' ')) {
            if (quote)
                ++p;
            quote = 0;
            break;
        }
        out += c;
    }
    if (out.empty() || quote)
        return std::nullopt;
    if (end)
        *end = std::min(p, text.size());
    return out;
}

std::optional<std::string> delimiterSet(std::string_view commandText)
{
    const std::optional<std::string> given
        = commandArgument(commandText.substr(0, CommandBufferSize));
    if (!given || given->find('\\') != std::string::npos)
        return std::nullopt;
    return given->substr(0, 15);
}

const ClientCommand *namedCommand(std::string_view text, std::string_view delimiter, bool whole)
{
    std::size_t p = 0;
    while (p < text.size() && blankByte(text[p]))
        ++p;
    text.remove_prefix(p);
    const std::size_t w = text.find_first_of(" \t");
    const std::string_view word = text.substr(0, w);
    // No command's name is longer than the delimiter's. The word first: the text is searched
    // for "\\g" only where it names a command (a line of rows names none).
    if (word.empty() || word.size() > Name.size())
        return nullptr;
    const ClientCommand *named = nullptr;
    for (const ClientCommand &c : Commands) {
        if (sameNoCase(word, c.name)) {
            named = &c;
            break;
        }
    }
    if (!named || text.find("\\g") != std::string_view::npos)
        return nullptr;
    // The client looks for the delimiter first, and lets only its own command hold it.
    if (named->letter != 'd' && !delimiter.empty()
        && text.find(delimiter) != std::string_view::npos)
        return nullptr;
    if (!whole)
        return named;
    std::size_t a = w;
    while (a < text.size() && blankByte(text[a]))
        ++a;
    if (a >= text.size())
        return named;
    return named->takesArgument && commandArgument(text) ? named : nullptr;
}

bool isDelimiterCommand(std::string_view text)
{
    const ClientCommand *c = namedCommand(text, {});
    return c && c->letter == 'd';
}

namespace {

// Whether text is the command c (none: null): a delimiter command sets delimiter.
bool follow(const ClientCommand *c, std::string_view text, std::string &delimiter)
{
    if (!c)
        return false;
    if (c->letter == 'd') {
        if (const std::optional<std::string> set = delimiterSet(text))
            delimiter = *set;
    }
    return true;
}

} // namespace

bool followDelimiterCommand(std::string_view text, std::string &delimiter)
{
    const ClientCommand *c = namedCommand(text, {});
    return follow(c && c->letter == 'd' ? c : nullptr, text, delimiter);
}

bool followNamedCommand(std::string_view line, std::string &delimiter)
{
    return follow(namedCommand(line, delimiter), line, delimiter);
}

std::size_t anchoredSearch(std::string_view text, std::size_t &i, AnchorCheck at)
{
#if defined(__SSE2__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        return anchorsAvx2(text, i, at);
#else
    (void)text;
    (void)i;
    (void)at;
#endif
    return std::string_view::npos;
}

bool delimiterCommandAt(std::string_view text, std::size_t i)
{
    return i < text.size() && commandAt(text, i);
}

std::size_t delimiterCommandLength(std::string_view text, std::size_t i)
{
    return text[i] == '\\' ? 2 : Name.size();
}

std::size_t findDelimiterCommandPast(std::string_view text, std::size_t from, std::size_t seam,
                                     bool oddBefore)
{
    std::size_t hit = findDelimiterCommand(text, from, oddBefore);
    while (hit != std::string_view::npos && hit + delimiterCommandLength(text, hit) <= seam)
        hit = findDelimiterCommand(text, hit + 1, oddBefore);
    return hit;
}

bool oddBackslashesAtEnd(std::string_view text, bool oddBefore)
{
    std::size_t run = 0;
    while (run < text.size() && text[text.size() - 1 - run] == '\\')
        ++run;
    return ((run % 2) != 0) != (run == text.size() && oddBefore);
}

std::size_t leadingBackslashCommand(std::string_view text, std::size_t &from, bool oddBefore)
{
    if (!oddBefore || text.empty() || text.front() != '\\')
        return std::string_view::npos;
    // Only the run's last backslash has the run before text before it; every other "\d" has a
    // byte other than a backslash further back in text, and is judged there. The run before text
    // is odd: this one is a command where the run in text before it is odd too.
    std::size_t run = 1;
    while (run < text.size() && text[run] == '\\')
        ++run;
    const std::size_t last = run - 1;
    const bool command = run < text.size() && text[run] == 'd' && last % 2 != 0;
    const std::size_t hit = command && last >= from ? last : std::string_view::npos;
    from = std::max(from, run);
    return hit;
}

std::size_t findDelimiterCommand(std::string_view text, std::size_t from, bool oddBefore)
{
    // Nothing that begins inside the run text begins with is a command but at its end: the rest
    // is searched from past it.
    if (const std::size_t hit = leadingBackslashCommand(text, from, oddBefore);
        hit != std::string_view::npos)
        return hit;
    const std::size_t n = text.size();
    std::size_t i = from;
#if defined(__SSE2__)
    // Anchored on a "d" (any case) with an "m" four bytes on, or a backslash before a "d": rare
    // pairs in dump text; what stands there is compared where one does.
    if (const std::size_t hit = anchoredSearch(text, i, commandAt); hit != std::string_view::npos)
        return hit;
    const char *p = text.data();
    const __m128i lowerBit = _mm_set1_epi8(0x20);
    const __m128i d = _mm_set1_epi8('d');
    const __m128i m = _mm_set1_epi8('m');
    const __m128i bs = _mm_set1_epi8('\\');
    const __m128i exactD = _mm_set1_epi8('d');
    for (; i + 16 + 4 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + 1));
        const __m128i v4 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + 4));
        const __m128i word = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(v, lowerBit), d),
                                           _mm_cmpeq_epi8(_mm_or_si128(v4, lowerBit), m));
        const __m128i shortForm = _mm_and_si128(_mm_cmpeq_epi8(v, bs), _mm_cmpeq_epi8(v1, exactD));
        for (unsigned mask = unsigned(_mm_movemask_epi8(_mm_or_si128(word, shortForm))); mask;
             mask &= mask - 1) {
            const std::size_t hit = i + std::size_t(__builtin_ctz(mask));
            if (commandAt(text, hit))
                return hit;
        }
    }
#endif
    for (; i < n; ++i) {
        if ((text[i] == '\\' || lowerByte(text[i]) == 'd') && commandAt(text, i))
            return i;
    }
    return std::string_view::npos;
}

} // namespace util::sqltext
