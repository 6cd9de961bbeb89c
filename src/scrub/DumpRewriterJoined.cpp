#include "scrub/DumpRewriter.h"
#include "scrub/DumpRewriterParts.h"

#include "util/ClientDelimiter.h"
#include "util/SqlTextRules.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace scrub {

namespace {
// A mapped line is read for where it leaves its statement this much at a time, its pages let go
// of behind.
constexpr std::size_t LexWindow = std::size_t(1) << 20;
// The text of a statement that names the SQL mode is read for what it sets as far as the client
// keeps a statement's text for its own reading.
constexpr std::size_t KeptStatement = 64 * 1024;

// Where a statement read with backslash escapes on and the delimiter ";" ends, as the rewrite
// of lines reads it: a delimiter that a command of the client sets in it, and a comment the
// server runs left open, end with the call.
std::size_t statementEndAt(std::string_view text, std::size_t from, char &in, bool ansiQuotes)
{
    std::string delimiter = ";";
    bool serverComment = false;
    return sqltext::statementEndFast(text, from, in, true, ansiQuotes, delimiter, serverComment);
}

// Whether a block read with the delimiter ";" (as the rewrite of lines reads it) holds a command
// of the client that may set another: outside literals, names and comments.
bool holdsDelimiterCommand(std::string_view bytes, char sep, bool ansiQuotes)
{
    // Each line is read once, on from the hit before on the same line: a hit's first byte ends
    // no literal, comment or escape, so the reading can stop there and go on.
    std::size_t lineEnd = 0; // of the line read so far
    std::size_t read = 0;
    char in = 0;
    for (std::size_t hit = util::sqltext::findDelimiterCommand(bytes); hit != npos;
         hit = util::sqltext::findDelimiterCommand(bytes, hit + 1)) {
        if (hit >= lineEnd) {
            const void *prev = hit ? memrchr(bytes.data(), sep, hit) : nullptr;
            read = prev ? std::size_t(static_cast<const char *>(prev) - bytes.data()) + 1 : 0;
            const void *next = std::memchr(bytes.data() + hit, sep, bytes.size() - hit);
            lineEnd
                = next ? std::size_t(static_cast<const char *>(next) - bytes.data()) : bytes.size();
            in = 0;
        }
        for (;;) {
            const std::size_t end = statementEndAt(bytes.substr(0, hit), read, in, ansiQuotes);
            if (end == npos)
                break;
            read = end + 1;
        }
        read = hit;
        if (!in)
            return true;
    }
    return false;
}

// Nothing but blanks: a line that ends with the statement before it.
bool blankText(std::string_view s)
{
    for (const char c : s) {
        if (c != ' ' && c != '\t' && c != '\r')
            return false;
    }
    return true;
}

// Reads one line of a block with backslash escapes on, as the rewrite of lines reads it (no
// literal open where it begins): false when a statement of it that names the SQL mode outside a
// literal may run on past the line, or may have begun before it and is no SET.
bool lineModes(std::string_view line, sqltext::ModeFollower &follower)
{
    char in = 0;
    bool first = true;
    for (std::size_t start = 0; start <= line.size();) {
        const std::size_t end = statementEndAt(line, start, in, follower.ansiQuotes());
        const std::size_t stop = end == npos ? line.size() : end;
        const std::string_view statement = line.substr(0, stop);
        // Where the statement stands at each name, read on from the name before: a name's first
        // byte ends no literal, comment or escape, so the reading can stop there and go on.
        char at = 0;
        std::size_t read = start;
        for (std::size_t q = sqltext::findModeName(statement, start); q != npos;
             q = sqltext::findModeName(statement, q + 1)) {
            statementEndAt(line.substr(0, q), read, at, follower.ansiQuotes());
            read = q;
            if (at == '\'' || at == '"' || at == '`' || at == sqltext::InArgument)
                continue; // a value, a name, or a command's argument, which goes nowhere
            if (at == '#')
                break; // a comment to the end of the line
            if (end == npos)
                return false;
            if (!follower.statement(line.substr(start, end - start)) && first)
                return false;
            break;
        }
        if (end == npos)
            return true;
        start = end + 1;
        first = false;
    }
    return true;
}

} // namespace

