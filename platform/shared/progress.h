// Progress of a long piece of work done on the user-interface thread: after a short delay, a
// window with the share done and Cancel, and a busy cursor; between pieces of work the program's
// windows repaint and answer.
#pragma once

#include "c_string.h"
#include "wintypes.h"

#include <memory>

class CWnd;

class CProgressWindow {
public:
    // `text` says what is being done; nothing shows for work done within `delayMs`.
    CProgressWindow(CWnd* owner, const CString& text, int delayMs = 300);
    ~CProgressWindow();
    CProgressWindow(const CProgressWindow&) = delete;
    CProgressWindow& operator=(const CProgressWindow&) = delete;

    // Called between pieces of work with the share done (0 to 1); cheap enough to call for
    // every small piece. FALSE once the operator has cancelled.
    BOOL Step(double done);

private:
    struct Window; // what each half shows it with
    std::unique_ptr<Window> m_window;
};
