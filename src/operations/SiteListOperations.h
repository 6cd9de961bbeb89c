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
    // whole at the next start; after, its removal is finished there. A site whose database
    // cannot be dropped or whose folder may not be deleted, and every site when the
    // configuration is not installed, stays whole.
    void OpRemoveSite();

    // The text of column 1 for a record's "sitePath".
    static QString folderText(const QString &sitePath);

private:
    ui::winWizard &m_wizard;
};

} // namespace operations
