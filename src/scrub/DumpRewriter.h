#pragma once

#include "scrub/DumpReader.h"
#include "scrub/DumpWriter.h"
#include "scrub/LineScrubber.h"
#include "scrub/MultiFinder.h"
#include "scrub/SqlText.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace scrub {

// Streams a dump through a list of translations, line by line, in table order.
//
// Whole blocks of lines are searched for every search text at once; the lines in which none
// occurs are copied as they stand (only their line ends made uniform). A line in which one
// occurs is scanned once more, whole, for every search text and for anything that can open a
// serialized string; the result decides what each translation has to do:
// - only one search text occurs, the line holds no serialized string, and nothing that
//   translation writes can make a later search text appear: its occurrences are replaced
//   where the scan found them, straight into the output;
// - when none of the translations that occur can change what a later one finds, and none
//   occurs in the head of the line that names its table: all of them in one walk of the line,
//   serialized lengths repaired (LineScrubber), which gives the same line as one at a time;
// - otherwise the line goes through every translation in turn (each sees the line as the ones
//   before it left it), with serialized lengths repaired (LineScrubber). A translation whose
//   search text the scan did not find is skipped without searching again as long as no
//   translation before it has written something that could form or break it.
// Rows of tables whose serialized data must not be touched (mail queues, security-plug-in
// logs, form submissions) are copied unchanged; a row that a translation turns into one keeps
// what the translations before it did.
//
// Lines are independent of each other, and the rewrite takes far more processor time than
// reading and writing: a large dump is rewritten by several threads, each with a rewriter of its
// own taking whole blocks from the reader, and the rewritten blocks go to the writer in file
// order (the thread whose block is the next one writes straight into the writer; the others
// keep theirs until its turn). The blocks taken and not yet written stay within a bound of
// memory; blocks of long lines go one at a time, to one rewriter, so that only one keeps the
// memory such lines need.
//
// A line longer than a few megabytes is not read into memory at all: it is mapped from the dump
// and rewritten straight into the writer (its turn come), in the same steps as any line. What
// one translation leaves for the next goes to a file of the work folder, mapped in turn; a
// serialized string too long to hold is walked once, its new text going to a file of the work
// folder while its new length is counted, then copied after that length; and the pages of the
// mapped texts are let go of every few megabytes.
//
// With several threads such a line is cut into pieces of a fraction of a block at its row
// boundaries ("),(" outside quotes, names and comments; read for the cuts by the thread that
// takes the next piece, and rewritten from what was read for them, not read again), and the
// pieces go to the threads like blocks, written in order; a piece longer than a few megabytes
// (a row holding a huge literal) is rewritten as a long line is. A piece comes out as the line's
// rewrite would leave it: no search text can hold the cut (none holds ")," or ends in ")" or begins
// with ","), no literal or serialized string crosses it (after a comment, or after "s:" outside
// quotes, the line is cut no more), no search or replacement text holds a quote, a backquote, a
// comment mark or an escape left open (so the literals of the line stay where they were through
// every translation), the head that names the table is followed through the translations in the
// first rows and never names a table that is not scrubbed, and a translation the line goes
// through that finds nothing in a piece only repairs the serialized lengths there that do not
// hold - which the piece's own next translation repairs the same way, and which, after its last
// one, it does when they still do not hold and the line goes through a later one (the whole line
// is asked, once, which). A line that cannot be cut is rewritten whole by one thread, while the
// others wait.
//
// The client reads each statement in the SQL mode the statements before it left (the server
// tells it after each one), and so does the rewrite: where a statement turns backslash escapes
// off (NO_BACKSLASH_ESCAPES in the SQL mode it sets, in the head of a dump or after rows, as
// dumps appended to one another do), what follows is read as the client and the server read it
// then: a backslash is a byte of its own, and a line end inside a literal is a byte of the value,
// so that a statement can stand on several lines; such a statement is rewritten as one line.
// Where one turns ANSI_QUOTES on, a text in double quotes is a name (a table's, for the rows
// never rewritten). The rewrite of lines looks at every statement that names the SQL mode as it
// takes each block; from the first block in which one changes the reading (or in which it cannot
// tell), the rest of the dump is rewritten statement by statement in the mode of each, by one
// thread (runFollowing). So does a block that holds a command of the client that may set another
// delimiter than ";" (DELIMITER ;;, as dumps write around triggers and routines): the client sends
// everything up to its delimiter as one text, so a ";" in a routine's body ends no statement and a
// SET there is not run, and the rewrite that follows each statement reads them so. Where a block
// leaves nothing open, the delimiter ";" again and the mode one the rewrite of lines reads in,
// the blocks after it go back to the rewrite of lines (on several threads). Statements,
// strings, comments and the delimiter are read by the rules every reader of a dump shares
// (util/SqlTextRules.h, util/SqlModeFollower.h, util/ClientDelimiter.h).
class DumpRewriter
{
public:
    DumpRewriter(const std::vector<BytePair> &pairs, sqltext::QuoteStyle style);
    ~DumpRewriter();

