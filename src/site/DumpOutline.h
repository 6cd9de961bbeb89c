#pragma once

#include <QString>

// The outline of a SQL dump: the dump as the MySQL client reads it, every statement in its place,
// but the rows of its plain INSERT statements, of which only the first row into each table and
// column list stays. Loading the outline runs every statement of the dump but the bulk of its
// rows: a dump with a statement the client or the server refuses (a syntax error, a client
// command, a statement beyond the site's own database, a table or column that is not there)
// mostly fails there too, at a fraction of the cost of loading the dump.
//
// Loading the outline is a check, never a verdict: a dump whose outline loads may still fail to
// load (a bad value in a later row), and an outline may fail where the dump loads (a later row
// that an earlier one needs is not in it). A statement is left out only when it is one the
// client and the server read exactly as this reads it: "INSERT INTO", "INSERT IGNORE INTO" or
// "REPLACE INTO" a table of the site's database, an optional column list, and rows of plain
// values (quoted strings, numbers, NULL, hexadecimal literals). From a client command, a change
// of the SQL mode or character set that changes how strings are quoted (or a change of the mode
// that cannot be followed), or a delimiter other than ";" on, statements are kept as they are.
// The dump is read by the client's rules (util/SqlTextRules.h, util/ClientDelimiter.h): a
// command of its own by name is found at the start of a line where no statement text is open
// (after lines of comments too), and in a statement that is one, at its delimiter.
namespace DumpOutline {

// Writes the outline of dump into out. False when the dump cannot be read or out not written.
bool write(const QString &dump, const QString &out);

} // namespace DumpOutline
