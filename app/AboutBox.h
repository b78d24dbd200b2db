// CAboutBox: the About box (template IDD_ABOUT): the icon, "Vomarel Version 1.0" and OK.
// It exchanges no data and handles no message of its own; OK and Cancel close it.
#pragma once

#include "platform/ui/Dialog.h"

class CAboutBox : public CDialog {
public:
    CAboutBox();
    const MessageMap* GetMessageMap() const override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
};
