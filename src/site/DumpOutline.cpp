#include "DumpOutline.h"

#include "util/ClientDelimiter.h"
#include "util/SqlModeFollower.h"
#include "util/SqlTextRules.h"
#include "util/Sys.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>

namespace DumpOutline {

namespace {

// A statement longer than this stays in the outline: the client's packet limit is for the
// client to judge.
constexpr std::size_t LongestLeftOut = std::size_t(16) << 20;
constexpr std::size_t YieldEvery = std::size_t(8) << 20;

using util::sqltext::blankByte;
using util::sqltext::lowerByte;

// The bytes the server reads as blanks between the values of a row; the client's reading of
// lines and comments knows more (util/SqlTextRules.h).
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isWordChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
        || c == '$';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool startsWithNoCase(std::string_view text, std::string_view word)
{
    return text.size() >= word.size()
        && util::sqltext::sameNoCase(text.substr(0, word.size()), word);
}

bool containsNoCase(std::string_view text, std::string_view word)
{
    if (word.empty() || text.size() < word.size())
        return false;
    for (std::size_t i = 0; i + word.size() <= text.size(); ++i)
        if (lowerByte(text[i]) == word[0] && startsWithNoCase(text.substr(i), word))
            return true;
    return false;
}

// A statement after which the server may read strings otherwise than here: one that sets a
// character set whose characters may end in the byte of a backslash or a quote. (The SQL mode is
// followed by the mode follower.)
bool changesCharacterSet(std::string_view statement)
{
    if (containsNoCase(statement, "names") || containsNoCase(statement, "character")
        || containsNoCase(statement, "charset")) {
        for (std::string_view set : { "big5", "cp932", "gbk", "sjis", "gb18030" })
            if (containsNoCase(statement, set))
                return true;
    }
    return false;
}

class Outline
{
public:
    Outline(std::string_view dump, QFile &out)
        : m_p(dump.data())
        , m_n(dump.size())
        , m_out(out)
    { }

    bool run()
    {
        std::size_t pos = 0;
        std::size_t nextYield = YieldEvery;
        while (pos < m_n) {
            if (pos >= nextYield) {
                Sys::Yield();
                nextYield = pos + YieldEvery;
            }
            std::size_t end = 0;
            if (!m_keepAll && m_delimiter == ";" && rowStatement(pos, end)) {
                pos = end;
                continue;
            }
            if (m_keepAll)
                end = m_n;
            else
                end = keptStatementEnd(pos);
            const std::string_view kept(m_p + pos, end - pos);
            if (!m_keepAll)
                followMode(kept);
            if (!put(kept))
                return false;
            pos = end;
        }
        return m_out.flush();
    }

private:
    // From a statement after which strings may be read otherwise than here (the SQL mode reads
    // "..." as a name or a backslash as a plain byte, a multi-byte character set, or a mode
    // that cannot be followed), the dump is kept as it is.
    void followMode(std::string_view kept)
    {
        std::string_view sent = kept;
        if (sent.size() >= m_delimiter.size()
            && sent.substr(sent.size() - m_delimiter.size()) == m_delimiter)
            sent.remove_suffix(m_delimiter.size());
        m_mode.statement(sent, m_delimiter);
        if (!m_mode.followed() || !m_mode.backslashes() || m_mode.ansiQuotes()
            || changesCharacterSet(kept))
            m_keepAll = true;
    }

    bool put(std::string_view text)
    {
        return text.empty() || m_out.write(text.data(), qint64(text.size())) == qint64(text.size());
    }

    std::size_t skipBlanks(std::size_t i) const
    {
        while (i < m_n && isBlank(m_p[i]))
            ++i;
        return i;
    }

    bool literal(std::size_t &i, std::string_view word) const
    {
        if (std::string_view(m_p + i, m_n - i).substr(0, word.size()) != word)
            return false;
        i += word.size();
        return true;
    }

    std::size_t next(char c, std::size_t from) const
    {
        const void *found = std::memchr(m_p + from, c, m_n - from);
        return found ? std::size_t(static_cast<const char *>(found) - m_p) : m_n;
    }

