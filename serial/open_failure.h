// Why a com port would not open, in words an operator can act on.
#pragma once

#include "c_string.h"

// The reason Open of `name` failed with `error` (the system's number): where the com number leads
// and what is wrong there.
CString OpenFailureReason(const CString& name, int error);
