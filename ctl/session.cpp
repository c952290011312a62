// The tool's commands on one open line.
#include "session.h"

#include "foreign_text.h"
#include "kernel.h"
#include "protocol/project_text.h"
#include "protocol/protocol_numbers.h"
#include "protocol/signal_csv.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <charconv>
#include <cinttypes>
#include <csignal>
#include <map>
#include <thread>

namespace {
using Json = nlohmann::json;
using namespace std::chrono;

// Set by the SIGINT and SIGTERM handlers that Signal installs, and polled by its loop.
std::atomic<bool> g_stopSignal{false};

// An answer that never falls quiet (a module that keeps talking) ends after this many time-outs.
constexpr int kLongestAnswerTimeouts = 20;

// Wall-clock milliseconds since 1970, for the time stamps of signal rows.
std::int64_t NowMs() { return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count(); }

void PrintJson(std::FILE* out, const Json& value)
{
    // Compact, and bytes that are not valid UTF-8 are replaced instead of making dump throw.
    std::fprintf(out, "%s\n", value.dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
}

// Null in the JSON for a field no reply has set.
Json OrNull(bool heard, const Json& value) { return heard ? value : Json(nullptr); }

std::string Seconds(CModuleLine::Clock::duration d)
{
    char text[32];
    // %g keeps it short: 3 s prints "3 s", 0.3 s prints "0.3 s".
    std::snprintf(text, sizeof text, "%g s", duration<double>(d).count());
    return text;
}
} // namespace

// Examples: "1,6" gives tuner 1, command 6, no arguments. "1,6,0,5" gives arguments "0,5". "1" (no
// comma), "1,,6", "1,6x" and " 1,6" all fail, since each number must fill its field exactly.
bool ParseSendCommand(const std::string& text, ModuleCommand& command)
{
    const auto number = [](std::string_view s, int& value) {
        const char* end = s.data() + s.size();
        const auto [stop, error] = std::from_chars(s.data(), end, value);
        return !s.empty() && error == std::errc() && stop == end;
    };
    const size_t first = text.find(',');
    if (first == std::string::npos) return false;
    const size_t second = text.find(',', first + 1);
    const std::string_view all(text);
    if (!number(all.substr(0, first), command.tuner)
        || !number(
            all.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1),
            command.command))
        return false;
    // Everything after the second comma, kept as text.
    command.arguments = second == std::string::npos ? std::string() : text.substr(second + 1);
    return true;
}

// All frames go out before any reply is read. Each reply then updates m_record, reaches `each`,
// and for OneReplyEach counts against what is owed.
int CSession::Exchange(const std::vector<ModuleCommand>& commands, const char* what, Answer answer,
                       const std::function<void(const ReplyMeaning&, const std::string&)>& each)
{
    for (const ModuleCommand& c : commands) {
        if (!m_line.Send(CommandFrame(c))) {
            std::fprintf(stderr, "tq5mdctl: %s: the line failed while sending\n",
                         ForeignText(m_line.Name()).c_str());
            return kExitLine;
        }
    }
    // Replies still owed, by tuner and command.
    std::map<std::pair<int, int>, int> owed;
    if (answer == Answer::OneReplyEach)
        for (const ModuleCommand& c : commands) ++owed[{c.tuner, c.command}];
    // Zero for UntilQuiet, so those answers end only by falling quiet.
    size_t owedCount = answer == Answer::OneReplyEach ? commands.size() : 0;
    int status = kExitDone;
    std::string why;
    // The longest answer is 20 time-outs: 60 s with the default 3 s.
    const int frames = m_line.Collect(
        m_timing.timeout, m_timing.quiet, m_timing.timeout * kLongestAnswerTimeouts,
        [&](const std::string& text) {
            const ReplyMeaning m = ParseReply(text);
            int tuner = 0, command = 0, error = 0;
            // The header is parsed separately, only to count the reply against what is owed.
            if (ParseReplyHeader(text, tuner, command, error))
                if (const auto it = owed.find({tuner, command}); it != owed.end() && it->second > 0) {
                    --it->second;
                    --owedCount;
                }
            // A refusal still counts as a reply and the answer goes on. The status stays
            // kExitRefused unless the line then fails or nothing came.
            if (m.kind == ReplyMeaning::Kind::Refusal) {
                std::fprintf(stderr, "%s\n", ForeignText(RefusalText(m), kWholeText).c_str());
                status = kExitRefused;
            } else if (m.kind == ReplyMeaning::Kind::Service) {
                // AddService returns false past kMaxServices. The warning is printed once per
                // session, because m_serviceTold is never reset here.
                if (!m_record.AddService(m.serviceId, m.text) && !m_serviceTold) {
                    std::fprintf(stderr, "tq5mdctl: more than %zu services: the rest are left out\n",
                                 CModuleRecord::kMaxServices);
                    m_serviceTold = true;
                }
            } else {
                m_record.Apply(m);
            }
            if (each) each(m, text);
            return answer == Answer::OneReplyEach && owedCount == 0;
        },
        why);
    // A failed line outranks any refusal seen before it.
    if (frames < 0) {
        std::fprintf(stderr, "tq5mdctl: %s: %s\n", ForeignText(m_line.Name()).c_str(),
                     ForeignText(why).c_str());
        return kExitLine;
    }
    // No frame at all within the time-out. This is checked only after the line has not failed.
    if (frames == 0) {
        std::fprintf(stderr, "No answer from the module to %s (%s)\n", what,
                     Seconds(m_timing.timeout).c_str());
        return kExitNoAnswer;
    }
    return status;
}

