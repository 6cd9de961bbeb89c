/*
 * Edits the current site's scrub list from the scrub page's buttons. Each handler returns quietly
 * when there is no current site or the selection names no valid item. It then changes the site
 * through its scrub-item methods, rebuilds the list with ScrubListView and reselects the row of
 * the item acted on. Add and Edit go through askForItem, which shows the shared InputScrub dialog
 * modally.
 */
#include "ScrubListEditor.h"

#include "CurrentSite.h"
#include "ScrubListView.h"

#include "site/WPSite.h"
#include "wizard/ui/InputScrub.h"
#include "wizard/ui/winWizard.h"

#include <QComboBox>
#include <QLineEdit>

namespace operations {

namespace {

struct Entry
{
    QString from;
    QString to;
    // Combo-box index of the Within choice; never negative once read back from the dialog.
    int within = 0;
};

// Shows the dialog filled with the entry and reads it back once it is dismissed: an entry is
// taken only when both texts are non-empty (taken as typed). A dialog closed with its close box
// reads as a fresh one, with empty texts.
bool askForItem(ui::winWizard &w, Entry &entry)
{
    ui::InputScrub *dialog = ui::InputScrub::instance();
    dialog->txtScrubReplace()->setText(entry.to);
    dialog->txtScrubSearch()->setText(entry.from);
    dialog->cboScrubWithin()->setCurrentIndex(entry.within);
    dialog->showModalWithin(&w);
    dialog = ui::InputScrub::instance();
    const QString from = dialog->txtScrubSearch()->text();
    const QString to = dialog->txtScrubReplace()->text();
    // An unselected combo (-1) counts as the first choice.
    const int within = qMax(0, dialog->cboScrubWithin()->currentIndex());
    dialog->close();
    // A refused entry leaves the one passed in untouched, so Edit changes nothing.
    if (from.isEmpty() || to.isEmpty())
        return false;
    entry = { from, to, within };
    return true;
}

} // namespace

ScrubListEditor::ScrubListEditor(ui::winWizard &wizard)
    : m_wizard(wizard)
{ }

void ScrubListEditor::btnAddScrub_Action()
{
    WPSite *site = CurrentSite::get();
    if (!site)
        return;
    Entry entry;
    if (!askForItem(m_wizard, entry))
        return;
    site->AddScrubItem(entry.from, entry.to, entry.within);
    ScrubListView::displaySelectingLast(*site, m_wizard.listScrubs());
}

void ScrubListEditor::btnEditScrub_Action()
{
    WPSite *site = CurrentSite::get();
    const int row = m_wizard.listScrubs()->listIndex();
    if (!site || row < 0 || row >= site->ScrubItemCount())
        return;
    const ScrubItemRef item = site->GetScrubItem(row);
    // Clamps the stored value to 0..2, e.g. 5 becomes 2, so the combo gets a valid index.
    Entry entry { item->from, item->to, int(qBound<qint64>(qint64(0), item->within, qint64(2))) };
    if (!askForItem(m_wizard, entry))
        return;
    site->EditScrubItem(row, entry.from, entry.to, entry.within);
    ScrubListView::display(*site, m_wizard.listScrubs());
    // display rebuilds the list, so the edited row has to be selected again.
    m_wizard.listScrubs()->setListIndex(row);
}

void ScrubListEditor::btnRemoveScrub_Action()
{
    WPSite *site = CurrentSite::get();
    const int row = m_wizard.listScrubs()->listIndex();
    if (!site || row < 0 || row >= site->ScrubItemCount())
        return;
    site->RemoveScrubItem(row);
    // The last row is selected, not the neighbour; an emptied list gets no selection.
    ScrubListView::displaySelectingLast(*site, m_wizard.listScrubs());
}

void ScrubListEditor::btnScrubUp_Action()
{
    WPSite *site = CurrentSite::get();
    const int row = m_wizard.listScrubs()->listIndex();
    if (!site || row <= 0 || row >= site->ScrubItemCount())
        return;
    site->MoveScrubItemUp(row);
    ScrubListView::display(*site, m_wizard.listScrubs());
    m_wizard.listScrubs()->setListIndex(row - 1);
}

void ScrubListEditor::btnScrubDown_Action()
{
    WPSite *site = CurrentSite::get();
    const int row = m_wizard.listScrubs()->listIndex();
    // Bounded by the list's row count: the last row, e.g. row 4 of 5, cannot move down.
    if (!site || row < 0 || row >= m_wizard.listScrubs()->rowCount() - 1)
        return;
    site->MoveScrubItemDown(row);
    ScrubListView::display(*site, m_wizard.listScrubs());
    m_wizard.listScrubs()->setListIndex(row + 1);
}

} // namespace operations
