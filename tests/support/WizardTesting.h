#pragma once

// Header-only helpers for the tests of the wizard's page flow and operations (they link the
// wizard libraries; the support library itself does not).

#include "app/App.h"
#include "app/Common.h"
#include "operations/CurrentSite.h"
#include "platform/Paths.h"
#include "server/XAMPP.h"
#include "site/WPSite.h"
#include "support/MariaDb.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"
#include "wizard/WizardWindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <memory>

namespace testsupport {

// The service object as a test wants it: running or not, and Reload only counted.
class FakeXAMPP : public XAMPP
{
public:
    bool running = false;
    int reloads = 0;
    bool IsServerRunning() override { return running; }
    QString Reload() override
    {
        ++reloads;
        return {};
    }
};

// The application object over a drive root: the data folders, the stack's temporary folder,
// a websites and a desktop folder below the drive root (never the real home), suffix ".test".
// With ownDriveRoot a temporary drive root is made and used, with an empty registry; otherwise
// the one the environment names (the shared stack's), whose registry and administrator login
// are read from its preferences file as the program reads them, so that the server
// configuration keeps the sites other tests work on and the login is the one the stack's set-up
// wrote there (the stack's own when there is none: a drive root of a test's own).
class WizardTestEnv
{
public:
    explicit WizardTestEnv(bool ownDriveRoot = true)
    {
        if (ownDriveRoot)
            m_root = std::make_unique<TempDriveRoot>();
        app = std::make_unique<App>();
        app->LoadData();
        app->XAMPPFolder = platform::Paths::stackFolder();
        app->Temporary = app->XAMPPFolder + QStringLiteral("/tmp");
        QDir().mkpath(app->Temporary);
        QDir().mkpath(App::prefsFolder());
        const QString user = platform::Paths::driveRoot() + QStringLiteral("/Users/wfmtest");
        app->Documents = user + QStringLiteral("/Sites");
        app->Desktop = user + QStringLiteral("/Desktop");
        QDir().mkpath(app->Documents);
        QDir().mkpath(app->Desktop);
        app->dev = QStringLiteral(".test");
        app->webOwner = platform::Paths::loginName();
        app->dbUser = QStringLiteral("root");
        app->dbPass = MariaDb::adminPassword();
        app->Sites = OrderedJson::object();
        if (!m_root) {
            const QByteArray text = readFile(App::prefsFile());
            try {
                const OrderedJson prefs
                    = OrderedJson::parse(text.constData(), text.constData() + text.size());
                if (prefs.is_object() && prefs.contains("sites") && prefs["sites"].is_object())
                    app->Sites = prefs["sites"];
                // A drive root the stack's set-up never wrote to has none: the test's own.
                if (prefs.is_object() && prefs.contains("dbPass") && prefs["dbPass"].is_string()
                    && !prefs["dbPass"].get<std::string>().empty())
                    app->dbPass = QString::fromStdString(prefs["dbPass"].get<std::string>());
            } catch (const std::exception &) { }
        }
        app->last_ui_event = OrderedJson();
        m_oldXampp = Common::myXAMPP;
    }

    ~WizardTestEnv()
    {
        operations::CurrentSite::release();
        Common::myXAMPP = m_oldXampp;
        app.reset();
    }

    FakeXAMPP *installFakeXAMPP()
    {
        auto fake = std::make_shared<FakeXAMPP>();
        Common::myXAMPP = fake;
        return fake.get();
    }

    // A registry record of the given name and root.
    static OrderedJson record(const QString &name, const QString &root,
                              const QString &dbName = QStringLiteral("wfmnone"))
    {
        OrderedJson r = OrderedJson::object();
        r["siteName"] = name.toStdString();
        r["sitePath"] = root.toStdString();
        r["ipAddress"] = "127.0.0.1";
        r["dbName"] = dbName.toStdString();
        r["dbUser"] = dbName.toStdString();
        r["dbPass"] = "x";
        return r;
    }

