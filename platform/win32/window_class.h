// The names of the program's own window classes: the prefix the program's identity gives them,
// then what the window is for, so that the layer names nothing of the program itself.
#pragma once

#include "kernel.h"

#include <string>
#include <string_view>

// `role` and the prefix are ASCII, as the names of window classes are.
inline std::wstring ProgramWindowClass(std::string_view role)
{
    const std::string name = std::string(GetProgramIdentity().windowClassPrefix).append(role);
    return std::wstring(name.begin(), name.end());
}
