#pragma once

// What the feature tests share: the wizard window wired to the features the way the page flow
// wires them (its hooks call the feature entry points; the page change runs the entry step of
// pages 11 and 23, as WizardAction does), a drive root of the test's own with an App on it, and
// small helpers.

#include "features/Aliases.h"
#include "features/PluginLists.h"
#include "features/Sharing.h"

#include "app/App.h"
#include "platform/Paths.h"
#include "server/ElevatedChannel.h"
#include "server/SecureData.h"
#include "support/HelperChannel.h"
#include "support/MariaDb.h"
#include "support/TestEnv.h"
#include "wizard/ui/winWizard.h"

#include <QApplication>
#include <QDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

class FeatureWizard : public ui::winWizard
{
public:
    QStringList pagesEntered;

    void ppWiz_Change(ui::PagePanel *panel) override
    {
        pagesEntered << QString::number(panel->value());
        if (panel->value() == 11)
            features::Aliases(*this).OpCreateAliases();
        else if (panel->value() == 23)
            features::Sharing(*this).OpListShareSites();
    }
    // page 1 and 8
    void lstPlugins1_CellAction(ui::ListBox *, int, int) override
    {
        features::PluginLists(*this).lstPlugins1_CellAction();
    }
    bool lstPlugins1_CellClick(ui::ListBox *, int row, int, int, int) override
    {
        return features::PluginLists(*this).lstPlugins1_CellClick(row);
    }
    void lstPlugins2_CellAction(ui::ListBox *, int, int) override
    {
        features::PluginLists(*this).lstPlugins2_CellAction();
    }
    bool lstPlugins2_CellClick(ui::ListBox *, int row, int, int, int) override
    {
        return features::PluginLists(*this).lstPlugins2_CellClick(row);
    }
    // page 11
    void cmbWebsites_Change(QComboBox *) override { features::Aliases(*this).cmbWebsites_Change(); }
    void btnAddAlias_Action(ui::BevelButton *) override
    {
        features::Aliases(*this).btnAddAlias_Action();
    }
    void btnRemoveAlias_Action(ui::BevelButton *) override
    {
        features::Aliases(*this).btnRemoveAlias_Action();
    }
    void pbNextAlias_Action(QPushButton *) override
    {
        features::Aliases(*this).pbNextAlias_Action();
    }
    // page 23
    void listShareSites_Change(ui::ListBox *) override
    {
        features::Sharing(*this).listShareSites_Change();
    }
    void optNoShare_Action(QRadioButton *) override
    {
        features::Sharing(*this).optNoShare_Action();
    }
    void optWAN_Action(QRadioButton *) override { features::Sharing(*this).optWAN_Action(); }
    void optLAN_Action(QRadioButton *) override { features::Sharing(*this).optLAN_Action(); }
    void pbShareSitesAction_Action(QPushButton *) override
    {
        features::Sharing(*this).pbShareSitesAction_Action();
    }
};

// Answers the program's privileged requests in the data folder's temp folder as the helper
// answers one it carried out (an empty result), or with the refusal set here: the pages' tests
// run without root and without the stack's web server, which the helper's installs need (the
// stack tests run the real helper).
class HelperAnswers
{
public:
    explicit HelperAnswers(App &app)
        : m_app(app)
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { answer(); });
        m_timer.start();
    }

    QString reply; // the "rslt" of every answer
    QStringList commands; // the command lines answered

private:
    void answer()
    {
        const QString temp = m_app.tempFolder();
        for (const QString &name : QDir(temp).entryList({ QStringLiteral("*.in") }, QDir::Files)) {
            SecureData request;
            request.Decrypt(
                QString::fromUtf8(testsupport::readFile(temp + QLatin1Char('/') + name)));
            QFile::remove(temp + QLatin1Char('/') + name);
            commands << request.GetData(QStringLiteral("cmd"));
            SecureData answer;
            answer.SetData(QStringLiteral("rslt"), reply);
            answer.SetData(QStringLiteral("cbid"), request.GetData(QStringLiteral("cbid")));
            testsupport::writeFile(temp + QLatin1Char('/') + name.chopped(3)
                                       + QStringLiteral(".out"),
                                   answer.Encrypt().toUtf8());
        }
    }

    App &m_app;
    QTimer m_timer;
};

