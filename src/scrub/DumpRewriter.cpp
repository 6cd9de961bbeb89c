#include "scrub/DumpRewriter.h"
#include "scrub/DumpRewriterParts.h"

#include "scrub/ByteText.h"

namespace scrub {

namespace {

// True when an occurrence of f can overlap a written copy of t, whatever stands around it: one
// holds the other, or an end of t can begin or end f. An empty t joins the text on its two
// sides, which can form anything.
bool mayOverlap(std::string_view t, std::string_view f)
{
    if (t.empty())
        return true;
    if (t.find(f) != npos || f.find(t) != npos)
        return true;
    const std::size_t m = std::min(t.size(), f.size());
    for (std::size_t l = 1; l < m; ++l) {
        if (t.substr(t.size() - l) == f.substr(0, l) || t.substr(0, l) == f.substr(f.size() - l))
            return true;
    }
    return false;
}

// True when f lies inside t wherever it meets an occurrence of t: t holds f, f does not hold t,
// and no end of t can begin or end f (an occurrence of f is then either inside one of t or
// apart from it).
bool onlyInside(std::string_view t, std::string_view f)
{
    if (f.size() >= t.size() || t.find(f) == npos)
        return false;
    for (std::size_t l = 1; l < f.size(); ++l) {
        if (t.substr(t.size() - l) == f.substr(0, l) || t.substr(0, l) == f.substr(f.size() - l))
            return false;
    }
    return true;
}

bool hasDigit(std::string_view s)
{
    return s.find_first_of("0123456789") != npos;
}

// A text that ends in a backslash, written or removed, can change whether the byte after it is
// escaped, and so whether a later search text begins there.
bool endsInBackslash(std::string_view s)
{
    return !s.empty() && s.back() == '\\';
}

// A quote written or removed can end a literal, or form the closing of a serialized string that
// a later translation's walk then finds and repairs.
bool hasQuote(std::string_view s)
{
    return s.find_first_of("'\"") != npos;
}

// A ";" written or removed can form or break the closing of a serialized string (the quote and
// ";" after its body), which a later translation's walk then reads otherwise.
bool hasSemicolon(std::string_view s)
{
    return s.find(';') != npos;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Where a written text can form the opening of a serialized string ("s:" and a digit) that a
// later translation's walk then reads and repairs: within the text itself, or only with the
// bytes right after it (it ends in "s" or "s:") or right before it (it begins with a digit or
// ":"), which the line is asked for (DumpRewriter::Edges).
int markerEdges(std::string_view t)
{
    int edges = 0;
    for (std::size_t i = 0; i + 2 < t.size() && !(edges & DumpRewriter::Within); ++i) {
        if (t[i] == 's' && t[i + 1] == ':' && isDigit(t[i + 2]))
            edges |= DumpRewriter::Within;
    }
    if (!t.empty() && (t.back() == 's' || (t.size() >= 2 && t.substr(t.size() - 2) == "s:")))
        edges |= DumpRewriter::MarkerAfter;
    if (!t.empty() && (isDigit(t.front()) || t.front() == ':'))
        edges |= DumpRewriter::MarkerBefore;
    return edges;
}

// Where a text written or taken away can form or break a comment mark ("--", "/*", "*/") with
// the bytes around it: it begins or ends in one of their bytes.
int commentEdges(std::string_view t)
{
    constexpr std::string_view marks = "-/*";
    int edges = 0;
    if (!t.empty() && marks.find(t.back()) != npos)
        edges |= DumpRewriter::CommentAfter;
    if (!t.empty() && marks.find(t.front()) != npos)
        edges |= DumpRewriter::CommentBefore;
    return edges;
}

// True when an odd run of backslashes ends s: the escape it begins takes the byte after s.
bool endsInOpenEscape(std::string_view s)
{
    std::size_t run = 0;
    while (run < s.size() && s[s.size() - 1 - run] == '\\')
        ++run;
    return run % 2 == 1;
}

// True when a text, written anywhere in a line or taken from it, leaves every literal, name and
// comment of the line where it was: no quote, backquote or comment mark in it, and no escape
// left open at its end. Where it stands in a literal it goes in escaped, as whole escapes.
bool keepsLexing(std::string_view s)
{
    return s.find_first_of("'\"`#") == npos && s.find("--") == npos && s.find("/*") == npos
        && s.find("*/") == npos && !endsInOpenEscape(s);
}

} // namespace

using rewrite::MaxAnalysed;

// What a translation writes (any of its forms) can meet text f only at its ends, and every
// other way it could affect f is ruled out, or left to the line (e) to show: the texts that,
// standing next to one of its occurrences, would complete f with what it writes there.
void DumpRewriter::noteEdges(Edges &e, const PreparedPair &a, std::string_view f)
{
    if (!e.checked)
        return;
    if (hasDigit(f) || endsInBackslash(a.to) || endsInBackslash(a.from) || hasQuote(a.to)
        || hasQuote(a.from) || hasSemicolon(a.to) || hasSemicolon(a.from)) {
        e.checked = false;
        return;
    }
    // Its search text taken away can break f where an occurrence of f overlaps one of its own,
    // unless f lies only inside it (the walk then takes its occurrence first, as it would be).
    if (mayOverlap(a.from, f) && !onlyInside(a.from, f))
        e.apart = true;
    for (const std::string *t : { &a.to, &a.toEscaped, &a.toEscapedDq }) {
        if (!mayOverlap(*t, f))
            continue;
        // f holding what it writes, or the other way round, is more than its ends.
        if (t->empty() || t->find(f) != npos || f.find(*t) != npos) {
            e.checked = false;
            return;
        }
        const std::size_t m = std::min(t->size(), f.size());
        for (std::size_t l = 1; l < m; ++l) {
            if (t->compare(t->size() - l, l, f.substr(0, l)) == 0) {
                e.after.emplace_back(f.substr(l));
                e.reachAfter = std::max(e.reachAfter, f.size() - l);
            }
            if (t->compare(0, l, f.substr(f.size() - l)) == 0) {
                e.before.emplace_back(f.substr(0, f.size() - l));
                e.reachBefore = std::max(e.reachBefore, f.size() - l);
            }
        }
    }
}

DumpRewriter::DumpRewriter(const std::vector<BytePair> &pairs, sqltext::QuoteStyle style)
    : m_source(pairs)
    , m_style(style)
    , m_escapedStyle(sqltext::backslashEscapes(style) ? style : sqltext::QuoteStyle::Backslash)
    , m_follower(sqltext::backslashEscapes(style))
    , m_finder({})
{
    prepare(style);
}

void DumpRewriter::prepare(sqltext::QuoteStyle style)
{
    m_style = style;
    m_pairs.clear();
    m_single.clear();
    m_scrubber.setBackslashEscapes(sqltext::backslashEscapes(style));
    for (const BytePair &p : m_source) {
        // A search text holding a line end can never match inside a line.
        if (p.from.empty() || p.from.find_first_of("\r\n") != std::string::npos)
            continue;
        m_pairs.push_back(PreparedPair::make(p, style));
    }
    std::vector<std::string> needles;
    for (const PreparedPair &p : m_pairs)
        needles.push_back(p.from);
    m_finder = MultiFinder(needles);

    // What a translation writes (its replacement, in both forms, and the new digits of
    // serialized lengths) and what it removes (its search text) can only touch a later search
    // text that overlaps them.
    const std::size_t n = m_pairs.size();
    m_affects.assign(n * n, 0);
    m_final.assign(n, 1);
    m_alone.assign(n, 1);
    m_finalApart.assign(n, 1);
    m_edges.assign(n, Edges());
    for (std::size_t k = 0; k < n; ++k) {
        const PreparedPair &a = m_pairs[k];
        m_edges[k].checked = n <= MaxAnalysed;
        // What it writes or takes away can change how a later walk reads the line: where a
        // serialized string opens (a marker formed) or closes (a ";"), or where a literal or a
        // comment begins or ends (quotes and backslashes are counted below). Where it only can
        // with the bytes around an occurrence, the line is asked (edgesClear()).
        int around = markerEdges(a.to) | markerEdges(a.toEscaped) | markerEdges(a.toEscapedDq);
        bool lexes = true;
        for (const std::string *t : { &a.from, &a.to, &a.toEscaped, &a.toEscapedDq }) {
            around |= commentEdges(*t);
            lexes = lexes && keepsLexing(*t);
        }
        if (!lexes)
            around |= Within;
        const bool walkMarks = around || hasSemicolon(a.to) || hasSemicolon(a.from);
        if (k + 1 < n && around) {
            Edges &e = m_edges[k];
            e.around = around;
            e.checked = e.checked && !(around & Within);
            e.reachAfter = std::max<std::size_t>(e.reachAfter, 2);
            e.reachBefore = std::max<std::size_t>(e.reachBefore, 2);
        }
        for (std::size_t j = k + 1; j < n; ++j) {
            const std::string &f = m_pairs[j].from;
            const bool touches = n > MaxAnalysed || hasDigit(f) || mayOverlap(a.to, f)
                || mayOverlap(a.toEscaped, f) || mayOverlap(a.from, f) || endsInBackslash(a.to)
                || endsInBackslash(a.from) || hasQuote(a.to) || hasQuote(a.from);
            m_affects[k * n + j] = touches;
            // A later search text found only inside this one's search text (the old folder
            // holds the old domain) loses just the occurrences this one replaces, the ones it
            // would no longer find: one walk of the line takes the leftmost, this one first where
            // both begin, and one that this one does not replace (across the edge of a
            // serialized string) is the later one's, as it would be after it.
            const bool inside = onlyInside(a.from, f) && !mayOverlap(a.to, f)
                && !mayOverlap(a.toEscaped, f) && !mayOverlap(a.toEscapedDq, f);
            const bool textTouches = n > MaxAnalysed || hasDigit(f) || endsInBackslash(a.to)
                || endsInBackslash(a.from) || hasQuote(a.to) || hasQuote(a.from)
                || (touches && !inside);
            const bool walkTouches = textTouches || walkMarks;
            if (textTouches)
                m_alone[k] = 0;
            if (walkTouches)
                m_final[k] = 0;
            // Nothing it writes can form or break text j, nor change a length or an escape
            // next to it: only taking away its own search text where an occurrence of j
            // overlaps one of it can.
            const bool writes = n > MaxAnalysed || hasDigit(f) || endsInBackslash(a.to)
                || endsInBackslash(a.from) || hasQuote(a.to) || hasQuote(a.from) || walkMarks
                || mayOverlap(a.to, f) || mayOverlap(a.toEscaped, f)
                || mayOverlap(a.toEscapedDq, f);
            if (walkTouches && writes)
                m_finalApart[k] = 0;
            noteEdges(m_edges[k], a, f);
        }
    }
    m_status.assign(n, 0);
    for (const PreparedPair &p : m_pairs)
        m_single.emplace_back(std::vector<std::string> { p.from });

    // A line is cut between the ")" and the "," of "),(": no occurrence may hold both, nor
    // take either away (so that no later one can hold the cut either). Each translation must
    // leave the literals of the line where they were, so that a piece stays the part of the
    // line it was cut from through all of them, and the walk of the line is the walks of its
    // pieces.
    m_cuttable = true;
    for (const PreparedPair &p : m_pairs) {
        m_maxFrom = std::max(m_maxFrom, p.from.size());
        if (p.from.find("),") != npos || p.from.back() == ')' || p.from.front() == ','
            || !keepsLexing(p.from) || !keepsLexing(p.to))
            m_cuttable = false;
    }
}

DumpRewriter::~DumpRewriter() = default;
} // namespace scrub
