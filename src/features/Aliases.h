#pragma once

#include <QString>

#include <nlohmann/json.hpp>

namespace ui {
class winWizard;
}

namespace features {

// The aliases page (page 11, pgAlias): extra host names of a registered site. An alias is the
// typed name followed by App.dev and lives in the site's record under "aliases" (never stored
// as an empty list). Every Add or Remove is saved at once and regenerates the server
// configuration (undone when that is not installed); Next records "aliases_edited" and restarts the
// services on page 7.
//
// A view on the wizard's page-11 controls; it keeps no state of its own, so the page flow can
// make one whenever a hook runs: features::Aliases(*this).btnAddAlias_Action().
class Aliases
{
public:
    explicit Aliases(ui::winWizard &wizard);

    // WizardAction, when page 11 is shown: fills cmbWebsites from the site registry, chooses
    // its first row and enables pbBackAlias.
    void OpCreateAliases();
    // Refills lstAliases from the site chosen in cmbWebsites (the three handlers below use it).
    void DisplayAliases();
    // Hook cmbWebsites_Change (the chosen row changed, by the user or by code).
    void cmbWebsites_Change();
    // Hook btnAddAlias_Action: asks for an alias with InputAlias, checks it, appends it, saves
    // the preferences and regenerates the server configuration.
    void btnAddAlias_Action();
    // Hook btnRemoveAlias_Action: removes the selected alias (every entry equal to it), saves,
    // regenerates.
    void btnRemoveAlias_Action();
    // Hook pbNextAlias_Action: records {"action":"aliases_edited"} and shows page 7.
    void pbNextAlias_Action();

    // The registered site whose row is chosen in cmbWebsites; "" while the combo box's edited
    // text names none of its rows.
    QString chosenSite() const;

private:
    // The site's record as it was, after server files that were not installed.
    void restore(const QString &site, const nlohmann::ordered_json &record);

    ui::winWizard &w;
};

} // namespace features
