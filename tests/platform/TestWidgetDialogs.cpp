// The widget dialogs as the user meets them: boxes without a title of their own, the folder
// chooser's "Select", and the address shown when no browser can open it.
#include "platform/widgets/WidgetDialogs.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Answers the modal dialogs that come up while it lives, noting what they showed.
class ModalWatcher : public QObject
{
public:
    // Message boxes add their title and text. Folder choosers add their title, and the captions of
    // their visible push buttons go into `buttons`.
    QStringList titles;
    QStringList texts;
    QStringList buttons;

    ModalWatcher()
    {
        // A modal dialog runs its own event loop, so this timer still fires every 20 ms while the
        // call that opened the dialog blocks.
        connect(&m_timer, &QTimer::timeout, this, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                titles << box->windowTitle();
                texts << box->text();
                // No is clicked when the box has it, so a yes/no question answers false; other
                // boxes are closed with Ok.
                QAbstractButton *no = box->button(QMessageBox::No);
                (no ? no : box->button(QMessageBox::Ok))->click();
            } else if (auto *chooser = qobject_cast<QFileDialog *>(modal)) {
                titles << chooser->windowTitle();
                for (QPushButton *b : chooser->findChildren<QPushButton *>())
                    if (b->isVisible())
                        buttons << b->text();
                // Rejecting the chooser makes `chooseFolder` return an empty string.
                chooser->reject();
            }
        });
        m_timer.start(20);
    }

private:
    QTimer m_timer;
};

} // namespace

class TestWidgetDialogs : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void boxesCarryNoTitle();
    void folderChooserSelects();
    void noBrowserShowsTheAddress();

private:
    platform::WidgetDialogs m_dialogs;
    QByteArray m_path;
};

void TestWidgetDialogs::init()
{
    // Makes this test's WidgetDialogs the installed one. `cleanup` installs nullptr again and
    // restores PATH, which `noBrowserShowsTheAddress` replaces.
    platform::Dialogs::install(&m_dialogs);
    m_path = qgetenv("PATH");
}

void TestWidgetDialogs::cleanup()
{
    qputenv("PATH", m_path);
    platform::Dialogs::install(nullptr);
}

void TestWidgetDialogs::boxesCarryNoTitle()
{
    ModalWatcher watcher;
    // The watcher clicks No, so `askYesNo` must return false.
    QVERIFY(!m_dialogs.askYesNo(QStringLiteral("Are you sure you want to remove the selected "
                                               "website(s)?"),
                                platform::Dialogs::Icon::Caution));
    m_dialogs.message(QStringLiteral("Error - x"), platform::Dialogs::Icon::Stop);
    QCOMPARE(watcher.texts.size(), 2);
    // Both boxes show an empty title.
    QCOMPARE(watcher.titles, QStringList({ QString(), QString() }));
}

void TestWidgetDialogs::folderChooserSelects()
{
    QTemporaryDir start;
    ModalWatcher watcher;
    // The rejected chooser gives an empty result. The real check is that its accept button reads
    // "Select", and on failure the captions seen are printed.
    QCOMPARE(m_dialogs.chooseFolder(QStringLiteral("Select a folder"), start.path()), QString());
    QVERIFY2(watcher.buttons.contains(QStringLiteral("Select")),
             qPrintable(watcher.buttons.join(QLatin1Char(','))));
}

void TestWidgetDialogs::noBrowserShowsTheAddress()
{
    const QString url = QStringLiteral("http://blog.test");
    // An opener that finds no browser, as xdg-open on a machine without one.
    QTemporaryDir bin;
    QVERIFY(testsupport::writeFile(bin.filePath(QStringLiteral("xdg-open")),
                                   "#!/bin/sh\necho 'no method available' >&2\nexit 3\n"));
    // The owner's execute bit is needed, or the script could not be run from PATH.
    QFile::setPermissions(bin.filePath(QStringLiteral("xdg-open")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // With PATH set to this folder only, the failing opener is the one found.
    qputenv("PATH", bin.path().toLocal8Bit());
    {
        ModalWatcher watcher;
        m_dialogs.openUrl(url);
        // Polls, so the box may come up after `openUrl` has returned.
        QTRY_COMPARE(watcher.texts.size(), 1);
        QVERIFY(watcher.texts.first().contains(url));
        QCOMPARE(watcher.titles.first(), QString());
    }
    // No opener at all.
    QTemporaryDir empty;
    // An empty folder as PATH, so no opener is found at all.
    qputenv("PATH", empty.path().toLocal8Bit());
    {
        ModalWatcher watcher;
        m_dialogs.openUrl(url);
        QTRY_COMPARE(watcher.texts.size(), 1);
        QVERIFY(watcher.texts.first().contains(url));
        // `showFolder` falls back the same way, with a box that names the folder.
        m_dialogs.showFolder(empty.path());
        QTRY_COMPARE(watcher.texts.size(), 2);
        QVERIFY(watcher.texts.last().contains(empty.path()));
    }
}

QTEST_MAIN(TestWidgetDialogs)
#include "TestWidgetDialogs.moc"
