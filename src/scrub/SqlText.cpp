#include "scrub/SqlText.h"

#include <algorithm>

namespace scrub::sqltext {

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
        // Runs of ordinary bytes count one each; only a backslash or a quote needs a look.
        const char *special = p;
        while (special < end && *special != '\\' && *special != delim)
            ++special;
        count += static_cast<std::uint64_t>(special - p);
        p = special;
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

bool identByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
        || c == '$';
}

std::size_t ciFindFrom(std::string_view hay, std::string_view needle, std::size_t from)
{
    for (std::size_t i = from; i + needle.size() <= hay.size(); ++i) {
        std::size_t k = 0;
        while (k < needle.size() && (hay[i + k] | 0x20) == (needle[k] | 0x20))
            ++k;
        if (k == needle.size())
            return i;
    }
    return std::string_view::npos;
}

} // namespace

bool headTurnsOffBackslashes(std::string_view head)
{
    bool off = false;
    std::size_t pos = 0;
    while (pos < head.size()) {
        std::size_t end = head.find('\n', pos);
        if (end == std::string_view::npos)
            end = head.size();
        std::string_view line = head.substr(pos, end - pos);
        pos = end + 1;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        if (ciFindFrom(line.substr(0, 6), "INSERT", 0) == 0
            || ciFindFrom(line.substr(0, 7), "REPLACE", 0) == 0)
            break; // the rows begin
        // Statements the server runs: SET, or SET inside a comment that opens with "/*!".
        std::string_view statement = line;
        if (statement.substr(0, 3) == "/*!") {
            statement.remove_prefix(3);
            while (!statement.empty() && statement.front() >= '0' && statement.front() <= '9')
                statement.remove_prefix(1);
            while (!statement.empty() && statement.front() == ' ')
                statement.remove_prefix(1);
        }
        if (ciFindFrom(statement.substr(0, 4), "SET", 0) != 0
            || (statement.size() > 3 && identByte(statement[3])))
            continue;
        for (std::size_t at = ciFindFrom(statement, "sql_mode", 0); at != std::string_view::npos;
             at = ciFindFrom(statement, "sql_mode", at + 8)) {
            // The mode itself (SQL_MODE, @@sql_mode, @@session.sql_mode), not a variable named
            // after it, and assigned here, not read.
            const char before = at ? statement[at - 1] : ' ';
            if (identByte(before) || (before == '@' && (at < 2 || statement[at - 2] != '@')))
                continue;
            std::size_t v = at + 8;
            if (v < statement.size() && identByte(statement[v]))
                continue;
            while (v < statement.size() && statement[v] == ' ')
                ++v;
            if (v < statement.size() && statement[v] == ':')
                ++v;
            if (v >= statement.size() || statement[v] != '=')
                continue;
            ++v;
            while (v < statement.size() && statement[v] == ' ')
                ++v;
            // The value: a quoted text, or an expression up to the next assignment.
            std::size_t stop = v;
            if (v < statement.size() && (statement[v] == '\'' || statement[v] == '"')) {
                const std::size_t close = statement.find(statement[v], v + 1);
                stop = close == std::string_view::npos ? statement.size() : close;
            } else {
                int depth = 0;
                while (stop < statement.size()) {
                    const char c = statement[stop];
                    if (c == '(')
                        ++depth;
                    else if (c == ')')
                        --depth;
                    else if ((c == ',' && depth <= 0) || c == ';' || c == '*')
                        break;
                    ++stop;
                }
            }
            off = ciFindFrom(statement.substr(v, stop - v), "NO_BACKSLASH_ESCAPES", 0)
                != std::string_view::npos;
        }
    }
    return off;
}

bool needsEscape(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        return c == '\\' || c == '\0' || c == '\n' || c == '\r' || c == '\x1a' || c == '\''
            || c == '"';
    });
}

char plainStateAfter(std::string_view s, char in)
{
    const std::size_t n = s.size();
    std::size_t i = 0;
    if (in == '#')
        return in;
    while (i < n) {
        if (in == '*') {
            const std::size_t close = s.find("*/", i);
            if (close == std::string_view::npos)
                return in;
            i = close + 2;
            in = 0;
            continue;
        }
        if (in) {
            // A doubled quote closes the text and opens it again.
            const std::size_t close = s.find(in, i);
            if (close == std::string_view::npos)
                return in;
            i = close + 1;
            in = 0;
            continue;
        }
        i = s.find_first_of("'\"`/#-", i);
        if (i == std::string_view::npos)
            return 0;
        const char c = s[i];
        const char c1 = i + 1 < n ? s[i + 1] : 0;
        if (c == '\'' || c == '"' || c == '`') {
            in = c;
            ++i;
        } else if (c == '/' && c1 == '*') {
            in = '*';
            i += 2;
        } else if (c == '#' || (c == '-' && c1 == '-')) {
            return '#'; // a comment runs to the end of the line
        } else {
            ++i;
        }
    }
    return in;
}

std::size_t plainCut(std::string_view text, std::size_t at)
{
    auto mark = [&](std::size_t i) {
        const char a = text[i - 1];
        const char b = text[i];
        return (a == '/' && b == '*') || (a == '*' && b == '/') || (a == '-' && b == '-');
    };
    while (at > 0 && at < text.size() && mark(at))
        ++at;
    return std::min(at, text.size());
}

void literalSpans(std::string_view s, Spans &spans)
{
    spans.clear();
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = s[i];
        if (c == '\'' || c == '"') {
            const std::size_t start = ++i;
            while (i < n) {
                if (s[i] == '\\') {
                    i += 2;
                    continue;
                }
                if (s[i] == c) {
                    if (i + 1 < n && s[i + 1] == c) {
                        i += 2;
                        continue;
                    }
                    break;
                }
                ++i;
            }
            spans.emplace_back(start, std::min(i, n));
            ++i;
        } else if (c == '`') {
            const std::size_t close = s.find('`', i + 1);
            i = close == std::string_view::npos ? n : close + 1;
        } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            const std::size_t close = s.find("*/", i + 2);
            i = close == std::string_view::npos ? n : close + 2;
        } else if (c == '#' || (c == '-' && i + 1 < n && s[i + 1] == '-')) {
            break; // a comment runs to the end of the line
        } else {
            ++i;
        }
    }
}

bool insideLiteral(const Spans &spans, std::size_t pos, std::size_t len)
{
    auto it = std::upper_bound(spans.begin(), spans.end(), pos,
                               [](std::size_t p, const auto &span) { return p < span.first; });
    if (it == spans.begin())
        return false;
    --it;
    return pos >= it->first && pos + len <= it->second;
}

char literalDelimiter(std::string_view line, const Spans &spans, std::size_t pos, std::size_t len)
{
    auto it = std::upper_bound(spans.begin(), spans.end(), pos,
                               [](std::size_t p, const auto &span) { return p < span.first; });
    if (it == spans.begin())
        return 0;
    --it;
    if (pos >= it->first && pos + len <= it->second && it->first > 0)
        return line[it->first - 1];
    return 0;
}

} // namespace scrub::sqltext