    // A name of the site's own database: `...` (a doubled ` inside) or a plain word.
    bool name(std::size_t &i) const
    {
        if (i < m_n && m_p[i] == '`') {
            std::size_t k = i + 1;
            for (;;) {
                if (k >= m_n || m_p[k] == '\n')
                    return false;
                if (m_p[k] == '`') {
                    if (k + 1 < m_n && m_p[k + 1] == '`') {
                        k += 2;
                        continue;
                    }
                    break;
                }
                ++k;
            }
            if (k == i + 1)
                return false;
            i = k + 1;
        } else {
            const std::size_t from = i;
            while (i < m_n && isWordChar(m_p[i]))
                ++i;
            if (i == from)
                return false;
        }
        return i >= m_n || m_p[i] != '.';
    }

    // A quoted string at i (on its opening quote), as the client and the server read it with
    // backslash escapes; i ends after it.
    bool string(std::size_t &i)
    {
        ++i;
        for (;;) {
            if (m_nextQuote < i)
                m_nextQuote = next('\'', i);
            if (m_nextSlash < i)
                m_nextSlash = next('\\', i);
            if (m_nextQuote >= m_n)
                return false;
            if (m_nextSlash < m_nextQuote) {
                i = m_nextSlash + 2;
                if (i > m_n)
                    return false;
                continue;
            }
            i = m_nextQuote + 1;
            if (i < m_n && m_p[i] == '\'') {
                ++i;
                continue;
            }
            return true;
        }
    }

    // One plain value: a string (with the _binary introducer or without), a hexadecimal
    // literal, NULL, or a number.
    bool value(std::size_t &i)
    {
        i = skipBlanks(i);
        if (i >= m_n)
            return false;
        if (m_p[i] == '\'')
            return string(i);
        if (literal(i, "_binary")) {
            i = skipBlanks(i);
            return i < m_n && m_p[i] == '\'' && string(i);
        }
        const std::size_t from = i;
        if (literal(i, "0x")) {
            while (i < m_n && isHexDigit(m_p[i]))
                ++i;
            return i > from + 2 && (i >= m_n || !isWordChar(m_p[i]));
        }
        if (startsWithNoCase(std::string_view(m_p + i, m_n - i), "null")) {
            i += 4;
            return i >= m_n || !isWordChar(m_p[i]);
        }
        if (m_p[i] == '-' || m_p[i] == '+')
            ++i;
        const std::size_t digits = i;
        while (i < m_n && isDigit(m_p[i]))
            ++i;
        bool some = i > digits;
        if (i < m_n && m_p[i] == '.') {
            ++i;
            const std::size_t fraction = i;
            while (i < m_n && isDigit(m_p[i]))
                ++i;
            some = some || i > fraction;
        }
        if (!some)
            return false;
        if (i < m_n && (m_p[i] == 'e' || m_p[i] == 'E')) {
            ++i;
            if (i < m_n && (m_p[i] == '-' || m_p[i] == '+'))
                ++i;
            const std::size_t exponent = i;
            while (i < m_n && isDigit(m_p[i]))
                ++i;
            if (i == exponent)
                return false;
        }
        return i >= m_n || !isWordChar(m_p[i]);
    }

    // "(" value, ... ")"
    bool row(std::size_t &i)
    {
        if (i >= m_n || m_p[i] != '(')
            return false;
        ++i;
        for (;;) {
            if (!value(i))
                return false;
            i = skipBlanks(i);
            if (i >= m_n)
                return false;
            if (m_p[i] == ')') {
                ++i;
                return true;
            }
            if (m_p[i] != ',')
                return false;
            ++i;
        }
    }

