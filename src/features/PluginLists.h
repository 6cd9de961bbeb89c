#pragma once

#include <QString>

namespace ui {
class ListBox;
class winWizard;
}

namespace features {

// The two developer plug-in lists, lstPlugins1 (page 1) and lstPlugins2 (page 8): the same rows
// in the same order, a tick in either mirrored in the other at once. The choice lives in
// App.qjPlugins (plug-in name to file path), which only changes in memory here; the page flow
// saves it.
//
// Row i of each list: column 0 a check box with the plug-in's name (and " [must use]"), its
// cell tag the file path; column 1 "Ver. " and the version; the row tag the description.
class PluginLists
{
public:
    explicit PluginLists(ui::winWizard &wizard);

    // The wizard's Open event (after it chose its first page) and, as its last step, the
    // main-menu reset OpSimplyMenu: refills both lists from the plug-ins folder.
    void DisplayPlugins();
    // Hooks lstPlugins1_CellAction and lstPlugins2_CellAction (the user changed a tick):
    // rebuilds App.qjPlugins from that list's ticked rows, keeps must-use rows ticked and
    // copies every tick into the other list.
    void lstPlugins1_CellAction();
    void lstPlugins2_CellAction();
    // Hooks lstPlugins1_CellClick and lstPlugins2_CellClick: the list's tooltip becomes the
    // clicked row's description. Returns false, so the list handles the click itself.
    bool lstPlugins1_CellClick(int row);
    bool lstPlugins2_CellClick(int row);

    // For the Next handlers of pages 1 and 8 (pbRunServerNext_Action, pbRestartNext_Action):
    // clears both lists' tooltips.
    void ClearDescriptions();
    // For page 1's Next, before it saves the preferences: ticks every must-use row of
    // lstPlugins1 and enters it into App.qjPlugins, leaving the other entries as they are.
    void EnterMustUsePlugins();

    // The App.qjPlugins key of a row's shown name: the name without " [must use]".
    static QString keyOf(const QString &shownName);

private:
    void ticked(ui::ListBox *from, ui::ListBox *to);
    bool clicked(ui::ListBox *list, int row);

    ui::winWizard &w;
};

} // namespace features
