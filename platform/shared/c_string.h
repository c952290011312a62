// CString: an 8-bit text value, passed by value, that may hold any byte (NUL included).
#pragma once

// Windows' headers rename LoadString; every use then sees the same name as the declaration.
#include "wintypes.h"

#include <string>
#include <string_view>

class CString {
public:
    CString() = default;
    CString(const char* text)
        : m_text(text ? text : "")
    {
    }
    CString(const char* text, int length)
        : m_text(text, static_cast<size_t>(length))
    {
    }
    CString(std::string text)
        : m_text(std::move(text))
    {
    }
    CString(std::string_view text)
        : m_text(text)
    {
    }

    // printf-style formatting; the result replaces the value.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Loads a string of the string table; FALSE when the table has no such entry.
    int LoadString(unsigned int id);

    int GetLength() const { return static_cast<int>(m_text.size()); }
    bool IsEmpty() const { return m_text.empty(); }
    void Empty() { m_text.clear(); }
    char GetAt(int index) const { return m_text[static_cast<size_t>(index)]; }

    operator const char*() const { return m_text.c_str(); }
    const std::string& str() const { return m_text; }

    CString& operator+=(const CString& other)
    {
        m_text += other.m_text;
        return *this;
    }
    CString& operator+=(char c)
    {
        m_text += c;
        return *this;
    }
    friend CString operator+(CString a, const CString& b)
    {
        a += b;
        return a;
    }
    friend CString operator+(CString a, const char* b)
    {
        a += CString(b);
        return a;
    }
    friend CString operator+(const char* a, const CString& b) { return CString(a) + b; }
    friend bool operator==(const CString& a, const CString& b) { return a.m_text == b.m_text; }
    friend bool operator==(const CString& a, const char* b) { return a.m_text == (b ? b : ""); }

private:
    std::string m_text;
};

// Formats into a new value.
CString FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