    // A plain row INSERT from pos: left out, but for the first row into its table and columns.
    // end is where the statement's ";" ends.
    bool rowStatement(std::size_t pos, std::size_t &end)
    {
        std::size_t i = skipBlanks(pos);
        const std::size_t start = i;
        if (!literal(i, "INSERT INTO ") && !literal(i, "INSERT IGNORE INTO ")
            && !literal(i, "REPLACE INTO "))
            return false;
        if (!name(i))
            return false;
        i = skipBlanks(i);
        if (i < m_n && m_p[i] == '(') {
            ++i;
            for (;;) {
                i = skipBlanks(i);
                if (!name(i))
                    return false;
                i = skipBlanks(i);
                if (i < m_n && m_p[i] == ')') {
                    ++i;
                    break;
                }
                if (i >= m_n || m_p[i] != ',')
                    return false;
                ++i;
            }
            i = skipBlanks(i);
        }
        if (!literal(i, "VALUES"))
            return false;
        const std::string_view head(m_p + start, i - start);
        i = skipBlanks(i);
        const std::size_t firstRow = i;
        if (!row(i))
            return false;
        const std::size_t firstRowEnd = i;
        for (;;) {
            i = skipBlanks(i);
            if (i >= m_n || m_p[i] != ',')
                break;
            i = skipBlanks(i + 1);
            if (!row(i))
                return false;
        }
        if (i >= m_n || m_p[i] != ';')
            return false;
        end = i + 1;
        // The client refuses a NUL byte outside --binary-mode; a very long statement is for the
        // client to judge.
        if (end - start > LongestLeftOut || std::memchr(m_p + start, 0, end - start))
            return false;
        if (m_firstRows.insert(head).second) {
            if (!put(head) || !put(" ")
                || !put(std::string_view(m_p + firstRow, firstRowEnd - firstRow)) || !put(";"))
                return false;
        }
        return true;
    }

    // Whether the client finds the delimiter at i. It reads each line without the CR before its
    // line feed: a delimiter that ends in a CR (set by a line that ends in two) is not found
    // where that CR stands.
    bool delimiterAt(std::size_t i) const
    {
        const std::size_t n = m_delimiter.size();
        if (std::string_view(m_p + i, m_n - i).substr(0, n) != m_delimiter)
            return false;
        return !(m_delimiter.back() == '\r' && i + n < m_n && m_p[i + n] == '\n');
    }

    // The command of the client the statement up to the delimiter is by its name, judged in the
    // form the client holds it in: its lines without the CR before each line feed. The rest of
    // it reads the same either way, but for a delimiter that ends in a CR in it.
    const util::sqltext::ClientCommand *statementCommand(std::string_view statement) const
    {
        if (m_delimiter.back() != '\r')
            return util::sqltext::namedCommand(statement, m_delimiter);
        std::string held;
        held.reserve(statement.size());
        for (std::size_t k = 0; k < statement.size(); ++k) {
            if (statement[k] != '\r' || k + 1 == statement.size() || statement[k + 1] != '\n')
                held += statement[k];
        }
        return util::sqltext::namedCommand(held, m_delimiter);
    }

