#pragma once

#include <QString>

#include <string_view>
#include <vector>

namespace scrub {

// The line end a dump is written with, taken from its first line.
enum class LineEnd { LF, CRLF, CR };

// Reads a dump in large blocks of whole lines, so that the scrubbers can search many lines with
// one pass and hold only a block (and the longest line) in memory, whatever the dump's size.
class DumpReader
{
public:
    static constexpr std::size_t ChunkSize = std::size_t(4) << 20;

    DumpReader() = default;
    ~DumpReader();
    DumpReader(const DumpReader &) = delete;
    DumpReader &operator=(const DumpReader &) = delete;

    bool open(const QString &path);
    void close();

    // The line end of the first line: CR LF, LF or CR. A dump without any line end gives LF.
    // Reads from the start and leaves the position at the start.
    LineEnd detectLineEnd();
    static char separatorFor(LineEnd lineEnd) { return lineEnd == LineEnd::CR ? '\r' : '\n'; }

    // The next block of whole lines, each ended by sep, except that the last block of the
    // dump may end with a line without one. Empty at the end of the dump or after a read
    // error (see failed()). The block stays valid until the next call.
    std::string_view nextBlock(char sep);

    bool failed() const { return m_failed; }
    QString errorText() const { return m_error; }

private:
    bool fill();

    int m_fd = -1;
    std::vector<char> m_buf;
    std::size_t m_beg = 0;
    std::size_t m_end = 0;
    bool m_eof = false;
    bool m_failed = false;
    QString m_error;
};

} // namespace scrub
