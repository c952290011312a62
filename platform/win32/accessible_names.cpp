// Accessible names through IAccPropServices, the annotation service of Windows' accessibility.
#include "accessible_names.h"

#include "control_names.h"
#include "ui_text.h"
#include "wnd.h"

#include <initguid.h>
#include <oleacc.h>

#include <string>
#include <utility>
#include <vector>

namespace {
// The service, made on first use on the user-interface thread; null where the system has none.
IAccPropServices* Annotations()
{
    static IAccPropServices* services = [] {
        IAccPropServices* made = nullptr;
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); // already initialised serves as well
        CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                         reinterpret_cast<void**>(&made));
        return made;
    }();
    return services;
}

std::vector<std::pair<HWND, std::wstring>> g_held;       // user-interface thread only
std::vector<std::pair<HWND, std::wstring>> g_statusBars; // with their descriptions
} // namespace

void SetAccessibleWindowName(HWND window, const char* name)
{
    if (window && name && *name) g_held.emplace_back(window, ShownText(name));
}

bool AccessibleNamesHeld() { return !g_held.empty() || !g_statusBars.empty(); }

void GiveAccessibleNames()
{
    if (!AccessibleNamesHeld()) return;
    IAccPropServices* services = Annotations();
    for (const auto& [window, name] : g_held)
        if (services && IsWindow(window))
            services->SetHwndPropStr(window, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, PROPID_ACC_NAME,
                                     name.c_str());
    // A status bar's name stays its window text, which the system announces on each change.
    for (const auto& [window, description] : g_statusBars) {
        if (!services || !IsWindow(window)) continue;
        VARIANT role;
        VariantInit(&role);
        role.vt = VT_I4;
        role.lVal = ROLE_SYSTEM_STATUSBAR;
        services->SetHwndProp(window, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, PROPID_ACC_ROLE, role);
        services->SetHwndPropStr(window, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                                 PROPID_ACC_DESCRIPTION, description.c_str());
    }
    g_held.clear();
    g_statusBars.clear();
}

void NameControl(const DialogTemplate& dialog, int index, HWND control)
{
    SetAccessibleWindowName(control, ControlAccessibleName(dialog, index).c_str());
}

void CWnd::SetAccessibleName(LPCSTR name) { SetAccessibleWindowName(m_widget, name); }

void CWnd::ExposeAsStatusBar(LPCSTR description)
{
    if (m_widget) g_statusBars.emplace_back(m_widget, ShownText(description ? description : ""));
}
