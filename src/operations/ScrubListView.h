#pragma once

#include "site/ScrubListBox.h"

class WPSite;

namespace ui {
class ListBox;
class winWait;
class winWizard;
} // namespace ui

namespace operations {

// The scrub page's list control as the site model fills it: one row per scrub item ("Search
// For", "Replace With", "Within"), the event loop given a turn after each row.
class ScrubListView : public ScrubListBox
{
public:
    explicit ScrubListView(ui::ListBox *list);

    void DeleteAllRows() override;
    void AddRow(const QString &from, const QString &to, const QString &within) override;

    // Rebuilds the list from the site's scrub list.
    static void display(const WPSite &site, ui::ListBox *list);
    // display(), then the last row selected when there is one.
    static void displaySelectingLast(const WPSite &site, ui::ListBox *list);
    // While the site's files are analysed for the scrub page: the progress at its step, the
    // wizard held and the wait window shown, which the caller closes.
    static ui::winWait *beginAnalysis(ui::winWizard &w);

private:
    ui::ListBox *m_list;
};

} // namespace operations
