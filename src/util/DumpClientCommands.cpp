#include "DumpClientCommands.h"

#include <QString>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace DumpClientCommands {

namespace {

struct Command
{
    std::string_view name;
    char letter; // of the backslash form
    bool takesArgument;
    bool allowed;
};

// The client's commands, as its help lists them.
constexpr Command Commands[] = {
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

// The longest statement text kept to be judged as a named command; a longer one whose first
// word names a command is taken for one.
constexpr std::size_t KeptStatement = 64 * 1024;

// The client copies the text of a delimiter command (from its name or backslash to the end of
// the line, or the whole statement it ends) into a buffer of 255 bytes and takes the argument
// from what fits: another delimiter than the line names, or none. A longer one is refused.
constexpr std::size_t CommandBuffer = 255;

// The client reads a line through a buffer of 1 GiB. A longer line it cuts where its buffer
// ends, which depends on where the line starts in its reads, and it reads the rest as a line of
// its own; a line that comes near is refused.
constexpr std::size_t LineBuffer = (std::size_t(1) << 30) - (std::size_t(1) << 20);

// The first byte of the set at or after pos, as text.find_first_of(set, pos) finds it. That
// looks each byte up in the set with a call of its own, and was most of the check's time: the
// bulk of a dump is inside strings, where the set is a quote and a backslash. Each byte of the
// set is searched for here with memchr, only as far as the nearest found so far.
std::size_t firstOf(std::string_view text, std::size_t pos, std::string_view set)
{
    std::size_t nearest = text.size();
    for (const char c : set) {
        if (nearest <= pos)
            break;
        if (const void *hit = std::memchr(text.data() + pos, c, nearest - pos))
            nearest = std::size_t(static_cast<const char *>(hit) - text.data());
    }
    return nearest < text.size() ? nearest : std::string_view::npos;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isWordChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
        || c == '$';
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
}

bool sameNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (lower(a[k]) != lower(b[k]))
            return false;
    return true;
}

std::string lowered(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        c = lower(c);
    return out;
}

const Command *byLetter(char letter)
{
    for (const Command &c : Commands)
        if (c.letter == letter)
            return &c;
    return nullptr;
}

// The client's argument of a command at the start of text (its name or backslash form first):
// the next word, or a quoted one; nothing when there is none or its quote is not closed.
std::optional<std::string> argument(std::string_view text)
{
    std::size_t p = 0;
    while (p < text.size() && isSpace(text[p]))
        ++p;
    const bool shortForm = p < text.size() && text[p] == '\\';
    if (shortForm)
        p += 2;
    else
        while (p < text.size() && !isSpace(text[p]))
            ++p;
    if (p >= text.size())
        return std::nullopt;
    while (p < text.size() && isSpace(text[p]))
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
            quote = 0;
            break;
        }
        out += c;
    }
    if (out.empty() || quote)
        return std::nullopt;
    return out;
}

// How the client reads quotes under the SQL mode the server tells it after each statement:
// with NO_BACKSLASH_ESCAPES a backslash in a string is a byte, with ANSI_QUOTES one in a
// double-quoted name. Not known: a mode that cannot be followed here.
struct Quoting
{
    bool known;
    bool ansiQuotes;
    bool noBackslash;
};
constexpr Quoting Plain { true, false, false };
constexpr Quoting Unknown { false, false, false };

class Scanner
{
public:
    static constexpr std::size_t ShownBytes = 80;

    // One line as read, without its line feed; eol: whether one ended it (the last line may
    // have none). Next, or Refused (the line holds what the dump may not give), or Last (the
    // client stops reading at a NUL byte on it).
    enum class Step { Next, Refused, Last };
    Step line(std::string_view raw, bool eol)
    {
        ++m_line;
        std::string_view line = raw;
        if (!line.empty() && line.back() == '\r' && eol)
            line.remove_suffix(1);
        // The client skips the byte order mark an editor may put first.
        if (m_line == 1 && line.substr(0, 3) == "\xEF\xBB\xBF")
            line.remove_prefix(3);
        // The client stops at a NUL byte; what it would have found on that line before it
        // counts still.
        const std::size_t nul = line.find('\0');
        const bool last = nul != std::string_view::npos;
        if (last)
            line = line.substr(0, nul);
        if (!readLine(line)) {
            m_shown.assign(raw.substr(0, ShownBytes));
            return Step::Refused;
        }
        if (m_openLine == m_line)
            m_openShown.assign(raw.substr(0, ShownBytes));
        return last ? Step::Last : Step::Next;
    }

