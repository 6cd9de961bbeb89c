/*
 * Starts the App object inside a temporary drive root and home folder, with HOME and
 * XDG_RUNTIME_DIR pointed at that home and the executable path set below the stack folder before
 * each test and restored after it. FakeHost and FakeWindow stand in for the GUI: they record the
 * start-up calls Event_Open makes and what it sets on the window, while ScriptedDialogs collects
 * the message boxes instead of showing them. The tests check the files and permissions of a first
 * start and how the runtime preferences and the site registry are merged, kept or left alone when
 * broken. They also check that these files are refused when another account could plant them, that
 * one lock holds back a second start, where the program must be installed, and how a pid is picked
 * from a process list. Rows that need another account run only as root with the account nobody
 * present, and are skipped otherwise.
 */
#include "app/App.h"
#include "platform/InstanceLock.h"
#include "platform/Paths.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"

#include <QProcess>
#include <QtTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

// Keeps what App sets on its window in plain members, so a test reads the title, the suffix label
// and whether it was shown without any real window.
class FakeWindow final : public AppWindow
{
public:
    void setSuffixLabels(const QString &dev) override { suffix = dev; }
    void setTitle(const QString &t) override { m_title = t; }
    QString title() const override { return m_title; }
    void show() override { shown = true; }
    QString suffix;
    bool shown = false;

private:
    QString m_title;
};

// Records each start-up call as a word in steps, in call order: firstStart expects
// "quit-on-close", "services", "window", and a refused start leaves steps empty.
class FakeHost final : public AppHost
{
public:
    void setQuitOnLastWindowClosed(bool on) override
    {
        steps << (on ? "quit-on-close" : "no-quit");
    }
    void createServiceObject() override { steps << "services"; }
    AppWindow *wizardWindow() override
    {
        steps << "window";
        // The window is a member, so the pointer stays valid for as long as the host lives, which
        // in each test outlasts the App's start-up.
        return &window;
    }
    QStringList steps;
    FakeWindow window;
};

// Parses into OrderedJson so members keep their file order, and tests can compare dump() text and
// key order and not just values.
OrderedJson readJson(const QString &path)
{
    const QByteArray text = testsupport::readFile(path);
    return OrderedJson::parse(text.constData(), text.constData() + text.size());
}

} // namespace

// Start-up of the application object in a drive root and home folder of its own.
class TestApp : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void firstStart();
    void runtimePreferences_data();
    void runtimePreferences();
    void invalidRuntimePreferencesLeftAlone();
    void foreignDataRefused_data();
    void foreignDataRefused();
    void userPreferences_data();
    void userPreferences();
    void invalidUserPreferencesLeftAlone();
    void closedHomeProposesSitesUnderDriveRoot();
    void secondInstanceQuits();
    void wrongInstallFolderRefused_data();
    void wrongInstallFolderRefused();
    void processLookup_data();
    void processLookup();

private:
    // Must match the place App itself uses under the drive root, because the tests plant and
    // inspect files there directly.
    QString dataFolder() const
    {
        return m_root->path() + QStringLiteral("/ProgramData/.wrenfieldmoor");
    }
    QString runtimePrefs() const { return dataFolder() + QStringLiteral("/data/preferences.json"); }

    // Both temporary folders are owned here, so resetting them in cleanup removes everything a
    // test wrote.
    std::unique_ptr<testsupport::TempDriveRoot> m_root;
    std::unique_ptr<QTemporaryDir> m_home;
    // The previous environment values, put back in cleanup so the next test starts from the same
    // environment.
    QByteArray m_oldHome;
    QByteArray m_oldRuntimeDir;
};

