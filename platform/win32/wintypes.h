// On Windows, Win32's types, constants and message numbers are the system's own.
#pragma once

#include <windows.h>