    // Once the lines are read: 0 when the dump may be loaded, else the line refused and why.
    qsizetype end(Reason &why)
    {
        // The client sends what is left as a statement of its own, without a delimiter, as the
        // server then reads it: its commands were looked for line by line already. One left
        // inside a string, a name or a comment was cut short, or is read here otherwise than
        // the client reads it.
        if (m_inString || m_mlComment) {
            why = Reason::OpenStatement;
            m_shown = m_openShown;
            return m_openLine;
        }
        return 0;
    }

    qsizetype lines() const { return m_line; }
    // The start of the line refused, as the dump writes it.
    const std::string &shown() const { return m_shown; }
    Reason refused() const { return m_refused; }

private:
    // The client's own test of a line or a statement for a named command: its first word names
    // one, with an argument only where the command takes one, and the text holds neither "\g"
    // nor the delimiter (but for the delimiter command).
    const Command *named(std::string_view text) const
    {
        std::size_t p = 0;
        while (p < text.size() && isSpace(text[p]))
            ++p;
        text.remove_prefix(p);
        const std::size_t w = text.find_first_of(" \t");
        const std::string_view word = text.substr(0, w);
        if (word.size() > 9)
            return nullptr;
        bool someCommand = false;
        for (const Command &c : Commands)
            someCommand = someCommand || sameNoCase(word, c.name);
        if (!someCommand || text.find("\\g") != std::string_view::npos)
            return nullptr;
        const bool isDelimiter = text.size() >= 9 && sameNoCase(text.substr(0, 9), "delimiter");
        if (!isDelimiter && text.find(m_delimiter) != std::string_view::npos)
            return nullptr;
        bool hasArgument = false;
        if (w != std::string_view::npos) {
            std::size_t a = w;
            while (a < text.size() && isSpace(text[a]))
                ++a;
            hasArgument = a < text.size();
        }
        for (const Command &c : Commands) {
            if (!sameNoCase(word, c.name))
                continue;
            if (!hasArgument || (c.takesArgument && argument(text)))
                return &c;
        }
        return nullptr;
    }

    void setDelimiter(std::string_view commandText)
    {
        const std::optional<std::string> given = argument(commandText);
        if (given && given->find('\\') == std::string::npos)
            m_delimiter = given->substr(0, 15);
    }

    bool open() const
    {
        return !m_statement.empty() || m_statementCut || m_inString || m_mlComment;
    }

    // False when the line holds a command the dump may not give. Keeps the line on which the
    // statement open at its end began.
    bool readLine(std::string_view line)
    {
        const bool openBefore = open();
        m_statementEnded = false;
        if (!readStatements(line))
            return false;
        if (open() && (!openBefore || m_statementEnded))
            m_openLine = m_line;
        return true;
    }

    // A delimiter command the client reads whole: its new delimiter, if it gives one.
    bool delimiterCommand(std::string_view commandText)
    {
        if (commandText.size() > CommandBuffer) {
            m_refused = Reason::LongCommand;
            return false;
        }
        setDelimiter(commandText);
        return true;
    }

