#pragma once

#include "support/WhenModal.h"
#include "wizard/ui/Common.h"
#include "wizard/ui/InputScrub.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

// The next control the Tab key reaches from `w` (widgets that take no Tab focus, and the inner
// widgets of composite controls, are skipped).
inline QWidget *nextTabStop(QWidget *w)
{
    QWidget *next = w->nextInFocusChain();
    while (next != w && (!(next->focusPolicy() & Qt::TabFocus) || !ui::Common::isControl(next)))
        next = next->nextInFocusChain();
    return next;
}

// Clicks the button and, once the scrub item dialog it opens is up, fills it in and leaves it by
// "ok", "cancel" or else by closing it. False when no such dialog came.
inline bool clickAnsweringScrubDialog(QAbstractButton *button, const QString &search,
                                      const QString &replace, int within,
                                      const QString &how = QStringLiteral("ok"))
{
    bool answered = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        auto *d = qobject_cast<ui::InputScrub *>(QApplication::activeModalWidget());
        if (!d || answered)
            return;
        answered = true;
        d->txtScrubSearch()->setText(search);
        d->txtScrubReplace()->setText(replace);
        d->cboScrubWithin()->setCurrentIndex(within);
        if (how == QLatin1String("ok"))
            d->pbOK()->click();
        else if (how == QLatin1String("cancel"))
            d->pbCancel()->click();
        else
            d->close();
    });
    poll.start();
    button->click();
    return answered;
}