void TestApp::init()
{
    m_root = std::make_unique<testsupport::TempDriveRoot>();
    m_home = std::make_unique<QTemporaryDir>();
    // A home other accounts may pass through, so sites below it can be served.
    QFile::setPermissions(m_home->path(), QFileDevice::Permissions(0x7755));
    m_oldHome = qgetenv("HOME");
    m_oldRuntimeDir = qgetenv("XDG_RUNTIME_DIR");
    // Both variables point at the temporary home, so the App's home and runtime places fall inside
    // folders the test removes afterwards.
    qputenv("HOME", m_home->path().toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", m_home->path().toLocal8Bit());
    // An executable directly in the stack folder is an accepted place (see
    // wrongInstallFolderRefused), so every test starts as an accepted install unless it sets
    // another path.
    App::setExecutablePath(platform::Paths::stackFolder() + QStringLiteral("/Wrenfieldmoor"));
}

void TestApp::cleanup()
{
    // The executable path is cleared first, then the environment restored, and only then are the
    // folders removed.
    App::setExecutablePath(QString());
    qputenv("HOME", m_oldHome);
    qputenv("XDG_RUNTIME_DIR", m_oldRuntimeDir);
    m_home.reset();
    m_root.reset();
}

void TestApp::firstStart()
{
    testsupport::ScriptedDialogs dialogs;
    App app;
    FakeHost host;
    QVERIFY(app.Event_Open(host));
    QCOMPARE(host.steps, QStringList({ "quit-on-close", "services", "window" }));
    QCOMPARE(host.window.title(), QStringLiteral("Wrenfieldmoor - v3.9.4"));
    QCOMPARE(host.window.suffix, QStringLiteral(".test"));
    QVERIFY(host.window.shown);
    QVERIFY(dialogs.messages().isEmpty());

    // A first start with nothing on disk must create each of these four folders below the data
    // folder.
    for (const char *sub : { "data", "qj-plugins", "runtime", "temp" })
        QVERIFY2(QFileInfo(dataFolder() + QLatin1Char('/') + QLatin1String(sub)).isDir(), sub);
    // The helper takes requests only from a folder no one else can write.
    QCOMPARE(QFileInfo(dataFolder() + QStringLiteral("/temp")).permissions()
                 & (QFileDevice::WriteGroup | QFileDevice::WriteOther),
             QFileDevice::Permissions());

    const OrderedJson runtime = readJson(runtimePrefs());
    // Comparing dump() text checks the member order as well as the values, for example that
    // version comes before webOwner.
    QCOMPARE(runtime.dump(),
             OrderedJson({ { "version", "5.0.0" },
                           { "webOwner", platform::Paths::loginName().toStdString() },
                           { "bootshell", "cmd" } })
                 .dump());

    QCOMPARE(app.XAMPPFolder, platform::Paths::stackFolder());
    QCOMPARE(app.Temporary, platform::Paths::stackFolder() + QStringLiteral("/tmp"));
    const QString sites = m_home->path() + QStringLiteral("/Sites");
    QVERIFY(QFileInfo(sites).isDir());
    const QString prefsPath = App::prefsFile();
    QCOMPARE(prefsPath,
             m_root->path()
                 + QStringLiteral("/ProgramData/Wrenfieldmoor/com.tallowgrove.wrenfieldmoor.json"));
    // It holds database passwords: nobody but its owner reads it.
    const QFileDevice::Permissions perms = QFileInfo(prefsPath).permissions();
    QVERIFY(perms & QFileDevice::ReadOwner);
    // 0x00FF covers ReadGroup 0x40, WriteGroup 0x20, ExeGroup 0x10 and ReadOther 0x4, WriteOther
    // 0x2, ExeOther 0x1, so any group or other bit fails the check.
    QCOMPARE(int(perms & 0x00FF), 0); // no group or other bits
    const OrderedJson prefs = readJson(prefsPath);
    std::vector<std::string> keys;
    for (auto it = prefs.begin(); it != prefs.end(); ++it)
        keys.push_back(it.key());
    // The registry's members are checked in file order, not just for presence.
    QCOMPARE(keys,
             (std::vector<std::string> { "version", "webOwner", "dbUser", "dbPass", "browser",
                                         "tld", "qj-plugins", "desktop", "documents", "sites" }));
    QCOMPARE(prefs["version"], "3.9.4");
    QCOMPARE(prefs["webOwner"], platform::Paths::loginName().toStdString());
    QCOMPARE(prefs["dbUser"], "root");
    QCOMPARE(prefs["dbPass"], "");
    QCOMPARE(prefs["browser"], "Safari");
    QCOMPARE(prefs["tld"], ".test");
    QCOMPARE(prefs["documents"], sites.toStdString());
    QVERIFY(prefs["qj-plugins"].is_object() && prefs["qj-plugins"].empty());
    QVERIFY(prefs["sites"].is_object() && prefs["sites"].empty());
}

void TestApp::runtimePreferences_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    // An "@" in the expected text stands for the login name and is replaced by the test; an empty
    // file becomes the three defaults.
    QTest::newRow("empty file") << QByteArray(
        "") << QByteArray(R"({"version":"5.0.0","webOwner":"@","bootshell":"cmd"})");
    // Unknown members and their places are kept, and so is bootshell, while version and webOwner
    // are overwritten: "4.1" becomes "5.0.0" and "x" becomes the login name.
    QTest::newRow("own members and bootshell kept")
        << QByteArray(R"({"bootshell":"powershell","version":"4.1","mine":[1,2],"webOwner":"x"})")
        << QByteArray(
               R"({"bootshell":"powershell","version":"5.0.0","mine":[1,2],"webOwner":"@"})");
}

