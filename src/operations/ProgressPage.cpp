/*
 * Binds one progress page's widgets by page number and drives them through a run: start resets
 * them, stepDone moves the wheel down to the next step line, and end or endNotReady settles the
 * result. Positions are compared in window coordinates through the wizard's windowGeometry, so
 * moves work whatever the parent. showResult keeps the label's first geometry as a widget property
 * so that a long reason can enlarge it and "Done!" can restore it.
 */
#include "ProgressPage.h"

#include "util/Sys.h"
#include "wizard/ui/winWizard.h"

#include <QLabel>
#include <QRect>
#include <QVariant>

#include <stdexcept>

namespace operations {

ProgressPage::ProgressPage(ui::winWizard &w, int page)
    : m_wizard(w)
{
    switch (page) {
    case 4:
        m_wheel = w.pwCreating();
        m_ticks = { w.chkCreating1(), w.chkCreating2(), w.chkCreating3() };
        m_captions = { w.infCreating1(), w.infCreating2(), w.infCreating3() };
        m_done = w.infCreatingDone();
        m_close = w.pbCreatingClose();
        m_next = w.pbCreatingNext();
        break;
    case 10:
        m_wheel = w.pwRemoving();
        m_ticks = { w.chkRemoving1(), w.chkRemoving2(), w.chkRemoving3() };
        m_captions = { w.infRemoving1(), w.infRemoving2(), w.infRemoving3() };
        m_done = w.infRemovingDone();
        m_close = w.pbRemovingClose();
        m_next = w.pbRemovingNext();
        break;
    case 14:
        m_wheel = w.pwCopying();
        m_ticks = { w.chkCopying1(), w.chkCopying2(), w.chkCopying3() };
        m_captions = { w.infCopying1(), w.infCopying2(), w.infCopying3() };
        m_done = w.infCopyingDone();
        m_close = w.pbCopyingClose();
        m_next = w.pbCopyingNext();
        break;
    case 21:
        m_wheel = w.pwImporting();
        m_ticks = { w.chkImport1(), w.chkImport2(), w.chkImport3() };
        m_captions = { w.infImporting1(), w.infImporting2(), w.infImporting3() };
        m_done = w.infImportingDone();
        m_close = w.pbImportClose();
        m_next = w.pbImportResultNext();
        break;
    default:
        // Any page other than 4, 10, 14 or 21 throws, so no object is left half-bound.
        throw std::logic_error("page " + std::to_string(page) + " has no progress controls");
    }
}

int ProgressPage::windowTop(const QWidget *control) const
{
    return m_wizard.windowGeometry(control).top();
}

void ProgressPage::setWindowTop(QWidget *control, int top)
{
    // Shifts by wanted minus current window top, changing only y: a window top of 230 with 249
    // wanted moves the widget 19 down.
    control->move(control->x(), control->y() + top - windowTop(control));
}

int ProgressPage::wheelTop() const
{
    return windowTop(m_wheel);
}

void ProgressPage::start()
{
    m_close->setEnabled(false);
    m_next->setEnabled(false);
    m_reason.clear();
    showResult(m_done, QString());
    m_done->setVisible(false);
    for (QCheckBox *tick : std::as_const(m_ticks))
        tick->setVisible(false);
    m_captions.at(1)->setVisible(false);
    m_captions.at(2)->setVisible(false);
    m_wizard.progressNotReady = false;
    setWindowTop(m_wheel, firstStepTop);
    m_wheel->setVisible(true);
    Sys::Yield();
}

void ProgressPage::stepDone(int k)
{
    // The third tick belongs to end; other values are ignored.
    if (k < 1 || k > 2)
        return;
    m_ticks.at(k - 1)->setVisible(true);
    // The wheel sits 2 pixels below the top of the next step's tick.
    setWindowTop(m_wheel, windowTop(m_ticks.at(k)) + 2);
    m_captions.at(k)->setVisible(true);
}

void ProgressPage::end(bool done, const QString &reason)
{
    m_wheel->setVisible(false);
    m_ticks.at(2)->setVisible(done);
    // A reason given at an earlier end of this run stays.
    if (!reason.isEmpty())
        m_reason = reason;
    // Success clears any stored reason, so a done run shows "Done!"; a failure with no reason,
    // given or stored, leaves the result line hidden.
    if (done)
        m_reason.clear();
    showResult(m_done, m_reason);
    m_done->setVisible(done || !m_reason.isEmpty());
    m_close->setEnabled(true);
    m_next->setEnabled(true);
}

void ProgressPage::endNotReady(const QString &reason)
{
    end(false, reason);
    // Set after end, so Next, now enabled, leads to the main menu.
    m_wizard.progressNotReady = true;
}

void ProgressPage::showResult(QLabel *label, const QString &reason)
{
    // Only the first call records the geometry, so the 460 by 150 reason box never becomes the
    // base.
    if (!label->property("doneGeometry").isValid())
        label->setProperty("doneGeometry", label->geometry());
    const QRect done = label->property("doneGeometry").toRect();
    if (reason.isEmpty()) {
        label->setWordWrap(false);
        label->setGeometry(done);
        label->setText(QStringLiteral("Done!"));
    } else {
        label->setWordWrap(true);
        label->setGeometry(done.x(), done.y(), 460, 150);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setText(reason);
    }
}

} // namespace operations
