#pragma once

#include "platform/Dialogs.h"

#include <QList>
#include <QQueue>
#include <QString>
#include <QVariant>

#include <functional>

namespace testsupport {

// Dialogs for tests: records every message, question and chooser, and answers them from a
// queue the test fills. An unanswered question gets No, an unanswered chooser "".
// Installs itself on construction and restores the previous state on destruction.
class ScriptedDialogs final : public platform::Dialogs
{
public:
    struct Entry
    {
        QString kind; // "message", "question", "folder", "open", "save", "url", "show"
        QString text;
        Icon icon = Icon::Plain;
    };

    ScriptedDialogs();
    ~ScriptedDialogs() override;

    void answerYes() { m_answers.enqueue(true); }
    void answerNo() { m_answers.enqueue(false); }
    void answerPath(const QString &path) { m_answers.enqueue(path); }
    // Runs action once, while the next question is on screen (before it is answered): what
    // another account could do meanwhile.
    void whileAsking(std::function<void()> action) { m_whileAsking = std::move(action); }
    // Runs action once, while the next message is on screen (before it is closed).
    void whileTelling(std::function<void()> action) { m_whileTelling = std::move(action); }

    const QList<Entry> &entries() const { return m_entries; }
    QStringList messages() const; // texts of "message" entries, in order
    QStringList questions() const;
    QString lastMessage() const;
    void clear() { m_entries.clear(); }
    int pendingAnswers() const { return int(m_answers.size()); }

    void message(const QString &text, Icon icon) override;
    bool askYesNo(const QString &text, Icon icon) override;
    QString chooseFolder(const QString &prompt, const QString &startFolder) override;
    QString chooseOpenFile(const QString &prompt, const QString &startFolder,
                           const QString &filter) override;
    QString chooseSaveFile(const QString &prompt, const QString &startFolder,
                           const QString &suggestedName, const QString &filter) override;
    void openUrl(const QString &url) override;
    void showFolder(const QString &path) override;

private:
    QString nextPath();

    QList<Entry> m_entries;
    QQueue<QVariant> m_answers;
    std::function<void()> m_whileAsking;
    std::function<void()> m_whileTelling;
};

} // namespace testsupport
