// Renders every page of the wizard and every dialog to PNG files under <build>/renders, for a
// person to look at, and checks that every text fits its control at the design sizes.
#include "support/TestEnv.h"
#include "wizard/ui/Common.h"
#include "wizard/ui/InputAlias.h"
#include "wizard/ui/InputScrub.h"
#include "wizard/ui/winWait.h"
#include "wizard/ui/winWizard.h"

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>

using namespace ui;

// Qt Test runs each private slot as a test in declaration order, with initTestCase first, so
// m_folder is set before any test saves an image.
class TestWizardRenders : public QObject
{
    Q_OBJECT

private:
    // The folder every PNG goes to; initTestCase sets it once and all tests share it.
    QString m_folder;
    // Used only when no build folder is known; it lives as long as the test object, so renders
    // written there go away with it.
    QTemporaryDir m_scratch;

    // Grabs the widget as it is painted now and writes it as name.png in m_folder. A failed write
    // only warns, so callers check the size of the returned file to turn a failure into a test
    // failure.
    QString save(QWidget *w, const QString &name)
    {
        const QString path = QDir(m_folder).filePath(name + QStringLiteral(".png"));
        const QPixmap pm = w->grab();
        if (!pm.save(path))
            qWarning("could not write %s", qPrintable(path));
        return path;
    }

    // The text a label shows, without the trailing line breaks that only add empty lines.
    static QString shownText(const QString &text)
    {
        QString t = text;
        // Strips every trailing newline, so "Done\n\n" becomes "Done"; newlines inside the text
        // stay and still count toward the wrapped height.
        while (t.endsWith(QLatin1Char('\n')))
            t.chop(1);
        return t;
    }

