#include "App.h"

#include "platform/Dialogs.h"
#include "platform/InstanceLock.h"
#include "platform/Paths.h"
#include "platform/ProcessTable.h"
#include "util/AtomicFile.h"
#include "util/OwnFiles.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

App *App::s_instance = nullptr;

namespace {

QString s_executablePath;

QString textOf(const OrderedJson &v)
{
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>());
    if (v.is_null())
        return {};
    return QString::fromStdString(v.dump());
}

std::string utf8(const QString &s)
{
    return s.toStdString();
}

} // namespace

App::App(QObject *parent)
    : QObject(parent)
{
    s_instance = this;
}

App::~App()
{
    if (s_instance == this)
        s_instance = nullptr;
}

App *App::instance()
{
    return s_instance;
}

void App::setExecutablePath(const QString &path)
{
    s_executablePath = path;
}

QString App::executablePath()
{
    if (!s_executablePath.isEmpty())
        return s_executablePath;
    return QCoreApplication::applicationFilePath();
}

bool App::isInstalledInStack(const QString &executable)
{
    // Whole path components count: a folder merely named like the stack ("xampplite2") is
    // somewhere else.
    return !executable.isEmpty()
        && platform::Paths::isInside(executable, platform::Paths::stackFolder())
        && QDir::cleanPath(executable) != QDir::cleanPath(platform::Paths::stackFolder());
}

bool App::Event_Open(AppHost &host)
{
    // 1. One instance per stack, for the accounts that run it and whatever the executable is
    // named. A lock file out of reach (a stack laid out before it had one, in a drive root this
    // account may not write) holds no program back: the steps below say what is wrong. Only the
    // lock file's owner (and root) can hold the lock, so a lock held elsewhere is the program
    // already running: the second start ends without a word, before anything is touched.
    Instance = std::make_unique<platform::InstanceLock>();
    if (!Instance->tryLock() && Instance->isHeldElsewhere())
        return false;

    // 2.
    host.setQuitOnLastWindowClosed(true);

    // 3.
    if (!LoadData())
        return false;

    // 4.
    host.createServiceObject();

    // 5. The program runs only from the stack folder.
    if (!isInstalledInStack(executablePath())) {
        platform::showMessage(
            QStringLiteral("Wrenfieldmoor must be run from %1. Please name and move the folder to "
                           "the required location.")
                .arg(platform::Paths::stackFolder()),
            platform::Dialogs::Icon::Note);
        return false;
    }

    // 6.
    XAMPPFolder = platform::Paths::stackFolder();
    Temporary = XAMPPFolder + QStringLiteral("/tmp");

    // 7.
    if (!ReadPrefs())
        return false;

    // 8. The first reference creates the wizard and runs its opening work.
    AppWindow *window = host.wizardWindow();
    if (!window)
        return false;
    window->setSuffixLabels(dev);

    // 9., 10.
    window->setTitle(WindowTitle());
    window->show();
    return true;
}

void App::removeWriteLeftovers()
{
    // Only this instance writes these folders: with the lock held, a temporary file of a whole
    // write found there is one a program killed midway left, and it may hold the registry's
    // database passwords.
    if (!Instance || !Instance->isLocked())
        return;
    const int temp
        = util::OwnFiles::openChain(platform::Paths::sharedPreferences(),
                                    { { ".wrenfieldmoor", 0755 }, { "temp", 0700 } }, false);
    const int data
        = util::OwnFiles::openChain(platform::Paths::sharedPreferences(),
                                    { { ".wrenfieldmoor", 0755 }, { "data", 0755 } }, false);
    const int prefs = util::OwnFiles::openChain(platform::Paths::sharedAppData(),
                                                { { "Wrenfieldmoor", 0755 } }, false);
    for (const int folder : { temp, data, prefs }) {
        if (folder < 0)
            continue;
        util::AtomicFile::removeLeftovers(folder);
        ::close(folder);
    }
}