    // Rewrites the whole dump; false when reading or writing failed. Does not yield to the
    // event loop: the caller runs it off the user-interface thread (see ScrubSQL::MigrateSQL).
    bool run(DumpReader &reader, DumpWriter &writer, LineEnd lineEnd);
    // How many threads run() uses; 0 (the default): one for small dumps, else three to six, as
    // the processors allow (from where a dump turns backslash escapes off: one).
    void setThreads(int threads) { m_threads = threads; }
    // One line (without its line end) through every translation.
    std::string_view rewriteLine(std::string_view line);
    // Lines longer than this many bytes are mapped rather than read (0: the default).
    void setLongLines(std::size_t bytes) { m_longLine = bytes ? bytes : DefaultLongLine; }
    // The size of the pieces a long line is cut into with several threads (0: the default).
    void setPieceSize(std::size_t bytes) { m_pieceSize = bytes; }
    // Serialized strings longer than this are not held (0: the default).
    void setBodyLimit(std::size_t bytes) { m_bodyLimit = bytes; }
    // Whether such a string's text goes to the writer in its place as it is made, its length
    // put in once known (on by default), or through the work folder first (see LineScrubber).
    void setWriteInPlace(bool on) { m_writeInPlace = on; }
    // Whether a top-level serialized string too long to hold is walked by the rewrite's threads
    // a stretch each (see LineScrubber::setWalkThreads()), where it holds enough strings; off by
    // default: the rewrite's own thread walks it along its reading, writing its text in place.
    void setWalkThreads(bool on) { m_threadsWalk = on; }
    // How long a stretch of a long serialized string each thread walks, and how close together
    // the strings inside it must be for the threads to walk it (see LineScrubber).
    void setWalkStretch(std::size_t bytes, std::size_t every = LineScrubber::DefaultWalkEvery)
    {
        m_walkStretch = bytes;
        m_walkEvery = every;
    }
    // Where a line holds more serialized strings than the scan lists (MultiFinder::MaxListed),
    // how long a stretch of it their walk lists them for at a time (0: the default).
    void setMarkerStretch(std::size_t bytes) { m_scrubber.setMarkerStretch(bytes); }
    // Where the text between two translations of a long line goes; the system's temporary
    // folder when not set.
    void setSpillFolder(const std::string &folder) { m_spillFolder = folder; }
    // Whether the walk of a long line that is not cut holds the bytes just ahead of it in the
    // process's own memory (DumpReader::Mapping::hold(); on by default): off, it reads the
    // mapped line's pages, as the one-thread rewrite does.
    void setHoldAhead(bool on) { m_holdAhead = on; }
    static constexpr std::size_t DefaultLongLine = std::size_t(2) << 20;
    // Called by a process that rewrites dumps before it starts any thread: every thread then
    // allocates from one arena. Given one each, the threads of a rewrite (and of the scan
    // before it) keep what they free for themselves: a few megabytes a thread at the peak of a
    // long line, past the bound of memory with five threads. The rewrite reuses its buffers
    // from block to block, and one arena costs it nothing measurable.
    static void shareAllocatorArena();
    // The processors this process may run on (its affinity, as taskset or a container's cpuset
    // leaves it), not all the machine has: threads beyond them only take turns.
    static int usableProcessors();