int CSession::Services()
{
    // The list is printed even when the exchange failed, with whatever services the record holds.
    const int status = Exchange({ServiceListQuery()}, "Refresh Services", Answer::UntilQuiet);
    const std::vector<ServiceEntry> services = m_record.Services();
    switch (m_form) {
    case OutputForm::Json: {
        Json list = Json::array();
        for (const ServiceEntry& s : services)
            list.push_back({{"sid", s.serviceId}, {"label", TextAsUtf8(s.label)}});
        PrintJson(m_out, list);
        break;
    }
    case OutputForm::Csv:
        std::fprintf(m_out, "sid,label\n");
        for (const ServiceEntry& s : services)
            std::fprintf(m_out, "%d,%s\n", s.serviceId, CsvField(s.label).c_str());
        break;
    case OutputForm::Text: {
        // Width of the widest SID, so the labels line up: SIDs 5 and 12345 give width 5.
        int width = 1;
        for (const ServiceEntry& s : services)
            width = std::max(width, static_cast<int>(std::to_string(s.serviceId).size()));
        for (const ServiceEntry& s : services)
            std::fprintf(m_out, "%*d  %s\n", width, s.serviceId, ForeignField(s.label, kWholeText).c_str());
        break;
    }
    }
    return status;
}

int CSession::Info()
{
    // version[0] is the system, version[1] and [2] the tuners. mode and signal are indexed by
    // tuner - 1.
    bool version[3] = {false, false, false}, mode[2] = {false, false}, signal[2] = {false, false};
    const int status = Exchange(InformationQueries(), "Information", Answer::OneReplyEach,
                                [&](const ReplyMeaning& m, const std::string&) {
                                    switch (m.kind) {
                                    case ReplyMeaning::Kind::SystemVersion: version[0] = true; break;
                                    case ReplyMeaning::Kind::TunerVersion: version[m.tuner] = true; break;
                                    case ReplyMeaning::Kind::Mode: mode[m.tuner - 1] = true; break;
                                    case ReplyMeaning::Kind::Signal: signal[m.tuner - 1] = true; break;
                                    default: break;
                                    }
                                });
    const std::string system = m_record.systemVersion.str();
    // ModeName may return null; the name is then empty.
    const auto modeName = [&](int t) {
        return std::string(ModeName(m_record.status[t].mode) ? ModeName(m_record.status[t].mode) : "");
    };
    switch (m_form) {
    case OutputForm::Json: {
        Json tuners = Json::array();
        for (int t = 0; t < 2; ++t) {
            const TunerStatus& s = m_record.status[t];
            tuners.push_back(
                {{"tuner", t + 1},
                 {"firmware_version", OrNull(version[t + 1], TextAsUtf8(s.firmwareVersion.str()))},
                 {"mode", OrNull(mode[t], s.mode)},
                 {"mode_name", OrNull(mode[t] && !modeName(t).empty(), modeName(t))},
                 {"signal_level", OrNull(signal[t], s.signalLevel)},
                 {"frequency_khz", OrNull(signal[t], s.frequencyKHz)}});
        }
        PrintJson(m_out, {{"system_version", OrNull(version[0], TextAsUtf8(system))}, {"tuners", tuners}});
        break;
    }
    case OutputForm::Csv:
        std::fprintf(m_out, "tuner,firmware_version,mode,mode_name,signal_level,frequency_khz\n");
        // Row 0 carries only the system version.
        std::fprintf(m_out, "0,%s,,,,\n", CsvField(system).c_str());
        for (int t = 0; t < 2; ++t) {
            const TunerStatus& s = m_record.status[t];
            std::fprintf(m_out, "%d,%s,%s,%s,%s,%s\n", t + 1, CsvField(s.firmwareVersion.str()).c_str(),
                         mode[t] ? std::to_string(s.mode).c_str() : "",
                         CsvField(mode[t] ? modeName(t) : "").c_str(),
                         signal[t] ? std::to_string(s.signalLevel).c_str() : "",
                         signal[t] ? std::to_string(s.frequencyKHz).c_str() : "");
        }
        break;
    case OutputForm::Text:
        std::fprintf(m_out, "System version      %s\n", ForeignField(system, kWholeText).c_str());
        for (int t = 0; t < 2; ++t) {
            const TunerStatus& s = m_record.status[t];
            std::fprintf(m_out, "Tuner %d firmware    %s\n", t + 1,
                         ForeignField(s.firmwareVersion.str(), kWholeText).c_str());
            if (mode[t])
                std::fprintf(m_out, "Tuner %d mode        %d %s\n", t + 1, s.mode, modeName(t).c_str());
            else
                std::fprintf(m_out, "Tuner %d mode\n", t + 1);
            if (signal[t]) {
                std::fprintf(m_out, "Tuner %d signal     %d\n", t + 1, s.signalLevel);
                std::fprintf(m_out, "Tuner %d frequency  %d kHz\n", t + 1, s.frequencyKHz);
            } else {
                std::fprintf(m_out, "Tuner %d signal\nTuner %d frequency\n", t + 1, t + 1);
            }
        }
        break;
    }
    return status;
}

