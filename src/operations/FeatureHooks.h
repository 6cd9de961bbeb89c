#pragma once

#include <memory>

class QComboBox;
class QPushButton;
class QRadioButton;

namespace ui {
class BevelButton;
class ListBox;
class winWizard;
} // namespace ui

namespace operations {

// Where the alias, sharing and developer plug-in features meet the wizard. The page flow runs
// the features' entry operations and hands them the events of their own controls through the
// installed object; until one is installed, the alias and share pages and the plug-in lists
// show without doing anything.
//
// The features library installs its implementation once at start-up (FeatureHooks::install,
// from wizard::installWizard), before the wizard window is made.
class FeatureHooks
{
public:
    virtual ~FeatureHooks() = default;

    // The installed object (a do-nothing one until something is installed).
    static FeatureHooks &current();
    static void install(std::shared_ptr<FeatureHooks> hooks);

    // Fills the developer plug-in lists of pages 1 and 8 (the window's Open event, and last in
    // every main-menu reset).
    virtual void DisplayPlugins(ui::winWizard &) { }
    // Entry operations of page 11 (aliases) and page 23 (share list).
    virtual void OpCreateAliases(ui::winWizard &) { }
    virtual void OpListShareSites(ui::winWizard &) { }

    // Events of the features' controls.
    virtual void lstPlugins1_CellAction(ui::winWizard &, ui::ListBox *, int /*row*/, int /*column*/)
    { }
    virtual bool lstPlugins1_CellClick(ui::winWizard &, ui::ListBox *, int /*row*/, int /*column*/,
                                       int /*x*/, int /*y*/)
    {
        return false;
    }
    virtual void lstPlugins2_CellAction(ui::winWizard &, ui::ListBox *, int /*row*/, int /*column*/)
    { }
    virtual bool lstPlugins2_CellClick(ui::winWizard &, ui::ListBox *, int /*row*/, int /*column*/,
                                       int /*x*/, int /*y*/)
    {
        return false;
    }
    virtual void cmbWebsites_Change(ui::winWizard &, QComboBox *) { }
    virtual void btnAddAlias_Action(ui::winWizard &, ui::BevelButton *) { }
    virtual void btnRemoveAlias_Action(ui::winWizard &, ui::BevelButton *) { }
    virtual void pbNextAlias_Action(ui::winWizard &, QPushButton *) { }
    virtual void listShareSites_Change(ui::winWizard &, ui::ListBox *) { }
    virtual void pbShareSitesAction_Action(ui::winWizard &, QPushButton *) { }
    virtual void optNoShare_Action(ui::winWizard &, QRadioButton *) { }
    virtual void optWAN_Action(ui::winWizard &, QRadioButton *) { }
    virtual void optLAN_Action(ui::winWizard &, QRadioButton *) { }
};

} // namespace operations
