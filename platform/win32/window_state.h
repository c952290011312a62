// What the layer keeps of a window lives with the window itself, as a property of the window
// under a name of the layer's: kept as the window is made or first given it, deleted as the
// window goes away (the calls that forget it), so that no table beside the windows outlives
// them. State read on every message a window gets (a list box's entries, a dialog's layout)
// goes in the window's GWLP_USERDATA instead, which the layer leaves free on its dialogs and
// controls: Wine answers GetPropW from its server, a round trip each time. User-interface
// thread only.
#pragma once

#include "wintypes.h"

#include <memory>
#include <utility>

// One kind of state, kept with each window that has it: under the property `name`, or in
// GWLP_USERDATA when `name` is null.
template <typename State> class WindowState {
public:
    explicit constexpr WindowState(const wchar_t* name)
        : m_name(name)
    {
    }

    // The window's state; null for a window without it.
    State* Of(HWND window) const
    {
        if (!window) return nullptr;
        return static_cast<State*>(m_name
                                       ? GetPropW(window, m_name)
                                       : reinterpret_cast<void*>(GetWindowLongPtrW(window, GWLP_USERDATA)));
    }

    // Gives the window `state` in place of what it had; null when the system refuses the property.
    State* Keep(HWND window, State state) const
    {
        if (State* kept = Of(window)) {
            *kept = std::move(state);
            return kept;
        }
        if (!window) return nullptr;
        auto owned = std::make_unique<State>(std::move(state));
        if (m_name) {
            if (!SetPropW(window, m_name, owned.get())) return nullptr;
        } else {
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owned.get()));
        }
        return owned.release();
    }

    // Deletes what the window had.
    void Forget(HWND window) const
    {
        if (!window) return;
        if (m_name)
            delete static_cast<State*>(RemovePropW(window, m_name));
        else
            delete reinterpret_cast<State*>(SetWindowLongPtrW(window, GWLP_USERDATA, 0));
    }

private:
    const wchar_t* m_name;
};

// A yes or no kept with a window: yes while the window has the property.
class WindowFlag {
public:
    explicit constexpr WindowFlag(const wchar_t* name)
        : m_name(name)
    {
    }

    bool Of(HWND window) const { return window && GetPropW(window, m_name); }
    void Set(HWND window) const
    {
        if (window) SetPropW(window, m_name, reinterpret_cast<HANDLE>(1));
    }
    // Whether the window had it; it has it no more.
    bool Take(HWND window) const { return window && RemovePropW(window, m_name); }

private:
    const wchar_t* m_name;
};