bool App::LoadData()
{
    const QString shared = platform::Paths::sharedPreferences();
    fiApp = shared + QStringLiteral("/.wrenfieldmoor");
    const QString failed = QStringLiteral("Fatal error in App.LoadData with preferences.json. ");

    if (!QDir().mkpath(shared)) {
        ShowError(QStringLiteral("Fatal error in App.Opening while creating app folders. ")
                  + QStringLiteral("Cannot create the folder %1.").arg(shared));
        return false;
    }
    // What these folders hold decides what the program removes, drops and writes, as root too:
    // they are used only when they are this account's own and no one else can write them. The
    // privileged helper takes requests only from a temp folder that nobody but this user (and
    // root) can write.
    QString why;
    const int top = util::OwnFiles::openChain(shared, { { ".wrenfieldmoor", 0755 } }, true, &why);
    if (top < 0) {
        ShowError(failed + why);
        return false;
    }
    int data = -1;
    const util::OwnFiles::Step subs[]
        = { { "data", 0755 }, { "qj-plugins", 0755 }, { "runtime", 0755 }, { "temp", 0700 } };
    for (const util::OwnFiles::Step &sub : subs) {
        const QString path = fiApp + QLatin1Char('/') + QLatin1String(sub.name);
        const int fd = util::OwnFiles::openFolder(top, sub.name, true, sub.mode, &why, path);
        if (fd < 0) {
            ::close(top);
            if (data >= 0)
                ::close(data);
            ShowError(why.startsWith(QLatin1String("Cannot create"))
                          ? QStringLiteral("Fatal error in App.Opening while creating app "
                                           "folders. Cannot create the folder %1.")
                                .arg(path)
                          : failed + why);
            return false;
        }
        if (data < 0)
            data = fd;
        else
            ::close(fd);
    }
    ::close(top);

    if (!jPreferences.is_object())
        jPreferences = OrderedJson::object();

    const QString file = dataFolder() + QStringLiteral("/preferences.json");
    try {
        const int fd = util::OwnFiles::openFile(data, "preferences.json", O_RDONLY, &why, file);
        const int openError = errno;
        ::close(data);
        if (fd < 0 && (openError != ENOENT || !why.isEmpty()))
            throw std::runtime_error(utf8(why));
        if (fd >= 0) {
            QByteArray text;
            const bool read = util::OwnFiles::readAll(fd, text);
            ::close(fd);
            if (!read)
                throw std::runtime_error("cannot read " + utf8(file) + ": " + std::strerror(errno));
            if (text.trimmed().isEmpty()) {
                jPreferences = OrderedJson::object();
            } else {
                OrderedJson parsed
                    = OrderedJson::parse(text.constData(), text.constData() + text.size());
                if (!parsed.is_object())
                    throw std::runtime_error(utf8(file) + " does not hold a JSON object");
                jPreferences = std::move(parsed);
            }
        }
        jPreferences["version"] = RuntimePrefsVersion;
        jPreferences["webOwner"] = utf8(platform::Paths::loginName());
        if (!jPreferences.contains("bootshell"))
            jPreferences["bootshell"] = "cmd";
        const QByteArray out = QByteArray::fromStdString(jPreferences.dump(4));
        // Into a folder only this account can write; a link at the name is replaced, not
        // followed.
        const QString error = util::AtomicFile::write(file, out, util::AtomicFile::SharedReadable,
                                                      util::AtomicFile::DontCreateFolder);
        if (!error.isEmpty())
            throw std::runtime_error(utf8(error));
    } catch (const std::exception &e) {
        ShowError(failed + QString::fromUtf8(e.what()));
    }
    return true;
}

// A new websites folder is open to the web server's account whatever the umask.
static bool makeSitesFolder(const QString &folder)
{
    if (QFileInfo(folder).isDir())
        return true;
    if (!QDir().mkpath(folder))
        return false;
    QFile::setPermissions(folder, QFileDevice::Permissions(0x7755));
    return true;
}

