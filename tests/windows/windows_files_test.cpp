// Files, settings and errors of the Windows build, under Wine or on Windows: the settings file
// in %APPDATA%\tq5m unless TQ5M_HOME names a folder, UTF-8 names that reach the disk as the same
// characters, writes that replace a file whole or leave it as it was, and Windows' errors in
// words and in what they mean to the program.
#include "app/program_identity.h"
#include "com_ports.h"
#include "file.h"
#include "kernel.h"
#include "profile.h"
#include "serial/open_failure.h"
#include "serial_devices.h"
#include "utf16.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A fresh folder under the system's temporary folder, gone with the object.
class TempFolder {
public:
    TempFolder()
    {
        wchar_t base[MAX_PATH + 1];
        GetTempPathW(MAX_PATH + 1, base);
        static int count = 0;
        m_path = Utf16ToUtf8(base) + "tq5m-test-" + std::to_string(GetCurrentProcessId()) + "-"
                 + std::to_string(++count);
        CreateDirectoryW(Utf8ToUtf16(m_path).c_str(), nullptr);
    }
    ~TempFolder() { Remove(m_path); }
    const std::string& path() const { return m_path; }

private:
    static void Remove(const std::string& folder)
    {
        WIN32_FIND_DATAW entry;
        const HANDLE find = FindFirstFileW(Utf8ToUtf16(folder + "\\*").c_str(), &entry);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const std::string name = Utf16ToUtf8(entry.cFileName);
                if (name == "." || name == "..") continue;
                const std::string path = folder + "\\" + name;
                if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    Remove(path);
                else
                    DeleteFileW(Utf8ToUtf16(path).c_str());
            } while (FindNextFileW(find, &entry));
            FindClose(find);
        }
        RemoveDirectoryW(Utf8ToUtf16(folder).c_str());
    }
    std::string m_path;
};

// The names in a folder as Windows lists them, in UTF-8.
std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW entry;
    const HANDLE find = FindFirstFileW(Utf8ToUtf16(folder + "\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = Utf16ToUtf8(entry.cFileName);
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return names;
}

// The bytes of a file, read by its UTF-16 name.
std::string Bytes(const std::wstring& path)
{
    std::string bytes;
    if (FILE* file = _wfopen(path.c_str(), L"rb")) {
        char block[4096];
        size_t n = 0;
        while ((n = std::fread(block, 1, sizeof block, file)) > 0) bytes.append(block, n);
        std::fclose(file);
    }
    return bytes;
}

void SetVariable(const char* name, const std::string& value)
{
    _wputenv_s(Utf8ToUtf16(name).c_str(), Utf8ToUtf16(value).c_str());
}

class WindowsFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallTunerHostIdentity();
        SetVariable("TQ5M_HOME", "");
        SetVariable("APPDATA", appData.path());
    }
    TempFolder appData;
    TempFolder work;
};

constexpr const char* kProjectName = "\xC3\x9C"
                                     "bertragung M\xC3\xBC"
                                     "nchen.TQ5M"; // Übertragung München

} // namespace

TEST(Utf16, RoundTripsAndMarksWhatIsNotUtf8)
{
    EXPECT_EQ(Utf8ToUtf16(kProjectName), L"\u00DCbertragung M\u00FCnchen.TQ5M");
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(kProjectName)), kProjectName);
    EXPECT_EQ(Utf8ToUtf16("a\xFF"
                          "b"),
              L"a\uFFFDb");
    EXPECT_EQ(Utf8ToUtf16(""), L"");
}

