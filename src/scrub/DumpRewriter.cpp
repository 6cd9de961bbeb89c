#include "scrub/DumpRewriter.h"

#include "scrub/ByteText.h"
#include "util/Sys.h"

#include <cstring>

namespace scrub {

namespace {
constexpr std::size_t npos = std::string_view::npos;
}

DumpRewriter::DumpRewriter(const std::vector<BytePair> &pairs, sqltext::QuoteStyle style)
    : m_finder({})
{
    for (const BytePair &p : pairs) {
        // A search text holding a line end can never match inside a line.
        if (p.from.empty() || p.from.find_first_of("\r\n") != std::string::npos)
            continue;
        m_pairs.push_back(PreparedPair::make(p, style));
    }
    std::vector<std::string> needles;
    for (const PreparedPair &p : m_pairs)
        needles.push_back(p.from);
    m_finder = MultiFinder(needles);
}

bool DumpRewriter::isProtectedRow(std::string_view line)
{
    // The first 50 characters (not bytes) of the line.
    std::size_t end = 0;
    int chars = 0;
    while (end < line.size() && chars < 50) {
        ++end;
        while (end < line.size() && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80)
            ++end;
        ++chars;
    }
    const std::string_view head = line.substr(0, end);
    return bytes::contains(head, "mailpress_mails`") || bytes::contains(head, "aiowps_")
        || bytes::contains(head, "cf7dbplugin_submits");
}

std::string_view DumpRewriter::rewriteLine(std::string_view line)
{
    std::string_view cur = line;
    int flip = 0;
    int protectedRow = -1; // not yet known
    for (const PreparedPair &pair : m_pairs) {
        if (bytes::find(cur, pair.from) == npos)
            continue;
        if (protectedRow < 0)
            protectedRow = isProtectedRow(cur) ? 1 : 0;
        if (protectedRow)
            continue;
        m_scrubber.scrubLine(cur, pair, m_work[flip]);
        // The table name stands at the start; look again only if a translation changed it.
        if (cur.substr(0, 256) != std::string_view(m_work[flip]).substr(0, 256))
            protectedRow = -1;
        cur = m_work[flip];
        flip ^= 1;
    }
    return cur;
}

bool DumpRewriter::run(DumpReader &reader, DumpWriter &writer, LineEnd lineEnd)
{
    m_lineEnd = lineEnd;
    m_sep = DumpReader::separatorFor(lineEnd);
    m_eol = lineEnd == LineEnd::CRLF ? std::string_view("\r\n")
        : lineEnd == LineEnd::CR     ? std::string_view("\r")
                                     : std::string_view("\n");
    for (;;) {
        const std::string_view block = reader.nextBlock(m_sep);
        if (block.empty())
            break;
        m_bytesRead += block.size();
        processBlock(block, writer);
        Sys::Yield();
        if (writer.failed())
            return false;
    }
    return !reader.failed() && !writer.failed();
}

void DumpRewriter::processBlock(std::string_view block, DumpWriter &writer)
{
    const std::size_t size = block.size();
    std::size_t cursor = 0;
    while (cursor < size) {
        const std::size_t hit = m_finder.find(block, cursor);
        if (hit == npos) {
            copyLines(block.substr(cursor), writer);
            break;
        }
        const void *prevSep = memrchr(block.data() + cursor, m_sep, hit - cursor);
        const std::size_t lineStart
            = prevSep ? std::size_t(static_cast<const char *>(prevSep) - block.data()) + 1 : cursor;
        copyLines(block.substr(cursor, lineStart - cursor), writer);
        const void *sep = std::memchr(block.data() + hit, m_sep, size - hit);
        const std::size_t lineEnd
            = sep ? std::size_t(static_cast<const char *>(sep) - block.data()) : size;
        std::string_view line = block.substr(lineStart, lineEnd - lineStart);
        if (m_lineEnd != LineEnd::CR && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const std::string_view result = rewriteLine(line);
        if (result.data() != line.data())
            ++m_linesRewritten;
        writer.append(result);
        writer.append(m_eol);
        cursor = sep ? lineEnd + 1 : size;
        Sys::Yield();
    }
}

// Lines in which no search text occurs: copied as they stand, each ended by the dump's line
// end (also a last line that had none).
void DumpRewriter::copyLines(std::string_view lines, DumpWriter &writer)
{
    if (lines.empty())
        return;
    if (m_lineEnd == LineEnd::LF && !std::memchr(lines.data(), '\r', lines.size())) {
        writer.append(lines);
        if (lines.back() != '\n')
            writer.append('\n');
        return;
    }
    // Line by line, writing runs of lines that already end right in one piece.
    std::size_t runStart = 0;
    std::size_t pos = 0;
    while (pos < lines.size()) {
        const void *sep = std::memchr(lines.data() + pos, m_sep, lines.size() - pos);
        const std::size_t end
            = sep ? std::size_t(static_cast<const char *>(sep) - lines.data()) : lines.size();
        std::string_view content = lines.substr(pos, end - pos);
        bool clean = false;
        if (m_lineEnd == LineEnd::CRLF) {
            clean = sep && !content.empty() && content.back() == '\r';
        } else if (m_lineEnd == LineEnd::LF) {
            clean = sep && (content.empty() || content.back() != '\r');
        } else {
            clean = sep != nullptr;
        }
        if (!clean) {
            writer.append(lines.substr(runStart, pos - runStart));
            if (m_lineEnd != LineEnd::CR && !content.empty() && content.back() == '\r')
                content.remove_suffix(1);
            writer.append(content);
            writer.append(m_eol);
            runStart = end + (sep ? 1 : 0);
        }
        pos = end + (sep ? 1 : 0);
    }
    writer.append(lines.substr(runStart, lines.size() - runStart));
}

} // namespace scrub
