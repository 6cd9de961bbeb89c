#include "scrub/DumpRewriter.h"
#include "scrub/DumpRewriterParts.h"

#include <cstring>

namespace scrub {

using rewrite::dropEscaped;

namespace {
// A mapped line is read for where it leaves its statement this much at a time, its pages let go
// of behind.
constexpr std::size_t LexWindow = std::size_t(1) << 20;
} // namespace

// With backslash escapes off, a dump writes the line ends inside its values as they are, so one
// statement can stand on several lines. Such a statement is rewritten as one line: its
// serialized lengths count the line ends in it, and no literal is read as closed where a line
// ends. The line ends inside it are bytes of the values and stay as they are; only the one that
// ends the statement is made the dump's. The lines whose statement ends on them go through the
// rewrite of a block as always. A statement that goes on past the block read is rewritten
// mapped from the dump, as a long line is, however long it is. Cutting the dump or its long
// lines among threads would read each part as if no statement were open where it begins: one
// thread does it all.
bool DumpRewriter::runJoined(DumpReader &reader, DumpWriter &writer)
{
    reader.setLongLines(m_longLine);
    char in = 0; // where the text read so far leaves its statement
    bool pending = false; // a statement begun in a block before the one at hand goes on
    std::uint64_t pendingStart = 0;
    std::uint64_t at = 0; // where the next block begins in the dump
    auto rewriteRange = [&](std::uint64_t from, std::uint64_t to) {
        DumpReader::Block range;
        range.isLong = true;
        range.offset = from;
        range.size = to - from;
        pending = false;
        return processLong(reader, range, writer);
    };
    for (;;) {
        const DumpReader::Block block = reader.next(m_sep);
        if (block.end())
            break;
        if (block.isLong) {
            m_bytesRead += block.size;
            if (!reader.map(block, m_longInput))
                return false;
            const std::string_view text = m_longInput.bytes();
            for (std::size_t from = 0; from < text.size();) {
                // A window never ends inside a mark of two bytes.
                const std::size_t to = sqltext::plainCut(text, from + LexWindow);
                in = sqltext::plainStateAfter(text.substr(from, to - from), in);
                m_longInput.drop(from, to);
                from = to;
            }
            m_longInput.reset();
            in = sqltext::plainStateAtLineEnd(in);
            if (!pending)
                pendingStart = block.offset;
            at = block.offset + block.size;
            if (in)
                pending = true;
            else if (!rewriteRange(pendingStart, at))
                return false;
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
            const bool began = in == 0;
            in = sqltext::plainStateAtLineEnd(
                sqltext::plainStateAfter(bytes.substr(pos, end - pos), in));
            if (pending) {
                if (!in) {
                    if (!rewriteRange(pendingStart, at + next))
                        return false;
                    runStart = next;
                }
            } else if (began && in) {
                processBlock(bytes.substr(runStart, pos - runStart), writer);
                opened = pos;
            } else if (!began && !in) {
                rewriteStatement(bytes.substr(opened, end - opened), writer);
                opened = npos;
                runStart = next;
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
        if (writer.failed())
            return false;
    }
    // A literal left open at the end of the dump: what there is of its statement.
    if (pending && !rewriteRange(pendingStart, at))
        return false;
    return !reader.failed() && !writer.failed();
}

// A statement of several lines held in a block, without the line end after it.
void DumpRewriter::rewriteStatement(std::string_view line, DumpWriter &writer)
{
    if (m_lineEnd != LineEnd::CR && !line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (m_finder.find(line, 0) == npos) {
        writer.append(line);
        writer.append(m_eol);
        return;
    }
    writeRewritten(line, writer);
}

} // namespace scrub
