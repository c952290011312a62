// Profile (INI) files kept in the program's folder (WindowsDirectory()).
#pragma once

#include "c_string.h"
#include "wintypes.h"

// The integer under [section] key of file: leading blanks skipped, then an optional sign and
// decimal digits; the default when the file, section or key is missing or holds no number.
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, int defaultValue, LPCSTR fileName);
// Sets key=value in [section], creating folder, file, section and key as needed; other lines
// are kept as they were. The file is replaced atomically. FALSE when it cannot be written.
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName);
// Where the profile functions keep `fileName`.
CString ProfileFilePath(LPCSTR fileName);