    std::uint64_t bytesRead() const { return m_bytesRead; }
    // Bytes of mapped lines (or pieces) scanned for the search texts once mapped, every thread's:
    // bytes read once more after the reading that found where their line ends.
    std::uint64_t scannedMapped() const { return m_scannedMapped; }
    std::uint64_t linesRewritten() const { return m_linesRewritten; }
    // Bytes of lines read by this rewriter's walks of serialized strings and literals (see
    // LineScrubber::walked(); the other threads' walks not counted).
    std::uint64_t walked() const { return m_scrubber.walked(); }
    // Bytes its walks read back from the files of the work folder (LineScrubber::readBack()),
    // its helpers' too: the program's own text, none of the dump's.
    std::uint64_t readBack() const { return m_readBack + m_scrubber.readBack(); }
    // Bytes of long lines held ahead of their walk (its helpers' too): read once more, by read
    // calls instead of through the mapping.
    std::uint64_t heldAhead() const { return m_heldAhead; }
    // Bytes of long serialized strings walked by several threads (its helpers' too).
    std::uint64_t walkedByThreads() const
    {
        return m_walkedByThreads + m_scrubber.walkedByThreads();
    }

    // True when the first 50 characters of the line name a table that is never scrubbed: a name
    // ends in a backquote, or, where the SQL mode has ANSI_QUOTES, in a double quote too.
    static bool isProtectedRow(std::string_view line, bool ansiQuotes = false);
    // The byte length of the first 50 characters of the line.
    static std::size_t headEnd(std::string_view line);

    // How a text written or taken away can change what a later walk reads of the line
    // (DumpRewriter.cpp): wherever it stands, or with the bytes after or before an occurrence.
    enum Around {
        Within = 1,
        MarkerAfter = 2,
        MarkerBefore = 4,
        CommentAfter = 8,
        CommentBefore = 16
    };

private:
    struct Shared;
    struct BlockOutput;
    struct Piece;
    struct LineCuts;
    struct LongLine;

    // The translations made ready for a dump of this quoting.
    void prepare(sqltext::QuoteStyle style);
    int threadsFor(const DumpReader &reader) const;
    bool runParallel(DumpReader &reader, DumpWriter &writer, int threads);
    // The rewrite of the dump from block first on (from its start when null), each statement in
    // the SQL mode in force where it stands (m_follower's as the block begins; the block is
    // given back to the reader once rewritten when giveBackFirst), statements that run over
    // several lines rewritten as one.
    // Where a block ends with nothing open, the delimiter ";" and the mode one the rewrite of
    // lines reads in (backslash escapes on, no ANSI_QUOTES, followed), it returns with
    // m_handedBack set: the blocks after it go to the rewrite of lines again.
    bool runFollowing(DumpReader &reader, DumpWriter &writer, const DumpReader::Block *first,
                      bool giveBackFirst);
    bool m_handedBack = false;
    // The rewrite of lines on this thread alone.
    bool runLines(DumpReader &reader, DumpWriter &writer);
    // The translations made ready for reading literals in the SQL mode m_follower holds.
    void followMode();
    // Whether the statements of a block change the reading of literals from follower's, or name
    // the SQL mode where the rewrite of lines cannot tell what they do: follower is left as the
    // block leaves it, or, when true, as it was before it.
    bool switchesMode(const DumpReader::Block &block, sqltext::ModeFollower &follower) const;
    bool textSwitchesMode(std::string_view bytes, sqltext::ModeFollower &follower) const;
    // A statement (or a part of a line before a change of mode, when !lineEnds) held in a block,
    // without the line end after it.
    void rewriteStatement(std::string_view line, DumpWriter &writer, bool lineEnds = true);
    void work(Shared &shared);
    // Cuts the long line this thread started into pieces for the others, ahead of them.
    void cutLine(Shared &shared);
    // Cuts a stretch further on in the line being cut, from a row boundary guessed at or after
    // base, for the cutting thread to take once it reaches it (and finds it a boundary).
    void cutAhead(Shared &shared, const std::shared_ptr<LongLine> &line, std::size_t base);
    // Out: DumpWriter or BlockOutput.
    template<class Out>
    void processBlock(std::string_view block, Out &out);
    template<class Out>
    void copyLines(std::string_view lines, Out &out);
    // A line (or statement) that holds a search text, rewritten and written with its line end.
    template<class Out>
    void writeRewritten(std::string_view line, Out &out, bool lineEnds = true);
    // The translation whose occurrences can simply be replaced in the scanned line, or -1.
    long directPair(std::string_view line) const;
    // The scanned line through the table (the one line rewrite, for every kind of line).
    std::string_view throughTable(std::string_view line, ScrubOut *out, int &state);
    // True when the translations that occur in the scanned line can all go in one walk of it
    // (their hits, merged in line order, are then at m_walkHits and m_walkPairs); mapped: the
    // line is a mapped one, whose pages are let go of as it is read.
    bool oneWalk(std::string_view line, bool mapped);
    template<class Sink>
    void replaceScanned(std::string_view line, const PreparedPair &pair, Sink &&sink) const;
    // The scanned line through the table, handed to sink as it is made, where its one
    // translation is replaced as it stands (directPair()); false, and nothing handed on, where
    // it is not.
    bool replaceDirect(std::string_view line, void (*sink)(void *, std::string_view),
                       void *context);

