#pragma once

#include <QString>

// Delimiter-based text surgery used wherever the program parses or builds text: command output,
// configuration and PHP files, dump lines, server replies. Every search ignores letter case;
// positions are 1-based. The functions are pure except Append.
namespace Extends_String {

// s becomes s followed by t.
void Append(QString &s, const QString &t);

// Occurrences of find in s, counted from the left without overlap ("aaa" holds "aa" once).
// An empty find counts none.
int CountString(const QString &s, const QString &find);

// The text after the first occurrence of find; s when find does not occur.
QString DelLeftMost(const QString &s, const QString &find);
// The text before the last occurrence of find; s when find does not occur.
QString DelRightMost(const QString &s, const QString &find);
// The text before the first occurrence of find; s when find does not occur.
QString GetLeftMost(const QString &s, const QString &find);
// The text after the last occurrence of find; s when find does not occur.
QString GetRightMost(const QString &s, const QString &find);

// 1-based position of the last occurrence of find that ends at or before position start
// (-1 stands for the length of s); 0 when there is none or find is empty.
int InStrRev(const QString &s, int start, const QString &find);

// s between two double quotes; nothing inside is escaped. Only for texts shown to people or
// written into files: programs are always run with argument lists.
QString Quoted(const QString &s);

// The characters of s in reverse order; a character outside the basic plane stays whole.
QString Reverse(const QString &s);

// s without its last character when that is "/" or "\"; at most one character goes.
QString StripLastSlash(const QString &s);
// The same for a path, except that the root ("/") stays as it is.
QString StripLastSlashKeepRoot(const QString &path);

// s without its markup tags: the text outside every "<...>" pair. A ">" that stands outside any
// tag is ordinary text.
QString StripTags(const QString &s);

} // namespace Extends_String