void TestApp::runtimePreferences()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    after.replace("@", platform::Paths::loginName().toUtf8());
    QVERIFY(testsupport::writeFile(runtimePrefs(), before));
    App app;
    // Only LoadData runs here, not the whole start-up, so just the runtime preferences are read
    // and rewritten.
    QVERIFY(app.LoadData());
    QCOMPARE(QByteArray::fromStdString(readJson(runtimePrefs()).dump()), after);
    // Indented, as the runtime and people read it.
    QVERIFY(testsupport::readFile(runtimePrefs()).contains("\n    \""));
}

void TestApp::invalidRuntimePreferencesLeftAlone()
{
    testsupport::ScriptedDialogs dialogs;
    // The text stops mid-object, so it cannot be parsed; the test expects the file left byte for
    // byte and one Caution box, while start-up still goes on.
    const QByteArray broken = "{\"bootshell\": \"cmd\", oops";
    QVERIFY(testsupport::writeFile(runtimePrefs(), broken));
    App app;
    FakeHost host;
    QVERIFY(app.Event_Open(host)); // start-up goes on
    QCOMPARE(testsupport::readFile(runtimePrefs()), broken);
    QCOMPARE(dialogs.messages().size(), 1);
    QVERIFY(dialogs.lastMessage().startsWith(
        QLatin1String("Fatal error in App.LoadData with preferences.json. ")));
    QCOMPARE(dialogs.entries().first().icon, platform::Dialogs::Icon::Caution);
    QVERIFY(host.window.shown);
}

// An empty target and change is the baseline row: nothing is altered, and the planted values must
// be read in as usual.
void TestApp::foreignDataRefused_data()
{
    // What is changed: "runtime" (preferences.json), "data" (its folder), "app" (.wrenfieldmoor),
    // "registry" (the site registry); how: "owner" (another account), "group" / "others" (may
    // write it), "link" (a link to a file or folder of this account in its place).
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("message"); // "" = started as usual
    QTest::addColumn<QString>("reason");
    const QString runtime = QStringLiteral("Fatal error in App.LoadData with preferences.json. ");
    const QString registry = QStringLiteral("Error - Unable to read the preferences file ");
    QTest::newRow("the program's own") << ""
                                       << ""
                                       << ""
                                       << "";
    QTest::newRow("preferences.json of another account")
        << "runtime"
        << "owner" << runtime << "belongs to another account";
    QTest::newRow("preferences.json the group may write")
        << "runtime"
        << "group" << runtime << "Other accounts can write";
    QTest::newRow("preferences.json others may write")
        << "runtime"
        << "others" << runtime << "Other accounts can write";
    QTest::newRow("a link in place of preferences.json") << "runtime"
                                                         << "link" << runtime << "is a link";
    QTest::newRow("data folder of another account")
        << "data"
        << "owner" << runtime << "belongs to another account";
    QTest::newRow("data folder others may write")
        << "data"
        << "others" << runtime << "Other accounts can write";
    QTest::newRow("a link in place of the data folder") << "data"
                                                        << "link" << runtime << "is a link";
    QTest::newRow(".wrenfieldmoor of another account")
        << "app"
        << "owner" << runtime << "belongs to another account";
    QTest::newRow("site registry of another account")
        << "registry"
        << "owner" << registry << "belongs to another account";
    QTest::newRow("site registry the group may write")
        << "registry"
        << "group" << registry << "Other accounts can write";
    QTest::newRow("a link in place of the site registry") << "registry"
                                                          << "link" << registry << "is a link";
}

