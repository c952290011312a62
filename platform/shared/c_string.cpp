// printf-style formatting for CString, and the string-table lookup.
#include "c_string.h"

#include "resources.h"

#include <cstdarg>
#include <cstdio>

namespace {
// Formats into a 256-byte stack buffer first; vsnprintf reports the full length needed, so a
// 300-byte result takes a second pass into 301 bytes, the extra byte holding the terminator that
// resize then drops.
std::string FormatV(const char* format, va_list args)
{
    char small[256];
    va_list copy;
    // vsnprintf uses up the list it walks, so the first pass walks a copy and leaves args for the
    // second.
    va_copy(copy, args);
    const int needed = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (needed < 0) return {};
    if (static_cast<size_t>(needed) < sizeof small) return std::string(small, static_cast<size_t>(needed));
    std::string out(static_cast<size_t>(needed) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<size_t>(needed));
    return out;
}
} // namespace

void CString::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    m_text = FormatV(format, args);
    va_end(args);
}

CString FormatString(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    CString result(FormatV(format, args));
    va_end(args);
    return result;
}

// Returns 1 when the entry exists, 0 otherwise; a missing entry still empties the value.
int CString::LoadString(unsigned int id)
{
    const char* text = LookupResourceString(id);
    m_text = text ? text : "";
    return text != nullptr;
}
