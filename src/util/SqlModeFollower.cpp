#include "util/SqlModeFollower.h"
#include "util/ClientDelimiter.h"

#include <algorithm>

namespace util::sqltext {

namespace {

bool identByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
        || c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && blankByte(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blankByte(s.back()))
        s.remove_suffix(1);
    return s;
}

// The name assigned, without backquotes and the session's scope.
std::string unscoped(std::string_view s)
{
    std::string out;
    for (const char c : s)
        if (c != '`')
            out += c;
    for (const std::string_view scope : { "session ", "local ", "@@session.", "@@local.", "@@" })
        if (out.rfind(scope, 0) == 0)
            out.erase(0, scope.size());
    return std::string(trimmed(out));
}

// Whether the text begins with the word (then a byte that no word goes on with).
bool beginsWithWord(std::string_view text, std::string_view word)
{
    return text.substr(0, word.size()) == word
        && (text.size() == word.size() || !identByte(text[word.size()]));
}

// Whether the statement's first word, after the blanks and comments before it, is SET or
// EXECUTE (in any case).
bool setOrExecute(std::string_view s)
{
    const std::size_t n = s.size();
    std::size_t i = 0;
    for (;;) {
        while (i < n && blankByte(s[i]))
            ++i;
        if (i >= n)
            break;
        if (lineCommentAt(s, i)) {
            const std::size_t eol = s.find('\n', i);
            i = eol == std::string_view::npos ? n : eol + 1;
            continue;
        }
        if (blockCommentAt(s, i)) {
            const std::size_t close = s.find("*/", i + 2);
            i = close == std::string_view::npos ? n : close + 2;
            continue;
        }
        if (i + 1 < n && s[i] == '/' && s[i + 1] == '*') {
            // A comment the server runs ("/*!" or "/*M!", a version after it): its text is
            // the statement's.
            std::size_t e = i + 2;
            if (s[e] == 'M')
                ++e;
            ++e;
            while (e < n && s[e] >= '0' && s[e] <= '9')
                ++e;
            i = e;
            continue;
        }
        break;
    }
    const auto word = [&](std::string_view w) {
        if (n - i < w.size())
            return false;
        for (std::size_t k = 0; k < w.size(); ++k)
            if (lowerByte(s[i + k]) != w[k])
                return false;
        return i + w.size() == n || !identByte(s[i + w.size()]);
    };
    return word("set") || word("execute");
}

} // namespace

std::string ModeFollower::wordsOf(std::string_view s) const
{
    std::string out;
    out.reserve(s.size());
    const std::size_t n = s.size();
    // Before the first word the client drops "--" and what follows on its line whatever comes
    // after the dashes; after it, the server reads "--" as a comment only before a blank.
    bool first = true;
    for (std::size_t i = 0; i < n;) {
        const char c = s[i];
        const char c1 = i + 1 < n ? s[i + 1] : 0;
        if (c == '\'' || c == '"' || c == '`') {
            first = false;
            out += c;
            for (++i; i < n; ++i) {
                out += lowerByte(s[i]);
                if (s[i] == '\\' && escapesIn(c) && i + 1 < n) {
                    out += lowerByte(s[++i]);
                } else if (s[i] == c) {
                    ++i;
                    break;
                }
            }
            continue;
        }
        if (c == '/' && c1 == '*') {
            std::size_t e = i + 2;
            if (e + 1 < n && lowerByte(s[e]) == 'm' && s[e + 1] == '!')
                ++e;
            if (e < n && s[e] == '!') {
                // A comment the server runs: its text is statement text.
                ++e;
                while (e < n && s[e] >= '0' && s[e] <= '9')
                    ++e;
                out += ' ';
                i = e;
                continue;
            }
            const std::size_t close = s.find("*/", i + 2);
            out += ' ';
            i = close == std::string_view::npos ? n : close + 2;
            continue;
        }
        if (c == '*' && c1 == '/') {
            out += ' '; // the end of a comment the server runs
            i += 2;
            continue;
        }
        if (c == '#'
            || (c == '-' && c1 == '-'
                && (first || i + 2 >= n || blankByte(s[i + 2])
                    || static_cast<unsigned char>(s[i + 2]) < 0x20))) {
            const std::size_t eol = s.find('\n', i);
            out += ' ';
            i = eol == std::string_view::npos ? n : eol + 1;
            continue;
        }
        if (!blankByte(c))
            first = false;
        out += lowerByte(c);
        ++i;
    }
    return out;
}

