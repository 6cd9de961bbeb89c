#pragma once

#include "scrub/TranslationTable.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

// The site-file scrubber: a site folder with its own translation table, applied byte for byte
// to the site's text files (wp-config.php, .htaccess and the text files under wp-content, or
// under the whole folder when it has no wp-content). Files in which no search text occurs are
// never written; a changed file is replaced in one step (new text written beside it, then
// renamed over it, keeping its permissions). Links are not followed: a linked folder (a linked
// wp-content too) is not walked and a linked file is not rewritten, so nothing outside the site
// changes; the links passed over are listed in linksLeft(). The folder is taken as given; below
// it every folder is held open as listed (util::TreeWalker) and every file read, written and
// replaced through it, so an account that writes into the site (the web server, in wp-content)
// and swaps a folder for a link meanwhile leads the scrub nowhere: a folder that is a link by
// the time it is reached is passed over as one.
class ScrubFolder
{
public:
    ScrubFolder() = default;
    explicit ScrubFolder(const QString &folder) { Init(folder, -1); }

    // Acts as the constructor: refers to nothing (Init()), or to the folder given as a path (the
    // path mode is kept for callers; paths are native here). Starts an empty table.
    void Init();
    void Init(const QString &folder, int mode = -1);
    QString path() const { return m_path; }

    // Stores from -> to at the end of the table (a pair whose to equals its from too, since it
    // still marks the file as changed). An empty from is not stored: it matches nothing.
    void AddTranslation(const QString &from, const QString &to);
    void ClearTransalations();
    void RemoveTranslation(const QString &from);

    // Scrubs the site: wp-config.php, .htaccess, then wp-content (or the whole folder, passing
    // over the two files already done). A folder that cannot be listed throws
    // platform::RuntimeError; a file that cannot be rewritten is reported and skipped.
    void MigrateFolder();
    // The same for the folder held open (a road's root, util::HeldRoot), reached through that
    // descriptor only; path() names it to the user.
    void MigrateFolder(int folder);
    // Every file of the folder and, depth first, of its sub-folders (the folder as given).
    void ScrubFiles(const QString &folder);
    // One file, when its extension is a text extension; reports its own failure. Its folder
    // is taken as given.
    void ScrubFile(const QString &file);

    // The extension after the last "." (the whole name without one) is one of php, js, json,
    // htm, html, shtml, xml, htaccess, css, letter case ignored.
    static bool isTextFile(const QString &fileName);

    int filesWritten() const { return m_written; }
    // The links the last MigrateFolder passed over, as paths below the folder.
    const std::vector<QString> &linksLeft() const { return m_linksLeft; }

    scrub::TranslationTable dTranslations;

private:
    class Walk;

    const std::vector<scrub::BytePair> &pairs();
    // Walks the held folder (path: how it is named to the user).
    void walk(int folder, const QString &path);
    // The file name in the held folder (file: how it is named to the user).
    void scrubIn(int folder, const std::string &name, const QString &file);
    void leftLink(const QString &path);

    QString m_path;
    std::optional<std::vector<scrub::BytePair>> m_pairs;
    std::vector<QString> m_done; // names at the top of the site, scrubbed before the walk
    std::vector<QString> m_linksLeft;
    std::string m_content;
    std::string m_work[2];
    int m_written = 0;
};
