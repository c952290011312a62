// Files: CFile keeps a path and an open file; CStdioFile reads and writes text lines
// (CR LF on disk; CR LF, LF or a lone CR when read); CFileDialog asks the operator for a path.
#pragma once

#include "c_string.h"
#include "wintypes.h"

#include <cstdio>
#include <string>

class CWnd;

class CFile {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeCreate = 0x1000,
        typeText = 0x4000,
        // Writes go to a temporary file beside the target (the file a symbolic link leads to),
        // which Close renames over it once every byte is on disk, with the old file's mode and,
        // where allowed, its owner and group. A file with other hard links, or one whose folder
        // takes no new file, is written in place instead: its old content is read first and put
        // back if anything fails. Abort (or a failed Close) leaves the target as it was.
        modeReplaceAtomically = 0x100000,
    };

    CFile() = default;
    virtual ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Records the full path first, then opens; FALSE when the file cannot be opened. Reading
    // takes regular files only, opened without waiting: a named pipe, a socket, a device or a
    // folder is refused at once, and RefusedKind() says what it is.
    virtual BOOL Open(LPCSTR fileName, UINT flags);
    // What a path the last Open refused for its kind is; NotRefused otherwise.
    enum class Kind { NotRefused, NamedPipe, Socket, Device, Folder, Other };
    Kind RefusedKind() const { return m_refusedKind; }
    // The open file's size and the position reached in it, in bytes.
    long long GetLength() const;
    long long GetPosition() const;
    // FALSE when the data could not be committed (atomic mode) or the file not closed cleanly.
    virtual BOOL Close();
    // Closes and throws away what an atomic write produced.
    void Abort();
    // After a failed Close or an Abort of a file written in place: the old content could not be
    // put back either, so the file may hold part of the new one.
    bool OldContentLost() const { return m_oldContentLost; }

    void SetFilePath(LPCSTR path) { m_path = path; }
    CString GetFilePath() const { return m_path; }
    // The last component of the path, with its extension.
    CString GetFileName() const;
    bool IsOpen() const { return m_file != nullptr; }

protected:
    std::FILE* m_file = nullptr;
    bool m_failed = false;

private:
    BOOL OpenInPlace(const std::string& target);

    CString m_path;
    CString m_tempPath;
    std::string m_target; // the file an atomic write replaces
    int m_restoreFd = -1; // written in place: where the old content goes back on failure
    std::string m_oldContent;
    bool m_oldContentLost = false;
    Kind m_refusedKind = Kind::NotRefused;
};

class CStdioFile : public CFile {
public:
    // Reads the next line without its end (LF, CR LF or CR); FALSE at the end of the file.
    BOOL ReadString(CString& line);
    // The same, keeping at most maxLength bytes of a line: the rest of a longer one is read past,
    // never held, and `tooLong` says so.
    BOOL ReadString(CString& line, size_t maxLength, bool& tooLong);
    // Writes the text, each "\n" as CR LF; FALSE once a write has failed.
    BOOL WriteString(LPCSTR text);
};

class CFileDialog {
public:
    CFileDialog(BOOL openFileDialog, LPCSTR defaultExt = nullptr, LPCSTR fileName = nullptr, DWORD flags = 0,
                LPCSTR filter = nullptr, CWnd* parent = nullptr);
    INT_PTR DoModal();
    CString GetPathName() const { return m_path; }

    bool IsOpenDialog() const { return m_open; }
    const CString& DefaultExt() const { return m_defaultExt; }
    const CString& Filter() const { return m_filter; }
    DWORD Flags() const { return m_flags; }
    CWnd* Parent() const { return m_parent; }
    void SetPathName(const CString& path) { m_path = path; }

private:
    bool m_open;
    CString m_defaultExt;
    CString m_path;
    DWORD m_flags;
    CString m_filter;
    CWnd* m_parent;
};
