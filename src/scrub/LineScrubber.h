#pragma once

#include "scrub/MultiFinder.h"
#include "scrub/SqlText.h"
#include "scrub/TranslationTable.h"

#include <algorithm>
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
    // A backslash in the dump escapes the byte after it (off: sqltext::QuoteStyle::Plain).
    bool backslashes = true;

    const std::string &escapedFor(char delim) const
    {
        return delim == '"' ? toEscapedDq : toEscaped;
    }

    static PreparedPair make(const BytePair &pair, sqltext::QuoteStyle style);
};

// Where a rewritten line goes. By default it collects the bytes (text()); given a drain, it
// hands them on in pieces of about a megabyte instead, so that a line of any length is
// rewritten in bounded memory. The first bytes written are kept in any case (head()).
class ScrubOut
{
public:
    class Drain
    {
    public:
        virtual ~Drain() = default;
        virtual void write(std::string_view bytes) = 0;
        // False where the text is thrown away and only what the walk learns of the line counts:
        // a body too long to hold then goes out without its new length (nothing reads it).
        virtual bool keeps() const { return true; }
        // True where bytes handed on can still be changed or taken back (a file written in
        // order): the rest below is asked only then. placed(): the bytes handed on so far, and
        // the offsets of the two calls after it counted the same way.
        virtual bool places() const { return false; }
        virtual std::uint64_t placed() const { return 0; }
        virtual bool putAt(std::uint64_t, std::string_view) { return false; }
        virtual bool takeBack(std::uint64_t) { return false; }
    };
    static constexpr std::size_t Piece = std::size_t(1) << 20;
    static constexpr std::size_t HeadSize = 256;

    ScrubOut() = default;
    explicit ScrubOut(Drain *drain)
        : m_drain(drain)
    { }
    ScrubOut(const ScrubOut &) = delete;
    ScrubOut &operator=(const ScrubOut &) = delete;

    bool drains() const { return m_drain != nullptr; }
    bool discards() const { return m_drain && !m_drain->keeps(); }
    void clear()
    {
        m_buf.clear();
        m_head.clear();
        m_total = 0;
    }
    void append(const char *p, std::size_t n)
    {
        if (m_drain && m_buf.size() + n > Piece) {
            drainAppend(p, n);
            return;
        }
        m_buf.append(p, n);
    }
    void append(std::string_view s) { append(s.data(), s.size()); }
    void append(const std::string &s) { append(s.data(), s.size()); }
    // Hands on what is still kept (with a drain).
    void flush();
    // As append(), but a long text made elsewhere goes on to the drain as it stands (what is
    // kept first), not through the buffer: one copy of it fewer.
    void pass(std::string_view s);
    // Whether what was written can be changed or taken back afterwards (a drain that places).
    bool places() const { return m_drain && m_drain->places(); }
    // Bytes put in place of some written already, from at on (an offset as size() counts), and
    // what was written from to on taken back; false where the drain could not.
    bool putAt(std::uint64_t at, std::string_view bytes);
    bool takeBack(std::uint64_t to);
    // Without a drain: everything written.
    std::string &text() { return m_buf; }
    // The first HeadSize bytes written (fewer when fewer were).
    std::string_view head() const;
    // Bytes written since clear().
    std::uint64_t size() const { return m_total + m_buf.size(); }

private:
    void drainAppend(const char *p, std::size_t n);

    std::string m_buf;
    std::string m_head; // with a drain: the first bytes handed on
    std::uint64_t m_total = 0; // handed on
    Drain *m_drain = nullptr;
};