int CSession::Signal(double everySeconds, long count)
{
    // The mode and service label of each row come from the last Get Service reply, asked for
    // with the first round and every 10 s, as the Signal Monitor asks.
    constexpr auto kServiceEvery = seconds(10);
    // -1 until a Get Service reply for that tuner comes.
    int mode[2] = {-1, -1};
    std::string label[2];
    int status = kExitDone;
    // Interrupted, the loop ends at its next wait rather than in the middle of a row.
    g_stopSignal = false;
    const auto stop = [](int) { g_stopSignal = true; };
    // The previous handlers are put back before returning.
    const auto previousInt = std::signal(SIGINT, stop);
    const auto previousTerm = std::signal(SIGTERM, stop);
    if (m_form == OutputForm::Csv) std::fprintf(m_out, "%s\n", kSignalCsvHeader);
    const steady_clock::time_point start = steady_clock::now();
    steady_clock::time_point nextService = start;
    for (long round = 0; (count == 0 || round < count) && !g_stopSignal; ++round) {
        if (round > 0) {
            // Due times count from the start, not from the end of the previous round, so rounds do
            // not drift. With every 2, rounds are due at 0, 2, 4 s.
            const auto due = start
                             + duration_cast<steady_clock::duration>(
                                 duration<double>(everySeconds * static_cast<double>(round)));
            // Sleeps at most 100 ms at a time, so an interruption is noticed within about 100 ms.
            while (!g_stopSignal && steady_clock::now() < due)
                std::this_thread::sleep_for(
                    std::min<steady_clock::duration>(due - steady_clock::now(), milliseconds(100)));
            if (g_stopSignal) break;
        }
        // Get Service first, so that the round's rows carry what it says.
        std::vector<ModuleCommand> commands;
        // Asked in the first round, then in the first round that starts at least 10 s after the
        // last ask.
        if (steady_clock::now() >= nextService) {
            commands = ServiceQueries();
            nextService = steady_clock::now() + kServiceEvery;
        }
        for (const ModuleCommand& c : SignalQueries()) commands.push_back(c);
        const int result =
            Exchange(commands, "Get Signal", Answer::OneReplyEach,
                     [&](const ReplyMeaning& m, const std::string& text) {
                         // Only a Mode reply to Get Service carries the label.
                         if (m.kind == ReplyMeaning::Kind::Mode && m.command == kCmdGetService) {
                             mode[m.tuner - 1] = m.mode;
                             label[m.tuner - 1] = ServiceLabelOf(text);
                         }
                         if (m.kind != ReplyMeaning::Kind::Signal) return;
                         const std::int64_t now = NowMs();
                         const int t = m.tuner - 1;
                         switch (m_form) {
                         case OutputForm::Json:
                             PrintJson(m_out, {{"time", LocalIsoTime(now)},
                                               {"tuner", m.tuner},
                                               {"signal_level", m.signalLevel},
                                               {"frequency_khz", m.frequencyKHz}});
                             break;
                         case OutputForm::Csv:
                             std::fprintf(m_out, "%s\n",
                                          SignalCsvRow(m.tuner, {now, m.signalLevel, m.frequencyKHz, mode[t],
                                                                 label[t], std::string_view()})
                                              .c_str());
                             break;
                         case OutputForm::Text:
                             std::fprintf(m_out, "%s  tuner %d  level %d  %d kHz\n",
                                          LocalIsoTime(now).c_str(), m.tuner, m.signalLevel, m.frequencyKHz);
                             break;
                         }
                         std::fflush(m_out);
                     });
        if (status == kExitDone) status = result;
        // A failed line, or a single round, ends the loop. No answer or a refusal only sets the
        // status, and the rounds go on.
        if (result == kExitLine || everySeconds <= 0) break;
    }
    std::signal(SIGINT, previousInt);
    std::signal(SIGTERM, previousTerm);
    return status;
}

