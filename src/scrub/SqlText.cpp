#include "scrub/SqlText.h"

#include <algorithm>

namespace scrub::sqltext {

std::string escape(std::string_view text, QuoteStyle style, char delim)
{
    const bool dq = delim == '"';
    std::string out;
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

std::string unescape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c == '\\' && i + 1 < n) {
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

std::uint64_t decodedLength(std::string_view text, char delim)
{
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

bool needsEscape(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        return c == '\\' || c == '\0' || c == '\n' || c == '\r' || c == '\x1a' || c == '\''
            || c == '"';
    });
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
