// CDialog: a dialog window built from a template, run modally (DoModal) or shown modeless
// (Create, for tests and tools). The layer creates the template's controls, runs
// OnInitDialog, centres the window (on the screen, or over its parent) and shows it.
// Keyboard: Enter runs the focused push button, or OnOK when no push button has the focus;
// Escape and the window's close command run OnCancel.
// Also here: CDataExchange with DDX_Control and DDX_Text.
#pragma once

#include <string>

#include "platform/ui/Wnd.h"

struct DialogTemplate;
class CDialog;

class CDataExchange {
public:
    CDataExchange(CDialog* dialog, bool saveAndValidate)
        : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
    CDialog* m_pDlgWnd;
    bool m_bSaveAndValidate;  // true: from the controls into the members
};

// Binds `control` to the dialog's control `id` (once; later calls keep the binding).
void DDX_Control(CDataExchange* pDX, int id, CWnd& control);
// Exchanges the window text of control `id` with `value`.
void DDX_Text(CDataExchange* pDX, int id, std::string& value);

class CDialog : public CWnd {
public:
    explicit CDialog(int templateId, CWnd* parent = nullptr);
    CDialog(const DialogTemplate& dialogTemplate, CWnd* parent = nullptr);
    ~CDialog() override;

    // Creates the window, runs OnInitDialog, shows it centred and runs it until EndDialog;
    // the value given to EndDialog, or -1 when the window could not be created.
    int DoModal();
    // Creates the window, runs OnInitDialog and shows it centred, without a modal run.
    bool Create();
    // Destroys the window (the handles keep their mirrored state).
    void DestroyWindow();

    // Ends the dialog with `result`: a modal run returns it; a modeless window hides.
    void EndDialog(int result);
    bool IsEnded() const;
    int GetEndResult() const;

    // true: from the controls into the members; false: from the members into the controls.
    bool UpdateData(bool saveAndValidate = true);

    virtual bool OnInitDialog();  // runs the data exchange towards the controls; true
    virtual void OnOK();          // data exchange from the controls, then EndDialog(IDOK)
    virtual void OnCancel();      // EndDialog(IDCANCEL)

    const DialogTemplate* GetTemplate() const { return template_; }
    CWnd* GetParent() const { return parent_; }

protected:
    virtual void DoDataExchange(CDataExchange* pDX);

private:
    bool CreateWindowFromTemplate();
    bool CreateAndShow(bool modal);
    const DialogTemplate* template_ = nullptr;
    CWnd* parent_ = nullptr;
};