QString App::defaultSitesFolder(const QString &home)
{
    // The stack's web server runs under an account of its own and must reach every site root.
    // A home closed to other accounts (root's is, and so are new homes on Debian) could hold no
    // site it serves: then the websites folder is the drive root's.
    QString path = QDir::cleanPath(QFileInfo(home).absoluteFilePath());
    bool open = true;
    while (open) {
        struct stat st;
        open = ::stat(QFile::encodeName(path).constData(), &st) == 0 && (st.st_mode & S_IXOTH);
        if (path == QLatin1String("/") || path.isEmpty())
            break;
        path = QFileInfo(path).absolutePath();
    }
    return open ? home + QStringLiteral("/Sites")
                : platform::Paths::driveRoot() + QStringLiteral("/Sites");
}

QString App::prefsFolder()
{
    return platform::Paths::sharedAppData() + QStringLiteral("/Wrenfieldmoor");
}

QString App::prefsFile()
{
    return prefsFolder() + QStringLiteral("/com.tallowgrove.wrenfieldmoor.json");
}

bool App::ReadPrefs()
{
    const QString folder = prefsFolder();
    const QString home = platform::Paths::userHome();
    const QString sitesFolder = defaultSitesFolder(home);
    const QString file = prefsFile();

    // The file names every site's folder and database, which the program (as root too) removes
    // and drops: it is read only from a folder and file of this account that no one else can
    // write.
    QString why;
    int fd = -1;
    const QString shared = platform::Paths::sharedAppData();
    const int dir = QDir().mkpath(shared)
        ? util::OwnFiles::openChain(shared, { { "Wrenfieldmoor", 0755 } }, true, &why)
        : -1;
    if (dir >= 0) {
        fd = util::OwnFiles::openFile(dir, "com.tallowgrove.wrenfieldmoor.json", O_RDONLY, &why,
                                      file);
        ::close(dir);
    } else if (why.isEmpty() || why.startsWith(QLatin1String("Cannot "))) {
        platform::showMessage(QStringLiteral("Error - Unable to create Wrenfieldmoor folder in "
                                             "SharedApplicationData location."));
        why.clear();
    }

    if (fd >= 0 || !why.isEmpty()) {
        OrderedJson prefs;
        QString problem = why;
        if (problem.endsWith(QLatin1Char('.')))
            problem.chop(1);
        QByteArray raw;
        if (fd >= 0) {
            if (!util::OwnFiles::readAll(fd, raw))
                problem = QString::fromLocal8Bit(std::strerror(errno));
            ::close(fd);
        }
        if (problem.isEmpty()) {
            try {
                prefs = OrderedJson::parse(raw.constData(), raw.constData() + raw.size());
                if (!prefs.is_object())
                    problem = QStringLiteral("it does not hold a JSON object");
                else if (prefs.contains("qj-plugins") && !prefs["qj-plugins"].is_object())
                    problem = QStringLiteral("\"qj-plugins\" is not a JSON object");
                else if (prefs.contains("sites") && !prefs["sites"].is_object())
                    problem = QStringLiteral("\"sites\" is not a JSON object");
            } catch (const std::exception &e) {
                problem = QString::fromUtf8(e.what());
            }
        }
        if (!problem.isEmpty()) {
            // The file holds the site registry: starting from defaults would overwrite it at
            // once. Leave it for the user to repair.
            platform::showMessage(QStringLiteral("Error - Unable to read the preferences file %1 "
                                                 "(%2). Please repair or remove it; Wrenfieldmoor "
                                                 "will quit now.")
                                      .arg(file, problem),
                                  platform::Dialogs::Icon::Stop);
            return false;
        }

        auto text = [&prefs](const char *key, const QString &fallback) {
            return prefs.contains(key) ? textOf(prefs[key]) : fallback;
        };
        Browser = text("browser", QStringLiteral("Safari"));
        dbUser = text("dbUser", QStringLiteral("root"));
        dbPass = text("dbPass", QString());
        dev = text("tld", QString::fromLatin1(DefaultTld));
        qjPlugins = prefs.contains("qj-plugins") ? prefs["qj-plugins"] : OrderedJson::object();
        Sites = prefs.contains("sites") ? prefs["sites"] : OrderedJson::object();

        const QString documents = text("documents", sitesFolder);
        if (!documents.isEmpty() && QFileInfo(documents).isDir()) {
            Documents = documents;
        } else {
            makeSitesFolder(sitesFolder);
            Documents = sitesFolder;
        }
    } else {
        Documents = home;
        Browser = QStringLiteral("Safari");
        dbUser = QStringLiteral("root");
        dbPass.clear();
        dev = QString::fromLatin1(DefaultTld);
        qjPlugins = OrderedJson::object();
        if (QFileInfo(sitesFolder).isDir() || makeSitesFolder(sitesFolder))
            Documents = sitesFolder;
        else
            platform::showMessage(
                QStringLiteral("Error - Unable to locate and set Documents/Websites folder."),
                platform::Dialogs::Icon::Stop);
        Sites = OrderedJson::object();
    }

    Desktop = platform::Paths::desktop();
    webOwner = platform::Paths::loginName();
    if (Browser.isEmpty())
        Browser = QStringLiteral("Safari");

    WritePrefs();
    return true;
}

