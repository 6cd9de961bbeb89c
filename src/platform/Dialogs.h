#pragma once

#include <QString>

namespace platform {

// Every message box, question and chooser the program shows goes through here, so the logic
// libraries never link a widget toolkit and tests can answer for the user. The program installs
// the widget implementation at start-up; tests install a scripted one.
class Dialogs
{
public:
    enum class Icon { Plain, Note, Caution, Stop, Question };

    virtual ~Dialogs() = default;

    // A modal message with an OK button.
    virtual void message(const QString &text, Icon icon = Icon::Plain) = 0;
    // A modal Yes/No question; true for Yes.
    virtual bool askYesNo(const QString &text, Icon icon = Icon::Caution) = 0;
    // Choosers; "" when the user cancels.
    virtual QString chooseFolder(const QString &prompt, const QString &startFolder) = 0;
    virtual QString chooseOpenFile(const QString &prompt, const QString &startFolder,
                                   const QString &filter)
        = 0;
    virtual QString chooseSaveFile(const QString &prompt, const QString &startFolder,
                                   const QString &suggestedName, const QString &filter)
        = 0;
    // Hand a URL to the default browser, or a folder to the file manager.
    virtual void openUrl(const QString &url) = 0;
    virtual void showFolder(const QString &path) = 0;

    // The installed implementation. Until one is installed, messages go to the debug log and
    // every question is answered No.
    static Dialogs &instance();
    // Installs an implementation (not owned); nullptr restores the logging one.
    static void install(Dialogs *dialogs);
};

// Shorthands for the common calls.
inline void showMessage(const QString &text, Dialogs::Icon icon = Dialogs::Icon::Plain)
{
    Dialogs::instance().message(text, icon);
}

// A message with the stop icon: the one box of a refusal or a failure.
inline void showStop(const QString &text)
{
    Dialogs::instance().message(text, Dialogs::Icon::Stop);
}

inline bool askYesNo(const QString &text, Dialogs::Icon icon = Dialogs::Icon::Caution)
{
    return Dialogs::instance().askYesNo(text, icon);
}

} // namespace platform