void TestApp::foreignDataRefused()
{
    QFETCH(QString, target);
    QFETCH(QString, change);
    QFETCH(QString, message);
    QFETCH(QString, reason);
    // nobody stands in for another account; only the owner rows need root, so the group, others
    // and link rows run without it.
    const passwd *nobody = ::getpwnam("nobody");
    if (change == QLatin1String("owner") && (::geteuid() != 0 || !nobody))
        QSKIP("needs root and the account nobody to stand in for another account");
    // What another account would have the program act on.
    const QByteArray runtime = R"({"ipLookupHost":"planted.example"})";
    const QByteArray registry = R"({"dbPass":"planted","sites":{"planted.test":{}}})";
    QVERIFY(testsupport::writeFile(runtimePrefs(), runtime));
    QVERIFY(testsupport::writeFile(App::prefsFile(), registry));
    // Picks the path to alter: the runtime file, the data folder, the .wrenfieldmoor folder or the
    // site registry.
    const QString path = target == QLatin1String("runtime") ? runtimePrefs()
        : target == QLatin1String("data")                   ? dataFolder() + QStringLiteral("/data")
        : target == QLatin1String("app")                    ? dataFolder()
                                                            : App::prefsFile();
    const QByteArray name = QFile::encodeName(path);
    if (change == QLatin1String("owner")) {
        QCOMPARE(::chown(name.constData(), nobody->pw_uid, nobody->pw_gid), 0);
    } else if (change == QLatin1String("group") || change == QLatin1String("others")) {
        struct stat st;
        QCOMPARE(::stat(name.constData(), &st), 0);
        const mode_t write = change == QLatin1String("group") ? S_IWGRP : S_IWOTH;
        // Masks with 07777 to keep the existing permission bits and adds a single group or other
        // write bit.
        QCOMPARE(::chmod(name.constData(), (st.st_mode & 07777) | write), 0);
    } else if (change == QLatin1String("link")) {
        // The same file or folder, of this account and private, moved beside the data folder.
        const QString moved = m_home->path() + QStringLiteral("/moved");
        // The file or folder keeps its own owner and private mode and is only reached through a
        // link, so the link alone is what must be refused.
        QVERIFY(QFile::rename(path, moved));
        QVERIFY(QFile::link(moved, path));
    }

    testsupport::ScriptedDialogs dialogs;
    App app;
    FakeHost host;
    const bool started = app.Event_Open(host);
    // Baseline: both planted files are read, proving that the refusals in the other rows come from
    // the change alone.
    if (message.isEmpty()) {
        QVERIFY(started);
        QVERIFY2(dialogs.messages().isEmpty(), qPrintable(dialogs.messages().join('\n')));
        QCOMPARE(app.jPreferences["ipLookupHost"], "planted.example");
        QVERIFY(app.Sites.contains("planted.test"));
        return;
    }
    QCOMPARE(dialogs.messages().size(), 1);
    QVERIFY2(dialogs.lastMessage().startsWith(message) && dialogs.lastMessage().contains(reason),
             qPrintable(dialogs.lastMessage()));
    // Nothing in what was refused acted on: neither read into the program nor written over.
    if (target != QLatin1String("registry")) {
        QVERIFY(!app.jPreferences.contains("ipLookupHost"));
        QCOMPARE(testsupport::readFile(runtimePrefs()), runtime);
    }
    if (target != QLatin1String("runtime")) {
        QVERIFY(!app.Sites.is_object() || !app.Sites.contains("planted.test"));
        QVERIFY(app.dbPass != QLatin1String("planted"));
        QCOMPARE(testsupport::readFile(App::prefsFile()), registry);
    }
    // Only a refused file of preferences.json lets start-up go on, as a broken one does.
    QCOMPARE(started, target == QLatin1String("runtime"));
}

