// The signal history as CSV text: a header and one row per Get Signal reply, with a row where
// the line was lost and where it came back, all in the order of their times, fields quoted
// where RFC 4180 asks for it.
#pragma once

#include "signal_history.h"

#include <cstdint>
#include <string>
#include <string_view>

// Local date and time in ISO 8601 with milliseconds and the offset from UTC:
// "2026-12-12T23:05:01.123+01:00".
std::string LocalIsoTime(std::int64_t timeMs);
// Text from outside as one CSV field: as UTF-8 (see TextAsUtf8); with a leading "'" when it
// starts with "=", "+", "-", "@", a tab or a CR, so that no spreadsheet takes it for a formula;
// in double quotes, inner quotes doubled, when it holds a quote, a comma, a CR or an LF, or
// starts or ends with a blank; as it is otherwise. Numbers the program writes itself do not
// go through it.
std::string CsvField(std::string_view text);

extern const char kSignalCsvHeader[];
// One sample's row without its line end: a level outside 0 to 8 is no level, its cell empty;
// the event cell is empty.
std::string SignalCsvRow(int tuner, const SignalSample& sample);
// A line event's row: its time and "lost" or "back" in the event cell, the others empty.
std::string SignalCsvRow(const LineEventAt& event);

// Calls `line` with the header and then each row, oldest first; equal times Tuner 1 first,
// line events last.
template <typename Line> void ForEachSignalCsvLine(const CSignalHistory& history, Line line)
{
    line(std::string(kSignalCsvHeader));
    std::size_t next[2] = {0, 0};
    std::size_t nextEvent = 0;
    for (;;) {
        constexpr std::int64_t kNone = INT64_MAX;
        const std::int64_t sampleMs[2] = {next[0] < history.Count(0) ? history.At(0, next[0]).timeMs : kNone,
                                          next[1] < history.Count(1) ? history.At(1, next[1]).timeMs : kNone};
        const std::int64_t eventMs =
            nextEvent < history.LineEventCount() ? history.LineEventAtIndex(nextEvent).timeMs : kNone;
        if (sampleMs[0] == kNone && sampleMs[1] == kNone && eventMs == kNone) return;
        const int t = sampleMs[0] <= sampleMs[1] ? 0 : 1;
        if (sampleMs[t] != kNone && sampleMs[t] <= eventMs)
            line(SignalCsvRow(t + 1, history.At(t, next[t]++)));
        else
            line(SignalCsvRow(history.LineEventAtIndex(nextEvent++)));
    }
}
