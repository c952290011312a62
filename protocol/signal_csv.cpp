// CSV text of the signal history.
#include "signal_csv.h"

#include "foreign_text.h"
#include "kernel.h"
#include "module_record.h"
#include "protocol_numbers.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {
// Seconds since 1970-01-01 00:00 of a broken-down time read as UTC (proleptic Gregorian).
std::int64_t SecondsAsUtc(const std::tm& t)
{
    const std::int64_t month = t.tm_mon + 1;
    // January and February count as months 13 and 14 of the year before, so a leap day falls last
    // in its year and needs no special case. Traced for 1970-01-01: year 1969, era 4, yearOfEra
    // 369, dayOfYear 306, dayOfEra 135080, days 0.
    const std::int64_t year = t.tm_year + 1900 - (month <= 2);
    // Floor division for years before 0: year -1 gives (-400)/400 = -1, not 0.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + t.tm_mday - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const std::int64_t days = era * 146097 + dayOfEra - 719468;
    return days * 86400 + t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
}
} // namespace

const char kSignalCsvHeader[] = "time,tuner,level,frequency_khz,mode,label,radio_text,event";

std::string LocalIsoTime(std::int64_t timeMs)
{
    // Rounds toward minus infinity so millis stays 0 to 999: -1 ms gives second -1 and millis 999.
    const std::int64_t seconds = timeMs >= 0 ? timeMs / 1000 : (timeMs - 999) / 1000;
    const int millis = static_cast<int>(timeMs - seconds * 1000);
    const std::time_t when = static_cast<std::time_t>(seconds);
    std::tm local{};
    // When the conversion fails, the time cell is left empty.
    if (!LocalTimeOf(when, &local)) return {};
    char date[32] = "";
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    // The local clock's distance from UTC at that moment (summer time included).
    const long offsetMinutes = static_cast<long>((SecondsAsUtc(local) - when) / 60);
    char text[64];
    // An offset of 330 minutes prints as +05:30, and -90 prints as -01:30.
    std::snprintf(text, sizeof text, "%s.%03d%c%02ld:%02ld", date, millis, offsetMinutes < 0 ? '-' : '+',
                  std::labs(offsetMinutes) / 60, std::labs(offsetMinutes) % 60);
    return text;
}

std::string CsvField(std::string_view text)
{
    std::string field = TextAsUtf8(text);
    // This also keeps front() and back() below from reading an empty string.
    if (field.empty()) return field;
    // A spreadsheet runs a cell that starts so as a formula; the quote makes it text.
    if (std::string_view("=+-@\t\r").find(field.front()) != std::string_view::npos) field.insert(0, 1, '\'');
    // Checked after the apostrophe is added: "=1,2" becomes "'=1,2" and then, for its comma, a
    // quoted cell.
    const bool quoted =
        field.find_first_of("\",\r\n") != std::string::npos || field.front() == ' ' || field.back() == ' ';
    if (!quoted) return field;
    std::string cell = "\"";
    for (char c : field) {
        if (c == '"') cell += '"';
        cell += c;
    }
    return cell + '"';
}

std::string SignalCsvRow(int tuner, const SignalSample& s)
{
    const char* mode = ModeName(s.mode);
    std::string row = LocalIsoTime(s.timeMs) + "," + std::to_string(tuner) + ",";
    if (s.level >= 0 && s.level <= kMaxSignalLevel) row += std::to_string(s.level);
    row += ",";
    if (s.frequencyKHz != CSignalHistory::kNoFrequency) row += std::to_string(s.frequencyKHz);
    row += ",";
    row += CsvField(mode ? mode : "");
    row += ",";
    row += CsvField(s.label);
    row += ",";
    row += CsvField(s.radioText);
    // The trailing comma gives the eighth, empty event cell, matching the header's eight columns.
    return row + ",";
}

std::string SignalCsvRow(const LineEventAt& e)
{
    // Seven commas leave the tuner through radio-text cells empty, so the event lands in the
    // eighth column.
    return LocalIsoTime(e.timeMs) + ",,,,,,," + (e.event == LineEvent::Lost ? "lost" : "back");
}