std::size_t ModeFollower::semicolon(std::string_view s, std::size_t from) const
{
    const std::size_t n = s.size();
    for (std::size_t i = from; i < n;) {
        const char c = s[i];
        if (c == '\'' || c == '"' || c == '`') {
            for (++i; i < n; ++i) {
                if (s[i] == '\\' && escapesIn(c)) {
                    ++i;
                } else if (s[i] == c) {
                    ++i;
                    break;
                }
            }
            continue;
        }
        if (blockCommentAt(s, i)) {
            const std::size_t close = s.find("*/", i + 2);
            i = close == std::string_view::npos ? n : close + 2;
            continue;
        }
        if (lineCommentAt(s, i)) {
            const std::size_t eol = s.find('\n', i);
            i = eol == std::string_view::npos ? n : eol + 1;
            continue;
        }
        if (c == ';')
            return i;
        ++i;
    }
    return std::string_view::npos;
}

bool ModeFollower::statement(std::string_view text, std::string_view delimiter)
{
    std::size_t semi = delimiter == ";" ? std::string_view::npos : semicolon(text, 0);
    if (semi == std::string_view::npos)
        return oneStatement(text);
    // Only a statement that names the mode, or an EXECUTE, can change it.
    const std::string words = wordsOf(text);
    if (words.find("sql_mode") == std::string::npos && words.find("execute") == std::string::npos)
        return false;
    const std::string_view all = trimmed(words);
    const std::size_t firstEnd = all.find_first_of(" \t\n\r(;:");
    const std::string_view first = all.substr(0, firstEnd);
    if (first == "create") {
        // A stored program whose body is a BEGIN ... END it ends with is one statement.
        std::string_view rest = all;
        while (!rest.empty() && (rest.back() == ';' || blankByte(rest.back())))
            rest.remove_suffix(1);
        // "END label" closes a labelled block.
        std::size_t word = rest.size();
        while (word > 0 && identByte(rest[word - 1]))
            --word;
        if (const std::string_view before = trimmed(rest.substr(0, word)); word < rest.size()
            && before.size() >= 3 && before.substr(before.size() - 3) == "end"
            && (before.size() == 3 || !identByte(before[before.size() - 4])))
            rest = before;
        const bool endsWithEnd = rest.size() >= 3 && rest.substr(rest.size() - 3) == "end"
            && (rest.size() == 3 || !identByte(rest[rest.size() - 4]));
        bool begins = false;
        for (std::size_t at = all.find("begin"); at != std::string_view::npos && !begins;
             at = all.find("begin", at + 1))
            begins = at > 0 && !identByte(all[at - 1])
                && (at + 5 == all.size() || !identByte(all[at + 5]));
        if (endsWithEnd && begins)
            return false;
        m_followed = false;
        return true;
    }
    if (first == "begin" || first == "if" || first == "case" || first == "loop" || first == "repeat"
        || first == "while" || first == "for" || first == "declare"
        || (firstEnd != std::string_view::npos && all[firstEnd] == ':')) {
        m_followed = false;
        return true;
    }
    // Statements one after another, each read in the mode the ones before it left.
    bool any = false;
    for (std::size_t start = 0;;) {
        any = oneStatement(text.substr(
                  start, semi == std::string_view::npos ? text.size() - start : semi - start))
            || any;
        if (semi == std::string_view::npos)
            return any;
        start = semi + 1;
        semi = semicolon(text, start);
    }
}

std::string ModeFollower::sentText(std::string_view s, std::string_view delimiter) const
{
    std::string out;
    out.reserve(s.size());
    std::string followed(delimiter);
    const std::size_t n = s.size();
    // Where a comment the server runs began; the client knows it is inside one only on that
    // comment's first line.
    std::size_t serverComment = std::string_view::npos;
    std::size_t kept = 0; // the start of the bytes not yet copied
    for (std::size_t i = 0; i < n;) {
        const char c = s[i];
        if (c == '\'' || c == '"' || c == '`') {
            for (++i; i < n; ++i) {
                if (s[i] == '\\' && escapesIn(c))
                    ++i;
                else if (s[i] == c)
                    break;
            }
            ++i;
        } else if (blockCommentAt(s, i)) {
            const std::size_t close = s.find("*/", i + 2);
            i = close == std::string_view::npos ? n : close + 2;
        } else if (lineCommentAt(s, i)) {
            const std::size_t eol = s.find('\n', i);
            i = eol == std::string_view::npos ? n : eol + 1;
        } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            serverComment = i;
            i += 2;
        } else if (c == '*' && i + 1 < n && s[i + 1] == '/') {
            serverComment = std::string_view::npos;
            i += 2;
        } else if (c == '\\') {
            // A command reaches no further than its line.
            const std::size_t eol = std::min(s.find('\n', i), n);
            const bool inServerComment = serverComment != std::string_view::npos
                && s.substr(serverComment, i - serverComment).find('\n') == std::string_view::npos;
            const std::size_t next = afterBackslash(s.substr(0, eol), i, inServerComment, followed);
            if (next > i + 2 || commandByLetter(i + 1 < n ? s[i + 1] : 0)) {
                out.append(s.substr(kept, i - kept));
                kept = next;
            }
            i = std::max(next, i + 1);
        } else {
            ++i;
        }
    }
    out.append(s.substr(std::min(kept, n)));
    return out;
}