    // Every text of a window must fit its control: wrapped labels in their height, single-line
    // texts in their width.
    static QStringList overflows(const QList<QWidget *> &controls)
    {
        // Each entry is one readable message that names the control by its objectName; an empty
        // list means everything fits.
        QStringList out;
        for (QWidget *w : controls) {
            const QFontMetrics fm(w->font());
            const QString name = w->objectName();
            // Controls are matched as label, button, combo box or line edit, in that order;
            // widgets of any other type are not checked.
            if (auto *label = qobject_cast<QLabel *>(w)) {
                const QString text = shownText(label->text());
                // A label holding only whitespace shows nothing that could be clipped, so it is
                // skipped.
                if (text.trimmed().isEmpty())
                    continue;
                if (label->wordWrap()) {
                    // Measures the wrapped text in a box as wide as the label and 100000 high, so
                    // the height of the result is what the wrapping needs; the label's own
                    // alignment flags are passed in so they take part in the measurement.
                    const QRect need
                        = fm.boundingRect(QRect(0, 0, label->width(), 100000),
                                          int(Qt::TextWordWrap | label->alignment()), text);
                    if (need.height() > label->height())
                        out << QStringLiteral("%1 needs %2 high, has %3")
                                   .arg(name)
                                   .arg(need.height())
                                   .arg(label->height());
                } else if (fm.horizontalAdvance(text) > label->width()) {
                    out << QStringLiteral("%1 needs %2 wide, has %3")
                               .arg(name)
                               .arg(fm.horizontalAdvance(text))
                               .arg(label->width());
                }
            } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
                if (button->text().isEmpty())
                    continue;
                // Check boxes and radio buttons: indicator, spacing and text; buttons: text and
                // a little margin on both sides.
                int need = fm.horizontalAdvance(button->text());
                // These use sizeHint because it includes the style's indicator and spacing, which
                // the advance of the text alone leaves out.
                if (qobject_cast<QCheckBox *>(w) || qobject_cast<QRadioButton *>(w))
                    need = button->sizeHint().width();
                else
                    need += 8;
                if (need > button->width())
                    out << QStringLiteral("%1 needs %2 wide, has %3")
                               .arg(name)
                               .arg(need)
                               .arg(button->width());
                // Every button type also gets a height check: the font's line height against the
                // button's height.
                if (fm.height() > button->height())
                    out << QStringLiteral("%1 text is %2 high, has %3")
                               .arg(name)
                               .arg(fm.height())
                               .arg(button->height());
            } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
                for (int i = 0; i < combo->count(); ++i) {
                    // Every item is checked, not only the current one, because any item can be
                    // picked and shown. 28 pixels are added to the text, so an item 100 wide needs
                    // a combo box of 128.
                    const int need = fm.horizontalAdvance(combo->itemText(i)) + 28;
                    if (need > combo->width())
                        out << QStringLiteral("%1 row %2 needs %3 wide").arg(name).arg(i).arg(need);
                }
            } else if (auto *field = qobject_cast<QLineEdit *>(w)) {
                // Only the field's current text is measured, with 8 pixels of margin.
                if (fm.horizontalAdvance(field->text()) + 8 > field->width())
                    out << name + QStringLiteral(" text wider than the field");
            }
        }
        return out;
    }

    void fillSamples(winWizard &w)
    {
        // Both plugin lists get the same five rows with a checkable first column; rows 0 and 2 are
        // checked, so the renders show checked and unchecked boxes side by side.
        for (ListBox *list : { w.lstPlugins1(), w.lstPlugins2() }) {
            list->setColumnCheckable(0, true);
            const QList<QPair<QString, QString>> plugins = {
                { QStringLiteral("debug-bar [must use]"), QStringLiteral("Ver. 1.1.4") },
                { QStringLiteral("query-monitor"), QStringLiteral("Ver. 3.12.3") },
                { QStringLiteral("theme-check"), QStringLiteral("Ver. 20230417") },
                { QStringLiteral("user-switching"), QStringLiteral("Ver. 1.7.0") },
                { QStringLiteral("wp-crontrol"), QStringLiteral("Ver. 1.15.2") },
            };
            for (const auto &p : plugins) {
                // addRow returns the new row's index, which sets the row's check state below.
                const int r = list->addRow({ p.first, p.second });
                list->setCellCheck(r, 0, r == 0 || r == 2);
            }
        }
        // Column widths are given as percentages of the list width, in one string.
        w.listListSites()->setColumnWidths(QStringLiteral("35%,65%"));
        w.listListSites()->addRow(
            { QStringLiteral("blog.test"), QStringLiteral("/home/dev/Sites/blog.test/") });
        w.listListSites()->addRow({ QStringLiteral("shop.test"), QStringLiteral("[Not Found]") });
        // Selecting a row makes the selection appear in the render.
        w.listListSites()->setListIndex(0);
        w.listScrubs()->addRow({ QStringLiteral("http://wordpress.test"),
                                 QStringLiteral("http://www.example.test"),
                                 QStringLiteral("Database+Files") });
        w.listScrubs()->addRow({ QStringLiteral("/srv/blueprint/wordpress.test"),
                                 QStringLiteral("/home/dev/Sites/www.example.test"),
                                 QStringLiteral("Database") });
        w.listScrubs()->setListIndex(1);
        w.cmbVersions()->addItems({ QStringLiteral("WordPress-6.1.zip") });
        w.cmbVersions()->setCurrentIndex(0);
        w.txtCreateSiteRoot()->setPlainText(QStringLiteral("/home/dev/Sites/www.example.test/"));
        w.cmbWebsites()->addItems({ QStringLiteral("blog.test"), QStringLiteral("shop.test") });
        w.lstAliases()->addRow({ QStringLiteral("news.blog.test") });
        w.listShareSites()->setColumnWidths(QStringLiteral("35%,65%"));
        w.listShareSites()->addRow(
            { QStringLiteral("blog.test"), QStringLiteral("http://192.168.1.20") });
        // A long sample password gives the reveal check on page 18 some text to show.
        w.txtDBPass()->setText(QStringLiteral("s3cret-live-password"));
    }

