// The signal history as CSV text: a header and one row per kept reply, both tuners' rows in
// the order of their times, fields quoted where RFC 4180 asks for it.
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
// One row without its line end.
std::string SignalCsvRow(int tuner, const SignalSample& sample);

// Calls `line` with the header and then each row, oldest first; equal times Tuner 1 first.
template <typename Line> void ForEachSignalCsvLine(const CSignalHistory& history, Line line)
{
    line(std::string(kSignalCsvHeader));
    std::size_t next[2] = {0, 0};
    for (;;) {
        const bool more1 = next[0] < history.Count(0);
        const bool more2 = next[1] < history.Count(1);
        if (!more1 && !more2) return;
        const int t =
            !more2 || (more1 && history.At(0, next[0]).timeMs <= history.At(1, next[1]).timeMs) ? 0 : 1;
        line(SignalCsvRow(t + 1, history.At(t, next[t]++)));
    }
}
