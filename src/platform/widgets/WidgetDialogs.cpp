/*
 * Implements the program's Dialogs interface with Qt widgets. Each box or chooser runs modally
 * through exec() over whichever window is active, and a cancelled chooser gives an empty string.
 * Addresses and folders go to xdg-open in a background process owned by the application, so it can
 * finish after the call has returned. If the opener is missing, fails to start or exits with an
 * error, the user is shown the text to open by hand.
 */
#include "WidgetDialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace platform {

namespace {

// Maps the program's icon kinds onto those of QMessageBox; the return after the switch covers a
// value outside the enumerators.
QMessageBox::Icon boxIcon(Dialogs::Icon icon)
{
    switch (icon) {
    case Dialogs::Icon::Plain:
        return QMessageBox::NoIcon;
    case Dialogs::Icon::Note:
        return QMessageBox::Information;
    case Dialogs::Icon::Caution:
        return QMessageBox::Warning;
    case Dialogs::Icon::Stop:
        return QMessageBox::Critical;
    case Dialogs::Icon::Question:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

// Null when no window of the program is active; the dialogs are then shown without a parent.
QWidget *parentWindow()
{
    return QApplication::activeWindow();
}

} // namespace

// The program's message boxes and questions carry no title of their own.
void WidgetDialogs::message(const QString &text, Icon icon)
{
    QMessageBox box(boxIcon(icon), QString(), text, QMessageBox::Ok, parentWindow());
    box.exec();
}

bool WidgetDialogs::askYesNo(const QString &text, Icon icon)
{
    QMessageBox box(boxIcon(icon), QString(), text, QMessageBox::Yes | QMessageBox::No,
                    parentWindow());
    // No is the default so that a stray Enter does not agree; any result other than Yes, such as
    // closing the box, counts as no.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

QString WidgetDialogs::chooseFolder(const QString &prompt, const QString &startFolder)
{
    QFileDialog dialog(parentWindow(), prompt, startFolder);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Select"));
    // A cancelled or closed dialog gives an empty string; otherwise the first selected path is
    // returned.
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.first();
}

QString WidgetDialogs::chooseOpenFile(const QString &prompt, const QString &startFolder,
                                      const QString &filter)
{
    return QFileDialog::getOpenFileName(parentWindow(), prompt, startFolder, filter);
}

QString WidgetDialogs::chooseSaveFile(const QString &prompt, const QString &startFolder,
                                      const QString &suggestedName, const QString &filter)
{
    // The start path is the folder joined with the suggested name, so the dialog opens in that
    // folder with the name already filled in.
    return QFileDialog::getSaveFileName(parentWindow(), prompt,
                                        QDir(startFolder).filePath(suggestedName), filter);
}

void WidgetDialogs::openUrl(const QString &url)
{
    open(url,
         QStringLiteral("No web browser could be started. Please open this address in your "
                        "web browser:\n\n")
             + url);
}

void WidgetDialogs::showFolder(const QString &path)
{
    // The opener is given a file URL, while the fallback text shows the plain path.
    open(QUrl::fromLocalFile(path).toString(),
         QStringLiteral("No file manager could be started. The folder is:\n\n") + path);
}

void WidgetDialogs::open(const QString &target, const QString &whenNoneOpens)
{
    // xdg-open hands the address to the desktop's browser or file manager. Where there is none it
    // fails, and only a terminal would say so: the user is then shown what to open by hand.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        message(whenNoneOpens, Icon::Note);
        return;
    }
    // Parented to the application rather than to this object, so it lives until one of the
    // handlers below deletes it.
    auto *process = new QProcess(qApp);
    process->setProgram(opener);
    process->setArguments({ target });
    // All three standard streams go to the null device, so the opener neither waits for input nor
    // writes into the program's terminal.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // Told through the installed dialogs: the opener may end after this object has gone.
    const auto failed = [whenNoneOpens] {
        // No box is raised while the application is shutting down.
        if (!QCoreApplication::closingDown())
            showMessage(whenNoneOpens, Icon::Note);
    };
    QObject::connect(process, &QProcess::finished, process,
                     [process, failed](int code, QProcess::ExitStatus status) {
                         process->deleteLater();
                         // A crash or a nonzero exit code both count as failure; deleteLater runs
                         // first, so the process is removed in every case.
                         if (status != QProcess::NormalExit || code != 0)
                             failed();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, failed](QProcess::ProcessError error) {
                         // Only a failed start is handled here, because finished is never emitted
                         // then; other errors are followed by finished, which deletes the process
                         // and reports them.
                         if (error != QProcess::FailedToStart)
                             return;
                         process->deleteLater();
                         failed();
                     });
    process->start();
}

} // namespace platform
