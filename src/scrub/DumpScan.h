#pragma once

#include "scrub/ScrubSQL.h"

#include <QString>

#include <string>

namespace scrub {

// The scan of a site's dump for where the site lived (ScrubSQL's constructor runs it): the
// addresses of its siteurl and home options, its domain, the folder it was installed in, and how
// the dump writes the opener of a serialized string. It reads the dump's lines in order and
// stops at the first after which all five are known.
//
// Only a line that holds a keyword of a value still unknown can change anything, so blocks of
// lines are searched for those keywords together and only the lines that hold one are read; a
// line of megabytes is read on by the scan from the bytes the reader read of it, a window at a
// time, for its end and for where each keyword stands in it, and read further only where the
// scan's rules ask for more than that; and where much of the dump is left, the dump ahead is
// searched on several threads for the keywords, from where the reading has got to, so that what
// holds none is not read at all. Each byte is read about once.
//
// Each statement is read in the SQL mode the statements before it left, as the load runs them:
// with backslash escapes off, a statement can stand on several lines (its values hold their line
// ends as they are), and it is then read whole as one line. From a command of the client that
// sets another delimiter than ";" (DELIMITER ;;) to the one that sets ";" again, the statements
// the client sends are followed at that delimiter: the body of a routine runs no SET of the mode.
class DumpScan
{
public:
    // What was found; an empty text is a value not found. The three held back are taken only
    // at the end, where nothing better was found.
    struct Found
    {
        std::string siteUrl, home, domain, baseDir, opener;
        std::string pendingSiteUrl, fallbackOpener, fallbackBaseDir;
    };

    DumpScan(const ScrubSQL::ScanSettings &settings, bool multisite);
    ~DumpScan();

    // Reads the dump until all is found or to its end. False when it could not be read (what
    // was found before stays found).
    bool read(const QString &dump);

    const Found &found() const { return m_found; }
    // How many searches ahead the scan made.
    int searchesAhead() const { return m_searchesAhead; }

private:
    ScrubSQL::ScanSettings m_settings;
    bool m_multisite;
    Found m_found;
    int m_searchesAhead = 0;
};

// The threads a search ahead (and the search for the end of a long line) runs on.
int scanThreads(const ScrubSQL::ScanSettings &settings);

} // namespace scrub
