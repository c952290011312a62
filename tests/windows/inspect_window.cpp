// Reads another program's window from outside, as assistive technology would: the end-to-end
// test's eyes under Wine. Texts come through WM_GETTEXT and the UTF-16 list box messages,
// which carry them across processes; each is printed as UTF-8, one a line.
//   inspect_window title TITLE            the window's own text (exit 1 when no such window)
//   inspect_window text TITLE ID          the text of control ID
//   inspect_window list TITLE ID          the entries of list box ID
//   inspect_window statics TITLE          every static text of the window (a message box's words)
//   inspect_window press TITLE ID         tells the window that its button ID was clicked
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::wstring Wide(const char* text)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), n);
    out.resize(static_cast<size_t>(n > 0 ? n - 1 : 0));
    return out;
}

void Print(const std::wstring& text)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                        nullptr);
    std::printf("%s\n", out.c_str());
}

// WM_GETTEXT crosses processes; GetWindowText of another program's control does not.
std::wstring TextOf(HWND window)
{
    const auto length = static_cast<size_t>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
    std::wstring text(length + 1, L'\0');
    const auto got = static_cast<size_t>(
        SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data())));
    text.resize(got);
    return text;
}

int Usage()
{
    std::fprintf(stderr, "usage: inspect_window title|text|list|statics|press TITLE [ID]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return Usage();
    const std::string command = argv[1];
    HWND window = FindWindowW(nullptr, Wide(argv[2]).c_str());
    if (!window) {
        std::fprintf(stderr, "inspect_window: no window titled '%s'\n", argv[2]);
        return 1;
    }
    if (command == "title") {
        Print(TextOf(window));
        return 0;
    }
    if (command == "statics") {
        for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            wchar_t name[32] = L"";
            GetClassNameW(child, name, 32);
            if (lstrcmpiW(name, L"Static") == 0 && IsWindowVisible(child)) Print(TextOf(child));
        }
        return 0;
    }
    if (argc < 4) return Usage();
    HWND control = GetDlgItem(window, std::atoi(argv[3]));
    if (!control) {
        std::fprintf(stderr, "inspect_window: '%s' has no control %s\n", argv[2], argv[3]);
        return 1;
    }
    if (command == "text") {
        Print(TextOf(control));
        return 0;
    }
    if (command == "list") {
        const LRESULT count = SendMessageW(control, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            std::wstring entry(static_cast<size_t>(SendMessageW(control, LB_GETTEXTLEN, i, 0)) + 1, L'\0');
            entry.resize(static_cast<size_t>(
                SendMessageW(control, LB_GETTEXT, i, reinterpret_cast<LPARAM>(entry.data()))));
            Print(entry);
        }
        return 0;
    }
    if (command == "press") {
        // What the button tells its dialog when clicked, whatever has the keyboard.
        return PostMessageW(window, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), BN_CLICKED),
                            reinterpret_cast<LPARAM>(control))
                   ? 0
                   : 1;
    }
    return Usage();
}
