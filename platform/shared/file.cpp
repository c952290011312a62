// Text lines of files, the same on every system.
#include "file.h"

#include <cstdio>
#include <string>

BOOL CStdioFile::ReadString(CString& line)
{
    if (!m_file) return FALSE;
    std::string text;
    int c = getc_unlocked(m_file);
    if (c == EOF) return FALSE;
    // A line ends at LF, at CR LF, or at a CR on its own (files written on older systems).
    for (; c != EOF && c != '\n'; c = getc_unlocked(m_file)) {
        if (c == '\r') {
            const int next = getc_unlocked(m_file);
            if (next != '\n' && next != EOF) ungetc(next, m_file);
            break;
        }
        text += static_cast<char>(c);
    }
    line = CString(std::move(text));
    return TRUE;
}

BOOL CStdioFile::WriteString(LPCSTR text)
{
    if (!m_file || m_failed) return FALSE;
    for (const char* p = text; *p; ++p) {
        if (*p == '\n' && std::fputc('\r', m_file) == EOF) m_failed = true;
        if (std::fputc(*p, m_file) == EOF) m_failed = true;
    }
    return !m_failed;
}
