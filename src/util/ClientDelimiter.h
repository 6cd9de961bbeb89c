#pragma once

#include <cstddef>
#include <optional>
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
// blanks before it skipped): the next word, or a quoted one; nothing when there is none or its
// quote is not closed.
std::optional<std::string> commandArgument(std::string_view text);

// The delimiter a delimiter command sets, from its text (from its name or backslash to the end
// of its line, or the whole statement it ends): nothing when it sets none (an argument holding a
// backslash, or none), and the one in force stays. The client keeps 15 bytes of it.
std::optional<std::string> delimiterSet(std::string_view commandText);

// Whether text (a line that begins where no statement is open, or a statement at its delimiter)
// is a delimiter command of the client: its first word is "delimiter" in any case, or it begins
// with "\d", the text holds no "\g", and an argument it has is one the client can read.
bool isDelimiterCommand(std::string_view text);

// Whether text (as isDelimiterCommand) is a delimiter command: delimiter then becomes the one it
// sets (or stays, where it sets none).
bool followDelimiterCommand(std::string_view text, std::string &delimiter);

// The first place at or after from where text holds what may begin a delimiter command:
// "delimiter" in any case, or "\d" after an even run of backslashes (none included: "\\d" is a
// backslash and a "d"); npos when none.
std::size_t findDelimiterCommand(std::string_view text, std::size_t from = 0);

} // namespace util::sqltext