// An unnamed file of folder for text on its way (gone once closed, whatever ends the process);
// -1 when none can be made there.
int openSpillFile(const std::string &folder);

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

    LineScrubber();
    ~LineScrubber();
    LineScrubber(const LineScrubber &) = delete;
    LineScrubber &operator=(const LineScrubber &) = delete;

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
        // The line holds more markers than a list of the whole line may hold (markers and
        // markerCount unused): the walk lists them itself, a stretch of the line at a time, as
        // it comes to them.
        bool markersInStretches = false;
    };

    void scrubLine(std::string_view line, const PreparedPair &pair, std::string &out,
                   const Index *index = nullptr);
    void scrubLine(std::string_view line, const PreparedPair &pair, ScrubOut &out,
                   const Index *index = nullptr);
    // Several translations in one walk of the line, each hit replaced by its own translation's
    // text: the same line as applying them one after another, as long as none of them can
    // write or remove text that another one searches for (the caller makes sure of that), and
    // their occurrences never overlap. Needs an index with hitPairs.
    void scrubLine(std::string_view line, const PreparedPair *pairs, ScrubOut &out,
                   const Index *index);
    void scrubLine(std::string_view line, const PreparedPair *pairs, std::string &out,
                   const Index *index);
    // The walk without a search text: only the serialized lengths that do not hold repaired
    // (what scrubLine() makes of a line in which its search text does not occur).
    void repairLine(std::string_view line, ScrubOut &out);
    void repairLine(std::string_view line, std::string &out);

    // Bodies longer than this are not held (only with an output that drains): walked once, their
    // new text goes to a file of the spill folder while its length is counted, and then to the
    // output after that length, the bodies too long to hold nested in them included, however
    // deep (their lengths put in as the text is copied). 0: the default.
    void setBodyLimit(std::size_t bytes) { m_bodyLimit = bytes ? bytes : DefaultBodyLimit; }
    // Where that file is made (the system's temporary folder when not set).
    void setSpillFolder(const std::string &folder) { m_spillFolder = folder; }
    // How much of that file is read back at a time to copy it (0: the default).
    void setSpillWindow(std::size_t bytes) { m_spillWindow = bytes; }
    // Whether such a body at the top level goes to an output that places (ScrubOut::places())
    // in its place right away, its length put in once known, not through that file (on by
    // default; off: through the file, as always where its new length has more or fewer digits
    // than the declared one).
    void setWriteInPlace(bool on) { m_inPlace = on; }
    // How long a stretch of the line the markers are listed for at a time, where the index
    // asks for stretches (0: the default).
    void setMarkerStretch(std::size_t bytes)
    {
        m_markerStretch = bytes ? std::min(bytes, DefaultMarkerStretch) : DefaultMarkerStretch;
    }
    // Within the pages a walk keeps of a mapped line between two reports of its progress, and
    // a list of a few hundred kilobytes.
    static constexpr std::size_t DefaultMarkerStretch = std::size_t(256) << 10;
    // True when the last scrubLine() or repairLine() could not write or read that file: what it
    // wrote to its output is not the line's rewrite.
    bool spillFailed() const { return m_spillFailed; }
    // Closes that file (made again when needed), and lets go of the buffers on the way to it
    // (but the top level's, emptied, for the next line) and of the markers listed of a line's
    // stretch.
    void releaseSpill();
    // Whether a backslash escapes the byte after it in the dump's literals (off in a dump
    // that turns backslash escapes off: sqltext::QuoteStyle::Plain).
    void setBackslashEscapes(bool on) { m_backslashes = on; }
    // Whether a text in double quotes is a name, as a text in backquotes is (ANSI_QUOTES in the
    // dump's SQL mode): the replacements in it go unescaped, and a backslash in it is a byte.
    void setAnsiQuotes(bool on) { m_ansiQuotes = on; }
    // Called every few megabytes walked or written (to let go of the pages of a mapped line).
    void setProgress(void (*progress)(void *), void *context)
    {
        m_progress = progress;
        m_progressContext = context;
    }
    static constexpr std::size_t DefaultBodyLimit = std::size_t(1) << 20;
    // How many threads walk a top-level body too long to hold (1: the walk's own thread alone).
    // With more, the body is cut where its inner strings seem to meet, the stretches walked side
    // by side, and the walk of each taken only where it shows that the cut was where one string
    // ends and the next begins; else the body is walked on this thread as before.
    void setWalkThreads(int threads) { m_walkThreads = std::max(threads, 1); }
    // How long a stretch of such a body a thread walks at a time (0: the default), and how
    // close together the serialized strings in the body must stand, on average, for the
    // threads to walk it (0: however far apart). The threads walk a body twice, for its length
    // and for its text: a body of long plain runs, whose walk is little more than a copy, costs
    // more so than on one thread.
    void setWalkStretch(std::size_t bytes, std::size_t every = DefaultWalkEvery)
    {
        m_walkStretch = bytes ? bytes : DefaultWalkStretch;
        m_walkEvery = every;
    }
    static constexpr std::size_t DefaultWalkStretch = std::size_t(512) << 10;
    static constexpr std::size_t DefaultWalkEvery = std::size_t(4) << 10;

    // How many serialized strings at the top level of the line the last scrubLine() gave a new
    // length although they held no search text (their declared length was wrong).
    std::size_t repairs() const { return m_repairs; }
    // True when the last walk of several translations at once replaced text after an "s:" and
    // digits that opened no serialized string, in the same literal or body: what one of them
    // writes or takes away there could make it open one for a later one's walk, so the walk is
    // not the same as one translation after another.
    bool passedUnopened() const { return m_passedUnopened; }
    // How many bytes of lines the walks of this scrubber have read so far, a byte read twice
    // counted twice (what they wrote or passed on not counted).
    std::uint64_t walked() const { return m_walked; }
    // How many bytes this scrubber's walks read back from the spill file so far (the new text
    // of bodies too long to hold, on its way to the output: none of them the line's).
    std::uint64_t readBack() const { return m_readBack; }
    // How many bytes of long bodies this scrubber's walks had walked by its threads so far.
    std::uint64_t walkedByThreads() const { return m_walkedByThreads; }
    // True when every serialized string at the top level of the line ends where its declared
    // length says: a scrubLine() that finds no search text then gives the line unchanged.
    bool lengthsHold(std::string_view line, const Index *index = nullptr);
    // The most bytes the last walks read of a line past the place where they stood, to find
    // where a serialized string ends before walking it.
    std::size_t readAhead() const { return m_readAhead; }
    // Where in the line the walk's reading stood when it last reported progress (its furthest
    // reading ahead most of the time), or where it last read in a text of its own; null before.
    const char *reached() const { return m_reached; }

