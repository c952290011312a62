// Small text helpers shared by the simulator and its program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Plain decimal digits only (no sign, no spaces), at most maxValue.
bool ParseDecimal(std::string_view text, std::uint64_t maxValue, std::uint64_t& value);

// Splits at every comma; "a,,b" gives three fields, "" gives one empty field.
std::vector<std::string_view> SplitCommas(std::string_view text);

// The text with bytes outside printable ASCII shown as \xNN, for messages.
std::string Printable(std::string_view bytes);
