// The Windows host of the modal seam: Windows' own message boxes and common file dialogs, and
// template dialogs run in a modal loop of their own.
#include "modal.h"

#include "dialog.h"
#include "file.h"
#include "modeless_dialogs.h"
#include "ui_text.h"
#include "utf16.h"

#include <commdlg.h>
#include <string>

namespace {

// The window that owns what opens now: the program's window when it shows, else the active one.
HWND OwnerWindow(CWnd* owner)
{
    HWND window = owner ? owner->widget() : nullptr;
    return window && IsWindowVisible(window) ? window : GetActiveWindow();
}

// "Name (*.EXT)|*.EXT||" becomes Windows' pairs of texts ending in an empty one.
std::wstring WindowsFilter(const CString& filter)
{
    std::wstring pairs = ShownText(filter.str());
    for (wchar_t& c : pairs)
        if (c == L'|') c = L'\0';
    pairs.push_back(L'\0');
    return pairs;
}

class WindowsModalHost : public CModalHost {
public:
    int MessageBox(CWnd* owner, const CString& text, const CString& caption, UINT type) override
    {
        return ::MessageBoxW(OwnerWindow(owner), ShownText(text.str()).c_str(),
                             ShownText(caption.str()).c_str(), type);
    }

    INT_PTR RunFileDialog(CFileDialog& dialog) override
    {
        // Paths are names on disk: UTF-8 inside, UTF-16 for Windows.
        std::wstring path = Utf8ToUtf16(dialog.GetPathName().str());
        path.resize(32768, L'\0');
        const std::wstring filter = WindowsFilter(dialog.Filter());
        const std::wstring extension = Utf8ToUtf16(dialog.DefaultExt().str());
        OPENFILENAMEW files{};
        files.lStructSize = sizeof files;
        files.hwndOwner = OwnerWindow(dialog.Parent());
        files.lpstrFilter = filter.size() > 1 ? filter.c_str() : nullptr;
        files.lpstrFile = path.data();
        files.nMaxFile = static_cast<DWORD>(path.size());
        files.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
        files.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_HIDEREADONLY
                      | (dialog.Flags() & (OFN_OVERWRITEPROMPT | OFN_FILEMUSTEXIST | OFN_CREATEPROMPT));
        const BOOL chosen = dialog.IsOpenDialog() ? GetOpenFileNameW(&files) : GetSaveFileNameW(&files);
        if (!chosen) return IDCANCEL;
        path.resize(wcslen(path.c_str()));
        dialog.SetPathName(Utf16ToUtf8(path));
        return IDOK;
    }

    INT_PTR RunDialog(CDialog& dialog) override
    {
        CWnd* parent = dialog.Parent();
        HWND owner = parent ? OwnerWindow(parent) : GetActiveWindow();
        dialog.CreateDialogWindow(owner);
        dialog.InitDialogWindow();
        if (HWND window = dialog.widget(); window && !dialog.IsEnded()) {
            const bool disableOwner = owner && IsWindowEnabled(owner);
            if (disableOwner) EnableWindow(owner, FALSE);
            ShowWindow(window, SW_SHOW);
            RunModalLoop(dialog, window);
            // The owner is enabled before the dialog goes, so Windows gives it the activation back.
            if (disableOwner) EnableWindow(owner, TRUE);
        }
        dialog.DestroyDialogWindow();
        return dialog.Result();
    }

private:
    static void RunModalLoop(CDialog& dialog, HWND window)
    {
        MSG message;
        while (!dialog.IsEnded()) {
            const BOOL got = GetMessageW(&message, nullptr, 0, 0);
            if (got <= 0) {
                if (got == 0) PostQuitMessage(static_cast<int>(message.wParam)); // for the loop outside
                dialog.EndDialog(IDCANCEL);
                break;
            }
            const bool ours = message.hwnd == window || IsChild(window, message.hwnd);
            if (ours && message.message == WM_KEYDOWN && message.wParam == VK_F1) {
                dialog.DeliverHelp();
                continue;
            }
            if (IsDialogMessageW(window, &message)) continue;
            // A modeless dialog (the panel's own, open beside it) takes its keys too.
            if (HWND other = ours ? nullptr : GetAncestor(message.hwnd, GA_ROOT))
                if (IsModelessDialog(other) && IsDialogMessageW(other, &message)) continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
};

WindowsModalHost g_windowsHost;
CModalHost* g_host = &g_windowsHost;

} // namespace

CModalHost& ModalHost() { return *g_host; }

CModalHost* SetModalHost(CModalHost* host)
{
    CModalHost* previous = g_host == &g_windowsHost ? nullptr : g_host;
    g_host = host ? host : &g_windowsHost;
    return previous;
}
