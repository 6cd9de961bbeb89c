/*
 * Stands in as the installed platform Dialogs while it lives. Every call appends an Entry of its
 * kind. Questions and choosers take answers from one shared queue of bools and paths, in the order
 * the test queued them.
 */
#include "ScriptedDialogs.h"

#include <utility>

namespace testsupport {

ScriptedDialogs::ScriptedDialogs()
{
    platform::Dialogs::install(this);
}

ScriptedDialogs::~ScriptedDialogs()
{
    platform::Dialogs::install(nullptr);
}

QStringList ScriptedDialogs::messages() const
{
    QStringList out;
    for (const Entry &e : m_entries)
        if (e.kind == QLatin1String("message"))
            out << e.text;
    return out;
}

QStringList ScriptedDialogs::questions() const
{
    QStringList out;
    for (const Entry &e : m_entries)
        if (e.kind == QLatin1String("question"))
            out << e.text;
    return out;
}

QString ScriptedDialogs::lastMessage() const
{
    const QStringList m = messages();
    return m.isEmpty() ? QString() : m.last();
}

void ScriptedDialogs::message(const QString &text, Icon icon)
{
    m_entries.append({ QStringLiteral("message"), text, icon });
    if (m_whileTelling)
        std::exchange(m_whileTelling, nullptr)();
}

bool ScriptedDialogs::askYesNo(const QString &text, Icon icon)
{
    m_entries.append({ QStringLiteral("question"), text, icon });
    if (m_whileAsking)
        std::exchange(m_whileAsking, nullptr)();
    // Only a bool at the head answers. After answerPath, a question gets No and leaves the path
    // for the next chooser.
    if (!m_answers.isEmpty() && m_answers.head().typeId() == QMetaType::Bool)
        return m_answers.dequeue().toBool();
    return false;
}

QString ScriptedDialogs::nextPath()
{
    // Likewise a bool at the head is not consumed, and the chooser gets an empty path.
    if (!m_answers.isEmpty() && m_answers.head().typeId() == QMetaType::QString)
        return m_answers.dequeue().toString();
    return {};
}

QString ScriptedDialogs::chooseFolder(const QString &prompt, const QString &)
{
    m_entries.append({ QStringLiteral("folder"), prompt, Icon::Plain });
    return nextPath();
}

QString ScriptedDialogs::chooseOpenFile(const QString &prompt, const QString &, const QString &)
{
    m_entries.append({ QStringLiteral("open"), prompt, Icon::Plain });
    return nextPath();
}

QString ScriptedDialogs::chooseSaveFile(const QString &prompt, const QString &, const QString &,
                                        const QString &)
{
    m_entries.append({ QStringLiteral("save"), prompt, Icon::Plain });
    return nextPath();
}

void ScriptedDialogs::openUrl(const QString &url)
{
    m_entries.append({ QStringLiteral("url"), url, Icon::Plain });
}

void ScriptedDialogs::showFolder(const QString &path)
{
    m_entries.append({ QStringLiteral("show"), path, Icon::Plain });
}

} // namespace testsupport
