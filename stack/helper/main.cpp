// WrenfieldmoorHelper: runs the program's command requests with root rights.
//
// The program writes each request, enciphered, as "<10 letters and digits>.in" into the temp
// folder of its data folder (<drive root>/ProgramData/.wrenfieldmoor/temp) and polls for a
// reply "<name>.out" that carries the request's "cbid". The helper is a gate to root rights, so
// it takes a request only when:
// - the data folder and its temp folder are real folders owned by one user (or root) and no one
//   else can write the temp folder; both are opened once for a batch of requests and used only
//   through those descriptors, and a folder moved or swapped since ends the batch unanswered;
// - the request is a regular file owned by that user;
// - its "exp" is within 60 seconds of now, and the same request has not run before;
// - it is at most 1 MiB long and its record nests no deeper than a few levels (checked before
//   anything walks it).
// A request that fails any of these is dropped or refused, and the helper goes on serving: no
// request ends it but one that asks it to quit.
// Each request is deleted before it runs and remembered for its time window, so none runs
// twice. Its command line runs only when every step is one of the program's own actions
// (HelperPolicy); programs run without a shell from root's own folders, and files are read,
// written and deleted through descriptors (HelperFiles). A reply is written under a temporary
// name and renamed, so the program never reads a part.

#include "HelperCipher.h"
#include "HelperFiles.h"
#include "HelperPolicy.h"

#include "platform/CommandLine.h"
#include "platform/Paths.h"
#include "platform/ProcessRunner.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 MaxAgeSeconds = 60;
// The program's requests are a few command lines long.
constexpr size_t MaxRequestBytes = 1024 * 1024;
constexpr int StepTimeoutMs = 300 * 1000;

void say(const QString &text)
{
    const QByteArray line = (QDateTime::currentDateTime().toString(Qt::ISODate)
                             + QStringLiteral(" WrenfieldmoorHelper: ") + text + QLatin1Char('\n'))
                                .toLocal8Bit();
    std::fputs(line.constData(), stderr);
    std::fflush(stderr);
}

bool isRequestName(const QString &name)
{
    if (name.size() != 13 || !name.endsWith(QLatin1String(".in")))
        return false;
    for (int i = 0; i < 10; ++i) {
        const QChar c = name.at(i);
        if (!(c.isDigit() || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
              || (c >= QLatin1Char('a') && c <= QLatin1Char('z'))))
            return false;
    }
    return true;
}

std::string randomName()
{
    static std::mt19937 engine { std::random_device {}() };
    static const char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::string out;
    for (int i = 0; i < 10; ++i)
        out += alphabet[std::uniform_int_distribution<int>(0, 61)(engine)];
    return out;
}

struct Sender
{
    uid_t uid = 0;
    gid_t gid = 0;
    std::string name;
};

// The data folder and its temp folder as one batch of requests finds them: opened once without
// following a link and checked through their descriptors. Everything the batch reads, deletes,
// installs from and replies into goes through these descriptors, so a folder swapped for a link
// later leads the helper nowhere.
struct Batch
{
    explicit Batch(const QString &dataPath)
        : path(dataPath)
        , data(dataPath)
        , temp(data, QStringLiteral("temp"))
    { }
    QString path;
    helper::files::Folder data;
    helper::files::Folder temp;
    Sender sender;
};

QString tempPath(const Batch &batch)
{
    return batch.path + QStringLiteral("/temp");
}

// The folders must be real folders of one user that nobody else can write; "" when they are,
// else why not.
QString checkFolders(Batch &batch)
{
    struct stat d
    {
    };
    struct stat t
    {
    };
    if (!batch.data.isOpen() || ::fstat(batch.data.fd(), &d) != 0 || !S_ISDIR(d.st_mode))
        return QStringLiteral("%1 is not a folder").arg(batch.path);
    if (!batch.temp.isOpen() || ::fstat(batch.temp.fd(), &t) != 0 || !S_ISDIR(t.st_mode))
        return QStringLiteral("%1 is not a folder").arg(tempPath(batch));
    if (t.st_uid != d.st_uid && t.st_uid != 0)
        return QStringLiteral("%1 does not belong to the owner of %2")
            .arg(tempPath(batch), batch.path);
    if ((t.st_mode & (S_IWGRP | S_IWOTH)) || (d.st_mode & (S_IWGRP | S_IWOTH)))
        return QStringLiteral("%1 can be written by others than its owner").arg(tempPath(batch));
    const passwd *pw = ::getpwuid(d.st_uid);
    if (!pw)
        return QStringLiteral("the owner of %1 is unknown").arg(batch.path);
    batch.sender.uid = d.st_uid;
    batch.sender.gid = pw->pw_gid;
    batch.sender.name = pw->pw_name;
    return {};
}

