#pragma once

#include <QByteArrayView>
#include <QString>

#include <cstddef>

// The commands of the mysql client in a dump, found as the client itself finds them: a dump may
// come from anywhere, and the client runs its own commands (connect to another host, quit half
// way, switch character sets) whatever --sandbox says. A dump may hold only what the dump tools
// write: the delimiter for routines and triggers ("DELIMITER ;;", "\d"), the sandbox switch
// ("\-") and "USE" of a database on the same connection. Every other command is refused.
//
// The client finds a named command ("connect", "quit", ...) at the start of a statement, on a
// line of its own or ended by the delimiter, and a backslash command ("\r", "\q", ...) anywhere
// outside quotes and plain comments, also inside /*! ... */. Where the dump turns backslash
// escapes off (NO_BACKSLASH_ESCAPES), the client reads a backslash inside a string as a byte, as
// the server does, and so does this; under ANSI_QUOTES, one inside a double-quoted name. Where
// the dump switches the SQL mode in a way that cannot be followed here, every backslash and every
// line that names a command is taken for one. What the client would read otherwise than this
// can follow is refused too: a delimiter command longer than the client's buffer for it, a line
// longer than its line buffer, and a last statement left inside a string, a name or a comment.
// A last statement without a delimiter is sent by the client as it is, and loads.
//
// The dump is read a window of a megabyte at a time, a line of any length too, in the memory of
// one window. A line longer than a window that begins where the client looks for a named command
// with the name of one, and whose first window holds neither "\g" nor the delimiter, is taken
// for that command: no dump tool writes such a line.
//
// Quotes and backslashes are read as single bytes, as the client reads them in utf8mb4, the
// character set the loader gives it (a byte of a multi-byte character is never ASCII there).
// Its own charset command ("charset", "\C") would switch it to one where they can be the second
// byte of a character, and is refused; a statement that sets the server's character set does
// not move the client from utf8mb4 into such a one.
namespace DumpClientCommands {

// Command: a command of the client, or a line read where the SQL mode cannot be followed.
// LongCommand: a delimiter command the client would cut. OpenStatement: the line where the last
// statement begins, left inside a string, a name or a comment. LongLine: a line the client would
// read in pieces.
enum class Reason { Command, LongCommand, OpenStatement, LongLine };

// The 1-based line of the first thing the dump may not hold, and why; 0 for none. The dump is
// read in pieces of piece bytes, as a file is read; what is found does not depend on their size.
qsizetype firstRefusedLine(QByteArrayView dump, Reason *why = nullptr,
                           std::size_t piece = std::size_t(-1));

// "" when the open dump file may be loaded; else the message that refuses it, naming the line.
// The whole file is read through the descriptor, to its end, whose offset stays where it was. A
// file that is not plain or cannot be read whole is refused too (shownName names it).
QString refusal(int dumpFd, const QString &shownName);

} // namespace DumpClientCommands
