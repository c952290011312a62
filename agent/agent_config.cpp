// Reading the agent's INI file: "[agent]" and "[module NAME]" sections, "key = value" lines,
// ";" and "#" starting comments (at a line's start or after a blank).
#include "agent_config.h"

#include "kernel.h"
#include "listen_socket.h"
#include "tcp_line.h"

#include <charconv>
#include <fstream>
#include <map>
#include <set>

namespace {

// Strips spaces, tabs and carriage returns from both ends, so lines from a file with CRLF endings
// read the same as LF ones; text that is all blanks gives an empty string.
std::string Trim(std::string_view text)
{
    const size_t start = text.find_first_not_of(" \t\r");
    if (start == std::string_view::npos) return {};
    const size_t end = text.find_last_not_of(" \t\r");
    return std::string(text.substr(start, end - start + 1));
}

// Cuts at the first ';' or '#' that starts the line or follows a space or tab, so "device =
// /dev/tty#1" keeps its '#', while "poll = 5 ; often" becomes "poll = 5 ".
std::string WithoutComment(const std::string& line)
{
    for (size_t i = 0; i < line.size(); ++i)
        if ((line[i] == ';' || line[i] == '#') && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t'))
            return line.substr(0, i);
    return line;
}

// True only when the whole text is one decimal int: "12" gives 12, but "12s", " 12" and "" fail,
// and "-3" parses, leaving its sign for the caller to reject.
bool ReadNumber(const std::string& text, int& value)
{
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // value is written only when from_chars succeeds, and a stop short of the end means trailing
    // characters.
    return !text.empty() && error == std::errc() && stop == end;
}

// A NAME is one or more letters, digits, '-', '_' or '.'; anything else, including inner blanks,
// rejects it.
bool IsModuleName(const std::string& name)
{
    if (name.empty()) return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.')) return false;
    return true;
}

// One "key = value" line: the trimmed value and the line number, kept for error messages.
struct Entry {
    std::string value;
    int line = 0;
};

// One bracketed header and the keys under it, in the order the first pass met them; line is the
// header's line.
struct Section {
    std::string title; // as written between the brackets
    int line = 0;
    std::map<std::string, Entry> keys;
};

} // namespace

bool ReadAgentConfig(const std::string& path, AgentConfig& config, std::string& why)
{
    std::ifstream in(path);
    if (!in) {
        // why names the path and the system error text for errno.
        why = path + ": cannot be read: " + SystemErrorText(errno);
        return false;
    }
    // Builds "path:line: [section] key: what" and returns false, so every check can end with
    // return fail(...), e.g. "agent.ini:12: [module a] port: not a com port number: x".
    const auto fail = [&](int line, const std::string& where, const std::string& what) {
        why = path + ":" + std::to_string(line) + ": " + where + what;
        return false;
    };

    // The first pass only splits lines into sections; the checks come in a second pass, so a
    // section's keys are all known before a missing share or line is judged.
    std::vector<Section> sections;
    std::string text;
    // number counts every physical line from 1, blank and comment lines included, so messages
    // match an editor's line numbers.
    for (int number = 1; std::getline(in, text); ++number) {
        const std::string line = Trim(WithoutComment(text));
        if (line.empty()) continue;
        if (line.front() == '[') {
            if (line.back() != ']') return fail(number, "", "a section header without ']'");
            // Takes what lies between the brackets and trims it, so "[ module a ]" gives "module
            // a"; a lone "[" already failed the ']' test.
            sections.push_back({Trim(std::string_view(line).substr(1, line.size() - 2)), number, {}});
            continue;
        }
        // A key line before any header has no section to belong to.
        if (sections.empty()) return fail(number, "", "a key before any section");
        Section& section = sections.back();
        const size_t equals = line.find('=');
        const std::string where = "[" + section.title + "] ";
        if (equals == std::string::npos) return fail(number, where, "not key = value: " + line);
        const std::string key = Trim(std::string_view(line).substr(0, equals));
        // A key repeated within one section fails and names its first line; a repeated section
        // title makes a separate Section, left to the second pass.
        if (section.keys.contains(key))
            return fail(number, where + key + ": ",
                        "given twice (first on line " + std::to_string(section.keys[key].line) + ")");
        // The value is everything after the first '=', so "tcp = h:1=2" keeps "h:1=2"; an empty
        // key or value is stored here and judged later.
        section.keys[key] = {Trim(std::string_view(line).substr(equals + 1)), number};
    }

    // Keyed by line or share address, each mapping to the first module that used it, to name that
    // module when another repeats it.
    std::map<std::string, std::string> shares, lines; // address or device -> section
    std::set<std::string> names;
    bool agentSeen = false;
    for (const Section& section : sections) {
        const std::string where = "[" + section.title + "] ";
        if (section.title == "agent") {
            if (agentSeen) return fail(section.line, where, "given twice");
            agentSeen = true;
            // std::map iterates keys in sorted order, not file order, so with several bad keys the
            // one reported is the alphabetically first.
            for (const auto& [key, entry] : section.keys) {
                bool loopback = false;
                if (key == "metrics") {
                    // The loopback flag is not checked here: the metrics address may be any
                    // numeric address.
                    if (!ParseListenAddress(entry.value, loopback))
                        return fail(entry.line, where + "metrics: ",
                                    "not ADDRESS:PORT with a numeric address: " + entry.value);
                    config.metrics = entry.value;
                } else if (key == "poll") {
                    // Zero is accepted and turns polling off; a negative number or non-number
                    // fails.
                    if (!ReadNumber(entry.value, config.pollSeconds) || config.pollSeconds < 0)
                        return fail(entry.line, where + "poll: ", "not a number of seconds: " + entry.value);
                } else {
                    return fail(entry.line, where + key + ": ", "unknown key (metrics, poll)");
                }
            }
            continue;
        }
        // substr(7) drops "module ", so "[module  a]" gives "a"; "[module]" fails because trimming
        // took its trailing space, and the prefix match is case sensitive.
        if (!section.title.starts_with("module ") || !IsModuleName(Trim(section.title.substr(7))))
            return fail(section.line, where,
                        "unknown section: [agent] or [module NAME] (NAME of letters, digits, '-', '_', '.')");
        ModuleConfig module;
        module.name = Trim(section.title.substr(7));
        // The set rejects a second module of the same name even when the two differ in everything
        // else.
        if (!names.insert(module.name).second)
            return fail(section.line, where, "a second module of that name");
        // lineKey records which of port, device or tcp this module used; lineAt starts at the
        // header's line and moves to that key's line for the clash message.
        std::string lineKey;
        int lineAt = section.line;
        for (const auto& [key, entry] : section.keys) {
            const std::string at = where + key + ": ";
            // Because keys come sorted, a module giving both device and port fails on port with
            // "device is given too".
            if (key == "port" || key == "device" || key == "tcp") {
                if (!lineKey.empty())
                    return fail(entry.line, at, "a module has one line: " + lineKey + " is given too");
                lineKey = key;
                lineAt = entry.line;
            }
            int number = 0;
            if (key == "port") {
                // Zero and negatives fail; "port = 3" and "port = 03" both give "com3".
                if (!ReadNumber(entry.value, number) || number < 1)
                    return fail(entry.line, at, "not a com port number: " + entry.value);
                module.serial = "com" + std::to_string(number);
            } else if (key == "device") {
                if (!entry.value.starts_with('/'))
                    return fail(entry.line, at, "not an absolute device path: " + entry.value);
                module.serial = entry.value;
            } else if (key == "tcp") {
                std::string host, port;
                // Only the HOST:PORT shape is checked; the text is stored as written, and host and
                // port are discarded.
                if (!SplitHostPort(entry.value, host, port))
                    return fail(entry.line, at, "not HOST:PORT: " + entry.value);
                module.tcp = entry.value;
            } else if (key == "share") {
                bool loopback = false;
                // The share must be a numeric address whose loopback test passes, 127.x.x.x or
                // ::1.
                if (!ParseListenAddress(entry.value, loopback))
                    return fail(entry.line, at, "not ADDRESS:PORT with a numeric address: " + entry.value);
                if (!loopback)
                    return fail(entry.line, at,
                                entry.value
                                    + " is not a loopback address: the share carries the module's line "
                                      "to anyone who connects; share it on 127.0.0.1 or [::1] and reach it "
                                      "from elsewhere over SSH or a VPN");
                module.share = entry.value;
            } else {
                return fail(entry.line, at, "unknown key (port, device, tcp, share)");
            }
        }
        // Both a line and a share are required; the error points at the section header.
        if (lineKey.empty()) return fail(section.line, where, "no line: give port, device or tcp");
        if (module.share.empty()) return fail(section.line, where, "no share: give share = 127.0.0.1:PORT");
        // Serial lines are compared by the path ComDevicePath gives for them; TCP lines by "tcp "
        // plus the text as written, the prefix keeping them apart from device paths.
        const std::string device =
            module.tcp.empty() ? ComDevicePath(module.serial.c_str()) : "tcp " + module.tcp;
        if (const auto [it, added] = lines.emplace(device, module.name); !added)
            return fail(lineAt, where + lineKey + ": ", "the line of [module " + it->second + "] as well");
        // at("share") cannot throw here, since a non-empty share means the key was given.
        if (const auto [it, added] = shares.emplace(module.share, module.name); !added)
            return fail(section.keys.at("share").line,
                        where + "share: ", "the share of [module " + it->second + "] as well");
        // A module is added only after all its checks pass, but on a later failure config may
        // already hold the metrics, poll and earlier modules.
        config.modules.push_back(module);
    }
    if (config.modules.empty()) return fail(1, "", "no [module NAME] section");
    return true;
}
