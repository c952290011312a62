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

std::vector<std::pair<HWND, std::wstring>> g_held; // user-interface thread only
} // namespace

void SetAccessibleWindowName(HWND window, const char* name)
{
    if (window && name && *name) g_held.emplace_back(window, ShownText(name));
}

bool AccessibleNamesHeld() { return !g_held.empty(); }

void GiveAccessibleNames()
{
    if (g_held.empty()) return;
    IAccPropServices* services = Annotations();
    for (const auto& [window, name] : g_held)
        if (services && IsWindow(window))
            services->SetHwndPropStr(window, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, PROPID_ACC_NAME,
                                     name.c_str());
    g_held.clear();
}

void NameControl(const DialogTemplate& dialog, int index, HWND control)
{
    SetAccessibleWindowName(control, ControlAccessibleName(dialog, index).c_str());
}

void CWnd::SetAccessibleName(LPCSTR name) { SetAccessibleWindowName(m_widget, name); }
