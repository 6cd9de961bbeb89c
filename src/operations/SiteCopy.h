#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <memory>

namespace SiteJournal {
class Claim;
}

namespace ui {
class winWizard;
}

namespace util {
class HeldRoot;
}

namespace operations {

// Copying or moving a registered site (page 14, pgCopying) to a new name (sSiteName) and root
// (fiWPSite), and the scrub-option step that lets the user edit the scrub list first. Whether
// it is a move, and which site, stay on the site list of page 5 (optMove, the selected row).
class SiteCopy
{
public:
    explicit SiteCopy(ui::winWizard &wizard);

    // Copies or moves the site, using the site the scrub-option step prepared when there is one.
    void OpCopyingWebsite();
    // Shows the scrub page, prepares the source behind the wait window and lists its default
    // scrub items.
    void OpCopyScrubOptions();

    // The source preparation: stages a working copy of the source (Common::myWPSite), removes
    // development files from a copy, dumps the source's database into it and makes the default
    // scrub list. "" when done, else why it could not be.
    QString prepareSource();

private:
    bool isMove() const;
    // The registered name of the site being copied or moved: the selected row of the site list.
    QString oldName() const;
    // Removes the old site of a move once the new one is registered: its database and user
    // (only when that database is the one moved), then its folder and its record. A database
    // that stays keeps the whole old site, record and folder. Problems that leave something
    // behind are returned for the user. The server configuration is installed here, once, before
    // anything of the old site goes; installed: false when it was not (the old site then keeps
    // its record, folder and database). removal is the journal's entry for it: marked before
    // the first thing of the old site goes, struck off once the site is kept or gone.
    QString removeOldSite(bool &installed, const QString &oldName,
                          const nlohmann::ordered_json &record, const QString &newRoot,
                          bool databaseMoved, SiteJournal::Claim &removal);
    void stop(const QString &reason);
    // Installs the server configuration (App::UpdateServer); false when it was not installed,
    // or when the new root is no longer the folder held (its one box is shown, and m_lost set:
    // the configuration is to be installed again once the registry is as it was).
    bool install();

    ui::winWizard &m_wizard;
    // The new root, held by the destination check and the placement, to the end of the road.
    std::shared_ptr<util::HeldRoot> m_held;
    bool m_lost = false;
    // The old site of a move was taken away (its database dropped): the new one is all there is.
    bool m_oldRemoved = false;
};

} // namespace operations
