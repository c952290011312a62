// The order of sorted list boxes, one rule for both halves (and for tools without a display).
#pragma once

#include <string>
#include <string_view>

// The key a sorted list compares bytewise (std::string's operator<) to place `text`; entries
// with equal keys keep their order of arrival. The order is that of the letters a reader
// sees: case does not count, an accented Latin letter goes with its base letter (Ö with O, ß
// as "ss", æ as "ae", þ as "th"), and of texts equal but for accents the unaccented comes
// first ("Osterreich", "Österreich", "Ozon"). Texts that differ only in case have equal keys.
// A text that is not UTF-8 is read as Windows-1252, as the lists show it.
std::string ListSortKey(std::string_view text);
