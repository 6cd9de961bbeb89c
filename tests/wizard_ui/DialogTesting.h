#pragma once

#include "wizard/ui/Common.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

// Runs `step` once the modal dialog is up, inside its modal loop.
inline void whenModal(QWidget *dialog, std::function<void()> step)
{
    auto *timer = new QTimer(dialog);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, dialog, [timer, dialog, step] {
        if (!dialog->isVisible() || QApplication::activeModalWidget() != dialog)
            return;
        timer->stop();
        timer->deleteLater();
        step();
    });
    timer->start();
}

// The next control the Tab key reaches from `w` (widgets that take no Tab focus, and the inner
// widgets of composite controls, are skipped).
inline QWidget *nextTabStop(QWidget *w)
{
    QWidget *next = w->nextInFocusChain();
    while (next != w && (!(next->focusPolicy() & Qt::TabFocus) || !ui::Common::isControl(next)))
        next = next->nextInFocusChain();
    return next;
}
