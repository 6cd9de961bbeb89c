#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/SqlModeFollower.h"

// How a MySQL dump writes text inside its string literals, and how MySQL reads it back.
//
// A serialized PHP string carries its length in bytes as PHP will see it, that is after the
// server has undone the dump's escaping when the dump is loaded. Every length the scrubber
// writes is therefore counted with the server's own reading rules (decodedLength), never with
// an approximation of them.
namespace scrub::sqltext {

// Backslash: quotes written \' and \" (mysqldump). Doubled: a single quote written '' and the
// double quote left alone (dumps made by some other tools). Both escape the backslash, NUL,
// line feed, carriage return and Ctrl-Z with a backslash. Plain: a dump that turns backslash
// escapes off (NO_BACKSLASH_ESCAPES in its SQL mode), as the client and the server then read it:
// only the literal's own quote is doubled, and a backslash is a byte like any other.
enum class QuoteStyle { Backslash, Doubled, Plain };

inline bool backslashEscapes(QuoteStyle style)
{
    return style != QuoteStyle::Plain;
}

// The SQL mode's reading of literals through a dump's statements: one follower for every reader
// of a dump (util/SqlModeFollower.h).
using util::sqltext::ModeFollower;

// Reads the Block bytes at p the way the rewrite's cutting does, from outside any literal or
// inside one in single quotes (inside), the byte at p not escaped; with backslashes a backslash
// in a literal escapes the byte after it. The block is plain when the bytes outside literals
// hold no other quote, backquote, backslash, '#', '-', '/' or 's' (each may begin a literal,
// name, comment or serialized string of its own), and no ')' at or after offset closeFrom:
// then inside tells whether the block ends inside a literal, and escapesNext whether its last
// byte escapes the byte after it. Otherwise stop is the offset of the first such byte.
struct QuotedBlock
{
    static constexpr std::size_t Size = 64;
    bool plain = false;
    bool inside = false;
    bool escapesNext = false;
    std::size_t stop = 0;
};
QuotedBlock readQuotedBlock(const char *p, bool inside, bool backslashes, std::size_t closeFrom);

// The first place at or after from where text names the SQL mode ("sql_mode" in any case), npos
// when none: only a statement that names it can change how literals are read.
std::size_t findModeName(std::string_view text, std::size_t from = 0);
// The first place at or after from where text holds what may change how the statements after it
// are read: a name of the SQL mode, or what may begin a delimiter command of the client
// (util::sqltext::findDelimiterCommand); npos when none. Searched in one pass over the text. A
// text read in parts is searched with this many bytes of the part before it, where such a thing
// may begin.
// oddBefore: text is a part of a line after an odd run of backslashes
// (util::sqltext::findDelimiterCommand()).
std::size_t findReadingSwitch(std::string_view text, std::size_t from = 0, bool oddBefore = false);
constexpr std::size_t ReadingSwitchSeam = 8;
// As findReadingSwitch(), but for what stands wholly in the first seam bytes of text, the last
// ones of a text searched before it (util::sqltext::findDelimiterCommandPast()).
std::size_t findReadingSwitchPast(std::string_view text, std::size_t seam, std::size_t from = 0,
                                  bool oddBefore = false);
// Whether text, which follows seam in a line read in parts (seam: the last bytes of the part
// searched before, at most ReadingSwitchSeam of them, as keepSeam() keeps them), holds what
// findReadingSwitch() finds, across the two included, each judged with the bytes before it in
// view, and a "\d" after a run of backslashes with the whole run.
bool readingSwitchAfter(std::string_view seam, std::string_view text);
// The seam of a line read in parts, [0, size) of seam, once text after it is read: its last
// bytes (text's, and the seam's before them where text is shorter). Where they are all
// backslashes of a longer run, the first is kept as another byte when the whole run is odd, so
// that the run they show has the whole one's parity (a run of more than the seam's bytes is
// judged whole by the search that goes on from there). From a line's start: size 0.
void keepSeam(char (&seam)[ReadingSwitchSeam], std::size_t &size, std::string_view text);

// Reads text from where in leaves it (as plainStateAfter, but a backslash in a literal escaping
// the byte after it when backslashes is set) up to the first delimiter of the client (";" unless
// one of its commands set another, util/ClientDelimiter.h) outside literals, names and comments,
// the end of a statement: its offset, with in 0. npos when there is none, with in where the text
// leaves its statement (InArgument: in a command's argument). Text read in parts is cut where
// statementCut allows.
// With ansiQuotes, a text in double quotes is a name, in which a backslash is a byte.
// A backslash there begins a command of the client wherever it stands (one that sets another
// delimiter sets it, and the reading goes on with it: the second form follows it).
std::size_t statementEnd(std::string_view text, std::size_t from, char &in, bool backslashes,
                         bool ansiQuotes = false, std::string_view delimiter = ";");
std::size_t statementEnd(std::string_view text, std::size_t from, char &in, bool backslashes,
                         bool ansiQuotes, std::string &delimiter);
// A line read in parts, or on past a statement's end: serverComment carries whether the reading
// stands inside a comment the server runs ("/*!", as the client reads one only on the line where
// it begins: false at each line's start), from one call to the next on the same line.
std::size_t statementEnd(std::string_view text, std::size_t from, char &in, bool backslashes,
                         bool ansiQuotes, std::string &delimiter, bool &serverComment);
// As statementEnd() (the same rules, the same results, in and serverComment left the same), but
// faster on long texts: the bytes that matter are found 64 at a time, a string's text skipped
// up to its own quote and the backslashes in it. For readers that follow the client's statements
// through lines of megabytes; statementEnd() is the reading it is judged against.
std::size_t statementEndFast(std::string_view text, std::size_t from, char &in, bool backslashes,
                             bool ansiQuotes, std::string &delimiter, bool &serverComment);
// The text of a statement after the blanks and the comments the server does not run before it:
// where the client looks for the name of a command of its own at the statement's delimiter.
std::string_view afterComments(std::string_view text);
// Whether text, read from where in leaves it, holds text of a statement: anything but blanks and
// comments the server does not run, and the client's own commands in backslash form, whose
// arguments run to the delimiter (the client looks for its own named commands at the start of a
// line only where no statement text is).
bool holdsStatementText(std::string_view text, char in, std::string_view delimiter = ";");
// The first place at or after at where text can be cut to be read by statementEnd in parts:
// where plainCut allows, not after a backslash, not inside the delimiter, and not between a
// "\d" and the end of its argument (a word, or a quoted text, which may hold blanks). partFrom,
// where given: the part before the cut is read from there (under delimiter), and the cut parts
// no delimiter that a delimiter command in it may set either.
std::size_t statementCut(std::string_view text, std::size_t at, std::string_view delimiter = ";",
                         std::size_t partFrom = std::string_view::npos);

// The text as the dump writes it inside a string literal: exactly what mysqldump escapes
// (\\ \0 \n \r \Z, and the quotes by style). Tab, backspace and vertical tab stay raw, as the
// dump tools write them. In a literal in double quotes (delim '"', as mydumper writes them)
// the single quote stays bare and the double quote is escaped by style (\" or "").
std::string escape(std::string_view text, QuoteStyle style, char delim = '\'');
// The text as the server reads it: \0 \' \" \b \n \r \t \Z \\ give one byte each, \% and \_
// keep their backslash, any other escaped byte stands for itself, '' is one quote.
std::string unescape(std::string_view text, QuoteStyle style = QuoteStyle::Backslash);
// The byte length of text as the server reads it inside a literal delimited by delim: like
// unescape, but only the delimiter doubled stands for one byte (in "..." '' is two quotes).
std::uint64_t decodedLength(std::string_view text, char delim = '\'', bool backslashes = true);
// True when text holds a byte the dump would escape in a string literal.
bool needsEscape(std::string_view text);

// The state of a reading that stands in the argument of a command of the client that takes
// one (util::sqltext::argumentEnd()): a line read in parts goes on with it, the line's end ends
// it. (A '#' comment's state ends with the line too.)
constexpr char InArgument = '\\';
// plainStateAfter() marks its states inside a comment the server runs with this bit.
constexpr unsigned char ServerCommentMark = 0x80;

// With backslash escapes off, a dump writes the bytes of its values as they are, line ends
// included: one statement can run over several lines. Where the line leaves the statement,
// given where the text before it left it: inside a literal ('\'' or '"'), a name ('`'), a
// comment ("/*": '*'; "#" or "-- ", to the end of the line: '#'; by the rules of
// util/SqlTextRules.h), the argument of a command of the client (InArgument), or nowhere (0);
// inside a comment the server runs, marked with ServerCommentMark. A line whose statement is left
// open (but in a comment or an argument to its end) goes on into the next line. The text may be
// a part of a line, cut where statementCut allows. The literals, names and comments are read as
// the line rewrite reads them, a backslash in them as a byte like any other; outside them a
// backslash and the byte after it are a command of the client, as in statementEnd, its argument
// dropped as the client drops it (under ";"; a line that sets another delimiter goes to the
// reading of the client's statements, and the word after a "\d" is read as text).
char plainStateAfter(std::string_view text, char in = 0);
// As plainStateAfter(), carrying statementText: whether text of a statement stands since its
// last ";" (as holdsStatementText() reads it), which a line's end does not end. The client looks
// for its commands by their name at a line's start only where none does.
char plainStateAfter(std::string_view text, char in, bool &statementText);
// The first place at or after at where text can be cut to be read in parts: where the cut parts
// no mark ("/*", "*/", "--") from what it is read with (util::sqltext::cutSplitsMark).
std::size_t plainCut(std::string_view text, std::size_t at);
// Where a line leaves the statement, its end reached.
inline char plainStateAtLineEnd(char in)
{
    in = char(static_cast<unsigned char>(in) & ~ServerCommentMark);
    return in == '#' || in == InArgument ? 0 : in;
}

} // namespace scrub::sqltext
