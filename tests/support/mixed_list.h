// One set of entries for both builds' sorted list boxes: ASCII, accented UTF-8, the same
// letters in Windows-1252, case variants and namesakes, in the order they are added and in
// the order a sorted list shows them (equal but for case or encoding: in order of arrival).
#pragma once

#include <string>
#include <vector>

inline const std::vector<std::string> kMixedArrivals = {
    "Radio 1",
    "\xC3\x96sterreich 1",
    "ozon",
    "\xD6sterreich", // Windows-1252
    "Osterreich",
    "\xC3\xB6sterreich",
    "Zebra",
    "\xC5\xBDivot",
    "caf\xE9", // Windows-1252
    "Cafe",
    "CAF\xC3\x89",
    "\xC3\x96sterreich",
    "Stra\xC3\x9F"
    "e",
    "Strasse",
    "alpha",
    "radio 1",
    "Radio 1",
};

inline const std::vector<std::string> kMixedSorted = {
    "alpha",
    "Cafe",
    "caf\xE9",
    "CAF\xC3\x89",
    "Osterreich",
    "\xD6sterreich",
    "\xC3\xB6sterreich",
    "\xC3\x96sterreich",
    "\xC3\x96sterreich 1",
    "ozon",
    "Radio 1",
    "radio 1",
    "Radio 1",
    "Strasse",
    "Stra\xC3\x9F"
    "e",
    "Zebra",
    "\xC5\xBDivot",
};