// A drive root of the test's own with the stack's files UpdateServer reads, and an App on it,
// whose requests the helper's stand-in above answers.
class FeatureDrive
{
public:
    FeatureDrive()
    {
        const QString stack = platform::Paths::stackFolder();
        testsupport::writeChannelKey(stack);
        testsupport::writeFile(stack + QStringLiteral("/apache/conf/extra/httpd-vhosts.conf"),
                               "### Begin Wrenfieldmoor - do not edit this and proceeding lines "
                               "###\n### End Wrenfieldmoor - do not edit this and preceeding "
                               "lines ###\n");
        app = std::make_unique<App>();
        app->LoadData();
        app->XAMPPFolder = stack;
        app->Temporary = stack + QStringLiteral("/tmp");
        app->dev = QStringLiteral(".test");
        app->dbUser = QStringLiteral("root");
        app->dbPass = testsupport::MariaDb::adminPassword();
        QDir().mkpath(App::prefsFolder());
        QDir().mkpath(sitesFolder());
        ElevatedChannel::setPollLimit(10);
        helper = std::make_unique<HelperAnswers>(*app);
    }

    QString sitesFolder() const { return m_root.path() + QStringLiteral("/sites"); }

    // A registered site whose folder exists.
    OrderedJson site(const QString &name) const
    {
        const QString path = sitesFolder() + QLatin1Char('/') + name;
        QDir().mkpath(path);
        return OrderedJson { { "siteName", name.toStdString() },
                             { "sitePath", path.toStdString() },
                             { "ipAddress", "127.0.0.1" },
                             { "dbName", "wfmnone" },
                             { "dbUser", "wfmnone" },
                             { "dbPass", "" } };
    }
    void addSite(const QString &name, const OrderedJson &extra = OrderedJson::object())
    {
        OrderedJson record = site(name);
        for (auto it = extra.begin(); it != extra.end(); ++it)
            record[it.key()] = it.value();
        app->Sites[name.toStdString()] = record;
    }

    // The saved user preferences.
    OrderedJson savedPrefs() const
    {
        const QByteArray text = testsupport::readFile(App::prefsFile());
        return OrderedJson::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    }

    // The lines between the program's markers of a generated file in the data folder's temp.
    QStringList generated(const QString &name) const
    {
        QString text
            = QString::fromUtf8(testsupport::readFile(app->tempFolder() + QLatin1Char('/') + name));
        const QStringList lines = text.split(QLatin1Char('\n'));
        qsizetype b = -1, e = -1;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines.at(i).startsWith(QLatin1String("### Begin Wrenfieldmoor")))
                b = i;
            else if (lines.at(i).startsWith(QLatin1String("### End Wrenfieldmoor")))
                e = i;
        }
        if (b < 0 || e < b)
            return { QStringLiteral("<no section>") };
        return lines.mid(b + 1, e - b - 1);
    }

    testsupport::TempDriveRoot m_root;
    std::unique_ptr<App> app;
    std::unique_ptr<HelperAnswers> helper;
};

// Runs `step` once the modal dialog is up, inside its modal loop.
inline void whenModal(std::function<QWidget *()> dialog, std::function<void()> step)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, dialog, step] {
        QWidget *d = dialog();
        if (!d || !d->isVisible() || QApplication::activeModalWidget() != d)
            return;
        timer->stop();
        timer->deleteLater();
        step();
    });
    timer->start();
}

// Clicks the check box of a list cell as the user does.
inline void clickCheckBox(ui::ListBox *list, int row)
{
    const QRect cell = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      QPoint(cell.left() + 8, cell.center().y()));
}

// Clicks a row (column 1) as the user does.
inline void clickRow(ui::ListBox *list, int row, int column = 1)
{
    const QRect cell = list->visualRect(list->model()->index(row, column));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
}
