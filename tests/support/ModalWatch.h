// Test helper: runs a function on the first modal widget that shows up (a message box, a
// nested dialog) while the test sits in a modal loop of its own.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

inline void WhenModalShows(std::function<void(QWidget*)> fn) {
    auto* timer = new QTimer();
    QObject::connect(timer, &QTimer::timeout, [timer, fn] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            fn(modal);
        }
    });
    timer->start(10);
}