void TestApp::userPreferences_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("browser");
    QTest::addColumn<QString>("dbUser");
    QTest::addColumn<QString>("dbPass");
    // Placeholders are replaced in the test because the temporary home's path is known only at run
    // time.
    QTest::addColumn<QString>("documents"); // "@sites" = <home>/Sites, "@home" = <home>
    // An empty browser falls back to "Safari", a missing dbUser to "root", and the stored owner
    // "someone" is replaced by the login name.
    QTest::newRow("empty browser, missing dbUser, old owner")
        << QByteArray(R"({"version":"1.0","webOwner":"someone","browser":"","dbPass":"s3cret",)"
                      R"("desktop":"/nowhere","documents":"@home"})")
        << "Safari"
        << "root"
        << "s3cret"
        << "@home";
    // A documents folder that no longer exists is replaced by <home>/Sites, and a missing dbPass
    // reads as empty.
    QTest::newRow("documents gone")
        << QByteArray(R"({"browser":"Firefox","dbUser":"admin","documents":"/no/such/folder"})")
        << "Firefox"
        << "admin"
        << ""
        << "@sites";
    // A number stored for dbPass is read as its text, 1234 as "1234".
    QTest::newRow("number stored as text") << QByteArray(R"({"dbPass":1234})") << "Safari"
                                           << "root"
                                           << "1234"
                                           << "@sites";
}

void TestApp::userPreferences()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, browser);
    QFETCH(QString, dbUser);
    QFETCH(QString, dbPass);
    QFETCH(QString, documents);
    stored.replace("@home", m_home->path().toUtf8());
    documents.replace(QStringLiteral("@sites"), m_home->path() + QStringLiteral("/Sites"));
    documents.replace(QStringLiteral("@home"), m_home->path());
    QVERIFY(testsupport::writeFile(App::prefsFile(), stored));

    App app;
    QVERIFY(app.ReadPrefs());
    QCOMPARE(app.Browser, browser);
    QCOMPARE(app.dbUser, dbUser);
    QCOMPARE(app.dbPass, dbPass);
    QCOMPARE(app.Documents, documents);
    // The folder chosen must exist afterwards, which for the "documents gone" row means App
    // created <home>/Sites.
    QVERIFY(QFileInfo(documents).isDir());
    QCOMPARE(app.webOwner, platform::Paths::loginName());

    // Written back at once, with the current version, owner and desktop.
    const OrderedJson prefs = readJson(App::prefsFile());
    QCOMPARE(prefs["version"], "3.9.4");
    QCOMPARE(prefs["webOwner"], platform::Paths::loginName().toStdString());
    QCOMPARE(prefs["desktop"], platform::Paths::desktop().toStdString());
    QCOMPARE(prefs["browser"], browser.toStdString());
    QCOMPARE(prefs["dbPass"], dbPass.toStdString());
}

