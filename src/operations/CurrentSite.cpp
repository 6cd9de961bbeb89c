#include "CurrentSite.h"

#include "platform/Dialogs.h"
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

void CurrentSite::reportAndRelease(QString reason)
{
    // reason is a copy: it is often the site's own Error, which goes with the site.
    WPSite *site = get();
    if (site && site->Failed())
        site->ReportFailure(reason);
    else
        platform::showMessage(WPSite::ErrorMessage(reason), platform::Dialogs::Icon::Stop);
    release();
}

} // namespace operations
