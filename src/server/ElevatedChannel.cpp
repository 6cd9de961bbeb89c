#include "ElevatedChannel.h"

#include "app/App.h"
#include "server/SecureData.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

#include <functional>
#include <stdexcept>

namespace {

int s_pollLimit = 60;

// Looks for the reply whenever an entry of the folder changes (the helper renames its finished
// reply into place), and every 25 ms besides, processing events meanwhile: the answer is taken
// as soon as it is there, not at the end of a slice.
bool waitForReply(const QString &folder, const std::function<bool()> &replied, qint64 limitMs)
{
    QFileSystemWatcher watcher;
    watcher.addPath(folder);
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (replied())
            return true;
        if (clock.elapsed() >= limitMs)
            return false;
        QEventLoop loop;
        QTimer slice;
        slice.setSingleShot(true);
        QObject::connect(&slice, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, &loop, &QEventLoop::quit);
        slice.start(25);
        loop.exec();
    }
}

} // namespace

int ElevatedChannel::pollLimit()
{
    return s_pollLimit;
}

void ElevatedChannel::setPollLimit(int polls)
{
    s_pollLimit = polls;
}

QString App::ShellElevated(const QString &command, QObject *wheel, const QString &quit,
                           bool *answered)
{
    // The wheel turns on its own while events are processed; the wait does not touch it.
    Q_UNUSED(wheel)
    if (answered)
        *answered = false;
    try {
        SecureData request;
        request.SetData(QStringLiteral("exp"), QString::number(QDateTime::currentSecsSinceEpoch()));
        request.SetData(QStringLiteral("cmd"), command);
        const bool quitting = quit.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        if (quitting)
            request.SetData(QStringLiteral("quit"), QStringLiteral("true"));
        ++elevatedRequestCounter;
        const QString cbid = QString::number(elevatedRequestCounter);
        request.SetData(QStringLiteral("cbid"), cbid);

        const QString folder = tempFolder();
        const QString name
            = SecureData::RandomAlphaNumeric(10, QString::fromLatin1(SecureData::Alphabet))
            + QStringLiteral(".in");
        QFile file(folder + QLatin1Char('/') + name);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error("cannot create " + file.fileName().toStdString() + ": "
                                     + file.errorString().toStdString());
        // Only this user needs to read the request (the helper runs as root).
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const QByteArray wire = request.Encrypt().toUtf8();
        if (file.write(wire) != wire.size() || !file.flush())
            throw std::runtime_error("cannot write " + file.fileName().toStdString() + ": "
                                     + file.errorString().toStdString());
        file.close();

        if (quitting)
            return QString();

        // The helper takes a request within 25 ms and answers as soon as its work is done: the
        // folder is looked at every slice of the wait, for at most the poll limit in seconds.
        QString result;
        const auto replied = [&] {
            QDir dir(folder);
            const QFileInfoList entries
                = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
            for (const QFileInfo &entry : entries) {
                if (!entry.fileName().endsWith(QLatin1String(".out"), Qt::CaseInsensitive)
                    || entry.size() < 1)
                    continue;
                QFile reply(entry.filePath());
                if (!reply.open(QIODevice::ReadOnly))
                    throw std::runtime_error("cannot read " + reply.fileName().toStdString() + ": "
                                             + reply.errorString().toStdString());
                const QString text = QString::fromUtf8(reply.readAll());
                reply.close();
                if (!reply.remove())
                    throw std::runtime_error("cannot delete " + reply.fileName().toStdString()
                                             + ": " + reply.errorString().toStdString());
                SecureData answer;
                answer.Decrypt(text);
                // A reply names the request it answers: one left from an earlier request (or
                // put there by anyone else) is not this request's answer.
                if (!answer.jsonData.is_object() || !answer.jsonData.contains("cbid")
                    || answer.GetData(QStringLiteral("cbid")) != cbid)
                    continue;
                result = answer.GetData(QStringLiteral("rslt"));
                return true;
            }
            return false;
        };
        if (waitForReply(folder, replied, qint64(ElevatedChannel::pollLimit()) * 1000)) {
            if (answered)
                *answered = true;
            return result;
        }
        return QString();
    } catch (const std::exception &e) {
        ShowError(QStringLiteral("App.ShellElevated error. ") + QString::fromUtf8(e.what()));
        return QString();
    }
}
