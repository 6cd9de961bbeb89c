/*
 * Fills the two plug-in check lists and keeps them in step with App.qjPlugins. DisplayPlugins
 * builds both lists row for row from DeveloperPlugin::Scan and the saved choice. A tick in either
 * list goes through ticked, which rebuilds qjPlugins from that list and copies the ticks across by
 * row index, so both lists must keep their rows in the same order. Must-use rows are forced on,
 * both there and in EnterMustUsePlugins.
 */
#include "PluginLists.h"

#include "DeveloperPlugin.h"

#include "app/App.h"
#include "wizard/ui/winWizard.h"

#include <algorithm>

namespace features {

namespace {

const QString Marker = QStringLiteral(" [must use]");

bool isMustUseRow(const ui::ListBox *list, int row)
{
    // A row counts as must-use by its shown text, in any letter case, not by the plug-in's flag,
    // which the list does not keep.
    return list->cell(row, 0).contains(QLatin1String("[must use]"), Qt::CaseInsensitive);
}

void addRow(ui::ListBox *list, const DeveloperPlugin &plugin, bool ticked)
{
    const int row = list->addRow({ plugin.shownName(), QStringLiteral("Ver. ") + plugin.version });
    list->setRowTag(row, plugin.description);
    list->setCellTag(row, 0, plugin.path);
    list->setCellCheck(row, 0, ticked);
}

} // namespace

PluginLists::PluginLists(ui::winWizard &wizard)
    : w(wizard)
{ }

QString PluginLists::keyOf(const QString &shownName)
{
    QString key = shownName;
    // Letter case is ignored, so "Foo [must use]" and "Foo [MUST USE]" both give "Foo".
    key.remove(Marker, Qt::CaseInsensitive);
    return key;
}

void PluginLists::DisplayPlugins()
{
    ui::ListBox *first = w.lstPlugins1();
    ui::ListBox *second = w.lstPlugins2();
    first->deleteAllRows();
    second->deleteAllRows();
    first->setColumnCheckable(0, true);
    second->setColumnCheckable(0, true);

    QList<DeveloperPlugin> plugins = DeveloperPlugin::Scan(DeveloperPlugin::folder());
    // Both lists sorted alike on the shown name, letter case ignored; plug-ins of one name keep
    // the folder's order, so row i of each list is the same plug-in.
    std::stable_sort(plugins.begin(), plugins.end(),
                     [](const DeveloperPlugin &a, const DeveloperPlugin &b) {
                         return a.shownName().compare(b.shownName(), Qt::CaseInsensitive) < 0;
                     });

    const OrderedJson &chosen = App::instance()->qjPlugins;
    for (const DeveloperPlugin &plugin : plugins) {
        // A saved choice is matched by the plain name, the same key keyOf gives back from the
        // shown name; a must-use plug-in is ticked whether it was chosen or not.
        const bool on
            = plugin.mustUse || (chosen.is_object() && chosen.contains(plugin.name.toStdString()));
        addRow(first, plugin, on);
        addRow(second, plugin, on);
    }
}

void PluginLists::ticked(ui::ListBox *from, ui::ListBox *to)
{
    OrderedJson &chosen = App::instance()->qjPlugins;
    // Starting from an empty object drops every earlier entry, including names no longer listed,
    // so qjPlugins ends up holding only the ticked rows of this list.
    chosen = OrderedJson::object();
    for (int row = 0; row < from->rowCount(); ++row) {
        const std::string key = keyOf(from->cell(row, 0)).toStdString();
        const std::string path = from->cellTag(row, 0).toString().toStdString();
        // A must-use plug-in cannot be switched off.
        if (isMustUseRow(from, row)) {
            // Forcing the tick before reading it back means the mirror step below copies a ticked
            // must-use row even if the user just cleared it.
            from->setCellCheck(row, 0, true);
            chosen[key] = path;
        }
        const bool on = from->cellCheck(row, 0);
        to->setCellCheck(row, 0, on);
        if (on)
            chosen[key] = path;
    }
}

void PluginLists::lstPlugins1_CellAction()
{
    ticked(w.lstPlugins1(), w.lstPlugins2());
}

void PluginLists::lstPlugins2_CellAction()
{
    ticked(w.lstPlugins2(), w.lstPlugins1());
}

bool PluginLists::clicked(ui::ListBox *list, int row)
{
    list->setToolTip(list->rowTag(row).toString());
    return false;
}

bool PluginLists::lstPlugins1_CellClick(int row)
{
    return clicked(w.lstPlugins1(), row);
}

bool PluginLists::lstPlugins2_CellClick(int row)
{
    return clicked(w.lstPlugins2(), row);
}

void PluginLists::ClearDescriptions()
{
    w.lstPlugins1()->setToolTip(QString());
    w.lstPlugins2()->setToolTip(QString());
}

void PluginLists::EnterMustUsePlugins()
{
    ui::ListBox *list = w.lstPlugins1();
    OrderedJson &chosen = App::instance()->qjPlugins;
    if (!chosen.is_object())
        chosen = OrderedJson::object();
    for (int row = 0; row < list->rowCount(); ++row) {
        if (!isMustUseRow(list, row))
            continue;
        list->setCellCheck(row, 0, true);
        chosen[keyOf(list->cell(row, 0)).toStdString()]
            = list->cellTag(row, 0).toString().toStdString();
    }
}

} // namespace features
