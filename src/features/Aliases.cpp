#include "Aliases.h"

#include "app/App.h"
#include "platform/Dialogs.h"
#include "server/ServerNames.h"
#include "wizard/ui/InputAlias.h"
#include "wizard/ui/winWizard.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace features {

namespace {

QString text(const OrderedJson &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

std::string key(const QString &s)
{
    return s.toStdString();
}

} // namespace

Aliases::Aliases(ui::winWizard &wizard)
    : w(wizard)
{ }

QString Aliases::chosenSite() const
{
    // The combo box can be edited: only a text that is one of its rows (the registry's keys,
    // which match exactly) names a site.
    const QComboBox *combo = w.cmbWebsites();
    const int row
        = combo->findText(combo->currentText(), Qt::MatchFixedString | Qt::MatchCaseSensitive);
    return row < 0 ? QString() : combo->itemText(row);
}

void Aliases::OpCreateAliases()
{
    App *app = App::instance();
    QComboBox *combo = w.cmbWebsites();
    combo->clear();
    for (auto it = app->Sites.begin(); it != app->Sites.end(); ++it)
        combo->addItem(QString::fromStdString(it.key()));
    if (combo->count() > 0) {
        // Choosing row 0 lists its aliases through cmbWebsites_Change. The combo box chose it
        // by itself when the first row came in, so make sure the list shows it either way.
        if (combo->currentIndex() == 0)
            DisplayAliases();
        else
            combo->setCurrentIndex(0);
    }
    w.pbBackAlias()->setEnabled(true);
}

void Aliases::DisplayAliases()
{
    ui::ListBox *list = w.lstAliases();
    list->deleteAllRows();
    const QString site = chosenSite();
    if (site.isEmpty())
        return;
    const OrderedJson &sites = App::instance()->Sites;
    if (!sites.contains(key(site)))
        return;
    const OrderedJson &record = sites[key(site)];
    if (!record.is_object() || !record.contains("aliases") || !record["aliases"].is_array())
        return;
    for (const OrderedJson &alias : record["aliases"])
        list->addRow({ text(alias) });
}

void Aliases::cmbWebsites_Change()
{
    DisplayAliases();
}

void Aliases::btnAddAlias_Action()
{
    App *app = App::instance();
    // With the combo box's text edited to no site there is nothing to add an alias to.
    const QString site = chosenSite();
    if (site.isEmpty() || !app->Sites.contains(key(site)))
        return;

    QString sample = site;
    if (!app->dev.isEmpty() && sample.endsWith(app->dev, Qt::CaseInsensitive))
        sample.chop(app->dev.size());
    ui::InputAlias *dialog = ui::InputAlias::instance();
    dialog->Message()->setText(
        QStringLiteral("Please enter an alias domain name. For instance, www.") + sample);
    dialog->txtInput()->setText(QString());
    dialog->infDev()->setText(app->dev);
    dialog->showModalWithin(&w);
    // The dialog may have gone with its close box: a fresh one then reads "".
    const QString typed = ui::InputAlias::instance()->txtInput()->text().trimmed();
    ui::InputAlias::instance()->close();
    if (typed.isEmpty())
        return;

    const QString alias = typed + app->dev;
    // The alias becomes a ServerAlias line and a hosts-file line: only a proper host name may.
    if (!ServerNames::isHostName(alias)) {
        platform::showMessage(QStringLiteral("The alias \"") + alias
                                  + QStringLiteral("\" is not a valid domain name. Each part of "
                                                   "the name must hold letters, digits or \"-\" "
                                                   "and may not begin or end with \"-\"."),
                              platform::Dialogs::Icon::Stop);
        return;
    }
    if (app->Sites.contains(key(alias))) {
        platform::showMessage(QStringLiteral("A site definition for \"") + alias
                                  + QStringLiteral("\" already exists. Please select another "
                                                   "name or remove the website before attempting "
                                                   "to make an alias of the same name."),
                              platform::Dialogs::Icon::Stop);
        return;
    }
    for (auto it = app->Sites.begin(); it != app->Sites.end(); ++it) {
        const OrderedJson &record = it.value();
        if (!record.is_object() || !record.contains("aliases") || !record["aliases"].is_array())
            continue;
        for (const OrderedJson &entry : record["aliases"]) {
            if (text(entry).compare(alias, Qt::CaseInsensitive) != 0)
                continue;
            const QString owner = record.contains("siteName") ? text(record["siteName"])
                                                              : QString::fromStdString(it.key());
            platform::showMessage(QStringLiteral("An alias for \"") + alias
                                      + QStringLiteral("\" already exists for site \"") + owner
                                      + QStringLiteral("\". Please select another name or remove "
                                                       "the prior domain alias association."),
                                  platform::Dialogs::Icon::Stop);
            return;
        }
    }

    OrderedJson &record = app->Sites[key(site)];
    if (!record.is_object())
        return;
    const OrderedJson before = record;
    if (!record.contains("aliases") || !record["aliases"].is_array())
        record["aliases"] = OrderedJson::array();
    record["aliases"].push_back(key(alias));

    w.pbBackAlias()->setEnabled(false);
    DisplayAliases();
    app->WritePrefs();
    if (!app->UpdateServer())
        restore(site, before);
}

void Aliases::btnRemoveAlias_Action()
{
    App *app = App::instance();
    ui::ListBox *list = w.lstAliases();
    const int row = list->listIndex();
    if (row < 0)
        return;
    const QString selected = list->cell(row, 0);
    const QString site = chosenSite();
    if (site.isEmpty() || !app->Sites.contains(key(site)))
        return;
    OrderedJson &record = app->Sites[key(site)];
    if (!record.is_object() || !record.contains("aliases") || !record["aliases"].is_array())
        return;
    const OrderedJson before = record;

    OrderedJson kept = OrderedJson::array();
    for (const OrderedJson &entry : record["aliases"]) {
        if (!entry.is_string() || text(entry).compare(selected, Qt::CaseInsensitive) != 0)
            kept.push_back(entry);
    }
    // A site without aliases has no "aliases" key at all.
    if (kept.empty())
        record.erase("aliases");
    else
        record["aliases"] = kept;

    w.pbBackAlias()->setEnabled(false);
    DisplayAliases();
    app->WritePrefs();
    if (!app->UpdateServer())
        restore(site, before);
}

void Aliases::restore(const QString &site, const OrderedJson &record)
{
    // Server files that were not installed (the box says why) leave the site's names as they
    // were: so does its record.
    App *app = App::instance();
    app->Sites[key(site)] = record;
    DisplayAliases();
    app->WritePrefs();
}

void Aliases::pbNextAlias_Action()
{
    App::instance()->last_ui_event = OrderedJson { { "action", "aliases_edited" } };
    w.ppWiz()->setValue(7);
}

} // namespace features
