#include "WidgetDialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

namespace platform {

namespace {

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

QWidget *parentWindow()
{
    return QApplication::activeWindow();
}

} // namespace

void WidgetDialogs::message(const QString &text, Icon icon)
{
    QMessageBox box(boxIcon(icon), QApplication::applicationDisplayName(), text, QMessageBox::Ok,
                    parentWindow());
    box.exec();
}

bool WidgetDialogs::askYesNo(const QString &text, Icon icon)
{
    QMessageBox box(boxIcon(icon), QApplication::applicationDisplayName(), text,
                    QMessageBox::Yes | QMessageBox::No, parentWindow());
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

QString WidgetDialogs::chooseFolder(const QString &prompt, const QString &startFolder)
{
    return QFileDialog::getExistingDirectory(parentWindow(), prompt, startFolder);
}

QString WidgetDialogs::chooseOpenFile(const QString &prompt, const QString &startFolder,
                                      const QString &filter)
{
    return QFileDialog::getOpenFileName(parentWindow(), prompt, startFolder, filter);
}

QString WidgetDialogs::chooseSaveFile(const QString &prompt, const QString &startFolder,
                                      const QString &suggestedName, const QString &filter)
{
    return QFileDialog::getSaveFileName(parentWindow(), prompt,
                                        QDir(startFolder).filePath(suggestedName), filter);
}

void WidgetDialogs::openUrl(const QString &url)
{
    QDesktopServices::openUrl(QUrl(url));
}

void WidgetDialogs::showFolder(const QString &path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace platform
