#pragma once

#include <QString>

class WPSite;

namespace ui {
class winWizard;
}

namespace operations {

// The site the wizard is working on (Common::myWPSite): set by the create, copy, import and
// scrub-option steps, let go by the main menu, the scrub page's Back and the end of an import.
class CurrentSite
{
public:
    static WPSite *get();
    // Lets the current site go; a site still staged deletes its staging folder now. Meanwhile
    // the pages of the wizard named by holdPagesOf take no input.
    static void release();
    // Tells the user why a road stopped, in one box (the site model's, when it showed one
    // already), then lets the current site go.
    static void reportAndRelease(QString reason);
    // The wizard whose pages are held while a site is let go (the last one named; none when it
    // is gone).
    static void holdPagesOf(ui::winWizard *wizard);
};

} // namespace operations
