/*
 * Reads the DAB service list a simulated module reports, one "SID,label" per line, into
 * CSimService entries. Each label is checked so that it can sit inside a reply frame.
 * LoadServiceList hands the file to ReadInputFile with ParseServiceList as the parser. Both
 * functions build a local vector and move it into the caller's only after all of the input parsed,
 * so a failure leaves the caller's list as it was.
 */
#include "sim/services_file.h"

#include "sim/input_file.h"
#include "sim/sim_text.h"

namespace {

// A label ends up inside a reply frame, so it must leave room in 1024 bytes and must not
// hold '*' or CR, which would split the frame on the panel's side.
constexpr size_t kMaxLabel = 1000;

// Returns true for a label of 1 to kMaxLabel bytes with no '*' and no byte below 0x20 or equal to
// 0x7F; otherwise it sets reason to the first problem found. CR is 0x0D, so the control-character
// check catches it. Bytes of 0x80 and above pass.
bool CheckLabel(const std::string& label, std::string& reason)
{
    if (label.empty()) {
        reason = "empty label";
        return false;
    }
    if (label.size() > kMaxLabel) {
        reason = "label longer than " + std::to_string(kMaxLabel) + " bytes";
        return false;
    }
    for (unsigned char c : label) {
        if (c == '*') {
            reason = "label holds '*', which would start a new frame";
            return false;
        }
        if (c < 0x20 || c == 0x7F) {
            reason = "label holds a control character";
            return false;
        }
    }
    return true;
}

// True for an empty line or one of only spaces and tabs; any other whitespace counts as content.
bool IsBlank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

} // namespace

bool ParseServiceList(std::istream& in, const std::string& name, std::vector<CSimService>& services,
                      std::string& error)
{
    std::vector<CSimService> result;
    std::string line;
    // Set by ReadInputLine when the line it returns was cut at kMaxInputLine bytes.
    bool cut = false;
    // Counts every line read, skipped ones included, so an error names the real line of the file.
    int number = 0;
    while (ReadInputLine(in, line, cut)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A cut line is never skipped as blank, because the rest that was cut off may hold text. A
        // '#' line is skipped even when it was cut.
        if ((!cut && IsBlank(line)) || (!line.empty() && line[0] == '#')) continue;
        if (cut) {
            error = name + ":" + std::to_string(number) + ": line longer than "
                    + std::to_string(kMaxInputLine) + " bytes";
            return false;
        }
        std::string reason;
        // Only the first comma splits the line, so a label may hold commas: "4660,A,B" gives SID
        // 4660 and label "A,B".
        size_t comma = line.find(',');
        std::uint64_t sid = 0;
        if (comma == std::string::npos) {
            reason = "expected \"SID,label\"";
        } else if (!ParseDecimal(std::string_view(line).substr(0, comma), 0xFFFFFFFFu, sid)) {
            reason = "SID must be a decimal number up to 4294967295";
        } else {
            // Everything after the comma becomes the label, spaces included: "5, X" keeps its
            // leading space.
            std::string label = line.substr(comma + 1);
            if (CheckLabel(label, reason)) {
                result.push_back({static_cast<std::uint32_t>(sid), label});
                continue;
            }
        }
        // Printable shows the line's control bytes as \xNN, so the message stays on one readable
        // line.
        error = name + ":" + std::to_string(number) + ": " + reason + ": " + Printable(line);
        return false;
    }
    // Reaching the end of the stream is not an error; only a failed read, which sets bad(), is.
    if (in.bad()) {
        error = name + ": read error";
        return false;
    }
    services = std::move(result);
    return true;
}

bool LoadServiceList(const std::string& path, std::vector<CSimService>& services, std::string& error)
{
    // The local list lets services be replaced only on success. Failures from ReadInputFile or
    // from the parser come back through error.
    std::vector<CSimService> read;
    if (!ReadInputFile(
            path, [&](std::istream& in, std::string& why) { return ParseServiceList(in, path, read, why); },
            error))
        return false;
    services = std::move(read);
    return true;
}
