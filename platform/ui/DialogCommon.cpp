// What a dialog does the same over every backend: its making and its end, the data exchange
// and its controls' binding, and the OK and Cancel buttons' defaults. Built into each
// backend's control layer.
#include "platform/ui/Dialog.h"

#include <string>

#include "platform/ui/DialogTemplate.h"
#include "platform/ui/backend/Handles.h"

namespace {
// The command ids of the OK and Cancel buttons.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
}  // namespace

CDialog::CDialog(int templateId, CWnd* parent) : template_(FindDialogTemplate(templateId)), parent_(parent) {}

CDialog::CDialog(const DialogTemplate& dialogTemplate, CWnd* parent)
    : template_(&dialogTemplate), parent_(parent) {}

CDialog::~CDialog() {
    DestroyWindow();
    ForgetMainWnd(this);
}

bool CDialog::UpdateData(bool saveAndValidate) {
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return true;
}

void CDialog::OnOK() {
    if (!UpdateData(true)) return;
    EndDialog(kIdOk);
}

void CDialog::OnCancel() { EndDialog(kIdCancel); }

void CDialog::DoDataExchange(CDataExchange*) {}

void DDX_Control(CDataExchange* pDX, int id, CWnd& control) {
    if (pDX == nullptr || pDX->m_pDlgWnd == nullptr) return;
    CWnd* item = pDX->m_pDlgWnd->GetDlgItem(id);
    if (item == nullptr) return;
    // Bound once per window: a dialog run again binds its members to the new window's controls.
    if (control.Core() != item->Core()) control.Attach(item->Core());
}

void DDX_Text(CDataExchange* pDX, int id, std::string& value) {
    if (pDX == nullptr || pDX->m_pDlgWnd == nullptr) return;
    if (pDX->m_bSaveAndValidate)
        value = pDX->m_pDlgWnd->GetDlgItemText(id);
    else
        pDX->m_pDlgWnd->SetDlgItemText(id, value);
}
