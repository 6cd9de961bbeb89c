#include "DumpClientCommands.h"

#include "util/ClientDelimiter.h"
#include "util/SqlModeFollower.h"
#include "util/SqlTextRules.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace DumpClientCommands {

namespace {

using util::sqltext::ClientCommand;

// The longest statement text kept to be judged as a named command; a longer one whose first
// word names a command is taken for one.
constexpr std::size_t KeptStatement = 64 * 1024;

// The client takes the argument of a delimiter command from the first bytes of its text only
// (util::sqltext::CommandBufferSize): another delimiter than the line names, or none. A longer
// one is refused.
constexpr std::size_t CommandBuffer = util::sqltext::CommandBufferSize;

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

using util::sqltext::blankByte;
using util::sqltext::byteOrderMarkSize;

// Where a reading stands: the line refused (0 for none) and why, and the start of that line.
struct Verdict
{
    qsizetype line = 0;
    Reason why = Reason::Command;
    std::string shown;
};

enum class Fed { More, Done, Refused };

// The client's reading of a dump, fed its bytes in pieces of any size: a line is read a window
// at a time, so that a line of any length costs a bounded amount of memory, and what is found
// does not depend on how the dump was cut into pieces.
class Scanner
{
public:
    static constexpr std::size_t ShownBytes = 80;

    // More: feed on. Done: the client stops reading here (a NUL byte). Refused: the verdict says
    // why.
    Fed feed(std::string_view bytes)
    {
        while (!bytes.empty()) {
            const std::size_t eol = bytes.find('\n');
            // A line that begins and ends in the piece is read where it stands.
            if (m_lineBytes == 0 && eol != npos && eol < LineBuffer) {
                if (const Fed f = wholeLine(bytes.substr(0, eol)); f != Fed::More)
                    return f;
                bytes.remove_prefix(eol + 1);
                continue;
            }
            const std::size_t take = eol == npos ? bytes.size() : eol;
            if (m_lineBytes + take >= LineBuffer)
                return longLine();
            m_lineBytes += take;
            if (m_lineHead.size() < ShownBytes)
                m_lineHead.append(bytes.substr(0, std::min(take, ShownBytes - m_lineHead.size())));
            if (!m_stopped)
                m_buffer.append(bytes.substr(0, take));
            bytes.remove_prefix(take);
            if (eol == npos) {
                if (!m_stopped && m_buffer.size() >= Window + Lookahead) {
                    const std::size_t done = readPart(m_buffer, false);
                    if (!m_stopped)
                        m_buffer.erase(0, done);
                }
                continue;
            }
            bytes.remove_prefix(1);
            if (const Fed f = lineEnds(true); f != Fed::More)
                return f;
        }
        return Fed::More;
    }

    // The dump's end (stopped: the client stops reading before it): its last line, and the
    // statement left open.
    void finish(bool stopped)
    {
        if (!stopped && (m_lineBytes > 0 || !m_buffer.empty())) {
            if (lineEnds(false) == Fed::Refused)
                return;
        }
        // The client sends what is left as a statement of its own, without a delimiter, as the
        // server then reads it: its commands were looked for line by line already. One left
        // inside a string, a name or a comment was cut short, or is read here otherwise than
        // the client reads it.
        if (m_inString || m_mlComment)
            m_verdict = { m_openLine, Reason::OpenStatement, m_openShown };
    }

    const Verdict &verdict() const { return m_verdict; }

private:
    // A line is read in windows of this many bytes, each with this many bytes after it at hand:
    // the client's look at a delimiter command reaches 255 bytes on, the delimiter 15.
    static constexpr std::size_t Window = std::size_t(1) << 20;
    static constexpr std::size_t Lookahead = 1024;
    static_assert(Lookahead > CommandBuffer + 16);

    Fed longLine()
    {
        m_verdict = { m_line + 1, Reason::LongLine, {} };
        return Fed::Refused;
    }

    // The line read so far has given its verdict (refused, or the client's stop at a NUL byte):
    // the rest of it is only counted, since a line the client reads in pieces is refused for
    // that first.
    void stop(Fed outcome)
    {
        m_stopped = true;
        m_stoppedWith = outcome;
        m_buffer.clear();
        m_buffer.shrink_to_fit();
    }

