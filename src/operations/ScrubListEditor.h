#pragma once

namespace ui {
class winWizard;
}

namespace operations {

// The five buttons under the scrub page's list (page 13): Add, Edit, Remove, up and down. They
// change the current site's scrub list in place through the scrub-item dialog, then show the
// whole list again and select the row that holds the item acted on.
class ScrubListEditor
{
public:
    explicit ScrubListEditor(ui::winWizard &wizard);

    void btnAddScrub_Action();
    void btnEditScrub_Action();
    void btnRemoveScrub_Action();
    void btnScrubUp_Action();
    void btnScrubDown_Action();

private:
    ui::winWizard &m_wizard;
};

} // namespace operations