// The folders the batch checked are still the ones at their places: one that was moved or
// swapped since is not the program's any more, and the helper works in it no longer.
bool stillInPlace(const Batch &batch)
{
    const helper::files::Folder data(batch.path);
    const helper::files::Folder temp(data, QStringLiteral("temp"));
    return data.isSameAs(batch.data) && temp.isSameAs(batch.temp);
}

// The request names of the temp folder (whatever kind of entry bears them but folders), the
// oldest first.
QStringList requestNames(const helper::files::Folder &temp)
{
    const int fd = ::dup(temp.fd());
    DIR *dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        return {};
    }
    ::rewinddir(dir);
    QList<std::pair<qint64, QString>> found;
    while (const dirent *e = ::readdir(dir)) {
        const QString name = QFile::decodeName(e->d_name);
        struct stat st
        {
        };
        if (!isRequestName(name) || ::fstatat(temp.fd(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0
            || S_ISDIR(st.st_mode))
            continue;
        found.append({ qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, name });
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end());
    QStringList names;
    for (const auto &f : found)
        names << f.second;
    return names;
}

void writeReply(const Batch &batch, const std::string &key, const QString &result,
                const std::string &cbid)
{
    if (!stillInPlace(batch)) {
        say(QStringLiteral("no reply to %1: %2 changed since it was checked")
                .arg(QString::fromStdString(cbid), tempPath(batch)));
        return;
    }
    helper::Record reply = helper::Record::object();
    reply["rslt"] = result.toStdString();
    if (!cbid.empty())
        reply["cbid"] = cbid;
    const std::string wire = helper::writeWire(reply, key);
    const std::string name = randomName();
    const QByteArray part = "." + QByteArray::fromStdString(name) + ".part";
    const QByteArray done = QByteArray::fromStdString(name) + ".out";
    const int folder = batch.temp.fd();
    const int fd = ::openat(folder, part.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        say(QStringLiteral("cannot write a reply: %1")
                .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return;
    }
    bool ok = ::write(fd, wire.data(), wire.size()) == ssize_t(wire.size());
    ok = ::fchown(fd, batch.sender.uid, batch.sender.gid) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::renameat(folder, part.constData(), folder, done.constData()) != 0) {
        say(QStringLiteral("cannot write a reply: %1")
                .arg(QString::fromLocal8Bit(std::strerror(errno))));
        ::unlinkat(folder, part.constData(), 0);
    }
}

// Requests that ran, by the digest of their wire text, with when they ran: a request copied back
// into the folder within its time window is not run again.
QHash<QByteArray, qint64> &ran()
{
    static QHash<QByteArray, qint64> seen;
    return seen;
}

bool alreadyRan(const std::string &wire)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QHash<QByteArray, qint64> &seen = ran();
    for (auto it = seen.begin(); it != seen.end();) {
        if (now - it.value() > 2 * MaxAgeSeconds + 5)
            it = seen.erase(it);
        else
            ++it;
    }
    const QByteArray digest
        = QCryptographicHash::hash(QByteArray::fromStdString(wire), QCryptographicHash::Sha256);
    if (seen.contains(digest))
        return true;
    seen.insert(digest, now);
    return false;
}

QString runProgram(const helper::Action &action)
{
    QString why;
    const QString program = helper::files::trustedProgram(action.arguments.value(0), why);
    if (program.isEmpty())
        return QStringLiteral("Refused: ") + why + QLatin1Char('\n');
    platform::ProcessRunner runner(program, action.arguments.mid(1));
    runner.setTimeout(StepTimeoutMs);
    runner.setStandardInputFile(QProcess::nullDevice());
    runner.runBlocking();
    QString out = runner.output();
    if (!out.isEmpty() && !out.endsWith(QLatin1Char('\n')))
        out += QLatin1Char('\n');
    if (!runner.succeeded()) {
        const QString error = runner.errorText();
        out += QStringLiteral("Error - \"%1\" failed%2.\n")
                   .arg(action.text,
                        runner.outcome() == platform::ProcessRunner::Outcome::Finished
                            ? QStringLiteral(" (exit code %1)").arg(runner.exitCode())
                            : (error.isEmpty() ? QString() : QStringLiteral(": ") + error));
    }
    return out;
}

