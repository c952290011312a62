// CDialog: a dialog built from a template of the resource table, run modally through the
// modal seam (a Qt window for the operator, a scripted operator in tests).
#pragma once

#include "wnd.h"

#include <deque>
#include <map>
#include <memory>

class CDialog : public CWnd {
public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    // Runs the dialog until it ends; returns the value given to EndDialog.
    virtual INT_PTR DoModal();
    // Makes the dialog a modeless window over `parent` and shows it; the program goes on.
    // It lasts until DestroyWindow (a modeless dialog's OnCancel calls that).
    BOOL Create(UINT templateId, CWnd* parent = nullptr);
    BOOL DestroyWindow();
    void EndDialog(int result);
    // Dialog units to pixels, with this dialog's font.
    void MapDialogRect(CRect* rect) const;

    // The steps of a modal run, shared by every way of running a dialog: create the window
    // and its controls, initialise (OnInitDialog, first focus, commands posted meanwhile),
    // and take the window down again.
    void CreateDialogWindow(NativeWindowPtr parent);
    void InitDialogWindow();
    void DestroyDialogWindow();
    bool IsEnded() const { return m_ended; }
    INT_PTR Result() const { return m_result; }
    UINT TemplateId() const { return m_templateId; }
    CWnd* Parent() const { return m_parent; }

    // Queues a command as posting a WM_COMMAND does: handled after the current one.
    void PostCommand(UINT id);
    void RunPostedCommands();

    // Enter: presses the focused push button, or else sends IDOK.
    void PressEnter();

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) override;
    CWnd* GetDlgItem(int id) const override;

protected:
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    // Called before the window is taken down, however the dialog ended.
    virtual void OnDestroy() {}
    void OnClose() override;
    BOOL OnCommandDefault(UINT id, UINT code) override;

private:
    UINT m_templateId;
    CWnd* m_parent;
    bool m_ended = false;
    INT_PTR m_result = 0;
    std::map<int, std::unique_ptr<CWnd>> m_controls;
    std::deque<UINT> m_posted;
    bool m_drainScheduled = false;
};
