// Reading and writing project files.
#include "project_text.h"

#include "foreign_text.h"
#include "kernel.h"
#include "protocol_numbers.h"
#include "reply_parser.h"
#include "serial/framer.h"

namespace {
const char* KindName(CFile::Kind kind)
{
    switch (kind) {
    case CFile::Kind::NamedPipe: return "a named pipe";
    case CFile::Kind::Socket: return "a socket";
    case CFile::Kind::Device: return "a device";
    case CFile::Kind::Folder: return "a folder";
    default: return "not a regular file";
    }
}
} // namespace

std::string ProjectFileFailure(const CFile& file, int error)
{
    const std::string path = ForeignText(file.GetFilePath().str(), kWholeText);
    // A refused kind (pipe, socket, device, folder or other) takes precedence, and the error
    // number is then not shown.
    if (file.RefusedKind() != CFile::Kind::NotRefused)
        return path + " is " + KindName(file.RefusedKind()) + ", not a project file";
    return path + ": " + SystemErrorText(error);
}

ProjectWrite WriteProjectFile(CStdioFile& file, const CString& path, int serviceCount,
                              const std::function<ServiceEntry(int)>& serviceAt,
                              const TunerSettings (&settings)[2])
{
    // If the open fails, the system error is taken at once and the outcome is NotCreated.
    if (!file.Open(path,
                   CFile::modeCreate | CFile::modeWrite | CFile::typeText | CFile::modeReplaceAtomically))
        return {ProjectWrite::Outcome::NotCreated, LastSystemError()};
    // Each service becomes a DAB-services reply line "1,6,0,<n>,<SID>,<label>" with n counting
    // from 1. ParseReply drops a service line whose index is 0.
    for (int i = 0; i < serviceCount; ++i) {
        const ServiceEntry service = serviceAt(i);
        file.WriteString(FormatString("1,%d,0,%d,%ld,%s\n", kCmdDabServices, i + 1,
                                      static_cast<long>(service.serviceId), service.label.c_str()));
    }
    const TunerSettings& t1 = settings[0];
    const TunerSettings& t2 = settings[1];
    // Each line reads as a settings reply: tuner, 25, error 0, the setting number, then four
    // values. No RF debounce line is written, so reading a project leaves each tuner's RF debounce
    // as it was.
    const char* line = "%d,%d,0,%d,%d,%d,%d,%d\n";
    file.WriteString(FormatString(line, 1, kCmdSettings, kSettingLock, t1.lock, 0, 0, 0));
    file.WriteString(FormatString(line, 1, kCmdSettings, kSettingServiceId, t1.serviceId, 0, 0, 0));
    // Tuner 1's Log DLS line carries the monitor seconds, Tuner 2's a 0: saved files hold these bytes.
    file.WriteString(FormatString(line, 1, kCmdSettings, kSettingLogDls, t1.logDls, t1.monitorDlsSec, 0, 0));
    file.WriteString(
        FormatString(line, 1, kCmdSettings, kSettingMonitorDls, t1.monitorDls, t1.monitorDlsSec, 0, 0));
    file.WriteString(FormatString(line, 2, kCmdSettings, kSettingLock, t2.lock, 0, 0, 0));
    file.WriteString(FormatString(line, 2, kCmdSettings, kSettingServiceId, t2.serviceId, 0, 0, 0));
    file.WriteString(FormatString(line, 2, kCmdSettings, kSettingLogDls, t2.logDls, 0, 0, 0));
    file.WriteString(
        FormatString(line, 2, kCmdSettings, kSettingMonitorDls, t2.monitorDls, t2.monitorDlsSec, 0, 0));
    // Close is where a failure to finish the new file shows. OldContentLost tells which of the two
    // outcomes applies.
    if (!file.Close())
        return {file.OldContentLost() ? ProjectWrite::Outcome::NotWrittenOldLost
                                      : ProjectWrite::Outcome::NotWrittenOldKept,
                LastSystemError()};
    // A default ProjectWrite means Written with error 0.
    return {};
}

bool OpenProjectFile(CStdioFile& file, const CString& path)
{
    return file.Open(path, CFile::modeRead | CFile::typeText);
}

ProjectRead ReadProjectFile(CStdioFile& file, const std::function<bool(const CString&)>& line)
{
    ProjectRead read;
    bool tooLong = false;
    CString text;
    // A reply holds no more than a frame does; the rest of a longer line can mean nothing.
    while (file.ReadString(text, CReplyFramer::kMaxFrameText, tooLong)) {
        // Lines are parsed only until one counts. A file with no line that means something as a
        // reply ends with anyProjectLine false.
        if (!read.anyProjectLine)
            read.anyProjectLine = ParseReply(text.str()).kind != ReplyMeaning::Kind::Ignored;
        // `line` is called for every line, ignored ones included. Returning false stops the
        // reading and clears finished, while end of file leaves finished true.
        if (!line(text)) {
            read.finished = false;
            break;
        }
    }
    // The file is closed on both paths, so the caller never closes it.
    file.Close();
    return read;
}