    bool readStatements(std::string_view line)
    {
        const bool unsure = !followed();
        if (unsure && line.find('\\') != std::string_view::npos)
            return false;
        if ((m_statement.empty() && !m_mlComment && !m_inString) || unsure) {
            if (const Command *c = named(line)) {
                if (!c->allowed)
                    return false;
                return c->letter != 'd' || delimiterCommand(line);
            }
        }

        for (std::size_t pos = 0; pos < line.size(); ++pos) {
            // Runs of characters that change nothing here go as one: the bulk of a dump is
            // inside strings.
            if (m_mlComment || (!m_needSpace && !(m_statement.empty() && !m_statementCut))) {
                std::size_t k = firstOf(line, pos, specials());
                if (k == std::string_view::npos)
                    k = line.size();
                if (k > pos) {
                    if (!m_mlComment)
                        append(line.substr(pos, k - pos));
                    pos = k;
                    if (pos >= line.size())
                        break;
                }
            }
            const char c = line[pos];
            const char c1 = pos + 1 < line.size() ? line[pos + 1] : '\0';
            const char c2 = pos + 2 < line.size() ? line[pos + 2] : '\0';
            const char c3 = pos + 3 < line.size() ? line[pos + 3] : '\0';
            if (isSpace(c) && m_statement.empty() && !m_statementCut)
                continue;
            // With backslash escapes off the client takes a backslash in a string for a byte
            // like any other, as the server does; with ANSI_QUOTES, one in a double-quoted name.
            if (!m_mlComment && c == '\\' && backslashEscapes(m_inString)) {
                if (pos + 1 >= line.size())
                    break;
                ++pos;
                if (m_inString || c1 == 'N') {
                    append("\\");
                    append(std::string_view(&c1, 1));
                    continue;
                }
                const Command *command = byLetter(c1);
                if (!command) {
                    append("\\");
                    append(std::string_view(&c1, 1));
                    continue;
                }
                if (!command->allowed)
                    return false;
                if (command->letter == 'd' && !delimiterCommand(line.substr(pos - 1)))
                    return false;
                if (command->takesArgument) {
                    // The client drops the argument: to the end of the comment, or past the
                    // delimiter.
                    if (m_ssComment) {
                        for (++pos; pos < line.size()
                             && !(line[pos] == '*' && pos + 1 < line.size()
                                  && line[pos + 1] == '/');
                             ++pos) { }
                        --pos;
                    } else {
                        for (++pos; pos < line.size()
                             && line.substr(pos, m_delimiter.size()) != m_delimiter;
                             ++pos) { }
                        if (pos >= line.size())
                            --pos;
                        else
                            pos += m_delimiter.size() - 1;
                    }
                }
                continue;
            }
            if (!m_mlComment && !m_inString
                && line.substr(pos, m_delimiter.size()) == m_delimiter) {
                pos += m_delimiter.size() - 1;
                if (!statementEnds())
                    return false;
                continue;
            }
            // "--" starts a comment when a space follows, and at the start of a statement
            // whatever follows.
            if (!m_mlComment && !m_inString
                && (c == '#'
                    || (c == '-' && c1 == '-'
                        && (isSpace(c2) || c2 == '\0'
                            || (m_statement.empty() && !m_statementCut)))))
                break;
            if (!m_inString && c == '/' && c1 == '*' && !(c2 == '!' || (c2 == 'M' && c3 == '!'))) {
                ++pos;
                m_mlComment = true;
                continue;
            }
            if (m_mlComment && !m_ssComment && c == '*' && c1 == '/') {
                ++pos;
                m_mlComment = false;
                m_needSpace = true;
                continue;
            }
            if (!m_inString && c == '/' && c1 == '*' && (c2 == '!' || (c2 == 'M' && c3 == '!')))
                m_ssComment = true;
            else if (!m_inString && m_ssComment && c == '*' && c1 == '/')
                m_ssComment = false;
            if (c == m_inString)
                m_inString = 0;
            else if (!m_mlComment && !m_inString && (c == '\'' || c == '"' || c == '`'))
                m_inString = c;
            if (!m_mlComment) {
                if (m_needSpace && !isSpace(c))
                    append(" ");
                m_needSpace = false;
                append(std::string_view(&c, 1));
            }
        }
        if ((!m_statement.empty() || m_statementCut) && !m_mlComment)
            append("\n");
        return true;
    }

    // The characters that may change the reading where it stands.
    std::string_view specials()
    {
        if (m_mlComment)
            return "*/";
        if (m_inString == '`')
            return "`";
        if (m_inString) {
            m_special.clear();
            if (backslashEscapes(m_inString))
                m_special += '\\';
            m_special += m_inString;
            return m_special;
        }
        m_special = "\\'\"`#-/*";
        m_special += m_delimiter.front();
        return m_special;
    }