private:
    struct BodyEnd
    {
        std::size_t end; // npos: no body
        bool exact;
    };

    class LengthCount;
    class SpillDrain;
    // Whether the walk writes a body too long to hold to the spill file (longBody()).
    enum class Walk { Plain, Spilling };

    void scrubSegment(std::string_view seg, bool inBody, ScrubOut &out, int depth);
    // At the top level of a line walked from its index, from the listed marker k on: passes
    // the serialized strings that go out as they stand (the right length, no occurrence from
    // pos on up to their end), leaving the walk as passing each of them one at a time leaves
    // it. Returns the first marker it leaves to that walk (npos: none is left), and when it
    // has found where that string's body ends, that end (given, haveGiven).
    std::size_t passPlainStrings(std::string_view line, std::size_t k, std::size_t pos,
                                 BodyEnd &given, bool &haveGiven);
    // The body of a serialized string too long to hold, written to out after "s:", its new
    // length and the opening quote.
    // declared: its length as the line gives it.
    void longBody(std::string_view opening, std::string_view body, std::uint64_t declared,
                  ScrubOut &out, int depth);
    void appendReplaced(std::string_view seg, std::size_t a, std::size_t b, bool inBody,
                        ScrubOut &out);
    // depth: of the string in the line (0: at the top level; -1: only asked whether it holds).
    BodyEnd findBodyEnd(std::string_view seg, std::size_t bodyStart, std::uint64_t n, char delim,
                        int depth);
    // The exact end of a body inside the top-level one, found from the marks (false: read it).
    bool endFromMarks(std::string_view seg, std::size_t bodyStart, std::uint64_t n, char delim,
                      std::size_t &end);
    // Reads the line from p, where a byte starts, as the server reads it, adding to count,
    // until count reaches target or p reaches stop; false where the literal ends first or an
    // escape runs past stop.
    bool readTo(std::size_t &p, std::uint64_t &count, std::uint64_t target, std::size_t stop,
                char delim);
    // The quote of the literal (of the line) that holds [pos, pos + len), 0 when none does;
    // called with increasing pos during one walk.
    char literalDelimiter(std::size_t pos, std::size_t len);
    bool nextSpan();
    // Searches from on, a few megabytes at a time (reporting progress in between).
    std::size_t findFrom(std::string_view seg, std::string_view needle, std::size_t from);
    // Bytes of the line read by the walk.
    void stepped(std::size_t bytes)
    {
        m_walked += bytes;
        progressed(bytes);
    }
    // The same, the reading now standing at at.
    void stepped(std::size_t bytes, const char *at)
    {
        m_reached = at;
        stepped(bytes);
    }
    const char *m_reached = nullptr;
    void progressed(std::size_t bytes)
    {
        m_stepped += bytes;
        if (m_stepped >= ProgressEvery) {
            m_stepped = 0;
            if (m_progress)
                m_progress(m_progressContext);
        }
    }
    static constexpr std::size_t ProgressEvery = std::size_t(1) << 20;
    // The quote (' or ") of the literal that holds the line's byte at target, read from where
    // the last call stopped ('\'' when none holds it). Called with increasing targets.
    char delimiterAt(std::size_t target);
    // The first "s:" that may open a serialized string, at or after from in seg; npos if none.
    std::size_t nextMarker(std::string_view seg, std::size_t from);
    // Where the index asks for stretches: the markers of the stretch of the line from the
    // offset at on listed (m_stretch), and m_markerAt at its first.
    void listStretch(std::size_t at);
    // The first listed marker at or after the line's offset target, the stretch listed moved on
    // as far as it takes; its end where none is left in the line.
    const std::uint32_t *markerFrom(std::size_t target);
    const std::uint32_t *markersEnd() const;
    LineScan m_stretch; // its markers: those of [m_stretchFrom, m_stretchTo)
    std::size_t m_stretchFrom = 0;
    std::size_t m_stretchTo = 0;
    std::size_t m_markerStretch = DefaultMarkerStretch;
    // The first occurrence of a search text at or after from in seg (whole in seg), and its
    // translation (which); npos if none.
    std::size_t nextHit(std::string_view seg, std::size_t from, const PreparedPair *&which);
    // Whether an occurrence (whole in seg) starts in [lo, hi).
    bool hitBetween(std::string_view seg, std::size_t lo, std::size_t hi);
    ScrubOut &bodyBuffer(int depth);
    // The buffer of the output that drains into the spill file at a depth, kept from body to
    // body: one made for each body would be memory new to the process each time (pages faulted
    // in as it grows), which the text of a body walked along its reading, written a piece at a
    // time, fills.
    std::string &spillBuffer(int depth);
    std::vector<std::string> m_spillBuffers;
    // At an "s:" with digits at k in seg that opens no serialized string.
    void unopened(std::string_view seg, std::size_t k);
    void begin(std::string_view line, const Index *index);

    // A body too long to hold that holds a search text is walked before its end is known (its
    // text goes to the spill file anyway, and nothing of it to the output before its end):
    // the reading that finds its end (and leaves the marks) goes on just ahead of the walk,
    // over the same bytes, instead of over the whole body first. Bodies too long to hold in
    // it that hold a search text are walked the same way, their ends found by the same
    // reading. A segment walked so runs on to the line's end until its end is found, and is
    // cut there; a walk that has read past a body's end by then is taken back and the body
    // walked as before, and so is one of a body that does not end where its declared length
    // says.
    struct AlongBody
    {
        std::size_t start; // in the line
        std::uint64_t target; // the reading's count where the body ends
        bool done = false;
        bool exact = false;
        std::size_t end = 0; // in the line, once done
    };
    struct Along
    {
        bool on = false;
        bool failed = false; // the walk along is given up
        bool stopped = false; // the reading can go no further
        char delim = '\'';
        std::size_t p = 0; // how far the line is read, a byte starting there
        std::uint64_t count = 0; // counted from the outermost body's start
        std::size_t nextMark = 0;
        std::vector<AlongBody> bodies; // outermost first
    };
    Along m_along;
    // Reads on until to and toCount, or until the body of index level ends (or the reading can go
    // no further); standing: where the walk stands.
    void readAlong(std::size_t to, std::uint64_t toCount, std::size_t level, std::size_t standing);
    // The reading's count at pos (in the line, read past already); false where no byte
    // starts there.
    bool countAlongAt(std::size_t pos, std::uint64_t &count);
    // The top-level body at k walked along its reading; false, with nothing written to out
    // and the walk as it was, where it cannot be.
    bool walkAlong(std::string_view line, std::size_t k, std::string_view opening, std::size_t bs,
                   std::uint64_t n, char delim, ScrubOut &out, std::size_t &pos);
    std::size_t m_readAhead = 0;

    // The top-level body at k walked by m_walkThreads threads, a stretch each at a time: once
    // for the length of its new text, once more for the text itself, handed on in order. False,
    // with nothing written to out, where a cut proves not to stand between two strings of the
    // body (or the body's length does not hold): the walk then goes on as before.
    bool walkSplit(std::string_view line, std::size_t k, std::string_view opening, std::size_t bs,
                   std::uint64_t n, char delim, ScrubOut &out, std::size_t &pos);
    // One stretch [from, to) of such a body, its strings at depth, walked by a helper of the
    // scrubber around it (which gives it its translations and index): its new text to text;
    // false where a serialized string in it at its own level does not end exactly where its
    // length says, within the stretch, or an "s:" and digits there open none.
    bool walkStretch(const LineScrubber &around, std::size_t from, std::size_t to, int depth,
                     char delim, std::string &text);
    int m_walkThreads = 1;
    std::uint64_t m_walkedByThreads = 0;
    std::size_t m_walkStretch = DefaultWalkStretch;
    std::size_t m_walkEvery = DefaultWalkEvery;
    // Where a stretch is walked: the depth of its own strings (-1: none), and whether one of
    // them failed it.
    int m_strictDepth = -1;
    bool m_strictFailed = false;
    std::vector<std::unique_ptr<LineScrubber>> m_helpers;

    // The spill file made ready for the text of a top-level body too long to hold (empty).
    bool openSpill();
    // To the spill file, or where the text is written in place (m_placeOut).
    void spillWrite(std::string_view bytes);
    // The spill file's text to out, each body's length put in where it goes.
    void copySpill(ScrubOut &out);

    std::vector<std::unique_ptr<ScrubOut>> m_bodies;
    Walk m_walk = Walk::Plain;
    SpillDrain *m_spilling = nullptr; // what out drains into while spilling
    // Where the lengths of the bodies too long to hold nested in the one being spilled go in
    // its text (before their opening quote, an offset in the spill file), in file order, and
    // their lengths once they are known.
    // Written in place instead (m_placeOut): at is an offset of that output, where room was
    // left for width digits.
    struct Hole
    {
        std::uint64_t at;
        std::uint64_t length;
        std::size_t width = 0;
        bool put = false; // its digits are in place already
    };
    std::vector<Hole> m_holes;
    ScrubOut *m_placeOut = nullptr;
    bool m_inPlace = true;
    // The lengths of a body written in place put in (its own, with width digits at digitsAt,
    // and the holes' not put in yet); false, with none of them put in, where one of them has
    // another number of digits (the body is then taken back, the holes put in already with it).
    bool putLengths(ScrubOut &out, std::uint64_t digitsAt, std::size_t width, std::uint64_t length);
    // A length's digits put in at at of out (m_spillFailed where they could not be).
    void putDigits(ScrubOut &out, std::uint64_t at, std::uint64_t value);
    std::string m_spillFolder;
    int m_spillFd = -1;
    std::size_t m_spillWindow = 0;
    std::string m_copyBuffer; // what copySpill() reads the file back into
    std::uint64_t m_spilled = 0; // bytes in the spill file
    std::uint64_t m_readBack = 0;
    bool m_spillFailed = false;
    // Where the reading of the last top-level body stood every MarkEvery bytes (offsets into
    // the line, a byte starting there) and how many bytes it had counted from the body's start.
    struct Mark
    {
        std::size_t pos;
        std::uint64_t count;
    };
    static constexpr std::size_t MarkEvery = std::size_t(16) << 10;
    std::vector<Mark> m_marks;
    char m_marksDelim = 0; // the quote they were read in; 0: none
    // The last search for the search text without an index (offsets into the line): the first
    // occurrence at or after from and whole before to (npos: none).
    struct Found
    {
        bool valid = false;
        std::size_t from = 0, to = 0, at = 0;
    };
    Found m_found;
    // The literals of the line, read as far as the walk has asked: the last one that begins
    // at or before the place asked for, and the one after it.
    struct Span
    {
        std::size_t start = 0, end = 0;
    };
    Span m_span;
    Span m_nextSpan;
    bool m_haveSpan = false;
    bool m_haveNextSpan = false;
    std::size_t m_spanLex = 0; // how far the line has been read for them
    std::size_t m_bodyLimit = DefaultBodyLimit;
    std::size_t m_growth = 1; // how many times longer a text can get through the translations
    std::size_t m_stepped = 0;
    std::uint64_t m_walked = 0;
    std::size_t m_repairs = 0;
    bool m_passedUnopened = false;
    void (*m_progress)(void *) = nullptr;
    void *m_progressContext = nullptr;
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
    bool m_backslashes = true;
    bool m_ansiQuotes = false;
};

} // namespace scrub
