/*
 * Adapts the wizard's ListBox to the site model's ScrubListBox interface, so
 * WPSite::DisplayScrubList clears and refills it through the overridden row methods; the static
 * helpers wrap that with a temporary view.
 */
#include "ScrubListView.h"

#include "site/WPSite.h"
#include "util/Sys.h"
#include "wizard/ui/ListBox.h"
#include "wizard/ui/winWait.h"
#include "wizard/ui/winWizard.h"

namespace operations {

ScrubListView::ScrubListView(ui::ListBox *list)
    : m_list(list)
{ }

void ScrubListView::DeleteAllRows()
{
    m_list->deleteAllRows();
}

void ScrubListView::AddRow(const QString &from, const QString &to, const QString &within)
{
    m_list->addRow({ from, to, within });
    Sys::Yield();
}

void ScrubListView::display(const WPSite &site, ui::ListBox *list)
{
    ScrubListView view(list);
    site.DisplayScrubList(view);
}

void ScrubListView::displaySelectingLast(const WPSite &site, ui::ListBox *list)
{
    display(site, list);
    if (list->rowCount() > 0)
        list->setListIndex(list->rowCount() - 1);
}

ui::winWait *ScrubListView::beginAnalysis(ui::winWizard &w)
{
    // The progress is set and painted before the wizard is disabled.
    w.ppWiz()->setValue(13);
    Sys::Yield();
    w.ppWiz()->setEnabled(false);
    return ui::winWait::openOver(&w, QStringLiteral("Please wait while we analyze site files."));
}

} // namespace operations