TEST(WindowsErrors, HaveWordsAndAMeaning)
{
    const struct {
        DWORD error;
        SystemErrorKind kind;
    } cases[] = {
        {ERROR_FILE_NOT_FOUND, SystemErrorKind::Missing},
        {ERROR_ACCESS_DENIED, SystemErrorKind::Busy},        // how Windows refuses a port held elsewhere
        {ERROR_OPERATION_ABORTED, SystemErrorKind::Missing}, // a read its driver cancelled: the device went
        {ERROR_DEVICE_REMOVED, SystemErrorKind::Missing},
        {ERROR_INVALID_HANDLE, SystemErrorKind::HandleClosed},
        {ERROR_ALREADY_EXISTS, SystemErrorKind::Exists},
        {ERROR_NOT_SUPPORTED, SystemErrorKind::NotSerial},
        {ERROR_DISK_FULL, SystemErrorKind::Other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(KindOfSystemError(static_cast<int>(c.error)), c.kind);
        const std::string words = SystemErrorText(static_cast<int>(c.error));
        ASSERT_FALSE(words.empty());
        EXPECT_EQ(words.find_first_of("\r\n"), std::string::npos) << words;
        EXPECT_NE(words.back(), '.') << words;
    }
    EXPECT_EQ(KindOfSystemError(SystemErrorOfKind(SystemErrorKind::Exists)), SystemErrorKind::Exists);
}

TEST(WindowsErrors, APortThatIsNotThereIsToldWithThePortsThatAre)
{
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(OpenSerialLine("com13"), INVALID_HANDLE_VALUE);
    const int error = LastSystemError();
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
    // The second paragraph of the error box: no such port, and the ports there are.
    std::string listed;
    for (const SerialDevice& d : ScanSerialDevices(DeviceTree::System()))
        listed += (listed.empty() ? "" : ", ") + d.path;
    EXPECT_EQ(OpenFailureReason("com13", error).str(),
              "The system has no port com13 now: " + SystemErrorText(error) + ". "
                  + (listed.empty() ? "It lists no serial ports." : "The ports it lists: " + listed + "."));
    EXPECT_EQ(OpenFailureReason("com0", error).str(), "com0 names no com port.");
    // Any other reason in the system's own words.
    EXPECT_EQ(OpenFailureReason("com13", ERROR_INVALID_PARAMETER).str(),
              "com13: " + SystemErrorText(ERROR_INVALID_PARAMETER) + ".");
}

TEST_F(WindowsFiles, SettingsLiveInTheApplicationDataFolder)
{
    EXPECT_EQ(WindowsDirectory(), appData.path() + "\\tq5m");
    EXPECT_EQ(ProfileFilePath("CV_TQ5M").str(), appData.path() + "\\tq5m\\CV_TQ5M");
    EXPECT_EQ(GetPrivateProfileIntA("Commport", "Port", 7, "CV_TQ5M"), 7u) << "no file yet: the default";

    ASSERT_TRUE(WritePrivateProfileStringA("Commport", "Port", "12", "CV_TQ5M"));
    EXPECT_EQ(Bytes(Utf8ToUtf16(appData.path() + "\\tq5m\\CV_TQ5M")), "[Commport]\r\nPort=12\r\n")
        << "lines end in CR LF, as Windows' own profile files";
    EXPECT_EQ(GetPrivateProfileIntA("Commport", "Port", 0, "CV_TQ5M"), 12u);

    // A rewrite keeps the rest byte for byte and leaves no temporary file.
    ASSERT_TRUE(WritePrivateProfileStringA("Other", "Key", "x", "CV_TQ5M"));
    ASSERT_TRUE(WritePrivateProfileStringA("Commport", "Port", "3", "CV_TQ5M"));
    EXPECT_EQ(Bytes(Utf8ToUtf16(appData.path() + "\\tq5m\\CV_TQ5M")),
              "[Commport]\r\nPort=3\r\n[Other]\r\nKey=x\r\n");
    EXPECT_EQ(Names(appData.path() + "\\tq5m"), std::vector<std::string>{"CV_TQ5M"});

    // A file with LF alone (written elsewhere) reads as well; its own lines stay as they were.
    {
        FILE* file = _wfopen(Utf8ToUtf16(appData.path() + "\\tq5m\\CV_TQ5M").c_str(), L"wb");
        ASSERT_NE(file, nullptr);
        std::fputs("[Window]\nX=1\n[Commport]\nPort=8\n", file);
        std::fclose(file);
    }
    EXPECT_EQ(GetPrivateProfileIntA("Commport", "Port", 0, "CV_TQ5M"), 8u);
    ASSERT_TRUE(WritePrivateProfileStringA("Window", "Y", "2", "CV_TQ5M"));
    EXPECT_EQ(Bytes(Utf8ToUtf16(appData.path() + "\\tq5m\\CV_TQ5M")),
              "[Window]\nX=1\nY=2\r\n[Commport]\nPort=8\n");
    EXPECT_EQ(GetPrivateProfileIntA("Commport", "Port", 0, "CV_TQ5M"), 8u);
}

TEST_F(WindowsFiles, TheHomeVariableNamesTheFolderOutright)
{
    const std::string home = work.path() + "\\" + kProjectName + " home";
    SetVariable("TQ5M_HOME", home);
    EXPECT_EQ(WindowsDirectory(), home);
    ASSERT_TRUE(WritePrivateProfileStringA("Commport", "Port", "5", "CV_TQ5M"));
    EXPECT_EQ(Bytes(Utf8ToUtf16(home + "\\CV_TQ5M")), "[Commport]\r\nPort=5\r\n");
    EXPECT_EQ(GetPrivateProfileIntA("Commport", "Port", 0, "CV_TQ5M"), 5u);
    EXPECT_TRUE(Names(appData.path()).empty()) << "nothing in %APPDATA%";
}

TEST_F(WindowsFiles, AProjectKeepsItsNameOnDisk)
{
    const std::string path = work.path() + "\\" + kProjectName;
    CStdioFile out;
    ASSERT_TRUE(out.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeText
                                           | CFile::modeReplaceAtomically));
    EXPECT_EQ(out.GetFileName(), kProjectName);
    ASSERT_TRUE(out.WriteString("[Project]\nName=M\xC3\xBCnchen\n"));
    ASSERT_TRUE(out.Close());

    EXPECT_EQ(Names(work.path()), std::vector<std::string>{kProjectName});
    EXPECT_EQ(Bytes(Utf8ToUtf16(path)), "[Project]\r\nName=M\xC3\xBCnchen\r\n");

    CStdioFile in;
    ASSERT_TRUE(in.Open(path.c_str(), CFile::modeRead | CFile::typeText));
    CString line;
    std::vector<std::string> lines;
    while (in.ReadString(line)) lines.push_back(line.str());
    EXPECT_EQ(lines, (std::vector<std::string>{"[Project]", "Name=M\xC3\xBCnchen"}));
}

