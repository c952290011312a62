// The protocol's code tables: command codes and reply error codes, with their names.
#pragma once

#include "c_string.h"

struct CodeName {
    int code;
    const char* text; // null in the terminating row
};

extern const CodeName kErrorNames[];
extern const CodeName kCommandNames[];

// The text of the first row with this code, or "<unknown code %d>".
CString LookupCodeName(int code, const CodeName* table);

// A command's name as the operator reads it in the status line: the table's, except that the
// panel's own settings command, which the table does not hold, reads "Settings".
CString OperatorCommandName(int code);
