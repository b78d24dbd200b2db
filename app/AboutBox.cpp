// The About box.
#include "app/AboutBox.h"

#include "app/ProgramDialogs.h"
#include "platform/ui/MessageMap.h"
#include "res/Resource.h"

// ProgramDialog registers the program's templates before the CDialog constructor receives the
// number.
CAboutBox::CAboutBox() : CDialog(ProgramDialog(IDD_ABOUT)) {}

// The map is empty and static, so the returned pointer outlives the call.
const MessageMap* CAboutBox::GetMessageMap() const {
    static const MessageMap map{};
    return &map;
}

void CAboutBox::DoDataExchange(CDataExchange* pDX) { CDialog::DoDataExchange(pDX); }
