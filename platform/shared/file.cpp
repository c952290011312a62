// Text lines of files, the same on every system.
#include "file.h"

#include <cstdio>
#include <string>

BOOL CStdioFile::ReadString(CString& line)
{
    bool tooLong = false;
    return ReadString(line, std::string::npos, tooLong);
}

BOOL CStdioFile::ReadString(CString& line, size_t maxLength, bool& tooLong)
{
    tooLong = false;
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
        if (text.size() == maxLength) {
            tooLong = true; // the rest is read past, a byte at a time
            continue;
        }
        text += static_cast<char>(c);
    }
    line = CString(std::move(text));
    return TRUE;
}

long long CFile::GetLength() const
{
    if (!m_file) return 0;
    const long here = std::ftell(m_file);
    if (here < 0 || std::fseek(m_file, 0, SEEK_END) != 0) return 0;
    const long end = std::ftell(m_file);
    std::fseek(m_file, here, SEEK_SET);
    return end < 0 ? 0 : end;
}

long long CFile::GetPosition() const
{
    const long here = m_file ? std::ftell(m_file) : -1;
    return here < 0 ? 0 : here;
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