QString apacheCheck(const helper::Places &where)
{
    QString why;
    const QString apache
        = helper::files::trustedProgram(where.stack + QStringLiteral("/apache/bin/httpd"), why);
    if (apache.isEmpty())
        return why;
    platform::ProcessRunner runner(apache,
                                   { QStringLiteral("-t"), QStringLiteral("-f"),
                                     where.stack + QStringLiteral("/apache/conf/httpd.conf") });
    runner.setTimeout(60 * 1000);
    runner.setStandardInputFile(QProcess::nullDevice());
    runner.runBlocking();
    if (runner.succeeded())
        return {};
    return runner.output().trimmed().left(500);
}

// A file an install of the request replaced, with what it held before.
struct Replaced
{
    QString folder;
    QString name;
    QByteArray old;
    bool existed = false;
};

QString install(const helper::Action &action, const helper::Places &where, const Batch &batch,
                Replaced &replaced)
{
    QByteArray bytes;
    QString why = helper::files::readOwnFile(batch.temp, action.source, batch.sender.uid, bytes);
    if (!why.isEmpty())
        return why;
    const QString folderPath = QFileInfo(action.target).path();
    const QString name = QFileInfo(action.target).fileName();
    const helper::files::Folder folder(folderPath);
    if (!folder.isOpen())
        return folder.error();
    if (!folder.isRootsAlone())
        return QStringLiteral("%1 can be written by others than root").arg(folderPath);
    // The program's own section is all it may change: the rest is checked against the file as
    // it is now.
    QByteArray live;
    bool liveExists = false;
    why = helper::files::readEntry(folder, name, live, liveExists);
    if (!why.isEmpty())
        return why;
    why = helper::installRefusal(action.check, bytes, live, liveExists, where);
    if (!why.isEmpty())
        return why;
    QByteArray old;
    bool existed = false;
    why = helper::files::replaceFile(folder, name, bytes, &old, &existed);
    if (!why.isEmpty())
        return why;
    replaced = { folderPath, name, old, existed };
    if (action.check != helper::Action::Check::VirtualHosts)
        return {};
    // Apache's graceful reload refuses the same files with the same words, but it comes in a
    // later request, after this one has answered: only this test lets the old text go back
    // before the install is reported, so that no refused file stays for the next start.
    const QString broken = apacheCheck(where);
    if (broken.isEmpty())
        return {};
    // Apache would not start with it: the old text goes back (or the new file goes).
    if (existed)
        helper::files::replaceFile(folder, name, old);
    else
        ::unlinkat(folder.fd(), QFile::encodeName(name).constData(), 0);
    return QStringLiteral(
               "Apache does not accept the new virtual hosts, the old ones are kept (%1)")
        .arg(broken);
}

QString perform(const helper::Action &action, const helper::Places &where, const Batch &batch)
{
    using Kind = helper::Action::Kind;
    switch (action.kind) {
    case Kind::Echo:
        return action.arguments.join(QLatin1Char(' ')) + QLatin1Char('\n');
    case Kind::Run:
        return runProgram(action);
    case Kind::Install:
        break; // performAll installs, all of a request's files or none
    case Kind::Delete:
    case Kind::RemoveTree: {
        // The program's temp folder is the one the batch checked; the stack's tmp is root's.
        const helper::files::Folder other(action.folder == where.dataTemp ? QString()
                                                                          : action.folder);
        const helper::files::Folder &folder = action.folder == where.dataTemp ? batch.temp : other;
        QString why = folder.error();
        if (folder.isOpen())
            why = action.kind == Kind::Delete
                ? helper::files::deleteMatching(folder, action.pattern, batch.sender.uid)
                : helper::files::removeTree(folder, action.pattern, batch.sender.uid);
        return why.isEmpty() ? QString()
                             : QStringLiteral("Error - %1 (in \"%2\").\n").arg(why, action.text);
    }
    }
    return {};
}

// Puts back, last first, what the request's installs replaced.
void putBack(const QList<Replaced> &installed)
{
    for (qsizetype i = installed.size() - 1; i >= 0; --i) {
        const Replaced &r = installed.at(i);
        const helper::files::Folder folder(r.folder);
        if (!folder.isOpen())
            continue;
        if (r.existed)
            helper::files::replaceFile(folder, r.name, r.old);
        else
            ::unlinkat(folder.fd(), QFile::encodeName(r.name).constData(), 0);
    }
}

// What a step of the stack's control command leaves Apache serving: the configuration on disk
// as the step found it, nothing, or what it served before.
enum class Serving { Disk, Nothing, Same };

