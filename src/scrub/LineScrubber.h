#pragma once

#include "scrub/SqlText.h"
#include "scrub/TranslationTable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace scrub {

// One translation made ready for dump lines: the replacement as it goes outside string
// literals (unchanged) and inside them (escaped the dump's way, so that a replacement holding a
// quote or a backslash can neither end the literal early nor lose a byte when loaded).
struct PreparedPair
{
    std::string from;
    std::string to;
    std::string toEscaped; // in a literal in single quotes
    std::string toEscapedDq; // in a literal in double quotes
    bool escapeDiffers = false;
    bool restoresToken = false;

    const std::string &escapedFor(char delim) const
    {
        return delim == '"' ? toEscapedDq : toEscaped;
    }

    static PreparedPair make(const BytePair &pair, sqltext::QuoteStyle style);
};

// Rewrites one dump line for one translation and repairs the lengths of the PHP-serialized
// strings in it (s:N:"body";), at any depth of nesting.
//
// The line is walked left to right. Each s:N: followed by an opening quote starts a body; the
// body's end is found by reading N bytes the way the server reads the dump, and must be
// followed by the closing quote and ";". The reading follows the literal the body stands in:
// in '...' the quote of the body is \" or " and a bare ' ends the literal; in "..." (valid
// SQL as mydumper writes it) the quote is \" or "", a bare " ends it and ' is an ordinary byte. The
// body is translated in its escaped form, exactly where its bytes stand (nothing else in it is
// re-escaped), nested serialized strings in it are repaired the same way, and N becomes the byte
// length of the new body as the server will read it. Text outside bodies is translated as it
// stands. Every occurrence of the search text is replaced exactly once.
//
// A declared length that does not end at a closing quote is repaired: the body ends at the
// first closing quote and ";" that is followed by more serialized data or the end of the value
// (for a body that is itself an array or object, once its braces are closed). An s: that does
// not open a body (ordinary text such as
// "https:") is copied as ordinary text.
class LineScrubber
{
public:
    // Bodies nested deeper than this are translated without further repair.
    static constexpr int MaxDepth = 64;

    // Where the search text and the serialized-string markers ("s:" followed by a digit) stand
    // in a line, as one scan found them (MultiFinder::scanLine): every start, in increasing
    // order, as offsets into the line. With it the rewrite looks them up instead of searching.
    struct Index
    {
        const std::uint32_t *hits = nullptr;
        std::size_t hitCount = 0;
        const std::uint32_t *markers = nullptr;
        std::size_t markerCount = 0;
        // With several translations at once: per hit, the translation (an index into pairs)
        // whose search text starts there. Null: every hit is the one translation's.
        const std::uint32_t *hitPairs = nullptr;
    };

    void scrubLine(std::string_view line, const PreparedPair &pair, std::string &out,
                   const Index *index = nullptr);
    // Several translations in one walk of the line, each hit replaced by its own translation's
    // text: the same line as applying them one after another, as long as none of them can
    // write or remove text that another one searches for (the caller makes sure of that), and
    // their occurrences never overlap. Needs an index with hitPairs.
    void scrubLine(std::string_view line, const PreparedPair *pairs, std::string &out,
                   const Index *index);

private:
    struct BodyEnd
    {
        std::size_t end; // npos: no body
        bool exact;
    };

    void scrubSegment(std::string_view seg, bool inBody, std::string &out, int depth);
    void appendReplaced(std::string_view seg, std::size_t a, std::size_t b, bool inBody,
                        std::string &out);
    static BodyEnd findBodyEnd(std::string_view seg, std::size_t bodyStart, std::uint64_t n,
                               char delim);
    // The quote (' or ") of the literal that holds the line's byte at target, read from where
    // the last call stopped ('\'' when none holds it). Called with increasing targets.
    char delimiterAt(std::size_t target);
    // The first "s:" that may open a serialized string, at or after from in seg; npos if none.
    std::size_t nextMarker(std::string_view seg, std::size_t from);
    // The first occurrence of a search text at or after from in seg (whole in seg), and its
    // translation (which); npos if none.
    std::size_t nextHit(std::string_view seg, std::size_t from, const PreparedPair *&which);
    // Whether an occurrence (whole in seg) starts in [lo, hi).
    bool hitBetween(std::string_view seg, std::size_t lo, std::size_t hi);
    std::string &bodyBuffer(int depth);

    std::vector<std::unique_ptr<std::string>> m_bodies;
    sqltext::Spans m_spans;
    const Index *m_index = nullptr; // during scrubLine
    const PreparedPair *m_pairs = nullptr; // during scrubLine
    const std::uint32_t *m_hitPairs = nullptr;
    std::size_t m_maxLen = 0; // the longest search text in play
    const char *m_base = nullptr; // the line the index refers to
    const std::uint32_t *m_markerAt = nullptr; // where the last look-ups stopped
    const std::uint32_t *m_hitAt = nullptr;
    std::string_view m_line; // during scrubLine
    std::size_t m_lexPos = 0; // how far the line has been read for its literals
    char m_lexIn = 0; // the quote of the literal open there, 0 outside literals
    char m_delim = '\''; // the quote of the literal holding the body being walked
};

} // namespace scrub
