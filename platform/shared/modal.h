// The modal seam: every message box, file dialog and nested modal dialog passes through one
// host. The program's host shows Qt windows; tests install a scripted operator instead.
#pragma once

#include "c_string.h"
#include "wintypes.h"

class CWnd;
class CDialog;
class CFileDialog;

class CModalHost {
public:
    virtual ~CModalHost() = default;
    // Returns the id of the button pressed (IDOK, IDYES, IDNO).
    virtual int MessageBox(CWnd* owner, const CString& text, const CString& caption, UINT type) = 0;
    // Fills the dialog's path on IDOK; returns IDOK or IDCANCEL.
    virtual INT_PTR RunFileDialog(CFileDialog& dialog) = 0;
    // Runs a dialog from creation to its end; returns its result.
    virtual INT_PTR RunDialog(CDialog& dialog) = 0;
};

// The host in use; the Qt host unless another was installed.
CModalHost& ModalHost();
// Installs a host (null restores the Qt host); returns the previous one.
CModalHost* SetModalHost(CModalHost* host);

// The text form of a message box that Ctrl+C copies and support requests quote:
// dashed lines around caption, text and the buttons' labels (each followed by three spaces).
CString MessageBoxClipboardText(const CString& caption, const CString& text, UINT type);
