/*
 * Parses bounded unsigned decimals, splits text at commas, and escapes non-printable bytes for
 * error messages.
 */
#include "sim/sim_text.h"

#include <cstdio>

bool ParseDecimal(std::string_view text, std::uint64_t maxValue, std::uint64_t& value)
{
    // Capping the input at 19 digits keeps result within uint64 (at most 9999999999999999999), so
    // the loop cannot overflow before maxValue is checked.
    if (text.empty() || text.size() > 19) return false;
    std::uint64_t result = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        result = result * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (result > maxValue) return false;
    // value is written only on success; on any failure the caller's value is untouched.
    value = result;
    return true;
}

std::vector<std::string_view> SplitCommas(std::string_view text)
{
    std::vector<std::string_view> fields;
    for (;;) {
        size_t comma = text.find(',');
        // substr with npos takes the rest, so the last field is always added even when it is
        // empty: "a," gives "a" and "".
        fields.push_back(text.substr(0, comma));
        if (comma == std::string_view::npos) return fields;
        text.remove_prefix(comma + 1);
    }
}

std::string Printable(std::string_view bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        // The backslash is escaped as well, so a \x sequence in the output always marks an escaped
        // byte, never text that was in the input.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}
