#pragma once

class WPSite;

namespace operations {

// The site the wizard is working on (Common::myWPSite): set by the create, copy, import and
// scrub-option steps, let go by the main menu, the scrub page's Back and the end of an import.
class CurrentSite
{
public:
    static WPSite *get();
    // Lets the current site go; a site still staged deletes its staging folder now.
    static void release();
};

} // namespace operations
