// Dialogs open beside the others (CDialog::Create): the message loop hands them their keys.
#pragma once

#include "wintypes.h"

bool IsModelessDialog(HWND window);