    void append(std::string_view text)
    {
        if (m_statement.size() + text.size() <= KeptStatement)
            m_statement.append(text);
        else
            m_statementCut = true;
    }

    // Whether a backslash escapes the next byte in a string opened by quote (0: none), as the
    // client reads it under the SQL mode the server last told it.
    bool backslashEscapes(char quote) const
    {
        return quote != '`' && !(quote && m_quoting.noBackslash)
            && !(quote == '"' && m_quoting.ansiQuotes);
    }

    // At the delimiter: the statement is a named command, or goes to the server.
    bool statementEnds()
    {
        const std::string statement = std::move(m_statement);
        const bool cut = m_statementCut;
        m_statement.clear();
        m_statementCut = false;
        m_statementEnded = true;
        if (const Command *c = named(statement)) {
            if (!c->allowed || cut)
                return false;
            return c->letter != 'd' || delimiterCommand(statement);
        }
        if (cut) {
            // Only the first word matters now.
            std::size_t p = 0;
            while (p < statement.size() && isSpace(statement[p]))
                ++p;
            const std::string_view word = std::string_view(statement).substr(p).substr(
                0, statement.find_first_of(" \t", p) - p);
            for (const Command &command : Commands)
                if (sameNoCase(word, command.name))
                    return false;
        }
        followSqlMode(statement);
        return true;
    }

    // The SQL mode the server tells the client after a statement, as far as this can follow
    // it: the quoted modes a dump tool sets, and those it saves in variables and sets back.
    void followSqlMode(std::string_view statement)
    {
        // Only a SET or an EXECUTE (of a prepared SET) changes it; most statements are rows.
        std::size_t first = 0;
        while (first < statement.size()
               && (isSpace(statement[first]) || statement[first] == '/' || statement[first] == '*'
                   || statement[first] == '!' || statement[first] == 'M'
                   || (statement[first] >= '0' && statement[first] <= '9')))
            ++first;
        const std::string_view head = statement.substr(first, 7);
        if (!sameNoCase(head.substr(0, 3), "set") && !sameNoCase(head, "execute"))
            return;
        std::string text = lowered(statement);
        // Executable comments are statement text to the server.
        for (std::size_t at; (at = text.find("/*")) != std::string::npos;) {
            std::size_t e = at + 2;
            if (e < text.size() && text[e] == 'm')
                ++e;
            if (e < text.size() && text[e] == '!')
                ++e;
            while (e < text.size() && text[e] >= '0' && text[e] <= '9')
                ++e;
            text.replace(at, e - at, " ");
        }
        for (std::size_t at; (at = text.find("*/")) != std::string::npos;)
            text.replace(at, 2, " ");
        std::size_t p = text.find_first_not_of(" \t\r\n\v\f");
        if (p == std::string::npos)
            return;
        text.erase(0, p);
        if (text.rfind("execute", 0) == 0 && followed()) {
            m_quoting = Unknown;
            return;
        }
        if (text.rfind("set", 0) != 0 || (text.size() > 3 && isWordChar(text[3])))
            return;
        if (text.find("sql_mode") == std::string::npos)
            return;
        std::string_view rest = std::string_view(text).substr(3);
        // One assignment after another, split at commas outside quotes.
        while (!rest.empty()) {
            std::size_t k = 0;
            char quote = 0;
            for (; k < rest.size(); ++k) {
                const char c = rest[k];
                if (quote) {
                    if (c == '\\' && backslashEscapes(quote))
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
                // A function makes the value: not followed.
                m_quoting = Unknown;
                return;
            }
            assign(rest.substr(0, k));
            rest = k < rest.size() ? rest.substr(k + 1) : std::string_view();
        }
    }

    bool followed() const { return m_quoting.known; }

    static std::string_view trimmed(std::string_view s)
    {
        while (!s.empty() && isSpace(s.front()))
            s.remove_prefix(1);
        while (!s.empty() && isSpace(s.back()))
            s.remove_suffix(1);
        return s;
    }

    static std::string unquotedName(std::string_view s)
    {
        std::string out;
        for (char c : s)
            if (c != '`')
                out += c;
        for (std::string_view scope : { "session ", "local ", "@@session.", "@@local.", "@@" })
            if (out.rfind(scope, 0) == 0)
                out.erase(0, scope.size());
        return std::string(trimmed(out));
    }

    // A quoted list of modes, lowered, as the server takes it: names and commas. One written
    // otherwise (escapes, doubled quotes) is not followed.
    static Quoting quotingOf(std::string_view literal)
    {
        Quoting q = Plain;
        while (!literal.empty()) {
            const std::size_t comma = literal.find(',');
            const std::string_view mode = trimmed(literal.substr(0, comma));
            literal
                = comma == std::string_view::npos ? std::string_view() : literal.substr(comma + 1);
            for (char c : mode)
                if (!isWordChar(c) || c == '$')
                    return Unknown;
            // ANSI and the modes of other servers include ANSI_QUOTES.
            for (std::string_view ansi :
                 { "ansi_quotes", "ansi", "oracle", "mssql", "db2", "postgresql", "maxdb" })
                q.ansiQuotes = q.ansiQuotes || mode == ansi;
            q.noBackslash = q.noBackslash || mode == "no_backslash_escapes";
        }
        return q;
    }

    // What value gives: a quoted list of modes, the current mode, a variable, DEFAULT.
    Quoting valueQuoting(std::string_view value) const
    {
        value = trimmed(value);
        if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"')
            && value.back() == value.front())
            return quotingOf(value.substr(1, value.size() - 2));
        const std::string name = unquotedName(value);
        if (name == "sql_mode")
            return m_quoting;
        if (value == "default")
            return Plain;
        if (!value.empty() && value.front() == '@') {
            const auto found = m_variables.find(std::string(value));
            return found == m_variables.end() ? Unknown : found->second;
        }
        return Unknown;
    }

