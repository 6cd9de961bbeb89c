#pragma once

#include <cstddef>
#include <string_view>

// How the client reads strings, names and comments in SQL text, for every reader of a dump (the
// check of the client's commands, the dump scan, the rewrite's reading of statements, literals and
// row boundaries): the client splits the dump into statements by these rules and the server reads
// them the same way, so a reader that knew other rules would take a string for a comment, or a
// comment for a string, where they do not.
//
// Outside strings, names and comments: "#" begins a comment to the end of the line, and so does
// "--" before a blank (or the end of the text); "--" before anything else is two minus signs
// (5--1). "/*" begins a comment to the next "*/", but "/*!" and "/*M!" begin a comment the
// server runs: its text is statement text (its strings are strings), and the "*/" that closes
// it is read as a blank.
//
// Inside a string or a name, the quote that opened it closes it (doubled, it closes and opens
// again, which reads as one quote); a backslash escapes the byte after it in a string, unless the
// SQL mode has NO_BACKSLASH_ESCAPES, and never in a name (a text in backquotes, or in double
// quotes where the mode has ANSI_QUOTES).
namespace util::sqltext {

// Whether a backslash escapes the byte after it inside a text opened by quote (' " or `).
inline bool escapesIn(char quote, bool backslashes, bool ansiQuotes)
{
    return backslashes && quote != '`' && !(quote == '"' && ansiQuotes);
}

inline bool blankByte(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Keywords and the client's commands are read without regard to case, in ASCII only.
inline char lowerByte(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
}

inline bool sameNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (lowerByte(a[k]) != lowerByte(b[k]))
            return false;
    return true;
}

// The byte order mark an editor may put first in a file, which the client skips there (only
// there): its size when the text that begins the dump begins with one, else 0.
inline std::size_t byteOrderMarkSize(std::string_view dumpStart)
{
    return dumpStart.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
}

// Whether a comment to the end of the line begins at i of s (outside strings, names and
// comments). The text's end stands for the line's.
inline bool lineCommentAt(std::string_view s, std::size_t i)
{
    if (s[i] == '#')
        return true;
    return s[i] == '-' && i + 1 < s.size() && s[i + 1] == '-'
        && (i + 2 >= s.size() || blankByte(s[i + 2]));
}

// Whether a comment the server does not run ("/*", not "/*!" or "/*M!") begins at i of s
// (outside strings, names and comments).
inline bool blockCommentAt(std::string_view s, std::size_t i)
{
    if (s[i] != '/' || i + 1 >= s.size() || s[i + 1] != '*')
        return false;
    if (i + 2 < s.size() && s[i + 2] == '!')
        return false;
    return !(i + 3 < s.size() && s[i + 2] == 'M' && s[i + 3] == '!');
}

// Whether cutting s at at (0 < at < size) would part what these rules read together: a mark of
// two bytes ("/*", "*/", "--"), "--" from the byte after it, or "/*" from the "!" or "M!" that
// may follow it.
inline bool cutSplitsMark(std::string_view s, std::size_t at)
{
    const auto pair = [&s](std::size_t k, char a, char b) {
        return k + 1 < s.size() && s[k] == a && s[k + 1] == b;
    };
    if (pair(at - 1, '/', '*') || pair(at - 1, '*', '/') || pair(at - 1, '-', '-'))
        return true;
    if (at >= 2 && (pair(at - 2, '-', '-') || pair(at - 2, '/', '*')))
        return true;
    return at >= 3 && pair(at - 3, '/', '*') && s[at - 1] == 'M';
}

} // namespace util::sqltext