bool DumpRewriter::textSwitchesMode(std::string_view bytes, sqltext::ModeFollower &follower) const
{
    std::size_t name = sqltext::findModeName(bytes, 0);
    if (name == npos)
        return false;
    const sqltext::ModeFollower before = follower;
    const bool backslashes = follower.backslashes();
    const bool ansiQuotes = follower.ansiQuotes();
    while (name != npos) {
        const void *prev = name ? memrchr(bytes.data(), m_sep, name) : nullptr;
        const std::size_t lineStart
            = prev ? std::size_t(static_cast<const char *>(prev) - bytes.data()) + 1 : 0;
        const void *sep = std::memchr(bytes.data() + name, m_sep, bytes.size() - name);
        const std::size_t lineEnd
            = sep ? std::size_t(static_cast<const char *>(sep) - bytes.data()) : bytes.size();
        if (!lineModes(bytes.substr(lineStart, lineEnd - lineStart), follower)
            || follower.backslashes() != backslashes || follower.ansiQuotes() != ansiQuotes) {
            follower = before;
            return true;
        }
        name = sqltext::findModeName(bytes, lineEnd);
    }
    return false;
}

bool DumpRewriter::switchesMode(const DumpReader::Block &block,
                                sqltext::ModeFollower &follower) const
{
    // The reader looked for the name and for what may begin a delimiter command as it read
    // (run() asks it to): a block that holds neither changes nothing.
    if (!block.namesMode)
        return false;
    // A long line that names the mode, or may hold a delimiter command, is read by the rewrite
    // that follows it.
    if (block.isLong)
        return true;
    // Statements are split at ";" by the rewrite of lines: from a command of the client that
    // may set another delimiter on, the rewrite that follows each statement takes over.
    if (holdsDelimiterCommand(block.bytes, m_sep, follower.ansiQuotes()))
        return true;
    return textSwitchesMode(block.bytes, follower);
}

void DumpRewriter::followMode()
{
    const bool backslashes = m_follower.backslashes();
    if (sqltext::backslashEscapes(m_style) != backslashes)
        prepare(backslashes ? m_escapedStyle : sqltext::QuoteStyle::Plain);
    m_ansiQuotes = m_follower.ansiQuotes();
    m_scrubber.setAnsiQuotes(m_ansiQuotes);
}