void TestApp::closedHomeProposesSitesUnderDriveRoot()
{
    // The web server runs under an account of its own: in a home closed to other accounts
    // (root's, 0700) no site could be served, so the websites folder is proposed under the drive
    // root instead, at first start and whenever the stored one is gone.
    QFile::setPermissions(m_home->path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString sites = m_root->path() + QStringLiteral("/Sites");
    {
        App app;
        QVERIFY(app.ReadPrefs());
        QCOMPARE(app.Documents, sites);
        QVERIFY(QFileInfo(sites).isDir());
        // Others need execute on the proposed folder to reach the sites inside it.
        QVERIFY(QFileInfo(sites).permissions() & QFileDevice::ExeOther);
        QVERIFY(!QFileInfo::exists(m_home->path() + QStringLiteral("/Sites")));
    }
    // The stored folder is gone, so the drive root's Sites is proposed again.
    QVERIFY(testsupport::writeFile(App::prefsFile(), R"({"documents":"/no/such/folder"})"));
    {
        App app;
        QVERIFY(app.ReadPrefs());
        QCOMPARE(app.Documents, sites);
    }
    // A folder the user chose stays chosen, wherever it is.
    const QString chosen = m_home->path() + QStringLiteral("/mine");
    QVERIFY(QDir().mkpath(chosen));
    QVERIFY(testsupport::writeFile(App::prefsFile(),
                                   QByteArray(R"({"documents":")") + chosen.toUtf8() + "\"}"));
    App app;
    QVERIFY(app.ReadPrefs());
    QCOMPARE(app.Documents, chosen);
}

void TestApp::invalidUserPreferencesLeftAlone()
{
    testsupport::ScriptedDialogs dialogs;
    // Three broken forms: cut-off text, an array where an object belongs, and "sites" as text
    // instead of an object; each stops start-up with one Stop box and leaves the file as it was.
    for (const QByteArray &broken : { QByteArray("{\"sites\": {\"a.test\": "), QByteArray("[1, 2]"),
                                      QByteArray(R"({"sites": "x"})") }) {
        QVERIFY(testsupport::writeFile(App::prefsFile(), broken));
        // Cleared on each pass, so the count of one box is per broken file and not cumulative.
        dialogs.clear();
        App app;
        FakeHost host;
        QVERIFY(!app.Event_Open(host));
        QCOMPARE(testsupport::readFile(App::prefsFile()), broken);
        QCOMPARE(dialogs.messages().size(), 1);
        QCOMPARE(dialogs.entries().first().icon, platform::Dialogs::Icon::Stop);
        QVERIFY(!host.window.shown);
    }
}

void TestApp::secondInstanceQuits()
{
    testsupport::ScriptedDialogs dialogs;
    // The lock lies at the drive root and not beside the executable, which is why a copy under
    // another name finds it taken.
    const QString lock = m_root->path() + QStringLiteral("/Wrenfieldmoor.lock");
    // One program per stack: a copy under another file name is held back as well, and the
    // second start ends without a box (the first one's window is the one the user has).
    {
        platform::InstanceLock first;
        QVERIFY(first.tryLock());
        QCOMPARE(first.fileName(), lock);
        // Both names are refused while the first lock is held, so the lock does not depend on the
        // executable's name.
        for (const char *name : { "Wrenfieldmoor", "Wrenfieldmoor2" }) {
            dialogs.clear();
            App::setExecutablePath(platform::Paths::stackFolder() + QLatin1Char('/')
                                   + QLatin1String(name));
            App app;
            FakeHost host;
            QVERIFY(!app.Event_Open(host));
            QVERIFY(host.steps.isEmpty());
            // No data folder appears, so the lock is taken before anything is written.
            QVERIFY(!QFileInfo::exists(dataFolder())); // nothing touched
            QVERIFY2(dialogs.messages().isEmpty(), qPrintable(dialogs.messages().join('\n')));
        }
    }
    // The lock goes with the program that held it.
    {
        // first was released at the end of the block above, and this start succeeds with the
        // executable path still set to Wrenfieldmoor2, a name accepted once no lock is held.
        App app;
        FakeHost host;
        QVERIFY(app.Event_Open(host));
    }
    // The lock file is the program's account's alone.
    QCOMPARE(QFileInfo(lock).permissions()
                 & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                    | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther),
             QFileDevice::Permissions());

    // Another account cannot hold the lock, even where it can reach the drive root.
    const passwd *nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || !nobody)
        QSKIP("needs root and the account nobody to stand in for another account");
    // 0x7755 on the drive root's parent lets nobody pass through it, so a failure below comes from
    // the lock file itself and not from the path.
    QVERIFY(QFile::setPermissions(QFileInfo(m_root->path()).absolutePath(),
                                  QFileDevice::Permissions(0x7755)));
    // setpriv runs flock as nobody's user and group with no supplementary groups; flock -n fails
    // at once instead of waiting when it cannot open or lock the file.
    const QStringList asNobody
        = { QStringLiteral("--reuid=%1").arg(nobody->pw_uid),
            QStringLiteral("--regid=%1").arg(nobody->pw_gid), QStringLiteral("--clear-groups"),
            QStringLiteral("--"), QStringLiteral("flock") };
    QProcess other;
    other.start(QStringLiteral("setpriv"),
                asNobody + QStringList { QStringLiteral("-n"), lock, QStringLiteral("true") });
    QVERIFY(other.waitForFinished(60000));
    // No instance holds the lock at this point, so a non-zero exit shows that nobody cannot take
    // it at all.
    QVERIFY2(other.exitCode() != 0, "another account took the lock");
    dialogs.clear();
    App app;
    FakeHost host;
    QVERIFY(app.Event_Open(host));
    QVERIFY(dialogs.messages().isEmpty());
}

