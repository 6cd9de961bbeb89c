#pragma once

#include <QString>

// A configuration file that also belongs to others (the web server's virtual hosts, the hosts
// file, PHP's prepend file) in which the program owns exactly one block of lines between a begin
// marker line and an end marker line. Everything outside the block is carried over unchanged.
//
// On disk: Before, the begin marker line, Data, the end marker line, After. Marker lines are
// written with LF, the line end of the files this system edits; a marker line read with LF or
// CR LF counts, its letter case ignored. Markers out of order (an end marker with no begin marker
// before it, a begin marker with no end marker after it) are the user's text: the block is the
// last begin marker line before the first end marker line that follows one.
//
// Before and After hold the file's bytes one character per byte (Latin-1), so every byte outside
// the block, UTF-8 or not, is written back as it was read; the block (Data) is UTF-8 text.
class ConfigFile
{
public:
    // What a missing file is: an error the user is told of (a file a road must read to keep
    // what others wrote in it), or simply not made yet (a file the program is about to create
    // for the first time).
    enum class Missing { IsError, IsNew };

    // Reads the file at once (Read).
    ConfigFile(const QString &file, const QString &beginMarker, const QString &endMarker,
               Missing missing = Missing::IsError);

    // Text after the end marker line; "" when the markers were not both found.
    QString After;
    // Text before the begin marker; the whole text when the markers were not both found.
    QString Before;
    // The block. Lines added by WriteLine each end with sEOL.
    QString Data;
    // The file read, and the file Write writes (callers may point it elsewhere first).
    QString fiFile;
    // The marker lines as written, and the line end.
    QString sBegin;
    QString sEnd;
    QString sEOL;

    // Reads fiFile and splits it. A file that cannot be read shows a message (a missing one only
    // when it is an error) and counts as empty. A missing file is then made by Write; one that
    // exists but cannot be read is never replaced (its text would be lost).
    void Read();
    // Writes Before, the begin marker line, Data, the end marker line and After as the file's
    // whole content, replacing it in one step. False when nothing was written.
    bool Write();
    // Appends the line and a line end to the block.
    void WriteLine(const QString &line);

    // True after a read that failed on a file that exists.
    bool readFailed() const { return m_unreadable; }

private:
    // Whether the text ends with the end marker, or with it and a lone CR.
    bool endsWithEndMarker(const QString &text) const;

    QString m_beginText;
    QString m_endText;
    Missing m_missing = Missing::IsError;
    bool m_unreadable = false;
    bool m_blockFound = false;
};