Serving serving(const helper::Action &action, const helper::Places &where)
{
    if (action.kind != helper::Action::Kind::Run
        || action.arguments.value(0) != where.stack + QStringLiteral("/xampp_cli"))
        return Serving::Same;
    static const QList<QStringList> loads = {
        { "start" },           { "start", "xampp" },    { "restart", "xampp" },
        { "start", "apache" }, { "restart", "apache" }, { "reload", "apache" },
    };
    static const QList<QStringList> stops
        = { { "stop" }, { "stop", "xampp" }, { "stop", "apache" } };
    const QStringList verbs = action.arguments.mid(1);
    return loads.contains(verbs) ? Serving::Disk
                                 : (stops.contains(verbs) ? Serving::Nothing : Serving::Same);
}

// Runs the plan's actions. The files one request installs are read together (the virtual hosts
// and the hosts file name the same sites, the prepend file requires the sharing support), so
// they go in together or not at all: an install that is refused puts back those the request
// installed before it, and the steps after it are not run. When Apache took up the request's
// files meanwhile, it is reloaded once they are back, so it serves what is on disk again.
QString performAll(const helper::Plan &plan, const helper::Places &where, const Batch &batch)
{
    QString result;
    QList<Replaced> installed;
    bool servesInstalled = false;
    for (const helper::Action &action : plan.actions) {
        if (action.kind != helper::Action::Kind::Install) {
            result += perform(action, where, batch);
            if (!installed.isEmpty() && serving(action, where) != Serving::Same)
                servesInstalled = serving(action, where) == Serving::Disk;
            continue;
        }
        Replaced replaced;
        const QString why = install(action, where, batch, replaced);
        if (why.isEmpty()) {
            if (!replaced.name.isEmpty())
                installed << replaced;
            continue;
        }
        putBack(installed);
        result += QStringLiteral("Refused: %1 (in \"%2\").\n").arg(why, action.text);
        if (servesInstalled) {
            helper::Action reload;
            reload.kind = helper::Action::Kind::Run;
            reload.text = QStringLiteral("xampp_cli reload apache");
            reload.arguments = { where.stack + QStringLiteral("/xampp_cli"),
                                 QStringLiteral("reload"), QStringLiteral("apache") };
            result += runProgram(reload);
        }
        return result;
    }
    return result;
}

enum class Handled { Continue, Quit, FoldersChanged };

