#pragma once

#include <QString>

#include <string>
#include <string_view>

// A dump of one row per INSERT loads several times slower than the same rows in multi-row
// INSERTs: the server's cost is per statement. Before a load, runs of such statements into one
// table are joined into multi-row INSERTs; everything else passes unchanged.
namespace util::InsertBatches {

// When the line (without its line feed) is one whole INSERT of plain row tuples ("INSERT INTO
// <table> [(<columns>)] VALUES (...)[,(...)]...;" and nothing after the ";" but blanks), the
// statement's head up to and including "VALUES " goes to head and its tuples, without the ";", to
// rows. Quotes, escapes and parentheses inside values are respected; a line with a comment, or
// with anything but tuples after VALUES (ON DUPLICATE KEY ..., SELECT), is no such line.
bool splitRowInsert(std::string_view line, std::string_view &head, std::string_view &rows);

// Copies the dump to out with consecutive row INSERTs of one head (see splitRowInsert) joined
// into statements of at most about maxStatement bytes. A line is only joined when it starts
// outside any quote or comment (a line inside a string that spans lines is never touched) and
// the client's delimiter is ";". False when the dump cannot be read or the copy not written.
bool write(const QString &dump, const QString &out, qsizetype maxStatement = 1 << 20);

} // namespace util::InsertBatches
