#pragma once

#include <QByteArray>
#include <QString>

// Builders for the line tests: serialized values written the way PHP writes them and the way
// mysqldump escapes them, computed independently of the scrubber.
namespace scrubtest {

inline QByteArray operator""_b(const char *s, std::size_t n)
{
    return QByteArray(s, qsizetype(n));
}

// PHP's serialized string: s:<bytes>:"<raw>";
inline QByteArray ps(const QByteArray &raw)
{
    return "s:"_b + QByteArray::number(raw.size()) + ":\""_b + raw + "\";"_b;
}

// mysqldump's escaping inside a string literal (backslash style). In a literal in double quotes
// (valid SQL without ANSI_QUOTES, as mydumper writes it) the single quote stays bare, and the
// double quote is written \" or, doubled, "".
inline QByteArray esc(const QByteArray &raw, char quote = '\'', bool doubled = false)
{
    QByteArray out;
    for (const char c : raw) {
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
            out += quote == '"' ? "'" : "\\'";
            break;
        case '"':
            out += quote == '"' && doubled ? "\"\"" : "\\\"";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The doubled-quote style: '' for a quote, double quotes left alone.
inline QByteArray escDoubled(const QByteArray &raw)
{
    QByteArray out;
    for (const char c : raw) {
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
            out += "''";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// A string literal in double quotes, its double quote written \" or, doubled, "".
inline QByteArray escDq(const QByteArray &raw, bool doubled)
{
    return esc(raw, '"', doubled);
}

} // namespace scrubtest
