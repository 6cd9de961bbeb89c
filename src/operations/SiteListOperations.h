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

    // For every selected site: drops its database and database user, deletes its root folder
    // and removes its registry entry; then rewrites the server configuration and preferences
    // once, and restarts the web server with one "site_removed" notice.
    void OpRemoveSite();

    // The text of column 1 for a record's "sitePath".
    static QString folderText(const QString &sitePath);

private:
    ui::winWizard &m_wizard;
};

} // namespace operations
