#pragma once

#include "scrub/SqlText.h"
#include "scrub/TranslationTable.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// The dump scrubber: learns from a site's SQL dump where the site lived (its addresses, domain,
// folder and the dump's quoting style), holds the translations that carry it to a new place,
// and rewrites the dump with them, repairing the byte lengths of PHP-serialized strings.
//
// Use: construct on the dump (the scan runs at once), optionally replace OriginalBaseDir,
// AddDefaults(domain, basedir, "", ""), adjust the table (ClearTransalations/AddTranslation),
// then MigrateSQL. Called on the user-interface thread: the scan and the rewrite run on helper
// threads while the calling thread keeps the window responsive (Sys::Yield) and waits for them.
class ScrubSQL
{
public:
    // An object that has scanned nothing: empty table, fiOld unset.
    ScrubSQL();
    // Constructor: an empty table, then the scan of the dump (see LoadFile).
    ScrubSQL(const QString &dump, bool multisite);
    void Constructor(const QString &dump, bool multisite);

    // The default translations for a new domain and base folder, in this order: the base
    // folder (through a random placeholder when the new folder contains the old one), the site
    // address and home address when the caller passes ones that differ from the old scheme with
    // the new domain, and the domain. Empty home and siteurl stand for that plain form.
    void AddDefaults(const QString &domain, const QString &basedir, const QString &home,
                     const QString &siteurl);

    // Stores from -> to at the end of the table (a known from keeps its place and gets the new
    // to). An empty from, or a to equal to from, is not stored. Texts that differ only in
    // letter case are different texts here: a folder /srv/Blog is not the folder /srv/blog.
    void AddTranslation(const QString &from, const QString &to);
    void ClearTransalations();
    void RemoveTranslation(const QString &from);

    // Rewrites the dump fiOld in place with every translation, in table order. The new dump is
    // written to the work folder first and takes the dump's place only when the whole rewrite
    // succeeded; on failure the dump stays as it was, the user is told, and the result is false.
    // Throws platform::RuntimeError when fiOld is unset or the work folder or the dump's place
    // cannot be prepared or replaced.
    bool MigrateSQL();

    // A text of count characters drawn uniformly from alphabet; "" for a count below 1.
    static QString RandomAlphaNumeric(int count, const QString &alphabet);

    // ---- The line-level operations, for tests and tools ---------------------------------------
    // One line rewritten for one translation, serialized lengths repaired.
    QByteArray ScrubLine(const QByteArray &line, const QByteArray &from,
                         const QByteArray &to) const;
    // One line through the whole table, as MigrateSQL rewrites each line.
    QByteArray RewriteLine(const QByteArray &line) const;
    // The dump's escaping, and the server's reading of it.
    QByteArray MySQL_Serial_Escape(const QByteArray &text) const;
    QByteArray MySQL_Serial_Unescape(const QByteArray &text) const;
    // Backslash style when the opener holds a backslash, doubled quotes otherwise.
    scrub::sqltext::QuoteStyle quoteStyle() const;

    // Where MigrateSQL makes its work folder "scrubsql": App.Temporary, or this folder when set
    // (tools that run without the application object). "" restores the default.
    static void setTemporaryFolder(const QString &folder);
    static QString temporaryFolder();

    // How the scan reads a dump. A line longer than longLine is searched a window bytes at a
    // time, and one that holds a keyword is read whole in windows of that size (as is, with
    // backslash escapes off, a statement over several blocks), and the dump is read in blocks
    // of readChunk bytes. Where at least aheadFrom bytes are left, the dump ahead is searched on
    // aheadThreads threads (0: one per processor, at most four), a piece of aheadPiece bytes
    // at a time each, for the keywords the scan still looks for: what holds none of them is
    // not read again, and a dump whose rest holds none is not read to its end. Tests make the
    // sizes small, so that small dumps cross their borders, and compare the scan with and
    // without the search ahead.
    struct ScanSettings
    {
        bool searchAhead = true;
        std::size_t aheadFrom = std::size_t(16) << 20;
        std::size_t aheadPiece = std::size_t(256) << 10;
        int aheadThreads = 0;
        std::size_t longLine = std::size_t(2) << 20;
        std::size_t window = std::size_t(1) << 20;
        std::size_t readChunk = std::size_t(4) << 20;
    };
    static void setScanSettings(const ScanSettings &settings);
    static ScanSettings scanSettings();
    // How many searches ahead the last scan made.
    int lastScanSearchesAhead() const { return m_lastSearchesAhead; }

    // Figures of the last MigrateSQL.
    std::uint64_t lastBytesRead() const { return m_lastBytes; }
    std::uint64_t lastLinesRewritten() const { return m_lastLines; }
    // Bytes its walks read back from the work folder (not the dump's).
    std::uint64_t lastReadBack() const { return m_lastReadBack; }
    // Bytes of long lines its walks read once more, held ahead of them (the dump's).
    std::uint64_t lastHeldAhead() const { return m_lastHeldAhead; }

    // ---- Properties ----------------------------------------------------------------------------
    scrub::TranslationTable dTranslations;
    QString fiOld; // the dump to rewrite; "" = unset
    QString OriginalBaseDir;
    QString OriginalDomain;
    QString OriginalHome;
    QString OriginalSiteURL;
    QString sSSSF; // ":" then the dump's form of a double quote

private:
    void LoadFile(const QString &dump, bool multisite);

    std::uint64_t m_lastBytes = 0;
    std::uint64_t m_lastLines = 0;
    std::uint64_t m_lastReadBack = 0;
    std::uint64_t m_lastHeldAhead = 0;
    int m_lastSearchesAhead = 0;
};