private slots:
    void initTestCase()
    {
        // Beside the build, for a person to look at; without a build folder, in a folder of
        // the test's own, never the current one.
        if (testsupport::binaryDir().isEmpty()) {
            // Fails the run at the start if no temporary folder could be made, before anything
            // tries to write there.
            QVERIFY(m_scratch.isValid());
            m_folder = m_scratch.path();
        } else {
            m_folder = QDir(testsupport::binaryDir()).filePath(QStringLiteral("renders"));
        }
        // mkpath creates any missing parent folders and succeeds when the folder already exists,
        // so repeated runs reuse it.
        QVERIFY(QDir().mkpath(m_folder));
    }

    void everyPageAtItsDesign()
    {
        winWizard w;
        w.open();
        w.setLocalSiteSuffix(QStringLiteral(".test"));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Overflow is measured once, on the controls as they stand before any paging. The result
        // is asserted only after every page is written, so a failure still leaves all the renders
        // on disk.
        QStringList problems = overflows(w.controls());
        for (int i = 0; i < winWizard::pageCount; ++i) {
            // ppWiz's value picks the page shown; processEvents lets layout and painting catch up
            // before the grab.
            w.ppWiz()->setValue(i);
            QCoreApplication::processEvents();
            // The page number is padded to two digits, so page 3 gives "page-03-" followed by the
            // page's objectName, and the files sort in page order.
            const QString name = QStringLiteral("page-%1-%2")
                                     .arg(i, 2, 10, QLatin1Char('0'))
                                     .arg(w.page(i)->objectName());
            QVERIFY(QFileInfo(save(&w, name)).size() > 0);
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // The pages as the operations fill them: lists with rows, progress with every step shown, the
    // deploy control in view, the password revealed. Each must show what it was given.
    void pagesInUse()
    {
        winWizard w;
        w.open();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        fillSamples(w);
        QStringList problems = overflows(w.controls());
        // Only these pages are rendered in their filled state.
        for (int page : { 1, 3, 5, 8, 11, 13, 23 }) {
            w.ppWiz()->setValue(page);
            QCoreApplication::processEvents();
            const QString file
                = save(&w, QStringLiteral("inuse-page-%1").arg(page, 2, 10, QLatin1Char('0')));
            QVERIFY(QFileInfo(file).size() > 0);
            // Every row of the page's lists is in view, or the list scrolls to it.
            for (ListBox *list : w.page(page)->findChildren<ListBox *>()) {
                QVERIFY(list->isVisible());
                // A list counts as scrolling when its vertical scroll bar has any range at all.
                const bool scrolls = list->verticalScrollBar()->maximum() > 0;
                for (int r = 0; r < list->topLevelItemCount(); ++r) {
                    const QRect row = list->visualItemRect(list->topLevelItem(r));
                    // A row is in view only when its rectangle is non-empty and lies wholly inside
                    // the viewport.
                    const bool inView = !row.isEmpty() && list->viewport()->rect().contains(row);
                    // Row 0 must always be in view; a later row may lie outside only when the list
                    // can scroll to it.
                    if (!inView && !(scrolls && r > 0))
                        problems << QStringLiteral("%1 row %2 not in view")
                                        .arg(list->objectName())
                                        .arg(r);
                }
            }
        }
        // The creation's progress after its last step.
        w.ppWiz()->setValue(4);
        // Shows the three step check boxes, hides the progress widget and shows the done notice,
        // which is the state after the last step of creation.
        for (QCheckBox *c : { w.chkCreating1(), w.chkCreating2(), w.chkCreating3() })
            c->show();
        w.pwCreating()->hide();
        w.infCreatingDone()->show();
        QCoreApplication::processEvents();
        // Page 4's children are measured again because their visibility changed after the first
        // overflow pass.
        problems += overflows(w.page(4)->findChildren<QWidget *>());
        QVERIFY(QFileInfo(save(&w, QStringLiteral("inuse-page-04-done"))).size() > 0);

        // The deployment under way: the control comes into the window, above the button row,
        // in front of the page.
        w.ppWiz()->setValue(27);
        // Only the vertical position changes: the control keeps its x and moves to deployShownTop.
        w.WPDeploy1()->move(w.WPDeploy1()->x(), winWizard::deployShownTop);
        QCoreApplication::processEvents();
        // windowGeometry gives the rectangle in window coordinates, so it can be compared with the
        // window's rect and the next button's geometry.
        const QRect deploy = w.windowGeometry(w.WPDeploy1());
        QVERIFY(w.WPDeploy1()->isVisible());
        QVERIFY(w.rect().contains(deploy));
        // The control must end strictly above the top of pbXferNext, so the two never overlap.
        QVERIFY(deploy.bottom() < w.windowGeometry(w.pbXferNext()).top());
        // childAt returns the topmost child under the point, so finding the deploy control or one
        // of its descendants shows that nothing covers its centre.
        QWidget *front = w.childAt(deploy.center());
        QVERIFY(front == w.WPDeploy1() || w.WPDeploy1()->isAncestorOf(front));
        QVERIFY(QFileInfo(save(&w, QStringLiteral("inuse-page-27-deploying"))).size() > 0);

        // The live password shown on request, and hidden again.
        w.ppWiz()->setValue(18);
        // The reveal toggle is found by object name as a QAction child of the field; checking and
        // then unchecking it must switch the echo mode both ways.
        auto *reveal = w.txtDBPass()->findChild<QAction *>(QStringLiteral("revealPassword"));
        QVERIFY(reveal);
        QCOMPARE(w.txtDBPass()->echoMode(), QLineEdit::Password);
        reveal->setChecked(true);
        QCOMPARE(w.txtDBPass()->echoMode(), QLineEdit::Normal);
        QVERIFY(QFileInfo(save(&w, QStringLiteral("inuse-page-18-revealed"))).size() > 0);
        reveal->setChecked(false);
        QCOMPARE(w.txtDBPass()->echoMode(), QLineEdit::Password);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    void dialogs()
    {
        // Each dialog is filled, shown, saved, measured and closed before the next one opens.
        // Problems from all three are collected and asserted at the end, so all three renders are
        // written first.
        InputAlias *alias = InputAlias::instance();
        alias->Message()->setText(QStringLiteral("Enter an additional domain name for blog.test:"));
        alias->txtInput()->setText(QStringLiteral("news.blog"));
        alias->show();
        QVERIFY(QTest::qWaitForWindowExposed(alias));
        save(alias, QStringLiteral("dialog-InputAlias"));
        QStringList problems = overflows(alias->controls());
        alias->close();

        InputScrub *scrub = InputScrub::instance();
        scrub->txtScrubSearch()->setText(QStringLiteral("http://wordpress.test"));
        scrub->txtScrubReplace()->setText(QStringLiteral("http://www.example.test"));
        scrub->cboScrubWithin()->setCurrentIndex(2);
        scrub->show();
        QVERIFY(QTest::qWaitForWindowExposed(scrub));
        save(scrub, QStringLiteral("dialog-InputScrub"));
        problems += overflows(scrub->controls());
        scrub->close();

        winWait *wait = winWait::instance();
        wait->lblWait()->setText(QStringLiteral("Please wait while we analyze site files."));
        wait->show();
        QVERIFY(QTest::qWaitForWindowExposed(wait));
        save(wait, QStringLiteral("dialog-winWait"));
        problems += overflows(wait->controls());
        wait->close();
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // Under a real X server (xvfb-run with QT_QPA_PLATFORM=xcb) the window opens as a window of
    // the desktop; this takes a screenshot of the screen, frame included.
    void screenShotOnRealDisplay()
    {
        // On any other platform the test is skipped rather than failed.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display (run under xvfb-run with QT_QPA_PLATFORM=xcb)");
        winWizard w;
        w.open();
        w.ppWiz()->setValue(2);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // A short pause gives the display time to finish drawing before the screen is grabbed.
        QTest::qWait(300);
        // The window must come out at exactly 750 by 550.
        QCOMPARE(w.size(), QSize(750, 550));
        // grabWindow(0) grabs the whole screen instead of one widget, so the window frame and its
        // surroundings are included.
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
        QVERIFY(shot.save(QDir(m_folder).filePath(QStringLiteral("xvfb-screen.png"))));
    }
};

// QTEST_MAIN creates the application and runs the slots. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestWizardRenders)
#include "TestWizardRenders.moc"
