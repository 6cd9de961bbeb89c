#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

// Runs `step` once the dialog is up as the active modal window, inside its modal loop.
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
