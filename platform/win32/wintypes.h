// On Windows, Win32's types, constants and message numbers are the system's own: the core
// headers, the common controls' (progress bars) and the common dialogs' (file dialog flags).
#pragma once

#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>

// The program keeps its profiles in its own folder, replaced whole (profile.h); Windows' functions
// of these names keep them in the Windows folder. The layer's take the names over.
#define GetPrivateProfileIntA TqGetPrivateProfileIntA
#define WritePrivateProfileStringA TqWritePrivateProfileStringA

// stdio's unlocked byte read under its POSIX name.
#define getc_unlocked _getc_nolock

// The framework's command of the Help key (MFC's number; Windows has none of its own).
constexpr UINT ID_HELP = 0xE146;
