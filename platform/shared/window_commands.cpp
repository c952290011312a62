// What both user-interface halves do alike: message maps, data exchange and message boxes of a
// window, a dialog's standard commands and its modal run through the seam, a list entry's text.
#include "controls.h"
#include "ddx.h"
#include "dialog.h"
#include "modal.h"
#include "winapp.h"

#include <string>

INT_PTR CDialog::DoModal() { return ModalHost().RunDialog(*this); }

void CWnd::DeliverDrawItem(DRAWITEMSTRUCT& item) { OnDrawItem(static_cast<int>(item.CtlID), &item); }

CWnd* CDialog::GetDlgItem(int id) const
{
    const auto found = m_controls.find(id);
    return found == m_controls.end() ? nullptr : found->second.get();
}

// Each command is popped before it runs, so a nested drain cannot run it twice; the loop stops
// once the dialog has ended, leaving later commands queued.
void CDialog::RunPostedCommands()
{
    m_drainScheduled = false;
    while (!m_posted.empty() && !m_ended) {
        const UINT id = m_posted.front();
        m_posted.pop_front();
        OnCommand(id, 0);
    }
}

int CWnd::MessageBox(LPCSTR text, LPCSTR caption, UINT type)
{
    // A null caption shows the application's name.
    const CString shownCaption = caption ? CString(caption) : CString(AfxGetAppName());
    return ModalHost().MessageBox(this, CString(text), shownCaption, type);
}

// FALSE when the exchange failed, which OnOK uses to keep the dialog open.
BOOL CWnd::UpdateData(BOOL saveAndValidate)
{
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return !dx.Failed();
}

BOOL CWnd::OnHelpInfo()
{
    // Help is sent to the main window as an ID_HELP command, and TRUE is returned whether or not
    // there is a main window.
    if (CWnd* main = AfxGetMainWnd()) main->OnCommand(ID_HELP, 0);
    return TRUE;
}

BOOL CCmdTarget::OnCmdMsg(UINT id, UINT notifyCode)
{
    if (const MessageMapEntry* map = GetMessageMap()) {
        // The map ends at an entry with a null handler; the first entry matching both id and
        // notify code handles the command.
        for (const MessageMapEntry* e = map; e->handler; ++e) {
            if (e->id == id && e->notifyCode == notifyCode) {
                (this->*(e->handler))();
                return TRUE;
            }
        }
    }
    return FALSE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM)
{
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    // The message map is tried first, so a mapped IDOK replaces OnOK.
    return OnCmdMsg(id, code) || OnCommandDefault(id, code);
}

BOOL CDialog::OnCommandDefault(UINT id, UINT code)
{
    // Only plain commands (code 0) get the defaults; control notifications fall through.
    if (code != 0) return FALSE;
    switch (id) {
    case IDOK: OnOK(); return TRUE;
    case IDCANCEL: OnCancel(); return TRUE;
    case ID_HELP:
        if (CWinApp* app = AfxGetApp()) return app->OnCmdMsg(id, code);
        return FALSE;
    }
    return FALSE;
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

// When validation fails, the dialog stays open.
void CDialog::OnOK()
{
    if (UpdateData(TRUE)) EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

// Closing goes through the IDCANCEL command path, so a mapped IDCANCEL handler runs instead of
// ending the dialog directly.
void CDialog::OnClose() { PostCommand(IDCANCEL); }

int CListBox::GetText(int index, CString& text)
{
    // The length excludes the terminator; the buffer has one byte more for the NUL that LB_GETTEXT
    // writes, and is then resized to drop it. A bad index empties the text and returns LB_ERR.
    const LRESULT length = SendMessage(LB_GETTEXTLEN, static_cast<WPARAM>(index));
    if (length == LB_ERR) {
        text.Empty();
        return static_cast<int>(LB_ERR);
    }
    std::string buffer(static_cast<size_t>(length) + 1, '\0');
    SendMessage(LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer.data()));
    buffer.resize(static_cast<size_t>(length));
    text = CString(std::move(buffer));
    return static_cast<int>(length);
}
