// CSV text of the signal history.
#include "signal_csv.h"

#include "info_dlg.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

// The column order matches what SignalCsvRow writes: time, tuner, level, frequency, mode, label.
const char kSignalCsvHeader[] = "time,tuner,level,frequency_khz,mode,label";

std::string LocalIsoTime(std::int64_t timeMs)
{
    // Rounds down rather than toward zero, so millis stays within 0 to 999: for -1 ms, seconds =
    // (-1 - 999) / 1000 = -1 and millis = -1 - (-1000) = 999.
    const std::int64_t seconds = timeMs >= 0 ? timeMs / 1000 : (timeMs - 999) / 1000;
    const int millis = static_cast<int>(timeMs - seconds * 1000);
    const std::time_t when = static_cast<std::time_t>(seconds);
    std::tm local{};
    // If the local time cannot be worked out, the row's time field is left empty.
    if (!localtime_r(&when, &local)) return {};
    char date[32] = "";
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    // tm_gmtoff is in seconds east of UTC, and it is printed as ±HH:MM. For example, -12600 s
    // gives -210 minutes, which prints as "-03:30".
    const long offsetMinutes = local.tm_gmtoff / 60;
    char text[64];
    std::snprintf(text, sizeof text, "%s.%03d%c%02ld:%02ld", date, millis, offsetMinutes < 0 ? '-' : '+',
                  std::labs(offsetMinutes) / 60, std::labs(offsetMinutes) % 60);
    return text;
}

std::string CsvField(std::string_view text)
{
    // A field is quoted if it contains a quote, comma, CR or LF, or if it starts or ends with a
    // space. Inside a quoted field each quote is doubled, so a"b becomes "a""b".
    const bool quoted = text.find_first_of("\",\r\n") != std::string_view::npos
                        || (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!quoted) return std::string(text);
    std::string field = "\"";
    for (char c : text) {
        if (c == '"') field += '"';
        field += c;
    }
    return field + '"';
}

std::string SignalCsvRow(int tuner, const SignalSample& s)
{
    const char* mode = CInfoDlg::ModeText(s.mode);
    std::string row = LocalIsoTime(s.timeMs) + "," + std::to_string(tuner) + ",";
    // An unknown level or frequency leaves its field empty, but the comma is still written so the
    // columns stay aligned.
    if (s.level != CSignalHistory::kNoLevel) row += std::to_string(s.level);
    row += ",";
    if (s.frequencyKHz != CSignalHistory::kNoFrequency) row += std::to_string(s.frequencyKHz);
    row += ",";
    row += CsvField(mode ? mode : "");
    row += ",";
    row += CsvField(s.label);
    return row;
}