    std::vector<BytePair> m_source; // for the rewriters of other threads
    sqltext::QuoteStyle m_style;
    // How literals are written where backslash escapes are on (the style given, or Backslash).
    sqltext::QuoteStyle m_escapedStyle;
    // The SQL mode as the statements rewritten or looked at so far leave it.
    sqltext::ModeFollower m_follower;
    // The client's delimiter where the rewrite that follows each statement stands.
    std::string m_delimiter = ";";
    // Whether the lines rewritten now are read with ANSI_QUOTES (names in double quotes).
    bool m_ansiQuotes = false;
    int m_threads = 0;
    // A thread of a parallel rewrite that rewrites only pieces of long lines (see MaxThreads).
    bool m_piecesOnly = false;
    std::vector<PreparedPair> m_pairs;
    // m_pairs.size() squared: [k * n + j] when the rewrite by translation k can make search
    // text j (a later one) appear or disappear where it did not before (its replacement or its
    // search text can overlap text j, or text j holds a digit, as serialized lengths do).
    std::vector<char> m_affects;
    std::vector<char> m_final; // per translation: it affects no later one
    // Per translation: once it has replaced its occurrences in a line that holds no serialized
    // string and no other search text, no later one finds anything there (what it writes can
    // still change how a later walk would read the line, but none follows).
    std::vector<char> m_alone;
    // Per translation: it affects no later one in a line where no occurrence of a later search
    // text overlaps one of its own (the old folder ending in the first letters of the old
    // domain).
    std::vector<char> m_finalApart;
    // Per translation that is neither: whether it affects no later one in a line where, besides,
    // the ends of what it writes meet no later search text at any of its occurrences (the new
    // folder ending in the first letter of the old domain), and what to look for around them.
    struct Edges
    {
        bool checked = false; // the line is looked at; false: no one walk
        bool apart = false; // no occurrence of a later text may overlap one of its own
        // Texts that would complete a later search text standing right after (before) one of
        // its occurrences, once it is replaced; and the longest of each.
        std::vector<std::string> after;
        std::vector<std::string> before;
        std::size_t reachAfter = 0;
        std::size_t reachBefore = 0;
        // What it writes or takes away would form the opening of a serialized string ("s:" and
        // a digit) with the bytes right after (MarkerAfter) or before (MarkerBefore) an
        // occurrence, when they are ":" or a digit (":" or "s"); or form or break a comment
        // mark (CommentAfter, CommentBefore), when they are "-", "/" or "*".
        int around = 0;
    };
    std::vector<Edges> m_edges;
    // Adds what later search text f asks of translation a to e.
    static void noteEdges(Edges &e, const PreparedPair &a, std::string_view f);
    // True when no occurrence in the merged hits (m_walkHits) of a translation checked by its
    // edges has a later search text completed around it by what it writes.
    bool edgesClear(std::string_view line, bool mapped);
    // What edgesClear() asks of the bytes around one occurrence of translation k (at start, in
    // a line of size bytes, at(i) its byte i): before it, after it, or both.
    template<class At>
    bool clearAround(std::uint32_t k, std::size_t start, std::size_t size, At at, bool before,
                     bool after) const;
    // How many bytes after (before) an occurrence of translation k that asks.
    std::size_t reachAround(std::uint32_t k, bool after) const;
    // Set while the line scanned as it was read is rewritten: whether the bytes around its
    // occurrences were clear, looked at then (readUncut()).
    bool m_aroundKnown = false;
    bool m_aroundClear = true;
    bool m_scannedAroundClear = true;
    std::vector<MultiFinder> m_single; // per translation: its search text alone
    LineScan m_scan; // the line as read
    LineScan m_scanPart; // a part of it as read (readUncut())
    LineScan m_scanNow; // the line as translations left it
    std::vector<std::uint32_t> m_hits;
    std::vector<std::uint32_t> m_hitPairs;
    std::vector<std::uint64_t> m_merged;
    // The hits of the scanned line in line order, for its one walk (oneWalk()): m_scan's own
    // lists where it listed them so, else m_hits and m_hitPairs.
    const std::uint32_t *m_walkHits = nullptr;
    const std::uint32_t *m_walkPairs = nullptr;
    std::size_t m_walkCount = 0;
    std::vector<signed char> m_status; // per translation: 1 occurs, 0 absent, -1 unknown
    LineScrubber m_scrubber;
    std::string m_work[2];
    LineEnd m_lineEnd = LineEnd::LF;
    char m_sep = '\n';
    std::string_view m_eol = "\n";
    MultiFinder m_finder;
    std::uint64_t m_bytesRead = 0;
    std::uint64_t m_linesRewritten = 0;
    std::uint64_t m_scannedMapped = 0;