int CSession::Backup(const std::string& path)
{
    // As a panel just started shows a new project, before the module's settings come.
    for (TunerSettings& s : m_record.settings) ResetForNewProject(s);
    const int status = Exchange(ProjectFetchCommands(), "Upload from TQ5MD", Answer::UntilQuiet);
    // A refusal also leaves the file unwritten.
    if (status != kExitDone) {
        std::fprintf(stderr, "tq5mdctl: %s was not written\n", ForeignText(path, kWholeText).c_str());
        return status;
    }
    const std::vector<ServiceEntry> services = m_record.Services();
    CStdioFile file;
    // The writer asks for services by index, 0 to count - 1.
    const ProjectWrite written = WriteProjectFile(
        file, path.c_str(), static_cast<int>(services.size()),
        [&](int i) { return services[static_cast<size_t>(i)]; }, m_record.settings);
    switch (written.outcome) {
    case ProjectWrite::Outcome::Written: return kExitDone;
    case ProjectWrite::Outcome::NotCreated:
        std::fprintf(stderr, "Failed to create project file: %s\n",
                     ProjectFileFailure(file, written.error).c_str());
        break;
    case ProjectWrite::Outcome::NotWrittenOldKept:
        std::fprintf(stderr, "Failed to write project file: the file on disk was left as it was\n");
        break;
    case ProjectWrite::Outcome::NotWrittenOldLost:
        std::fprintf(stderr, "Failed to write project file: the file on disk may be incomplete\n");
        break;
    }
    return kExitFile;
}

int CSession::Restore(const std::string& path)
{
    // The file replays over a new project's settings, as in a panel just started.
    for (TunerSettings& s : m_record.settings) ResetForNewProject(s);
    CStdioFile file;
    if (!OpenProjectFile(file, path.c_str())) {
        std::fprintf(stderr, "Failed to open project file: %s\n",
                     ProjectFileFailure(file, LastSystemError()).c_str());
        return kExitFile;
    }
    // Each line of the file is applied to the record in turn; returning true reads on.
    const ProjectRead read = ReadProjectFile(file, [&](const CString& line) {
        m_record.Apply(line.str());
        return true;
    });
    if (!read.anyProjectLine) {
        // Sending a new project's settings in its place would wipe the module's.
        std::fprintf(stderr, "%s: no project lines found; nothing was sent\n",
                     ForeignText(path, kWholeText).c_str());
        return kExitFile;
    }
    // The frames are printed before they are sent: one per line without the CR, or one JSON array.
    const std::vector<ModuleCommand> commands = ProjectSendCommands(m_record.settings);
    Json frames = Json::array();
    for (const ModuleCommand& c : commands) {
        std::string frame = CommandFrame(c);
        frame.pop_back(); // the CR
        if (m_form == OutputForm::Json)
            frames.push_back(frame);
        else
            std::fprintf(m_out, "%s\n", frame.c_str());
    }
    if (m_form == OutputForm::Json) PrintJson(m_out, frames);
    // One reply is owed for each frame sent.
    return Exchange(commands, "Download to TQ5MD", Answer::OneReplyEach);
}

int CSession::Reset()
{
    return Exchange({FactoryDefaultsCommand()}, "Factory defaults", Answer::OneReplyEach);
}

int CSession::Send(const std::vector<ModuleCommand>& commands)
{
    Json replies = Json::array();
    // One CSV column, one row per reply frame.
    if (m_form == OutputForm::Csv) std::fprintf(m_out, "reply\n");
    const int status =
        Exchange(commands, "send", Answer::UntilQuiet, [&](const ReplyMeaning&, const std::string& text) {
            switch (m_form) {
            case OutputForm::Json: replies.push_back(TextAsUtf8(text)); break;
            case OutputForm::Csv: std::fprintf(m_out, "%s\n", CsvField(text).c_str()); break;
            case OutputForm::Text: std::fprintf(m_out, "%s\n", ForeignField(text, kWholeText).c_str()); break;
            }
        });
    if (m_form == OutputForm::Json) PrintJson(m_out, replies);
    return status;
}
