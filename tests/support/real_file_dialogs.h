// The program's own file dialogs (Qt's on Linux, Windows' common dialogs on Windows) with the
// scripted operator answering everything else, so that a path takes the same way from what is
// typed to the file opened as in the product.
#pragma once

#include "scripted_operator.h"

#include <string>

class RealFileDialogs : public CModalHost {
public:
    explicit RealFileDialogs(ScriptedOperator& op)
        : m_op(op),
          m_previous(SetModalHost(nullptr))
    {
        m_system = &ModalHost();
        SetModalHost(this);
    }
    ~RealFileDialogs() override { SetModalHost(m_previous); }

    int MessageBox(CWnd* owner, const CString& text, const CString& caption, UINT type) override
    {
        return m_op.MessageBox(owner, text, caption, type);
    }
    INT_PTR RunFileDialog(CFileDialog& dialog) override { return m_system->RunFileDialog(dialog); }
    INT_PTR RunDialog(CDialog& dialog) override { return m_op.RunDialog(dialog); }

    // The next file dialog gets `name` (UTF-8) typed in `folder`, and is accepted.
    // real_file_dialogs_qt.cpp and real_file_dialogs_win32.cpp drive each system's dialog.
    static void TypeInNext(const std::string& folder, const std::string& name);

private:
    ScriptedOperator& m_op;
    CModalHost* m_previous;
    CModalHost* m_system = nullptr;
};