void TestApp::wrongInstallFolderRefused_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("in the stack") << QStringLiteral("@stack/Wrenfieldmoor") << true;
    QTest::newRow("below the stack") << QStringLiteral("@stack/bin/Wrenfieldmoor") << true;
    // Replacing "@stack" leaves the "2", giving a sibling folder whose name merely begins with the
    // stack's name, which must not count as below it.
    QTest::newRow("a folder named like it") << QStringLiteral("@stack2/Wrenfieldmoor") << false;
    QTest::newRow("elsewhere") << QStringLiteral("/usr/local/bin/Wrenfieldmoor") << false;
}

void TestApp::wrongInstallFolderRefused()
{
    QFETCH(QString, executable);
    QFETCH(bool, accepted);
    testsupport::ScriptedDialogs dialogs;
    executable.replace(QStringLiteral("@stack"), platform::Paths::stackFolder());
    App::setExecutablePath(executable);
    App app;
    FakeHost host;
    QCOMPARE(app.Event_Open(host), accepted);
    QCOMPARE(host.window.shown, accepted);
    // The runtime file exists even in the refused rows, so the data folder is set up before the
    // install place is checked, while the site registry is never written.
    QVERIFY(QFileInfo(runtimePrefs()).isFile()); // the data folder comes first
    if (!accepted) {
        QCOMPARE(
            dialogs.messages(),
            QStringList(QStringLiteral("Wrenfieldmoor must be run from %1. Please name and move "
                                       "the folder to the required location.")
                            .arg(platform::Paths::stackFolder())));
        QCOMPARE(dialogs.entries().first().icon, platform::Dialogs::Icon::Note);
        QVERIFY(!QFileInfo::exists(App::prefsFile()));
    }
}

void TestApp::processLookup_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("pid");
    // Two lines are named httpd.exe, with 1111 and 2222; the later one wins, and xhttpd.exe and
    // httpd2.exe do not match, so the whole name must match.
    QTest::newRow("last of two") << "httpd" << qint64(2222);
    // Names are compared without regard to case, so "HTTPD" finds httpd.exe.
    QTest::newRow("capitals") << "HTTPD" << qint64(2222);
    QTest::newRow("first line") << "WrenfieldmoorHelper" << qint64(7);
    // "mysql" is only a prefix of mysqld.exe, so no pid is found and 0 comes back.
    QTest::newRow("prefix of another") << "mysql" << qint64(0);
    QTest::newRow("exact") << "mysqld" << qint64(33);
    // The pid column reads "abc", which gives 0 just as an absent name does.
    QTest::newRow("no number") << "broken" << qint64(0);
    QTest::newRow("absent") << "nginx" << qint64(0);
}

void TestApp::processLookup()
{
    QFETCH(QString, name);
    QFETCH(qint64, pid);
    const QString list = QStringLiteral("WrenfieldmoorHelper.exe       7 Console    1   10 K\r\n"
                                        "httpd.exe                 1111 Console    1   10 K\r\n"
                                        "xhttpd.exe                5555 Console    1   10 K\r\n"
                                        "mysqld.exe                  33 Console    1   10 K\r\n"
                                        "httpd.exe                 2222 Console    1   10 K\r\n"
                                        "httpd2.exe                6666 Console    1   10 K\r\n"
                                        "broken.exe                 abc Console    1   10 K\r\n");
    QCOMPARE(App::processIdFromList(list, name), pid);
}

QTEST_GUILESS_MAIN(TestApp)
#include "TestApp.moc"
