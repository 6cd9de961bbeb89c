#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The delimiter of the mysql client, which ends the statements it sends to the server (";" unless
// a command of its own sets another: "DELIMITER ;;", "\d ;;", as dump tools write around
// triggers and routines). Everything the client reads up to the delimiter goes to the server as
// one statement, ";" inside it included: the body of a routine is not run when it is sent. Every
// reader of a dump that splits it into statements follows the delimiter by these rules (the
// check of the client's commands, the scan and the rewrite).
namespace util::sqltext {

// The client's argument of a command at the start of text (its name or backslash form first,
// blanks before it skipped): the next word (up to a space), or a quoted one; nothing when there
// is none or its quote is not closed. end, where given and there is one: where the client's
// reading of it ends in text (past its closing quote, or at the space after its word).
std::optional<std::string> commandArgument(std::string_view text, std::size_t *end = nullptr);

// The client copies the text of a delimiter command (from the start of its line, or its
// backslash, to the end of the line, or the whole statement it ends) into a buffer of this many
// bytes and reads the argument from what fits.
constexpr std::size_t CommandBufferSize = 255;

// The delimiter a delimiter command sets, from its text (as above, however long): nothing when it
// sets none (an argument holding a backslash, or none within the buffer's bytes), and the one in
// force stays. The client keeps 15 bytes of it.
std::optional<std::string> delimiterSet(std::string_view commandText);

struct ClientCommand;

// The command of the client that text (a line that begins where no statement text is, outside
// strings, names and comments; or a statement at its delimiter) is by its name, as the client
// finds one there; null for none. Its first word (up to a space or a tab, blanks before it
// skipped) names the command in any case, the text holds no "\g", nor the delimiter unless the
// command is the delimiter's, and where something follows the word, the command takes an
// argument the client can read (commandArgument). The whole line, or the whole statement, is
// the command, however long: none of it goes to the server, and a quote in it opens nothing.
// (The backslash form is read wherever it stands, and only to its argument: afterBackslash.)
// whole false: text is only the first bytes of a longer line, taken for the command its first
// word names unless they hold "\g" or the delimiter (its argument is not judged).
const ClientCommand *namedCommand(std::string_view text, std::string_view delimiter,
                                  bool whole = true);

// Whether text (as namedCommand) is the delimiter command of the client by its name. The
// argument is read from the first bytes of it only (delimiterSet). A reader that holds only the
// first bytes of a long line asks this of them and looks for "\g" in the rest itself; an
// argument in quotes that close past those bytes is taken for none.
bool isDelimiterCommand(std::string_view text);

// Whether text (as isDelimiterCommand) is a delimiter command: delimiter then becomes the one it
// sets (or stays, where it sets none).
bool followDelimiterCommand(std::string_view text, std::string &delimiter);

// Whether a line that begins where no statement text is (as namedCommand) is a command of the
// client by its name, which takes the whole line: a delimiter command sets delimiter (as
// followDelimiterCommand).
bool followNamedCommand(std::string_view line, std::string &delimiter);

// A command of the client, by its name or by the letter of its backslash form ("\\d").
struct ClientCommand
{
    std::string_view name;
    char letter;
    bool takesArgument;
    bool allowed; // in a dump: the delimiter, the sandbox switch and USE, as dump tools write
};
// The client's commands, as its help lists them.
std::span<const ClientCommand> clientCommands();
const ClientCommand *commandByLetter(char letter);

// The client reads a backslash outside strings, names and the comments the server does not run
// as the start of a command of its own wherever it stands, in a statement too ("SELECT 1 \\d
// ;;" goes on to the next ";;"), and sends none of its text: at at of line (a backslash; line
// runs to the end of its line), where its reading goes on. "\\d" sets delimiter; a command that
// takes an argument has it dropped, inside a comment the server runs (serverComment) up to that
// comment's end, else past the first delimiter on the line (the one the command set) or to the
// line's end. A backslash before a byte that names no command stays with that byte ("\\N").
// argumentOpen, where given: whether the argument runs on to line's end (a line read in parts
// goes on with it: argumentEnd()).
std::size_t afterBackslash(std::string_view line, std::size_t at, bool serverComment,
                           std::string &delimiter, bool *argumentOpen = nullptr);
// Where the argument of such a command, begun before from on the same line, ends in text: past
// the first delimiter, or inside a comment the server runs at that comment's "*/"; npos where
// text ends first (the line's end ends it).
std::size_t argumentEnd(std::string_view text, std::size_t from, bool serverComment,
                        std::string_view delimiter);

// The first place at or after from where text holds what may begin a delimiter command:
// "delimiter" in any case where it may be the first word of a line or a statement (first on its
// line, or after ";", a comment's "*/", a command such as "\g", or where the text begins before
// that shows), or "\d" after an even run of backslashes (none included: "\\d" is a backslash
// and a "d"); npos when none. A text searched from a line's start holds one wherever the client
// may read a delimiter command in it.
// A text that is a part of a line, read after the part before it, may begin inside a run of
// backslashes: oddBefore tells that the run that ends just before text's first byte is odd (the
// run is then judged whole, however far back it begins).
std::size_t findDelimiterCommand(std::string_view text, std::size_t from = 0,
                                 bool oddBefore = false);
// Whether what findDelimiterCommand() looks for stands at i of text (text read from where no
// backslash stands before it).
bool delimiterCommandAt(std::string_view text, std::size_t i);
// As findDelimiterCommand(), but for what stands wholly in the first seam bytes of text: the last
// ones of a text searched before it (a line read in parts that overlap, for a command across
// two), judged there with the bytes before them in view ("\\d" cut after its first backslash
// looks like a command where the text begins).
std::size_t findDelimiterCommandPast(std::string_view text, std::size_t from, std::size_t seam,
                                     bool oddBefore = false);
// Whether the run of backslashes that ends at text's end is odd; oddBefore: that of the run that
// ends just before text, which goes on into it where text is all backslashes. A reader of a line
// in parts carries this from one part to the next.
bool oddBackslashesAtEnd(std::string_view text, bool oddBefore = false);
// For a search of text from from with oddBefore set: where the search goes on past the run of
// backslashes text begins with (from, where it begins with none), and whether a "\d" that ends
// that run is a command (npos: none; else where its backslash stands). Behind every search that
// takes oddBefore.
std::size_t leadingBackslashCommand(std::string_view text, std::size_t &from, bool oddBefore);
// How many bytes what findDelimiterCommand() found at i of text takes ("\d", or the name).
std::size_t delimiterCommandLength(std::string_view text, std::size_t i);

// The search of the readers that look for what may change how the statements after it are read:
// "delimiter" and the SQL mode's name ("sql_mode") both have an "l" two bytes on and an "m" four
// bytes on (in any case), rare together in dump text, and "\d" is a backslash before a "d". Each
// place at or after i of text where one of these anchors stands is handed to at, in order: the
// first where at holds, npos when none does. Done many bytes at a time where the processor has
// AVX2 (else npos at once); i, on return, is where the bytes left to look at begin (fewer than
// 64 of them, from where the caller looks on at them its own way).
using AnchorCheck = bool (*)(std::string_view text, std::size_t i);
std::size_t anchoredSearch(std::string_view text, std::size_t &i, AnchorCheck at);

} // namespace util::sqltext
