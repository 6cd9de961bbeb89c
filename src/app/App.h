#pragma once

#include <nlohmann/json.hpp>

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace platform {
class InstanceLock;
}
namespace XMLRPC {
class Value;
}
class XMLRPCReplyReceiver;

// JSON whose objects keep their members in the order they were added: the site registry, the
// site records and the command records rely on that order.
using OrderedJson = nlohmann::ordered_json;

// The wizard window as start-up sees it. The window lives in the widget libraries; the
// executable (or a test) hands start-up a factory for it through AppHost.
class AppWindow
{
public:
    virtual ~AppWindow() = default;
    // The three labels beside the site-name fields (create, copy/move target, import).
    virtual void setSuffixLabels(const QString &dev) = 0;
    virtual void setTitle(const QString &title) = 0;
    virtual QString title() const = 0;
    virtual void show() = 0;
};

// What start-up needs of the GUI side, which this headless library cannot reach itself.
class AppHost
{
public:
    virtual ~AppHost() = default;
    virtual void setQuitOnLastWindowClosed(bool on) = 0;
    // Creates the service object (Common::myXAMPP).
    virtual void createServiceObject() = 0;
    // The wizard window; the first call creates it and runs its opening work.
    virtual AppWindow *wizardWindow() = 0;
};

// The one application object: start-up, the preferences, the site registry and everything the
// windows and operations share. It is a plain object beside the framework's application object
// (this library cannot link the widget toolkit); App::instance() reaches it from anywhere.
class App : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *ProductName = "Wrenfieldmoor";
    static constexpr const char *ShortVersionText = "3.9.4";
    static constexpr int BuildNumber = 2186;
    // The version the runtime preferences always carry (not the application's own).
    static constexpr const char *RuntimePrefsVersion = "5.0.0";
    // The local-site domain suffix when the preferences name none.
    static constexpr const char *DefaultTld = ".test";

    explicit App(QObject *parent = nullptr);
    ~App() override;

    static App *instance();
    static QString ShortVersion() { return QString::fromLatin1(ShortVersionText); }
    // The wizard window's title, set once at start-up; the PHP prepend block names it too.
    static QString WindowTitle()
    {
        return QString::fromLatin1(ProductName) + QStringLiteral(" - v") + ShortVersion();
    }

    // ---- Start-up --------------------------------------------------------------------------
    // The program's entry. False when start-up ended the program (second instance, wrong
    // install folder, unusable data folder or preferences): the caller then quits.
    bool Event_Open(AppHost &host);
    // Creates the data folders and refreshes "preferences.json". False when the folders cannot
    // be made (start-up must quit).
    bool LoadData();
    // Removes the temporary files that whole-file writes of a program killed midway left in the
    // data folder's "temp" and "data" and in the user preferences' folder (the registry's
    // passwords among them). Only while this instance holds the single-instance lock.
    void removeWriteLeftovers();
    // The executable whose folder the install check examines. Tests point it elsewhere.
    static void setExecutablePath(const QString &path);
    static QString executablePath();
    // True when the executable lies inside the stack folder.
    static bool isInstalledInStack(const QString &executable);

    // ---- Preferences and site registry ------------------------------------------------------
    // False when the user preferences file exists but cannot be used (start-up must quit; the
    // file is left as it is).
    bool ReadPrefs();
    void WritePrefs();
    // Folder and file of the user preferences.
    static QString prefsFolder();
    static QString prefsFile();
    // The websites folder proposed for that home: its "Sites", or the drive root's "Sites" when
    // the home is closed to other accounts (the web server's among them).
    static QString defaultSitesFolder(const QString &home);

    // ---- Process lookup ---------------------------------------------------------------------
    qint64 GetProcessID(const QString &name);
    // The same lookup over a given process list (the Windows tasklist form).
    static qint64 processIdFromList(const QString &tasklistText, const QString &name);

    // ---- Errors -----------------------------------------------------------------------------
    void ShowError(const QString &message);

    // ---- Local server control (defined in the server library) --------------------------------
    // Runs a command line with administrator rights through the privileged helper program.
    // wheel is the caller's progress indicator (may be null); quit "true" asks the helper to end.
    // answered, when given, tells whether the helper's reply to this request came.
    QString ShellElevated(const QString &command, QObject *wheel = nullptr,
                          const QString &quit = QString(), bool *answered = nullptr);
    // Regenerates the virtual-host and hosts-file sections and the PHP files ("prepend.php",
    // "shares_support.php") from Sites and installs them all. True when the helper installed them;
    // false after the one box that says why they were not (a live file that cannot be read, a copy
    // that cannot be written, the helper's refusal or silence).
    bool UpdateServer();
    // The privileged command line that installs the generated server files and notifies the
    // runtime ("update_server").
    static QString installCommand();

    // ---- XML-RPC reply routing --------------------------------------------------------------
    // A client's notices go to the receiver registered as "InputCredentials" when the client's
    // identifier is that text (letter case ignored), else to the one registered as "WPDeploy".
    // The arguments pass through unchanged; without a receiver a reply is dropped and an error
    // stands (false). A receiver's exceptions are not caught here.
    static constexpr const char *CredentialsReceiverID = "InputCredentials";
    static constexpr const char *DeployReceiverID = "WPDeploy";
    bool XMLRPC_Client_Error(const QString &id, qint64 code, const QString &text);
    void XMLRPC_Client_ResponseReceived(const QString &id, const QString &method,
                                        const XMLRPC::Value &value);
    // The accessor is asked at each notice, so it can return the open dialog or make a new one.
    using ReplyReceiverAccessor = std::function<XMLRPCReplyReceiver *()>;
    static void registerReplyReceiver(const QString &id, ReplyReceiverAccessor accessor);
    static void registerReplyReceiver(const QString &id, XMLRPCReplyReceiver *receiver);
    static void unregisterReplyReceiver(const QString &id);

    // ---- Properties -------------------------------------------------------------------------
    std::unique_ptr<platform::InstanceLock> Instance;
    QString fiApp; // data folder .wrenfieldmoor
    OrderedJson jPreferences; // runtime preferences (preferences.json)
    QString XAMPPFolder; // the stack's folder
    QString Temporary; // the stack's tmp folder
    QString Desktop;
    QString Documents; // websites folder
    QString webOwner; // the login name; owner of what the program creates
    QString dbUser;
    QString dbPass;
    QString dev; // local-site domain suffix (preference "tld")
    QString Browser;
    OrderedJson qjPlugins = OrderedJson::object();
    OrderedJson Sites = OrderedJson::object(); // the site registry
    OrderedJson last_ui_event; // the last RuntimeAction; null until one is recorded

    // Number of the last privileged request of this run ("cbid").
    qint64 elevatedRequestCounter = 0;

    // The data folder's sub-folders.
    QString dataFolder() const { return fiApp + QStringLiteral("/data"); }
    QString tempFolder() const { return fiApp + QStringLiteral("/temp"); }

private:
    static App *s_instance;
};
