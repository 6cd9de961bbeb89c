#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace scrub {

// Finds the first place where any of several search texts occurs, in one pass over the text
// instead of one pass per search text. Each search text is anchored on the pair of adjacent
// bytes least likely to occur in dump text (an upper-case letter or a dot rather than a
// lower-case letter or a blank); sixteen positions are tested for every anchor at once, and
// only positions where an anchor matches are compared in full.
class MultiFinder
{
public:
    explicit MultiFinder(const std::vector<std::string> &needles);

    // The start of the leftmost occurrence of any search text at or after from; npos when
    // none occurs. Empty search texts are never found.
    std::size_t find(std::string_view hay, std::size_t from) const;

private:
    struct Needle
    {
        std::string text;
        std::size_t anchor; // offset of the anchor pair in text
    };
    std::size_t scalarFind(std::string_view hay, std::size_t from) const;

    std::vector<Needle> m_needles; // length >= 2
    std::vector<std::string> m_short; // length 1
};

} // namespace scrub