    void refuse()
    {
        m_verdict = { m_line + 1, m_refused, lineHead() };
        stop(Fed::Refused);
    }

    // The first bytes of the line, as the dump writes them.
    std::string lineHead() const
    {
        return m_rawLine.data() ? std::string(m_rawLine.substr(0, ShownBytes)) : m_lineHead;
    }

    // A line given whole (raw, without its line feed).
    Fed wholeLine(std::string_view raw)
    {
        m_rawLine = raw;
        std::string_view line = raw;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        readPart(line, true);
        m_rawLine = {};
        return nextLine();
    }

    // The end of the line gathered in the buffer (eol: a line feed ended it; the last line may
    // have none).
    Fed lineEnds(bool eol)
    {
        if (!m_stopped) {
            std::string_view line = m_buffer;
            if (eol && !line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            readPart(line, true);
        }
        return nextLine();
    }

    // On to the next line: what the line read gave.
    Fed nextLine()
    {
        const bool stopped = m_stopped;
        const Fed outcome = m_stoppedWith;
        ++m_line;
        m_lineBytes = 0;
        m_lineHead.clear();
        m_buffer.clear();
        m_lineStarted = false;
        m_lineIsCommand = false;
        m_skip = 0;
        m_stopped = false;
        m_stoppedWith = Fed::More;
        return stopped ? outcome : Fed::More;
    }

    // Reads text, the part of the line at hand: all of it when final (the line ends there),
    // else the part that has Lookahead bytes after it. How much of text it read.
    std::size_t readPart(std::string_view text, bool final)
    {
        std::size_t skipped = 0;
        if (!m_lineStarted) {
            m_lineStarted = true;
            if (m_line == 0)
                skipped = byteOrderMarkSize(text);
            m_openBefore = open();
            m_statementEnded = false;
            m_lineUnsure = !followed();
            // The client knows it is inside a comment the server runs only on the line where
            // that comment begins: on a later line, a command's argument runs to the delimiter.
            m_ssComment = false;
            m_checkNamed = (m_statement.empty() && !m_mlComment && !m_inString) || m_lineUnsure;
        }
        text.remove_prefix(skipped);
        // The client stops at a NUL byte; what it would have found on that line before it
        // counts still.
        bool last = false;
        if (const std::size_t nul = text.find('\0'); nul != npos) {
            text = text.substr(0, nul);
            final = true;
            last = true;
        }
        const std::size_t limit = final ? text.size() : text.size() - Lookahead;
        std::size_t done = 0;
        if (!readText(text, limit, final, done)) {
            refuse();
            return skipped + done;
        }
        if (final) {
            if ((!m_statement.empty() || m_statementCut) && !m_mlComment && !m_lineIsCommand)
                append("\n");
            if (open() && (!m_openBefore || m_statementEnded)) {
                m_openLine = m_line + 1;
                m_openShown = lineHead();
            }
            if (last)
                stop(Fed::Done);
        }
        return skipped + done;
    }

    // The client's own test of a line or a statement for a named command
    // (util::sqltext::namedCommand). whole: text is all there is; else it is the start of a
    // longer line, where a command's name is taken for a command unless the start already holds
    // "\g" or the delimiter (a dump tool writes no such line).
    const ClientCommand *named(std::string_view text, bool whole = true) const
    {
        return util::sqltext::namedCommand(text, m_delimiter, whole);
    }

    void setDelimiter(std::string_view commandText)
    {
        if (const std::optional<std::string> given = util::sqltext::delimiterSet(commandText))
            m_delimiter = *given;
    }

    bool open() const
    {
        return !m_statement.empty() || m_statementCut || m_inString || m_mlComment;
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

    // Reads [0, limit) of the line's text at hand (the rest, up to its end when final, only
    // looked at); done: how far it read (limit or past it). False when the text holds a
    // command the dump may not give.
    bool readText(std::string_view line, std::size_t limit, bool final, std::size_t &done)
    {
        m_refused = Reason::Command;
        // Where the mode cannot be followed, every backslash is taken for a command.
        if (m_lineUnsure && line.find('\\') != npos)
            return false;
        if (m_checkNamed) {
            const std::size_t first = line.find_first_not_of(" \t\n\r\v\f");
            if (first != npos || final) {
                m_checkNamed = false;
                if (const ClientCommand *c = named(line, final)) {
                    if (!c->allowed)
                        return false;
                    if (c->letter == 'd' && !delimiterCommand(line))
                        return false;
                    if (!final && c->letter != 'd')
                        return false; // a command of a line too long to judge here
                    done = line.size();
                    m_skip = 'l';
                    m_lineIsCommand = true;
                    return true;
                }
            }
        }

        std::size_t pos = 0;
        for (; pos < limit; ++pos) {
            if (m_skip == 'l') {
                pos = line.size();
                break;
            }
            if (m_skip == 'c') {
                // The argument of a command inside a comment the server runs: to its end.
                const std::size_t k = line.find("*/", pos);
                if (k == npos) {
                    pos = final ? line.size() : std::max(pos, limit);
                    break;
                }
                m_skip = 0;
                pos = k;
            } else if (m_skip == 'd') {
                // The argument of a command: past the delimiter, which ends no statement here.
                const std::size_t k = line.find(m_delimiter, pos);
                if (k == npos) {
                    pos = final ? line.size() : std::max(pos, limit);
                    break;
                }
                m_skip = 0;
                pos = k + m_delimiter.size() - 1;
                continue;
            }
            // Runs of characters that change nothing here go as one: the bulk of a dump is
            // inside strings.
            if (m_mlComment || (!m_needSpace && !(m_statement.empty() && !m_statementCut))) {
                std::size_t k = firstOf(line.substr(0, limit), pos, specials());
                if (k == npos)
                    k = limit;
                if (k > pos) {
                    if (!m_mlComment)
                        append(line.substr(pos, k - pos));
                    pos = k;
                    if (pos >= limit)
                        break;
                }
            }
            const char c = line[pos];
            const char c1 = pos + 1 < line.size() ? line[pos + 1] : '\0';
            if (blankByte(c) && m_statement.empty() && !m_statementCut)
                continue;
            // With backslash escapes off the client takes a backslash in a string for a byte
            // like any other, as the server does; with ANSI_QUOTES, one in a double-quoted name.
            if (!m_mlComment && c == '\\' && (!m_inString || m_mode.escapesIn(m_inString))) {
                if (pos + 1 >= line.size()) {
                    pos = line.size();
                    break;
                }
                ++pos;
                if (m_inString || c1 == 'N') {
                    append("\\");
                    append(std::string_view(&c1, 1));
                    continue;
                }
                const ClientCommand *command = util::sqltext::commandByLetter(c1);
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
                    // The client drops the argument, as the scan and the rewrite read it: to the
                    // end of the comment, or past the delimiter. Where that stands past the
                    // text at hand (a window of a longer line), the reading skips on to it.
                    const std::size_t next
                        = util::sqltext::afterBackslash(line, pos - 1, m_ssComment, m_delimiter);
                    if (next < line.size() || final) {
                        pos = next - 1;
                        continue;
                    }
                    m_skip = m_ssComment ? 'c' : 'd';
                }
                continue;
            }
            if (!m_mlComment && !m_inString
                && line.substr(pos, m_delimiter.size()) == m_delimiter) {
                pos += m_delimiter.size() - 1;
                if (!statementEnds())
                    return false;
                // A statement whose mode cannot be followed leaves the rest of the line unsure
                // too.
                if (!m_lineUnsure && !followed()) {
                    m_lineUnsure = true;
                    if (line.find('\\', pos) != npos)
                        return false;
                }
                continue;
            }
            // "--" starts a comment when a space follows, and at the start of a statement
            // whatever follows.
            if (!m_mlComment && !m_inString
                && (util::sqltext::lineCommentAt(line, pos)
                    || (c == '-' && c1 == '-' && m_statement.empty() && !m_statementCut))) {
                m_skip = 'l';
                pos = line.size();
                break;
            }
            if (!m_inString && util::sqltext::blockCommentAt(line, pos)) {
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
            if (!m_inString && c == '/' && c1 == '*' && !util::sqltext::blockCommentAt(line, pos))
                m_ssComment = true;
            else if (!m_inString && m_ssComment && c == '*' && c1 == '/')
                m_ssComment = false;
            if (c == m_inString)
                m_inString = 0;
            else if (!m_mlComment && !m_inString && (c == '\'' || c == '"' || c == '`'))
                m_inString = c;
            if (!m_mlComment) {
                if (m_needSpace && !blankByte(c))
                    append(" ");
                m_needSpace = false;
                append(std::string_view(&c, 1));
            }
        }
        done = std::min(pos, line.size());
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
            if (m_mode.escapesIn(m_inString))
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

    // At the delimiter: the statement is a named command, or goes to the server.
    bool statementEnds()
    {
        const std::string statement = std::move(m_statement);
        const bool cut = m_statementCut;
        m_statement.clear();
        m_statementCut = false;
        m_statementEnded = true;
        if (const ClientCommand *c = named(statement)) {
            if (!c->allowed || cut)
                return false;
            return c->letter != 'd' || delimiterCommand(statement);
        }
        if (cut) {
            // Only the first word matters now.
            std::size_t p = 0;
            while (p < statement.size() && blankByte(statement[p]))
                ++p;
            const std::string_view word = std::string_view(statement).substr(p).substr(
                0, statement.find_first_of(" \t", p) - p);
            if (util::sqltext::namedCommand(word, {}, false))
                return false;
        }
        // The SQL mode the server tells the client after the statement, as far as it can be
        // followed.
        m_mode.statement(statement, m_delimiter);
        return true;
    }

    bool followed() const { return m_mode.followed(); }

    static constexpr std::size_t npos = std::string_view::npos;

    std::string m_delimiter = ";";
    char m_inString = 0;
    bool m_mlComment = false;
    bool m_ssComment = false;
    bool m_needSpace = false;
    std::string m_statement;
    bool m_statementCut = false;
    std::string m_special;
    qsizetype m_line = 0; // lines read whole
    qsizetype m_openLine = 0;
    Reason m_refused = Reason::Command;
    bool m_statementEnded = false;
    util::sqltext::ModeFollower m_mode;
    std::string m_openShown;
    Verdict m_verdict;

    // The line being read.
    std::string m_buffer; // what is left of it to read, at most a window and its look ahead
    std::size_t m_lineBytes = 0;
    std::string m_lineHead; // its first bytes, as the dump writes them
    bool m_lineStarted = false;
    bool m_openBefore = false;
    bool m_lineUnsure = false;
    bool m_checkNamed = false;
    bool m_lineIsCommand = false; // the line is a command of the client, read whole
    // What the rest of the line is skipped to: 'l' its end, 'c' the end of a comment the
    // server runs, 'd' past the delimiter; 0 nothing.
    char m_skip = 0;
    std::string_view m_rawLine; // the line given whole, while it is read
    bool m_stopped = false;
    Fed m_stoppedWith = Fed::More;
};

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

// What the dump is read in.
constexpr std::size_t ReadBytes = std::size_t(4) << 20;

// The verdict on a dump fed in pieces by next (false at the end).
template<class Next>
Verdict judge(Next &&next)
{
    Scanner scanner;
    std::string_view piece;
    Fed fed = Fed::More;
    while (fed == Fed::More && next(piece))
        fed = scanner.feed(piece);
    if (fed != Fed::Refused)
        scanner.finish(fed == Fed::Done);
    return scanner.verdict();
}

} // namespace

qsizetype firstRefusedLine(QByteArrayView dump, Reason *why, std::size_t piece)
{
    std::string_view rest(dump.data(), std::size_t(dump.size()));
    const Verdict verdict = judge([&](std::string_view &next) {
        if (rest.empty())
            return false;
        next = rest.substr(0, std::max<std::size_t>(piece, 1));
        rest.remove_prefix(next.size());
        return true;
    });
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
    std::vector<char> buffer(ReadBytes);
    off_t offset = 0;
    int readError = 0;
    const Verdict verdict = judge([&](std::string_view &next) {
        for (;;) {
            const ssize_t got = ::pread(dumpFd, buffer.data(), buffer.size(), offset);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                readError = errno;
                return false;
            }
            offset += got;
            next = std::string_view(buffer.data(), std::size_t(got));
            return got > 0;
        }
    });
    if (readError)
        return unreadable(readError);
    return message(verdict);
}

} // namespace DumpClientCommands
