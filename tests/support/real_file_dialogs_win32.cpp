// Windows' common file dialogs, driven as an operator drives them: the whole path typed into
// the name box, then OK. A thread timer does it from inside the dialog's own modal loop.
#include "real_file_dialogs.h"

#include "utf16.h"

#include <cwchar>
#include <vector>

namespace {

constexpr UINT kTickMs = 50;
constexpr int kGiveUpTicks = 200;      // no dialog within 10 s
constexpr int kRefusedAfterTicks = 20; // still open 1 s after OK: it refused the name

struct Typing {
    std::wstring path;
    bool pressed = false;
    int ticks = 0;
    UINT_PTR timer = 0;
};
Typing g_typing;

bool IsDialogWindow(HWND window)
{
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    return IsWindowVisible(window) && std::wcscmp(name, L"#32770") == 0;
}

// The box the file's name is typed in: the edit inside combo box cmb13 in the Explorer-style
// dialog (Wine's cmb13 is an extended combo box, with the edit inside its inner combo box),
// edit edt1 in the older one.
HWND NameBox(HWND dialog)
{
    constexpr int kNameCombo = 0x47c, kNameEdit = 0x480;
    if (HWND combo = GetDlgItem(dialog, kNameCombo)) {
        if (HWND edit = FindWindowExW(combo, nullptr, L"Edit", nullptr)) return edit;
        if (HWND inner = FindWindowExW(combo, nullptr, L"ComboBox", nullptr))
            return FindWindowExW(inner, nullptr, L"Edit", nullptr);
    }
    return GetDlgItem(dialog, kNameEdit);
}

// The thread's visible dialogs: the file dialog, and any box it shows over itself.
struct Shown {
    HWND files = nullptr;
    std::vector<HWND> others;
};
Shown ShownDialogs()
{
    Shown shown;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM out) -> BOOL {
            auto& s = *reinterpret_cast<Shown*>(out);
            if (!IsDialogWindow(window)) return TRUE;
            if (NameBox(window) && !s.files)
                s.files = window;
            else
                s.others.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&shown));
    return shown;
}

void Stop()
{
    KillTimer(nullptr, g_typing.timer);
    g_typing = {};
}

void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD)
{
    const Shown shown = ShownDialogs();
    ++g_typing.ticks;
    if (!g_typing.pressed) {
        if (!shown.files) {
            if (g_typing.ticks > kGiveUpTicks) Stop();
            return;
        }
        SendMessageW(NameBox(shown.files), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(g_typing.path.c_str()));
        PostMessageW(shown.files, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(shown.files, IDOK)));
        g_typing.pressed = true;
        g_typing.ticks = 0;
        return;
    }
    if (!shown.files) {
        Stop(); // accepted
        return;
    }
    // A dialog that refuses the name (saying why in a box of its own) is given up, so that the
    // test fails rather than waits.
    if (g_typing.ticks < kRefusedAfterTicks) return;
    for (HWND box : shown.others) {
        PostMessageW(box, WM_COMMAND, IDNO, 0); // a Yes/No question has no Cancel
        PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
    }
    PostMessageW(shown.files, WM_COMMAND, IDCANCEL, 0);
    Stop();
}

} // namespace

void RealFileDialogs::TypeInNext(const std::string& folder, const std::string& name)
{
    std::wstring path = Utf8ToUtf16(folder + "\\" + name);
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    if (g_typing.timer) Stop();
    g_typing.path = path;
    g_typing.timer = SetTimer(nullptr, 0, kTickMs, Tick);
}