// Each statement is read in the SQL mode the statements before it left, as the client reads it:
// where one changes whether backslashes escape, what comes before its end is rewritten in the
// mode before it (a part of a line, when the line goes on after it), and the rest in the new one.
// With backslash escapes off, a dump writes the line ends inside its values as they are, so one
// statement can stand on several lines. (With them on, the dump tools escape every line end, and
// the rewrite of lines reads each line on its own; here, where the mode or the delimiter is
// followed, a literal left open at a line's end goes on into the next, as the client reads it,
// whatever the mode.) Such a statement is rewritten as one line: its serialized lengths count the
// line ends in it, and no literal is read as closed where a line ends. The line ends inside it are bytes of the values
// and stay as they are; only the one that ends the statement is made the dump's. The lines
// whose statement ends on them go through the rewrite of a block as always. A statement that
// goes on past the block read is rewritten mapped from the dump, as a long line is, however long
// it is. Cutting the dump or its long lines among threads would read each part as if no
// statement were open where it begins, in the mode of the head: one thread does it all.
bool DumpRewriter::runFollowing(DumpReader &reader, DumpWriter &writer,
                                const DumpReader::Block *first, bool giveBackFirst)
{
    if (!first)
        reader.setLongLines(m_longLine);
    m_handedBack = false;
    followMode();
    // The rewrite of lines hands over where the delimiter is still ";".
    m_delimiter = ";";
    // Text of a statement stands since the last statement's end: the client looks for its
    // commands at the start of a line only where none does.
    bool begun = false;
    char in = 0; // where the text read so far leaves its statement
    bool pending = false; // a statement begun in a block before the one at hand goes on
    std::uint64_t pendingStart = 0;
    std::uint64_t at = m_bytesRead; // where the next block begins in the dump
    std::uint64_t statementStart = at;
    bool named = false; // the statement read so far names the SQL mode
    DumpReader::Mapping mapped;
    auto rewriteRange = [&](std::uint64_t from, std::uint64_t to, bool lineEnds) {
        DumpReader::Block range;
        range.isLong = true;
        range.offset = from;
        range.size = to - from;
        pending = false;
        return processLong(reader, range, writer, lineEnds);
    };
    // The statement that ends at end (its ";"), held in held from heldAt when it lies there:
    // true when the mode it leaves reads literals otherwise.
    // A statement that is a delimiter command sets the delimiter; the client sends it nowhere.
    auto statementEnds = [&](std::uint64_t end, std::string_view held, std::uint64_t heldAt) {
        const std::uint64_t start = statementStart;
        statementStart = end + m_delimiter.size();
        begun = false;
        const bool wasNamed = named;
        named = false;
        const std::size_t size = std::size_t(std::min<std::uint64_t>(end - start, KeptStatement));
        std::string read;
        std::string_view text;
        if (start >= heldAt && start - heldAt + size <= held.size()) {
            text = held.substr(std::size_t(start - heldAt), size);
        } else {
            if (!reader.readRange(start, size, read))
                return false; // the reader says why
            text = read;
        }
        if (util::sqltext::followDelimiterCommand(sqltext::afterComments(text), m_delimiter)
            || !wasNamed)
            return false;
        m_follower.written(text, m_delimiter);
        return m_follower.backslashes() != sqltext::backslashEscapes(m_style)
            || m_follower.ansiQuotes() != m_ansiQuotes;
    };
    // The part of the line after a statement that changes the mode: "" when only blanks follow.
    auto after = [&](std::string_view text, std::size_t cut, std::size_t end) {
        std::string_view rest = text.substr(cut, end - cut);
        return blankText(rest) ? std::string_view() : rest;
    };
    bool taken = first != nullptr;
    for (bool read = false;; read = true) {
        // Where nothing is left open and the reading is the rewrite of lines' again, the blocks
        // after go back to it (each call rewrites a block at least).
        if (read && !pending && !in && !begun && m_delimiter == ";" && m_follower.followed()
            && m_follower.backslashes() && !m_follower.ansiQuotes() && m_style == m_escapedStyle) {
            reader.giveBackCurrent();
            m_handedBack = true;
            break;
        }
        const DumpReader::Block block = taken ? *first : reader.next(m_sep);
        const bool giveBack = taken && giveBackFirst;
        taken = false;
        if (block.end())
            break;
        if (block.isLong) {
            m_bytesRead += block.size;
            if (!reader.map(block, mapped))
                return false;
            const std::string_view text = mapped.bytes();
            std::size_t length = text.size();
            if (length && text[length - 1] == m_sep)
                --length;
            if (!pending)
                pendingStart = block.offset;
            bool switchAtEnd = false;
            const char inAtStart = in;
            std::size_t lastEnd = npos; // where the last statement ended on the line
            bool serverComment = false;
            for (std::size_t from = 0; from < length;) {
                // A window never ends inside a mark of two bytes, an escape or the delimiter.
                const std::size_t to = sqltext::statementCut(text.substr(0, length),
                                                             from + LexWindow, m_delimiter, from);
                const std::string_view window = text.substr(0, to);
                for (std::size_t p = from;;) {
                    const std::size_t semi = sqltext::statementEndFast(
                        window, p, in, sqltext::backslashEscapes(m_style), m_ansiQuotes,
                        m_delimiter, serverComment);
                    const std::size_t stop = semi == npos ? to : semi;
                    // A name that a window's end cuts counts in the window it begins in.
                    named = named
                        || sqltext::findModeName(text.substr(0, std::min(stop + 7, length)), p)
                            != npos;
                    if (semi == npos) {
                        if (!begun && to == length) {
                            const char inAt = lastEnd == npos ? inAtStart : char(0);
                            const std::size_t tail = lastEnd == npos ? 0 : lastEnd;
                            begun = sqltext::holdsStatementText(text.substr(tail, length - tail),
                                                                inAt, m_delimiter);
                        }
                        break;
                    }
                    p = semi + m_delimiter.size();
                    lastEnd = p;
                    if (!statementEnds(block.offset + semi, text, block.offset))
                        continue;
                    if (after(text, p, length).empty()) {
                        switchAtEnd = true; // the line ends with it
                        continue;
                    }
                    if (!rewriteRange(pendingStart, block.offset + p, false))
                        return false;
                    followMode();
                    pendingStart = block.offset + p;
                }
                mapped.drop(from, to);
                from = to;
            }
            mapped.reset();
            in = sqltext::plainStateAtLineEnd(in);
            at = block.offset + block.size;
            if (in) {
                pending = true;
            } else {
                if (!rewriteRange(pendingStart, at, true))
                    return false;
                if (switchAtEnd)
                    followMode();
            }
            if (giveBack)
                reader.giveBack(block);
            if (writer.failed())
                return false;
            continue;
        }
        const std::string_view bytes = block.bytes;
        const std::size_t size = bytes.size();
        m_bytesRead += size;
        std::size_t runStart = 0; // lines each holding statements of their own, not yet written
        std::size_t opened = npos; // where a statement begun in this block and still open begins
        for (std::size_t pos = 0; pos < size;) {
            const void *sep = std::memchr(bytes.data() + pos, m_sep, size - pos);
            const std::size_t end
                = sep ? std::size_t(static_cast<const char *>(sep) - bytes.data()) : size;
            const std::size_t next = sep ? end + 1 : size;
            std::size_t lineStart = pos; // of what is left of the line
            if (!in && !begun) {
                // A command of the client by its name on a line of its own: no statement of the
                // server (its backslash form is read where it stands, by statementEnd).
                std::string_view command = bytes.substr(pos, end - pos);
                if (!command.empty() && command.back() == '\r')
                    command.remove_suffix(1);
                // The client reads the dump's first line from after a byte order mark.
                if (at + pos == 0)
                    command.remove_prefix(util::sqltext::byteOrderMarkSize(command));
                if (util::sqltext::followNamedCommand(command, m_delimiter)) {
                    statementStart = at + next;
                    pos = next;
                    continue;
                }
            }
            bool began = in == 0;
            bool switchAtEnd = false;
            const char inAtStart = in;
            std::size_t lastEnd = npos; // where the last statement ended on the line
            const std::string_view line = bytes.substr(0, end);
            // Unlike a long line's reading, this one does not carry whether it stands inside a
            // comment the server runs ("/*!") past a statement's end: a statement that ends
            // there goes to the server with that comment open, which the server refuses as a
            // syntax error, and the load stops at it. No dump that loads reads otherwise.
            for (std::size_t p = pos;;) {
                bool serverComment = false; // not carried, as above
                const std::size_t semi
                    = sqltext::statementEndFast(line, p, in, sqltext::backslashEscapes(m_style),
                                                m_ansiQuotes, m_delimiter, serverComment);
                const std::size_t stop = semi == npos ? end : semi;
                named = named || sqltext::findModeName(bytes.substr(0, stop), p) != npos;
                if (semi == npos) {
                    if (!begun) {
                        const std::size_t tail = lastEnd == npos ? pos : lastEnd;
                        begun = sqltext::holdsStatementText(
                            line.substr(tail), lastEnd == npos ? inAtStart : 0, m_delimiter);
                    }
                    break;
                }
                p = semi + m_delimiter.size();
                lastEnd = p;
                if (!statementEnds(at + semi, bytes, at))
                    continue;
                std::size_t rest = end;
                if (m_lineEnd != LineEnd::CR && rest > p && bytes[rest - 1] == '\r')
                    --rest;
                if (after(bytes, p, rest).empty()) {
                    switchAtEnd = true; // the line ends with it
                    continue;
                }
                // What comes before the change goes in the mode before it, without a line end.
                if (pending) {
                    if (!rewriteRange(pendingStart, at + p, false))
                        return false;
                } else if (opened != npos) {
                    rewriteStatement(bytes.substr(opened, p - opened), writer, false);
                    opened = npos;
                } else {
                    processBlock(bytes.substr(runStart, lineStart - runStart), writer);
                    rewriteStatement(bytes.substr(lineStart, p - lineStart), writer, false);
                }
                runStart = p;
                lineStart = p;
                began = true;
                followMode();
            }
            in = sqltext::plainStateAtLineEnd(in);
            if (pending) {
                if (!in) {
                    if (!rewriteRange(pendingStart, at + next, true))
                        return false;
                    runStart = next;
                }
            } else if (began && in) {
                processBlock(bytes.substr(runStart, lineStart - runStart), writer);
                opened = lineStart;
            } else if (!began && !in) {
                rewriteStatement(bytes.substr(opened, end - opened), writer);
                opened = npos;
                runStart = next;
            }
            if (switchAtEnd) {
                // The lines up to this one go in the mode before it.
                processBlock(bytes.substr(runStart, next - runStart), writer);
                runStart = next;
                followMode();
            }
            pos = next;
        }
        if (opened != npos) {
            pending = true;
            pendingStart = at + opened;
        } else if (!pending) {
            processBlock(bytes.substr(runStart), writer);
        }
        at += size;
        if (giveBack)
            reader.giveBack(block);
        if (writer.failed())
            return false;
    }
    // A literal left open at the end of the dump: what there is of its statement.
    if (pending && !rewriteRange(pendingStart, at, true))
        return false;
    return !reader.failed() && !writer.failed();
}

// A statement of several lines held in a block, without the line end after it.
void DumpRewriter::rewriteStatement(std::string_view line, DumpWriter &writer, bool lineEnds)
{
    if (lineEnds && m_lineEnd != LineEnd::CR && !line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (m_finder.find(line, 0) == npos) {
        writer.append(line);
        if (lineEnds)
            writer.append(m_eol);
        return;
    }
    writeRewritten(line, writer, lineEnds);
}

} // namespace scrub
