#include "CurrentSite.h"

#include "site/WPSite.h"

namespace operations {

WPSite *CurrentSite::get()
{
    return Common::myWPSite.get();
}

void CurrentSite::release()
{
    // Moved out first: the site's destructor may turn the event loop while it deletes its
    // staging folder, and nothing may reach the half-released site meanwhile.
    std::shared_ptr<WPSite> site = std::move(Common::myWPSite);
    Common::myWPSite.reset();
    site.reset();
}

} // namespace operations