bool ModeFollower::written(std::string_view text, std::string_view delimiter)
{
    if (text.find('\\') == std::string_view::npos)
        return statement(text, delimiter);
    return statement(sentText(text, delimiter), delimiter);
}

bool ModeFollower::oneStatement(std::string_view statement)
{
    // Most statements are rows: only a SET or an EXECUTE is read further.
    if (!setOrExecute(statement))
        return false;
    const std::string words = wordsOf(statement);
    const std::string_view text = trimmed(words);
    if (beginsWithWord(text, "execute")) {
        // What a prepared statement sets cannot be followed here: the mode stays.
        m_followed = false;
        return true;
    }
    if (!beginsWithWord(text, "set"))
        return false;
    if (text.find("sql_mode") == std::string_view::npos)
        return true;
    std::string_view rest = text.substr(3);
    // One assignment after another, split at commas outside quotes.
    while (!rest.empty()) {
        std::size_t k = 0;
        char quote = 0;
        for (; k < rest.size(); ++k) {
            const char c = rest[k];
            if (quote) {
                if (c == '\\' && escapesIn(quote))
                    ++k;
                else if (c == quote)
                    quote = 0;
            } else if (c == '\'' || c == '"' || c == '`') {
                quote = c;
            } else if (c == ',' || c == '(') {
                break;
            }
        }
        if (k < rest.size() && rest[k] == '(') {
            m_followed = false; // a function makes the value: not followed
            return true;
        }
        assign(rest.substr(0, k));
        rest = k < rest.size() ? rest.substr(k + 1) : std::string_view();
    }
    return true;
}

ModeFollower::Value ModeFollower::valueOf(std::string_view value) const
{
    value = trimmed(value);
    if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"')
        && value.back() == value.front()) {
        // A list of modes, names and commas; one written otherwise is not followed.
        std::string_view list = value.substr(1, value.size() - 2);
        Value v { true, true, true, false };
        while (!list.empty()) {
            const std::size_t comma = list.find(',');
            const std::string_view mode = trimmed(list.substr(0, comma));
            list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
            for (const char c : mode)
                if (!identByte(c) || c == '$' || static_cast<unsigned char>(c) >= 0x80)
                    return { false, false, m_backslashes, m_ansiQuotes };
            if (mode == "no_backslash_escapes")
                v.backslashes = false;
            for (const std::string_view ansi :
                 { "ansi_quotes", "ansi", "oracle", "mssql", "db2", "postgresql", "maxdb" })
                v.ansiQuotes = v.ansiQuotes || mode == ansi;
        }
        return v;
    }
    if (unscoped(value) == "sql_mode")
        return { true, true, m_backslashes, m_ansiQuotes };
    if (value == "default")
        return { true, true, true, false };
    if (value.size() >= 2 && value[0] == '@' && value[1] != '@') {
        if (const auto saved = m_variables.find(std::string(value)); saved != m_variables.end())
            return saved->second;
        // NULL, which the server refuses for the mode.
        return { true, false, m_loading, false };
    }
    return { false, false, m_backslashes, m_ansiQuotes };
}

void ModeFollower::assign(std::string_view assignment)
{
    std::size_t eq = assignment.find(":=");
    std::size_t skip = 2;
    if (eq == std::string_view::npos) {
        eq = assignment.find('=');
        skip = 1;
    }
    if (eq == std::string_view::npos) {
        if (assignment.find("sql_mode") != std::string_view::npos)
            m_followed = false;
        return;
    }
    const std::string_view target = trimmed(assignment.substr(0, eq));
    const std::string_view value = assignment.substr(eq + skip);
    if (target.size() >= 1 && target.front() == '@' && (target.size() < 2 || target[1] != '@')) {
        m_variables.insert_or_assign(std::string(target), valueOf(value));
        return;
    }
    if (unscoped(target) != "sql_mode") {
        // The global mode, say: not the one this session's statements are read in.
        if (target.find("sql_mode") != std::string_view::npos)
            m_followed = false;
        return;
    }
    const Value v = valueOf(value);
    if (!v.sure)
        m_followed = false;
    if (!v.known)
        return;
    m_backslashes = v.backslashes;
    m_ansiQuotes = v.ansiQuotes;
}

} // namespace util::sqltext
