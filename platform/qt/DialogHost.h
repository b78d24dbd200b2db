// DialogHost: the Qt window of a dialog. It carries the keys, the close command, the
// right-click on free area, painting and Qt's own accept/reject over to the dialog's messages,
// keeps the outer size and the rectangle mirror up to date while the window manager settles
// the frame, and turns down the window states the template does not offer.
// Internal to platform/qt.
#pragma once

#include <QDialog>
#include <QString>

#include "platform/qt/WndCore.h"

struct DialogHost : QDialog {
    DialogHost(DialogCore* c, QWidget* parent) : QDialog(parent), core(c) {}
    DialogCore* core;
    bool recentreOnFrame = false;  // centred again when the frame becomes known (just after show)
    bool refusing = false;         // a refused maximise is being undone

    // Centres the window over its parent's window, or on the screen.
    void Centre();
    // The frame may be known now or have changed: the outer size is applied again, and the
    // rectangle mirror updated.
    void FrameMayHaveChanged();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void accept() override;
    void reject() override;

private:
    Qt::WindowStates RefusedStates() const;
};

// The caption as the widget's title, and as the title the window system gets. Qt hands an
// empty title on to the window system as the application's name, so an empty caption goes
// as one space, which shows as nothing.
void ApplyWindowTitle(QWidget* w, const QString& caption);