    void assign(std::string_view assignment)
    {
        std::size_t eq = assignment.find(":=");
        std::size_t skip = 2;
        if (eq == std::string_view::npos) {
            eq = assignment.find('=');
            skip = 1;
        }
        if (eq == std::string_view::npos) {
            if (assignment.find("sql_mode") != std::string_view::npos)
                m_quoting = Unknown;
            return;
        }
        const std::string_view target = trimmed(assignment.substr(0, eq));
        const std::string_view value = assignment.substr(eq + skip);
        if (!target.empty() && target.front() == '@' && (target.size() < 2 || target[1] != '@')) {
            m_variables[std::string(target)] = valueQuoting(value);
            return;
        }
        if (unquotedName(target) != "sql_mode") {
            if (target.find("sql_mode") != std::string_view::npos)
                m_quoting = Unknown;
            return;
        }
        const Quoting q = valueQuoting(value);
        // Once unsure, always: what came before was read one way only.
        if (followed())
            m_quoting = q;
    }

    std::string m_delimiter = ";";
    char m_inString = 0;
    bool m_mlComment = false;
    bool m_ssComment = false;
    bool m_needSpace = false;
    std::string m_statement;
    bool m_statementCut = false;
    std::string m_special;
    qsizetype m_line = 0;
    qsizetype m_openLine = 0;
    Reason m_refused = Reason::Command;
    bool m_statementEnded = false;
    Quoting m_quoting = Plain;
    std::map<std::string, Quoting> m_variables;
    std::string m_shown;
    std::string m_openShown;
};

// Where a scan stands: the line refused (0 for none) and why, and the start of that line.
struct Verdict
{
    qsizetype line = 0;
    Reason why = Reason::Command;
    std::string shown;
};

enum class Fed { More, Done, Refused };

