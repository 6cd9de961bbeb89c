#pragma once

#include "scrub/DumpReader.h"
#include "scrub/DumpWriter.h"
#include "scrub/LineScrubber.h"
#include "scrub/MultiFinder.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace scrub {

// Streams a dump through a list of translations, line by line, in table order.
//
// Whole blocks of lines are searched for every search text at once; the lines in which none
// occurs are copied as they stand (only their line ends made uniform), and each line in which
// one occurs goes through every translation in turn (each sees the line as the ones before it
// left it), with serialized lengths repaired (LineScrubber). Rows of tables whose serialized
// data must not be touched (mail queues, security-plug-in logs, form submissions) are copied
// unchanged.
class DumpRewriter
{
public:
    DumpRewriter(const std::vector<BytePair> &pairs, sqltext::QuoteStyle style);

    // Rewrites the whole dump; false when reading or writing failed.
    bool run(DumpReader &reader, DumpWriter &writer, LineEnd lineEnd);
    // One line (without its line end) through every translation.
    std::string_view rewriteLine(std::string_view line);

    std::uint64_t bytesRead() const { return m_bytesRead; }
    std::uint64_t linesRewritten() const { return m_linesRewritten; }

    // True when the first 50 characters of the line name a table that is never scrubbed.
    static bool isProtectedRow(std::string_view line);

private:
    void processBlock(std::string_view block, DumpWriter &writer);
    void copyLines(std::string_view lines, DumpWriter &writer);

    std::vector<PreparedPair> m_pairs;
    LineScrubber m_scrubber;
    std::string m_work[2];
    LineEnd m_lineEnd = LineEnd::LF;
    char m_sep = '\n';
    std::string_view m_eol = "\n";
    MultiFinder m_finder;
    std::uint64_t m_bytesRead = 0;
    std::uint64_t m_linesRewritten = 0;
};

} // namespace scrub