void App::WritePrefs()
{
    OrderedJson prefs = OrderedJson::object();
    prefs["version"] = utf8(ShortVersion());
    prefs["webOwner"] = utf8(webOwner);
    prefs["dbUser"] = utf8(dbUser);
    prefs["dbPass"] = utf8(dbPass);
    prefs["browser"] = utf8(Browser);
    prefs["tld"] = utf8(dev);
    prefs["qj-plugins"] = qjPlugins.is_object() ? qjPlugins : OrderedJson::object();
    prefs["desktop"] = utf8(QDir::toNativeSeparators(Desktop));
    prefs["documents"] = utf8(QDir::toNativeSeparators(Documents));
    prefs["sites"] = Sites.is_object() ? Sites : OrderedJson::object();

    // The file holds database passwords: only this user may read it.
    const QString error
        = util::AtomicFile::write(prefsFile(), QByteArray::fromStdString(prefs.dump(4)),
                                  util::AtomicFile::OwnerOnly, util::AtomicFile::DontCreateFolder);
    if (!error.isEmpty()) {
        qWarning().noquote() << "WritePrefs:" << error;
        platform::showMessage(QStringLiteral("Error - Unable to write preferences file."));
    }
}

qint64 App::processIdFromList(const QString &tasklistText, const QString &name)
{
    const QString text = QStringLiteral("\r\n") + tasklistText;
    const QString key = QStringLiteral("\r\n") + name + QLatin1Char('.');
    const qsizetype at = text.lastIndexOf(key, -1, Qt::CaseInsensitive);
    if (at < 0)
        return 0;
    QString rest = text.mid(at + key.size());
    const qsizetype blank = rest.indexOf(QLatin1Char(' '));
    rest = blank < 0 ? QString() : rest.mid(blank + 1);
    rest = rest.trimmed();
    const qsizetype next = rest.indexOf(QLatin1Char(' '));
    if (next >= 0)
        rest = rest.left(next);
    // The number at the start of the text; anything else reads as 0.
    qsizetype digits = 0;
    while (digits < rest.size() && rest.at(digits).isDigit())
        ++digits;
    return rest.left(digits).toLongLong();
}

qint64 App::GetProcessID(const QString &name)
{
    // Only this stack's processes: another stack's servers on the machine are not ours.
    return processIdFromList(
        platform::ProcessTable::tasklistText(platform::ProcessTable::stackProcesses()), name);
}

void App::ShowError(const QString &message)
{
    qWarning().noquote() << message;
    platform::showMessage(message, platform::Dialogs::Icon::Caution);
}