    // The end of a statement kept as it is, found as the client finds it: past its delimiter
    // outside quotes and comments, or the end of the line of a delimiter command. Strings and
    // names are read as the SQL mode the dump starts with reads them: from a statement that
    // changes that, the dump is kept whole (followMode).
    std::size_t keptStatementEnd(std::size_t pos)
    {
        namespace sql = util::sqltext;
        const std::string_view dump(m_p, m_n);
        // Whether the statement holds text the client sends: before that, it looks for a command
        // of its own by name at the start of each line (after lines of comments too).
        bool text = false;
        std::size_t textStart = 0;
        // A comment stands inside that text: the client drops it from what it judges at the
        // delimiter, which is then not the text here.
        bool dropped = false;
        char quote = 0;
        bool comment = false;
        std::size_t i = pos;
        while (i < m_n) {
            const char c = m_p[i];
            if (quote) {
                if (c == '\\' && sql::escapesIn(quote, true, false))
                    i += 2;
                else {
                    if (c == quote)
                        quote = 0;
                    ++i;
                }
                continue;
            }
            if (comment) {
                const std::size_t close = dump.find("*/", i);
                if (close == std::string_view::npos)
                    return m_n;
                comment = false;
                i = close + 2;
                continue;
            }
            if (!text && (i == 0 || m_p[i - 1] == '\n')) {
                const std::size_t eol = next('\n', i);
                const std::size_t lineEnd = eol < m_n ? eol + 1 : m_n;
                std::string_view line(m_p + i, std::min(eol, m_n) - i);
                // The client reads a line without the CR before its line feed (the last line,
                // without one, keeps it).
                if (eol < m_n && !line.empty() && line.back() == '\r')
                    line.remove_suffix(1);
                if (const sql::ClientCommand *command = sql::namedCommand(line, m_delimiter)) {
                    // One that sets none, and any other command, is kept with everything after
                    // it.
                    if (command->letter == 'd') {
                        if (const auto set = sql::delimiterSet(line)) {
                            m_delimiter = *set;
                            return lineEnd;
                        }
                    }
                    m_keepAll = true;
                    return m_n;
                }
            }
            if (blankByte(c)) {
                ++i;
                continue;
            }
            // In the client's order: its own commands, the delimiter, comments, quotes.
            if (c == '\\' && i + 1 < m_n && sql::commandByLetter(m_p[i + 1])) {
                // A command of the client, wherever it stands. The sandbox switch, which
                // mysqldump writes first, changes nothing here; from any other (the delimiter's
                // "\\d" too), the dump is kept as it is.
                if (m_p[i + 1] != '-') {
                    m_keepAll = true;
                    return m_n;
                }
                i += 2;
            } else if (delimiterAt(i)) {
                // The client takes a statement that is a command of its own by name for that
                // command ("/* c */ DELIMITER $$;"): kept with everything after it. Where it
                // dropped a comment from the statement, its first word alone tells.
                const std::string_view statement = dump.substr(textStart, i - textStart);
                if (text
                    && (dropped ? sql::namedCommand(statement, {}, false)
                                : statementCommand(statement))) {
                    m_keepAll = true;
                    return m_n;
                }
                return i + m_delimiter.size();
            } else if (sql::lineCommentAt(dump, i)
                       || (!text && c == '-' && i + 1 < m_n && m_p[i + 1] == '-')) {
                // At a statement's start, "--" begins a comment whatever follows it.
                const std::size_t eol = next('\n', i);
                i = eol < m_n ? eol + 1 : m_n;
                dropped = dropped || text;
            } else if (sql::blockCommentAt(dump, i)) {
                comment = true;
                dropped = dropped || text;
                i += 2;
            } else if (c == '\'' || c == '"' || c == '`') {
                if (!text)
                    textStart = i;
                quote = c;
                text = true;
                ++i;
            } else {
                // "/*!" and "/*M!" begin text the server runs; a backslash before a byte that
                // names no command of the client stays with that byte ("\\N").
                if (!text)
                    textStart = i;
                text = true;
                i += c == '\\' && i + 1 < m_n ? 2 : 1;
            }
        }
        return m_n;
    }

    const char *m_p;
    std::size_t m_n;
    QFile &m_out;
    std::string m_delimiter = ";";
    bool m_keepAll = false;
    std::size_t m_nextQuote = 0;
    std::size_t m_nextSlash = 0;
    std::unordered_set<std::string_view> m_firstRows;
    util::sqltext::ModeFollower m_mode;
};

} // namespace

bool write(const QString &dump, const QString &out)
{
    QFile in(dump);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QFile target(out);
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const qint64 size = in.size();
    if (size == 0) {
        // Empty only when a read finds its end: a file whose length says nothing of what it
        // holds, or that cannot be read, is for the whole load to read and judge.
        char byte;
        return in.read(&byte, 1) == 0;
    }
    const uchar *mapped = in.map(0, size);
    if (!mapped)
        return false;
    std::string_view text(reinterpret_cast<const char *>(mapped), std::size_t(size));
    // Read from where the client begins: the outline's first line is the dump's.
    text.remove_prefix(util::sqltext::byteOrderMarkSize(text));
    Outline outline(text, target);
    const bool ok = outline.run();
    in.unmap(const_cast<uchar *>(mapped));
    target.close();
    return ok && target.error() == QFileDevice::NoError;
}

} // namespace DumpOutline