Handled handle(const Batch &batch, const QString &name)
{
    const Sender &sender = batch.sender;
    const QString file = tempPath(batch) + QLatin1Char('/') + name;
    const QByteArray entry = QFile::encodeName(name);
    const int folder = batch.temp.fd();
    const int fd
        = ::openat(folder, entry.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A link or something else that is not a plain file: never follow it, drop it.
        say(QStringLiteral("refused %1: it cannot be opened as a plain file").arg(file));
        ::unlinkat(folder, entry.constData(), 0);
        return Handled::Continue;
    }
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != sender.uid
        || st.st_nlink != 1) {
        ::close(fd);
        say(QStringLiteral("refused %1: it does not belong to %2")
                .arg(file, QString::fromStdString(sender.name)));
        ::unlinkat(folder, entry.constData(), 0);
        return Handled::Continue;
    }
    if (st.st_size == 0 && QDateTime::currentSecsSinceEpoch() - st.st_mtime < 5) {
        ::close(fd); // still being written
        return Handled::Continue;
    }
    std::string wire;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        wire.append(buffer, size_t(n));
        if (wire.size() > MaxRequestBytes)
            break;
    }
    ::close(fd);
    // Gone before it runs, and remembered: no request runs twice.
    ::unlinkat(folder, entry.constData(), 0);
    if (wire.size() > MaxRequestBytes) {
        say(QStringLiteral("refused %1: it is larger than %2 bytes")
                .arg(file)
                .arg(MaxRequestBytes));
        return Handled::Continue;
    }
    if (alreadyRan(wire)) {
        say(QStringLiteral("refused %1: the same request ran before").arg(file));
        return Handled::Continue;
    }

    std::string key;
    try {
        key = helper::loadKey(QFile::encodeName(platform::Paths::stackFolder()
                                                + QStringLiteral("/all/WrenfieldmoorHelper.key"))
                                  .toStdString(),
                              sender.name);
    } catch (const std::exception &e) {
        say(QStringLiteral("refused %1: %2").arg(file, QString::fromUtf8(e.what())));
        return Handled::Continue;
    }

    helper::Record request;
    try {
        request = helper::readWire(wire, key);
    } catch (const std::exception &e) {
        say(QStringLiteral("refused %1: it cannot be read (%2)")
                .arg(file, QString::fromUtf8(e.what())));
        writeReply(batch, key, QStringLiteral("Refused: the request cannot be read."), {});
        return Handled::Continue;
    }
    auto text = [&request](const char *name) {
        return request.contains(name) && request[name].is_string()
            ? request[name].get<std::string>()
            : std::string();
    };
    const std::string cbid = text("cbid");
    bool ok = false;
    const qint64 exp = QString::fromStdString(text("exp")).toDouble(&ok);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (!ok || now - exp > MaxAgeSeconds || exp - now > MaxAgeSeconds) {
        // Its sender stopped waiting long ago (or it is not from the program at all).
        say(QStringLiteral("refused %1 (cbid %2): it is not of the last %3 seconds")
                .arg(file, QString::fromStdString(cbid))
                .arg(MaxAgeSeconds));
        return Handled::Continue;
    }
    const bool quit
        = QString::fromStdString(text("quit")).compare(QLatin1String("true"), Qt::CaseInsensitive)
        == 0;
    const QString command = QString::fromStdString(text("cmd"));
    say(QStringLiteral("request %1: %2%3")
            .arg(QString::fromStdString(cbid), command,
                 quit ? QStringLiteral(" (then quit)") : QString()));

    if (!stillInPlace(batch)) {
        say(QStringLiteral("refused %1 (cbid %2): %3 changed since it was checked")
                .arg(file, QString::fromStdString(cbid), tempPath(batch)));
        return Handled::FoldersChanged;
    }

    QString result;
    const helper::Places where = helper::places();
    auto steps = platform::CommandLine::translate(command);
    if (!steps) {
        result = QStringLiteral("Refused: ") + steps.error().message;
    } else {
        const helper::Plan plan = helper::plan(steps.value(), where);
        result = plan.refusal;
        if (plan.refusal.isEmpty())
            result += performAll(plan, where, batch);
    }
    if (result.contains(QLatin1String("Refused: ")))
        say(result.trimmed());
    if (quit)
        return Handled::Quit;
    writeReply(batch, key, result, cbid);
    return Handled::Continue;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    // The log shows every command line: for root's eyes only.
    struct stat log
    {
    };
    if (::fstat(STDERR_FILENO, &log) == 0 && S_ISREG(log.st_mode))
        ::fchmod(STDERR_FILENO, 0600);
    // The places are taken as they are now, with every link along them resolved, so that no
    // later change of a link moves them; from here on every folder is opened without following
    // links.
    for (const char *name : { "WRENFIELDMOOR_DRIVE_C", "WRENFIELDMOOR_HOSTS_FILE" }) {
        const QString path = name == std::string("WRENFIELDMOOR_DRIVE_C")
            ? platform::Paths::driveRoot()
            : QFileInfo(platform::Paths::hostsFile()).absolutePath();
        const QString real = QFileInfo(path).canonicalFilePath();
        if (real.isEmpty())
            continue;
        qputenv(name,
                QFile::encodeName(name == std::string("WRENFIELDMOOR_DRIVE_C")
                                      ? real
                                      : real + QLatin1Char('/')
                                          + QFileInfo(platform::Paths::hostsFile()).fileName()));
    }
    const QString data = platform::Paths::sharedPreferences() + QStringLiteral("/.wrenfieldmoor");
    const QString temp = data + QStringLiteral("/temp");
    say(QStringLiteral("watching %1").arg(temp));

    QString lastProblem;
    for (;;) {
        // The program waits on each reply: a request is taken within 25 ms.
        QThread::msleep(25);
        if (!QFileInfo::exists(temp))
            continue;
        Batch batch(data);
        const QString problem = checkFolders(batch);
        if (!problem.isEmpty()) {
            if (problem != lastProblem)
                say(QStringLiteral("waiting: ") + problem);
            lastProblem = problem;
            continue;
        }
        lastProblem.clear();
        for (const QString &name : requestNames(batch.temp)) {
            // No request ends the helper but one that asks it to: every later start, stop and
            // install of the program needs it.
            Handled handled = Handled::Continue;
            try {
                handled = handle(batch, name);
            } catch (const std::exception &e) {
                say(QStringLiteral("refused %1: %2").arg(name, QString::fromUtf8(e.what())));
                ::unlinkat(batch.temp.fd(), QFile::encodeName(name).constData(), 0);
            } catch (...) {
                say(QStringLiteral("refused %1").arg(name));
                ::unlinkat(batch.temp.fd(), QFile::encodeName(name).constData(), 0);
            }
            if (handled == Handled::Quit) {
                say(QStringLiteral("quitting"));
                return 0;
            }
            // The next batch checks the folders afresh.
            if (handled == Handled::FoldersChanged)
                break;
        }
    }
}
