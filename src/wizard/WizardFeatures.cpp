/*
 * Each hook builds a fresh PluginLists, Aliases or Sharing object around the wizard and forwards a
 * single call to it, so no feature object outlives the call. Widget pointers and cell numbers are
 * dropped: only the wizard is passed on, plus the row for a cell click.
 */
#include "WizardFeatures.h"

#include "features/Aliases.h"
#include "features/PluginLists.h"
#include "features/Sharing.h"

namespace wizard {

void WizardFeatures::DisplayPlugins(ui::winWizard &w)
{
    features::PluginLists(w).DisplayPlugins();
}

void WizardFeatures::OpCreateAliases(ui::winWizard &w)
{
    features::Aliases(w).OpCreateAliases();
}

void WizardFeatures::OpListShareSites(ui::winWizard &w)
{
    features::Sharing(w).OpListShareSites();
}

// The row and column of the acted-on cell are not passed; PluginLists gets only the wizard.
void WizardFeatures::lstPlugins1_CellAction(ui::winWizard &w, ui::ListBox *, int, int)
{
    features::PluginLists(w).lstPlugins1_CellAction();
}

bool WizardFeatures::lstPlugins1_CellClick(ui::winWizard &w, ui::ListBox *, int row, int, int, int)
{
    // The click's result is the feature's own, returned unchanged.
    return features::PluginLists(w).lstPlugins1_CellClick(row);
}

void WizardFeatures::lstPlugins2_CellAction(ui::winWizard &w, ui::ListBox *, int, int)
{
    features::PluginLists(w).lstPlugins2_CellAction();
}

bool WizardFeatures::lstPlugins2_CellClick(ui::winWizard &w, ui::ListBox *, int row, int, int, int)
{
    return features::PluginLists(w).lstPlugins2_CellClick(row);
}

void WizardFeatures::cmbWebsites_Change(ui::winWizard &w, QComboBox *)
{
    features::Aliases(w).cmbWebsites_Change();
}

void WizardFeatures::btnAddAlias_Action(ui::winWizard &w, ui::BevelButton *)
{
    features::Aliases(w).btnAddAlias_Action();
}

void WizardFeatures::btnRemoveAlias_Action(ui::winWizard &w, ui::BevelButton *)
{
    features::Aliases(w).btnRemoveAlias_Action();
}

void WizardFeatures::pbNextAlias_Action(ui::winWizard &w, QPushButton *)
{
    features::Aliases(w).pbNextAlias_Action();
}

void WizardFeatures::listShareSites_Change(ui::winWizard &w, ui::ListBox *)
{
    features::Sharing(w).listShareSites_Change();
}

void WizardFeatures::pbShareSitesAction_Action(ui::winWizard &w, QPushButton *)
{
    features::Sharing(w).pbShareSitesAction_Action();
}

// Each of the three sharing options goes to its own Sharing method, through a new Sharing object
// per call.
void WizardFeatures::optNoShare_Action(ui::winWizard &w, QRadioButton *)
{
    features::Sharing(w).optNoShare_Action();
}

void WizardFeatures::optWAN_Action(ui::winWizard &w, QRadioButton *)
{
    features::Sharing(w).optWAN_Action();
}

void WizardFeatures::optLAN_Action(ui::winWizard &w, QRadioButton *)
{
    features::Sharing(w).optLAN_Action();
}

} // namespace wizard