TEST_F(WindowsFiles, AReplacementIsWholeOrNothing)
{
    const std::string path = work.path() + "\\" + kProjectName;
    for (const char* text : {"first\n", "second, longer\n"}) {
        CStdioFile out;
        ASSERT_TRUE(
            out.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::modeReplaceAtomically));
        ASSERT_TRUE(out.WriteString(text));
        ASSERT_TRUE(out.Close());
    }
    EXPECT_EQ(Bytes(Utf8ToUtf16(path)), "second, longer\r\n");

    CStdioFile abandoned;
    ASSERT_TRUE(
        abandoned.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::modeReplaceAtomically));
    ASSERT_TRUE(abandoned.WriteString("never kept\n"));
    abandoned.Abort();
    EXPECT_EQ(Bytes(Utf8ToUtf16(path)), "second, longer\r\n");
    EXPECT_EQ(Names(work.path()), std::vector<std::string>{kProjectName}) << "no temporary file left";

    CStdioFile missing;
    EXPECT_FALSE(missing.Open((work.path() + "\\no folder\\x.TQ5M").c_str(),
                              CFile::modeCreate | CFile::modeWrite | CFile::modeReplaceAtomically));
}

// A device is refused for what it is by its name, before anything opens it (a serial port
// opened would raise its lines and stay held), and keeps the name it was given. A pipe of this
// process tells whether anyone opened it.
TEST_F(WindowsFiles, DevicesAreRefusedByNameBeforeOpening)
{
    const std::string pipe = "\\\\.\\pipe\\tq5m-test-" + std::to_string(GetCurrentProcessId());
    const HANDLE server = CreateNamedPipeW(Utf8ToUtf16(pipe).c_str(), PIPE_ACCESS_DUPLEX,
                                           PIPE_TYPE_BYTE | PIPE_NOWAIT, 1, 0, 0, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    const std::string folder = work.path();
    const std::string devices[] = {
        "NUL",
        "nul",
        "CON",
        "COM1",
        "com1:",
        "LPT1",
        "AUX",
        "PRN",
        "CONOUT$",
        "COM\xC2\xB9",
        "\\\\.\\COM1",
        "\\\\.\\anything",
        "//./COM2",
        pipe,
        "\\\\?\\GLOBALROOT\\Device\\Null",
        "C:NUL",
        folder + "\\NUL.txt",
        folder + "\\con.TQ5M",
        folder + "\\Com3 .TQ5M",
        folder + "/aux.x.y",
        folder + "\\lpt9.",
    };
    for (const std::string& name : devices) {
        SCOPED_TRACE(name);
        CFile file;
        EXPECT_FALSE(file.Open(name.c_str(), CFile::modeRead));
        EXPECT_EQ(file.RefusedKind(), CFile::Kind::Device);
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(file.GetFilePath().str(), name);
    }
    EXPECT_FALSE(ConnectNamedPipe(server, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_LISTENING)) << "the pipe was opened";
    CloseHandle(server);

    // Files whose names only look like a device's are files.
    for (const char* name :
         {"NULL.TQ5M", "CONSOLE.TQ5M", "COM10.TQ5M", "LPT.TQ5M", "nul-and-void.TQ5M", "aux_1"}) {
        SCOPED_TRACE(name);
        const std::string path = folder + "\\" + name;
        FILE* created = _wfopen(Utf8ToUtf16(path).c_str(), L"wb");
        ASSERT_NE(created, nullptr);
        std::fclose(created);
        CFile file;
        EXPECT_TRUE(file.Open(path.c_str(), CFile::modeRead));
        EXPECT_EQ(file.RefusedKind(), CFile::Kind::NotRefused);
    }
    CFile longName;
    EXPECT_TRUE(longName.Open(("\\\\?\\" + folder + "\\NULL.TQ5M").c_str(), CFile::modeRead))
        << "a \\\\?\\ path of a drive names a file";
}

// What a port is, from what SetupAPI says of its device (Wine's ports have no devices, so the
// list under Wine shows only the map's device objects).
TEST(WindowsPorts, ADescriptionSaysWhatThePortIsFromWhatTheSystemSays)
{
    const UsbInstanceId ftdi = ParseUsbInstanceId("USB\\VID_0403&PID_6001\\A10KX2B0");
    const UsbInstanceId noNames = ParseUsbInstanceId("USB\\VID_067B&PID_2303\\5&1A2B3C4D&0&2");
    const struct {
        int number;
        PortFacts facts;
        bool known;
        const char* shown;
    } cases[] = {
        {3,
         {"USB Serial Port (COM3)", "FTDI", "FT232R USB UART", ftdi},
         true,
         "USB Serial Port; FTDI FT232R USB UART, serial A10KX2B0"},
        {1, {"Communications Port (COM1)", "(Standard port types)", "", {}}, true, "Communications Port"},
        // Another port's number in the name stays: it is part of the name.
        {4, {"Link to (COM40)", "", "", {}}, true, "Link to (COM40)"},
        {6, {"", "", "", noNames}, true, "USB device 067b:2303"},
        {7, {"", "", "", {}}, true, "serial port \\Device\\Serial6"},
        {7, {}, false, "serial port \\Device\\Serial6"},
        // A device's own strings cannot break the row.
        {8,
         {"Port\tA (COM8)", "", "", {}},
         true,
         "Port\xe2\x90\x89"
         "A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        const std::string object = "\\Device\\Serial" + std::to_string(c.number - 1);
        EXPECT_EQ(PortDescription(c.number, c.known ? &c.facts : nullptr, object), c.shown);
    }
}
