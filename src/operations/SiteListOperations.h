#pragma once

#include <QString>
#include <QStringList>

namespace ui {
class winWizard;
}

namespace operations {

// The site list of page 5 (pgListSites) and the removal of the sites chosen there, which runs on
// page 10 (pgRemoving).
class SiteListOperations
{
public:
    explicit SiteListOperations(ui::winWizard &wizard);

    // Lists every registered site with its root folder ("[Not Found]" when the folder is gone)
    // and puts the page into copy mode with Next disabled.
    void OpListSitesToCopyRemove();

    // Removes every selected site: the server configuration without them is installed once,
    // then their registry entries go (the preferences are written once), their root folders and
    // their databases and database users; then the web server restarts with one "site_removed"
    // notice. Journalled: stopped before the configuration is installed, a site is put back
    // whole at the next start; after, its removal is finished there. Kept whole, and said so
    // with no step ticked: a site whose folder must never go (SiteFolders::protectedReason) or
    // whose database is not one the program drops or is another site's too, and every site when
    // the configuration is not installed. A folder that does not look like a site's root or that
    // cannot be deleted whole (found before anything goes) stays while the rest of its site goes;
    // a database the server cannot drop now is owed to the next start (the journal). The page
    // and one box say what was left, in the place of "Done!".
    void OpRemoveSite();

    // The text of column 1 for a record's "sitePath".
    static QString folderText(const QString &sitePath);

private:
    ui::winWizard &m_wizard;
};

} // namespace operations
