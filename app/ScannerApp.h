// CScannerApp: the application object. There is exactly one, `theApp`, built during static
// initialisation; main() makes the QApplication and calls its InitInstance, which runs the
// main dialog modally. The program ends when the dialog ends.
#pragma once

#include "platform/qt/Thread.h"

class CScannerApp : public CWinApp {
public:
    CScannerApp();
    bool InitInstance() override;
};

extern CScannerApp theApp;
