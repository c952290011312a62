// Window texts as the program set them.
#include "window_text.h"

#include "ui_text.h"
#include "window_state.h"

namespace {
// bytes holds what the program passed; shown holds the UTF-16 sent to the window. The bytes apply
// only while the window still shows exactly that.
struct GivenText {
    std::string bytes;
    std::wstring shown;
};
// Each window given a text holds it.
constexpr WindowState<GivenText> kGiven(L"platform.GivenText");
// A counter rather than a flag, so a SetProgramText nested inside a change handler keeps it above
// 0 until the outer call returns.
int g_setting = 0;

std::wstring ShownNow(HWND window)
{
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    // GetWindowTextW returns the count without the terminator, and the resize trims to it.
    text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), length + 1)));
    return text;
}
} // namespace

void SetProgramText(HWND window, const std::string& text)
{
    if (!window) return;
    GivenText given{text, ShownText(text)};
    ++g_setting;
    SetWindowTextW(window, given.shown.c_str());
    --g_setting;
    kGiven.Keep(window, std::move(given));
}

std::string ProgramText(HWND window)
{
    if (!window) return {};
    const std::wstring shown = ShownNow(window);
    // If the operator has edited the text, shown no longer matches, and the text is converted as
    // UTF-8.
    if (const GivenText* given = kGiven.Of(window); given && given->shown == shown) return given->bytes;
    return TextFromWindows(shown);
}

void ForgetProgramText(HWND window) { kGiven.Forget(window); }

bool SettingProgramText() { return g_setting > 0; }