// Gives the scanner the complete lines at the start of text, and at the end of the dump (atEnd)
// the last one too; used gets the bytes given. A line is judged too long as soon as as much of
// it is read as the client reads as one line.
Fed feed(Scanner &scanner, std::string_view text, bool atEnd, std::size_t &used, Verdict &verdict)
{
    used = 0;
    while (used < text.size()) {
        const std::size_t eol = text.find('\n', used);
        const std::size_t end = eol == std::string_view::npos ? text.size() : eol;
        if (end - used >= LineBuffer) {
            verdict = { scanner.lines() + 1, Reason::LongLine, {} };
            return Fed::Refused;
        }
        if (eol == std::string_view::npos && !atEnd)
            return Fed::More;
        const Scanner::Step step
            = scanner.line(text.substr(used, end - used), eol != std::string_view::npos);
        used = eol == std::string_view::npos ? text.size() : eol + 1;
        if (step == Scanner::Step::Refused) {
            verdict = { scanner.lines(), scanner.refused(), scanner.shown() };
            return Fed::Refused;
        }
        if (step == Scanner::Step::Last)
            return Fed::Done;
    }
    return atEnd ? Fed::Done : Fed::More;
}

void finish(Scanner &scanner, Verdict &verdict)
{
    verdict.line = scanner.end(verdict.why);
    verdict.shown = scanner.shown();
}

QString message(const Verdict &verdict)
{
    if (verdict.line <= 0)
        return QString();
    if (verdict.why == Reason::LongLine)
        return QStringLiteral("The database dump was not loaded: line %1 is longer than the "
                              "database client reads as one line.")
            .arg(verdict.line);
    const QString shown
        = QString::fromUtf8(verdict.shown.data(), qsizetype(verdict.shown.size())).trimmed();
    QString text;
    switch (verdict.why) {
    case Reason::OpenStatement:
        text = QStringLiteral("The database dump was not loaded: its last statement, from "
                              "line %1 (\"%2\"), does not end, as in a dump that was cut short.");
        break;
    case Reason::LongCommand:
        text = QStringLiteral("The database dump was not loaded: line %1 (\"%2\") holds a "
                              "delimiter command longer than the database client reads.");
        break;
    default:
        text = QStringLiteral("The database dump was not loaded: line %1 (\"%2\") holds a "
                              "command for the database client, which a dump may not give.");
    }
    return text.arg(verdict.line).arg(shown);
}

// What the dump is read in; a longer line makes it grow, up to the client's line buffer.
constexpr std::size_t ReadBytes = std::size_t(4) << 20;

} // namespace

qsizetype firstRefusedLine(QByteArrayView dump, Reason *why)
{
    Scanner scanner;
    Verdict verdict;
    std::size_t used = 0;
    if (feed(scanner, std::string_view(dump.data(), std::size_t(dump.size())), true, used, verdict)
        != Fed::Refused)
        finish(scanner, verdict);
    if (why)
        *why = verdict.why;
    return verdict.line;
}

QString refusal(int dumpFd, const QString &shownName)
{
    // Read as the client reads it, to its end, whatever size the file claims: a dump that
    // cannot be read whole is not one this can vouch for.
    const auto unreadable = [&](int err) -> QString {
        return QStringLiteral("The database dump was not loaded: ") + shownName
            + QStringLiteral(" cannot be read (") + QString::fromLocal8Bit(std::strerror(err))
            + QStringLiteral(").");
    };
    struct stat st;
    if (::fstat(dumpFd, &st) != 0)
        return unreadable(errno);
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("The database dump was not loaded: ") + shownName
            + QStringLiteral(" is not a plain file.");
    Scanner scanner;
    Verdict verdict;
    std::vector<char> buffer(ReadBytes);
    std::size_t have = 0;
    off_t offset = 0;
    for (;;) {
        if (have == buffer.size())
            buffer.resize(buffer.size() * 2);
        const ssize_t got = ::pread(dumpFd, buffer.data() + have, buffer.size() - have, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return unreadable(errno);
        offset += got;
        have += std::size_t(got);
        const bool atEnd = got == 0;
        std::size_t used = 0;
        const Fed fed = feed(scanner, std::string_view(buffer.data(), have), atEnd, used, verdict);
        if (fed == Fed::Refused)
            return message(verdict);
        if (fed == Fed::Done)
            break;
        std::memmove(buffer.data(), buffer.data() + used, have - used);
        have -= used;
    }
    finish(scanner, verdict);
    return message(verdict);
}

} // namespace DumpClientCommands