    // Long lines.
    struct Spill;
    class WindowPool;
    // True when the search texts let a line be cut at its row boundaries.
    bool m_cuttable = false;
    std::size_t m_maxFrom = 0; // the longest search text
    std::size_t m_pieceSize = 0;
    // Rewriting a piece of a line: whether the row is protected is known (it is not), and the
    // head of the piece names no table.
    bool m_inPiece = false;
    // The piece's serialized lengths hold as it was cut (its scan in m_scan).
    bool pieceHolds(std::string_view piece);
    LongLine *m_line = nullptr; // of the piece being rewritten
    // When set, what throughTable() applies is noted here and nothing is written.
    std::vector<char> *m_record = nullptr;
    // Whether the long line of the piece being rewritten goes through a translation after
    // last (-1: any).
    bool lineGoesThroughAfter(long last);
    std::string_view pieceDone(std::string_view piece, std::string_view text, ScrubOut *out,
                               long last, int &state);
    void beginPiece(LongLine &line, std::string_view piece);
    void endPiece();
    // One translation of a mapped text into the spill file of slot; next: the new text, mapped
    // (the text of the other slot is let go of); headChanged: the line's head is not as it was.
    bool spillStep(std::string_view cur, const PreparedPair &pair, const LineScrubber::Index *index,
                   int slot, std::string_view &next, bool &headChanged);
    std::string m_pieceBytes;
    bool protectedNow(std::string_view line) const
    {
        return !m_inPiece && isProtectedRow(line, m_ansiQuotes);
    }
    // A line of a streamed block is read for its end as it is cut; where it is not cut, its end
    // is found first (complete) from where the reading for its cuts left it (m_streamCuts).
    std::shared_ptr<LongLine> startLongLine(DumpReader &reader, const DumpReader::Block &block,
                                            std::size_t pieceSize,
                                            std::shared_ptr<WindowPool> windows);
    // The end of a streamed block that is not cut, found and handed to the reader; false on a
    // read error.
    bool finishStreamed(DumpReader &reader, DumpReader::Block &block);
    // A streamed line read from where its head ends, as its cuts read it.
    void streamFrom(LineCuts &line, const DumpReader::Block &block) const;
    // The same for a streamed line that is not cut, whose rewrite maps it: each window is
    // scanned (m_scan, escaped occurrences dropped) right after it is read for the line's end
    // and for a name of the SQL mode, so that the mapped line is not scanned again
    // (processLong()). False on a read error.
    bool readUncut(DumpReader &reader, DumpReader::Block &block,
                   const std::shared_ptr<WindowPool> &windows);
    // The line (its offset in the dump, and its length without its line end) whose scan
    // readUncut() left in m_scan.
    static constexpr std::uint64_t NoLine = std::uint64_t(-1);
    std::uint64_t m_scannedLine = NoLine;
    std::size_t m_scannedLength = 0;
    std::vector<char> m_hitEscaped;
    // What the part scan's lists and m_hitEscaped keep for the next long line (each; bytes).
    static constexpr std::size_t KeptPartList = std::size_t(256) << 10;
    std::shared_ptr<LineCuts> m_streamCuts;
    // The length of the line of a piece (its end found first when the cutting has not yet).
    std::size_t lineLength(LongLine &line);
    // A piece of the line that is held: the rewritten piece (a view into this rewriter or
    // into the piece).
    std::string_view rewritePiece(LongLine &line, std::string_view piece, bool &occurs);
    bool processPiece(DumpReader &reader, const Piece &piece, BlockOutput *output,
                      DumpWriter *writer);
    bool processLongPiece(DumpReader &reader, const Piece &piece, DumpWriter &writer);
    void finishPiece(const Piece &piece, bool occurs);
    // What the first scan of a piece found, escape sequences included.
    void notePiece(const LineScan &scan);
    std::uint64_t m_pieceFound = 0;
    bool m_pieceFoundAny = false;
    // The first translation that occurs in the line (-1: none; -3: it could not be read).
    int lineFirstPair(LongLine &line);
    // lineEnds: the block ends a line (else it ends where the mode changes, and nothing is added).
    bool processLong(DumpReader &reader, const DumpReader::Block &block, DumpWriter &writer,
                     bool lineEnds = true);
    // scanned: m_scan already holds the line's scan.
    bool rewriteLong(std::string_view line, DumpWriter &writer, bool scanned = false);
    // The writer a whole long line is written to as it is made, and where the line begins in
    // it: what throughTable() wrote of the line can be taken back from there.
    DumpWriter *m_takeBack = nullptr;
    std::uint64_t m_takeBackTo = 0;
    // The folder of the spill files (the system's temporary folder when none is set).
    std::string spillFolder() const;
    // Lets go of what the last long line held: its input, spill files and occurrence lists.
    void forgetLongLine();
    static void dropPages(void *self);
    // While a long line that is not cut is walked: its bytes from a megabyte behind where the
    // walk last read to a few ahead are held (its longest look ahead is a few hundred kilobytes;
    // one behind or further ahead reads the mapping).
    bool m_holding = false;
    bool m_holdAhead = true;
    std::uint64_t m_heldAhead = 0;
    static constexpr std::size_t HoldBehind = std::size_t(1) << 20;
    static constexpr std::size_t HoldAhead = std::size_t(4) << 20;
    std::size_t m_longLine = DefaultLongLine;
    std::size_t m_bodyLimit = 0;
    bool m_writeInPlace = true;
    std::size_t m_walkStretch = 0;
    std::size_t m_walkEvery = LineScrubber::DefaultWalkEvery;
    bool m_threadsWalk = false;
    int m_walkThreads = 1;
    std::uint64_t m_walkedByThreads = 0; // by its helpers
    std::uint64_t m_readBack = 0; // by its helpers
    std::string m_spillFolder;
    DumpReader::Mapping m_longInput;
    std::unique_ptr<Spill> m_spill[2];
};

} // namespace scrub