    std::unique_ptr<App> app;

private:
    std::unique_ptr<TempDriveRoot> m_root;
    std::shared_ptr<XAMPP> m_oldXampp;
};

// A staged site as the scrub-option steps leave one, made the current site: a working copy of
// the folder (of its wp-config.php alone, written here) in a staging folder of its own, which
// letting the site go deletes. Returns that staging folder.
// From the main menu to the import page, as a user goes: the archive chosen through the browse
// button (the dialogs answer with its path) and name typed as the new site's name.
inline void chooseImport(wizard::WizardWindow &w, ScriptedDialogs &dialogs, const QString &archive,
                         const QString &name)
{
    w.radioImportExport()->setChecked(true);
    w.pbSimplyNext()->click();
    w.radioImport()->setChecked(true);
    w.pbExportImportNext()->click();
    dialogs.answerPath(archive);
    w.bbImportFileBrowse()->click();
    w.txtImportSiteName()->setText(name);
}

inline QString stageCurrentSite(const QString &sourceFolder)
{
    if (!writeFile(sourceFolder + QStringLiteral("/wp-config.php"),
                   "<?php\ndefine('DB_NAME', 'staged');\n"))
        return {};
    Common::myWPSite
        = std::make_shared<WPSite>(sourceFolder, QStringLiteral("staged.test"),
                                   sourceFolder + QStringLiteral("-placed"), true, true);
    return Common::myWPSite->fiTemp();
}

// The wizard with its entry operations replaced by a record of which ran, so page moves can be
// tested without running the real work.
class RecordingWizard : public wizard::WizardWindow
{
public:
    QStringList ran;
    bool validateAnswer = true;
    bool recordValidation = false;

    void OpSimplyMenu() override
    {
        ran << QStringLiteral("OpSimplyMenu");
        if (realReset)
            wizard::WizardWindow::OpSimplyMenu();
    }
    void OpCreatingWebsite() override { ran << QStringLiteral("OpCreatingWebsite"); }
    void OpListSitesToCopyRemove() override
    {
        ran << QStringLiteral("OpListSitesToCopyRemove");
        if (realList)
            wizard::WizardWindow::OpListSitesToCopyRemove();
    }
    void OpStopServices() override { ran << QStringLiteral("OpStopServices"); }
    void OpStartServices() override { ran << QStringLiteral("OpStartServices"); }
    void OpRemoveSite() override { ran << QStringLiteral("OpRemoveSite"); }
    void OpCreateAliases() override { ran << QStringLiteral("OpCreateAliases"); }
    void OpCopyingWebsite() override { ran << QStringLiteral("OpCopyingWebsite"); }
    void OpExportingWebsite() override { ran << QStringLiteral("OpExportingWebsite"); }
    void OpImportingWebsite() override { ran << QStringLiteral("OpImportingWebsite"); }
    void OpListShareSites() override { ran << QStringLiteral("OpListShareSites"); }
    void OpDirectDeploy() override { ran << QStringLiteral("OpDirectDeploy"); }
    void OpCopyScrubOptions() override { ran << QStringLiteral("OpCopyScrubOptions"); }
    void OpScrubOptions() override { ran << QStringLiteral("OpScrubOptions"); }
    void OpExportScrubOptions() override { ran << QStringLiteral("OpExportScrubOptions"); }
    bool ValidateSourceToZIP() override
    {
        ran << QStringLiteral("ValidateSourceToZIP");
        return validateAnswer;
    }
    bool ValidateSourceToDestination(const QString &oldName) override
    {
        if (!recordValidation)
            return wizard::WizardWindow::ValidateSourceToDestination(oldName);
        ran << QStringLiteral("ValidateSourceToDestination(") + oldName + QLatin1Char(')');
        return validateAnswer;
    }

    bool realReset = true;
    bool realList = true;
};

} // namespace testsupport
