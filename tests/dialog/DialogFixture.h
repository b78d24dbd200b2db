// What the dialog tests share: a drive table of two small folders (set before the table is
// first used), a working folder with or without sign.dat, and the main dialog made the
// application's main window.
#pragma once

#include <QDir>
#include <QFile>

#include <memory>
#include <string>

#include "app/CaptionTicker.h"
#include "app/ScannerApp.h"
#include "app/ScannerDialog.h"
#include "res/Resource.h"
#include "tests/support/TempTree.h"

class DialogFixture {
public:
    // Drives c: and d: under a fresh folder; d: holds GAMES\ and RUN.EXE and notes.txt.
    void SetUpDrives() {
        root_ = std::make_unique<support::TempTree>();
        const QString base = Base();
        QDir().mkpath(base + "/c/WINDOWS");
        QDir().mkpath(base + "/d/GAMES");
        QDir().mkpath(base + "/work");
        QDir().mkpath(base + "/work-signed");
        QFile(base + "/d/RUN.EXE").open(QIODevice::WriteOnly);
        QFile(base + "/d/notes.txt").open(QIODevice::WriteOnly);
        QFile::copy(QStringLiteral(VOMAREL_SOURCE_DIR "/demo/sign.dat"), base + "/work-signed/sign.dat");
        qputenv("VOMAREL_DRIVES", ("c=" + base + "/c;d=" + base + "/d").toUtf8());
    }
    // The working folder: without sign.dat, or with the bundled one.
    void EnterWorkFolder(bool withSignatures) {
        QDir::setCurrent(Base() + (withSignatures ? "/work-signed" : "/work"));
    }
    // A working folder of its own whose sign.dat holds `text`.
    void EnterWorkFolderWithSignatures(const QString& name, const QByteArray& text) {
        const QString folder = Base() + "/" + name;
        QDir().mkpath(folder);
        QFile file(folder + "/sign.dat");
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(text);
        QDir::setCurrent(folder);
    }
    CScannerDialog* OpenDialog() {
        ResetTickerState();
        dialog_ = std::make_unique<CScannerDialog>();
        theApp.m_pMainWnd = dialog_.get();
        if (!dialog_->Create()) return nullptr;
        return dialog_.get();
    }
    // A dialog at rest: no ticker message running, the caption its own.
    CScannerDialog* OpenQuietDialog() {
        CScannerDialog* d = OpenDialog();
        if (d == nullptr) return nullptr;
        d->KillTimer(TICKER_TIMER_ID);
        ResetTickerState();
        d->SetWindowText("Vomarel");
        return d;
    }
    void CloseDialog() {
        theApp.m_pMainWnd = nullptr;
        dialog_.reset();
    }

private:
    QString Base() const { return QString::fromStdString(root_->Root()); }
    std::unique_ptr<support::TempTree> root_;
    std::unique_ptr<CScannerDialog> dialog_;
};
