// Accessible names through IAccPropServices, the annotation service of Windows' accessibility.
#include "accessible_names.h"

#include "control_names.h"
#include "ui_text.h"
#include "wnd.h"

#include <initguid.h>
#include <oleacc.h>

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
} // namespace

void SetAccessibleWindowName(HWND window, const char* name)
{
    if (!window || !name || !*name) return;
    if (IAccPropServices* services = Annotations())
        services->SetHwndPropStr(window, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, PROPID_ACC_NAME,
                                 ShownText(name).c_str());
}

void NameControl(const DialogTemplate& dialog, int index, HWND control)
{
    SetAccessibleWindowName(control, ControlAccessibleName(dialog, index).c_str());
}

void CWnd::SetAccessibleName(LPCSTR name) { SetAccessibleWindowName(m_widget, name); }
