#include "CurrentSite.h"

#include "site/WPSite.h"
#include "wizard/ui/winWizard.h"

#include <QPointer>

namespace operations {

namespace {
QPointer<ui::winWizard> s_wizard;
}

WPSite *CurrentSite::get()
{
    return Common::myWPSite.get();
}

void CurrentSite::holdPagesOf(ui::winWizard *wizard)
{
    s_wizard = wizard;
}

void CurrentSite::release()
{
    // Moved out first: the site's destructor may turn the event loop while it deletes its
    // staging folder, and nothing may reach the half-released site meanwhile.
    std::shared_ptr<WPSite> site = std::move(Common::myWPSite);
    Common::myWPSite.reset();
    if (!site)
        return;
    // The deletion (and on the import road the drop of the site's database) turns the event
    // loop: a Next pressed meanwhile would start an operation inside the one that lets the site
    // go. The pages stay held until it is done, as they are while a destination is emptied.
    QPointer<ui::PagePanel> pages = s_wizard ? s_wizard->ppWiz() : nullptr;
    const bool hold = pages && !pages->testAttribute(Qt::WA_ForceDisabled);
    if (hold)
        pages->setEnabled(false);
    site.reset();
    if (hold && pages)
        pages->setEnabled(true);
}

} // namespace operations
