/*
 * Declares the feature hooks that the page flow calls: three operations and thirteen widget
 * handlers, each named after its widget and event. Every one overrides operations::FeatureHooks
 * and is forwarded to a features class. Because the class is final, these are the last overrides
 * of every hook.
 */
#pragma once

#include "operations/FeatureHooks.h"

namespace wizard {

// The alias, sharing and developer plug-in features (features::Aliases, features::Sharing,
// features::PluginLists) behind the page flow's feature hooks.
class WizardFeatures final : public operations::FeatureHooks
{
public:
    void DisplayPlugins(ui::winWizard &w) override;
    void OpCreateAliases(ui::winWizard &w) override;
    void OpListShareSites(ui::winWizard &w) override;
    void lstPlugins1_CellAction(ui::winWizard &w, ui::ListBox *, int, int) override;
    // Returns the feature's answer to a click on row; the unnamed numbers are not used.
    bool lstPlugins1_CellClick(ui::winWizard &w, ui::ListBox *, int row, int, int, int) override;
    void lstPlugins2_CellAction(ui::winWizard &w, ui::ListBox *, int, int) override;
    bool lstPlugins2_CellClick(ui::winWizard &w, ui::ListBox *, int row, int, int, int) override;
    void cmbWebsites_Change(ui::winWizard &w, QComboBox *) override;
    void btnAddAlias_Action(ui::winWizard &w, ui::BevelButton *) override;
    void btnRemoveAlias_Action(ui::winWizard &w, ui::BevelButton *) override;
    void pbNextAlias_Action(ui::winWizard &w, QPushButton *) override;
    void listShareSites_Change(ui::winWizard &w, ui::ListBox *) override;
    void pbShareSitesAction_Action(ui::winWizard &w, QPushButton *) override;
    void optNoShare_Action(ui::winWizard &w, QRadioButton *) override;
    void optWAN_Action(ui::winWizard &w, QRadioButton *) override;
    void optLAN_Action(ui::winWizard &w, QRadioButton *) override;
};

} // namespace wizard
