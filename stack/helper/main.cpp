// WrenfieldmoorHelper: runs the program's command requests with root rights.
//
// The program writes each request, enciphered, as "<10 letters and digits>.in" into the temp
// folder of its data folder (<drive root>/ProgramData/.wrenfieldmoor/temp) and polls for a
// reply "<name>.out". The helper is a gate to root rights, so it takes a request only when:
// - the data folder and its temp folder are real folders owned by one user (or root) and no one
//   else can write the temp folder;
// - the request is a regular file owned by that user;
// - its "exp" is within 60 seconds of now.
// Each request is deleted before it runs, so none runs twice. The command line runs step by
// step through platform::CommandLine, never through a shell, and only what HelperPolicy allows.
// A reply is written under a temporary name and renamed, so the program never reads a part.

#include "HelperCipher.h"
#include "HelperPolicy.h"

#include "platform/CommandLine.h"
#include "platform/Paths.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 MaxAgeSeconds = 60;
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

// The folders must be real folders of one user that nobody else can write; "" when they are,
// else why not.
QString checkFolders(const QString &data, const QString &temp, Sender &sender)
{
    struct stat d
    {
    };
    struct stat t
    {
    };
    if (::lstat(QFile::encodeName(data).constData(), &d) != 0 || !S_ISDIR(d.st_mode))
        return QStringLiteral("%1 is not a folder").arg(data);
    if (::lstat(QFile::encodeName(temp).constData(), &t) != 0 || !S_ISDIR(t.st_mode))
        return QStringLiteral("%1 is not a folder").arg(temp);
    if (t.st_uid != d.st_uid && t.st_uid != 0)
        return QStringLiteral("%1 does not belong to the owner of %2").arg(temp, data);
    if ((t.st_mode & (S_IWGRP | S_IWOTH)) || (d.st_mode & (S_IWGRP | S_IWOTH)))
        return QStringLiteral("%1 can be written by others than its owner").arg(temp);
    const passwd *pw = ::getpwuid(d.st_uid);
    if (!pw)
        return QStringLiteral("the owner of %1 is unknown").arg(data);
    sender.uid = d.st_uid;
    sender.gid = pw->pw_gid;
    sender.name = pw->pw_name;
    return {};
}

void writeReply(const QString &temp, const Sender &sender, const std::string &key,
                const QString &result, const std::string &cbid)
{
    helper::Record reply = helper::Record::object();
    reply["rslt"] = result.toStdString();
    if (!cbid.empty())
        reply["cbid"] = cbid;
    const std::string wire = helper::writeWire(reply, key);
    const std::string name = randomName();
    const QByteArray part = QFile::encodeName(
        temp + QStringLiteral("/.") + QString::fromStdString(name) + QStringLiteral(".part"));
    const QByteArray done = QFile::encodeName(temp + QLatin1Char('/') + QString::fromStdString(name)
                                              + QStringLiteral(".out"));
    const int fd = ::open(part.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd < 0) {
        say(QStringLiteral("cannot write a reply: %1")
                .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return;
    }
    bool ok = ::write(fd, wire.data(), wire.size()) == ssize_t(wire.size());
    ok = ::fchown(fd, sender.uid, sender.gid) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(part.constData(), done.constData()) != 0) {
        say(QStringLiteral("cannot write a reply: %1")
                .arg(QString::fromLocal8Bit(std::strerror(errno))));
        ::unlink(part.constData());
    }
}

enum class Handled { Continue, Quit };

Handled handle(const QString &temp, const QString &file, const Sender &sender)
{
    const QByteArray path = QFile::encodeName(file);
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        // A link or something else that is not a plain file: never follow it, drop it.
        say(QStringLiteral("refused %1: it cannot be opened as a plain file").arg(file));
        ::unlink(path.constData());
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
        ::unlink(path.constData());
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
        if (wire.size() > 4 * 1024 * 1024)
            break;
    }
    ::close(fd);
    // Gone before it runs: no request runs twice.
    ::unlink(path.constData());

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
        writeReply(temp, sender, key, QStringLiteral("Refused: the request cannot be read."), {});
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

    QString result;
    auto steps = platform::CommandLine::translate(command);
    if (!steps) {
        result = QStringLiteral("Refused: ") + steps.error().message;
    } else {
        result = helper::refusal(steps.value(), helper::places());
        if (result.isEmpty())
            result = platform::CommandLine::run(steps.value(), StepTimeoutMs);
    }
    if (result.startsWith(QLatin1String("Refused: ")))
        say(result);
    if (quit)
        return Handled::Quit;
    writeReply(temp, sender, key, result, cbid);
    return Handled::Continue;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QString data = platform::Paths::sharedPreferences() + QStringLiteral("/.wrenfieldmoor");
    const QString temp = data + QStringLiteral("/temp");
    say(QStringLiteral("watching %1").arg(temp));

    QString lastProblem;
    for (;;) {
        QThread::msleep(100);
        if (!QFileInfo::exists(temp))
            continue;
        Sender sender;
        const QString problem = checkFolders(data, temp, sender);
        if (!problem.isEmpty()) {
            if (problem != lastProblem)
                say(QStringLiteral("waiting: ") + problem);
            lastProblem = problem;
            continue;
        }
        lastProblem.clear();
        QDir dir(temp);
        const QStringList names
            = dir.entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Time | QDir::Reversed);
        for (const QString &name : names) {
            if (!isRequestName(name))
                continue;
            if (handle(temp, dir.filePath(name), sender) == Handled::Quit) {
                say(QStringLiteral("quitting"));
                return 0;
            }
        }
    }
}
