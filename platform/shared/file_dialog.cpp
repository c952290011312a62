// The file dialog, run through the modal seam (compiled into each user-interface half).
#include "file.h"

#include "modal.h"

CFileDialog::CFileDialog(BOOL openFileDialog, LPCSTR defaultExt, LPCSTR fileName, DWORD flags, LPCSTR filter,
                         CWnd* parent)
    : m_open(openFileDialog),
      m_defaultExt(defaultExt),
      m_path(fileName),
      m_flags(flags),
      m_filter(filter),
      m_parent(parent)
{
}

INT_PTR CFileDialog::DoModal() { return ModalHost().RunFileDialog(*this); }
