#include "SiteJournal.h"

#include "platform/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace SiteJournal {

namespace {

// This process's entries by the journal file they were written to: a claim is released in the
// file that recorded it, even when the data folder has changed meanwhile.
QHash<QString, QList<Entry>> s_entries;
qint64 s_lastId = 0;
QSet<QString> s_wroteFiles;

qint64 ownPid()
{
    return qint64(::getpid());
}

QString fileOf(qint64 pid)
{
    return folder() + QLatin1Char('/') + QString::number(pid) + QStringLiteral(".json");
}

QString kindName(Kind kind)
{
    return kind == Kind::Database ? QStringLiteral("database") : QStringLiteral("path");
}

QByteArray encode(qint64 pid, const QList<Entry> &list)
{
    QJsonArray items;
    for (const Entry &e : list)
        items.append(QJsonObject { { QStringLiteral("id"), e.id },
                                   { QStringLiteral("kind"), kindName(e.kind) },
                                   { QStringLiteral("value"), e.value },
                                   { QStringLiteral("site"), e.site } });
    return QJsonDocument(
               QJsonObject { { QStringLiteral("pid"), pid }, { QStringLiteral("entries"), items } })
        .toJson();
}

// Replaces the file in one step, or removes it when the list is empty.
bool store(const QString &file, qint64 pid, const QList<Entry> &list)
{
    if (list.isEmpty())
        return !QFileInfo::exists(file) || QFile::remove(file);
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return false;
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text = encode(pid, list);
    if (out.write(text) != text.size()) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

bool parse(const QString &file, Leftover *journal)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QJsonDocument doc = QJsonDocument::fromJson(in.readAll());
    if (!doc.isObject())
        return false;
    const QJsonObject root = doc.object();
    journal->file = file;
    journal->pid = root.value(QStringLiteral("pid")).toInteger();
    for (const QJsonValue &v : root.value(QStringLiteral("entries")).toArray()) {
        const QJsonObject o = v.toObject();
        Entry e;
        e.id = o.value(QStringLiteral("id")).toInteger();
        const QString kind = o.value(QStringLiteral("kind")).toString();
        if (kind == QLatin1String("database"))
            e.kind = Kind::Database;
        else if (kind == QLatin1String("path"))
            e.kind = Kind::Path;
        else
            continue;
        e.value = o.value(QStringLiteral("value")).toString();
        e.site = o.value(QStringLiteral("site")).toString();
        if (!e.value.isEmpty())
            journal->entries << e;
    }
    return true;
}

} // namespace

QString folder()
{
    return platform::Paths::sharedPreferences() + QStringLiteral("/.wrenfieldmoor/data/journal");
}

qint64 record(Kind kind, const QString &value, const QString &site)
{
    Entry e;
    e.id = ++s_lastId;
    e.kind = kind;
    e.value = kind == Kind::Path ? QDir::cleanPath(QFileInfo(value).absoluteFilePath()) : value;
    e.site = site;
    const QString own = fileOf(ownPid());
    if (!s_wroteFiles.contains(own) && QFileInfo::exists(own)) {
        // An earlier program of the same process id left it: it keeps its entries for the
        // recovery under a name of its own.
        QFile::rename(own,
                      folder() + QLatin1Char('/') + QString::number(ownPid()) + QLatin1Char('-')
                          + QString::number(QDateTime::currentMSecsSinceEpoch())
                          + QStringLiteral(".json"));
    }
    QList<Entry> &list = s_entries[own];
    list << e;
    if (!store(own, ownPid(), list)) {
        list.removeLast();
        return 0;
    }
    s_wroteFiles.insert(own);
    return e.id;
}

void forget(qint64 id)
{
    if (id == 0)
        return;
    for (auto it = s_entries.begin(); it != s_entries.end(); ++it) {
        if (it.value().removeIf([id](const Entry &e) { return e.id == id; }) > 0) {
            store(it.key(), ownPid(), it.value());
            return;
        }
    }
}

QList<Entry> entries()
{
    return s_entries.value(fileOf(ownPid()));
}

Claim::Claim(Kind kind, const QString &value, const QString &site)
    : m_id(record(kind, value, site))
    , m_value(value)
{ }

Claim::~Claim()
{
    release();
}

Claim::Claim(Claim &&other) noexcept
    : m_id(std::exchange(other.m_id, 0))
    , m_value(std::move(other.m_value))
{ }

Claim &Claim::operator=(Claim &&other) noexcept
{
    if (this != &other) {
        release();
        m_id = std::exchange(other.m_id, 0);
        m_value = std::move(other.m_value);
    }
    return *this;
}

void Claim::release()
{
    forget(std::exchange(m_id, 0));
}

QList<Leftover> leftovers()
{
    QList<Leftover> out;
    static const QRegularExpression name(QStringLiteral("^(\\d+)(-\\d+)?\\.json$"));
    const QDir dir(folder());
    for (const QString &entry : dir.entryList(QDir::Files, QDir::Name)) {
        const auto m = name.match(entry);
        if (!m.hasMatch())
            continue;
        const qint64 pid = m.captured(1).toLongLong();
        if (!m.captured(2).isEmpty()) {
            // Set aside by a later program of the same process id: an earlier program's.
        } else if (pid == ownPid()) {
            if (s_wroteFiles.contains(dir.filePath(entry)))
                continue;
        } else if (pid <= 0 || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH) {
            // Still running (or running under another account): its work is its own.
            continue;
        }
        Leftover journal;
        if (parse(dir.filePath(entry), &journal)) {
            journal.pid = pid;
            out << journal;
        }
    }
    return out;
}

bool keepOnly(const Leftover &journal, const QList<Entry> &remaining)
{
    return store(journal.file, journal.pid, remaining);
}

QString firstMissing(const QString &path)
{
    QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (QFileInfo::exists(p) || QFileInfo(p).isSymLink())
        return QString();
    while (true) {
        const QString parent = QFileInfo(p).absolutePath();
        if (parent == p || QFileInfo::exists(parent))
            return p;
        p = parent;
    }
}

} // namespace SiteJournal
