// What both halves' list boxes keep beside their entries: each entry's text and item data
// hashed together, so that FindEntry tells at once that no entry has this text with this data.
// Without it a list of many entries with one text (a module that names every service alike)
// would be walked for each entry added.
#pragma once

#include "wintypes.h"

#include <cstddef>
#include <functional>
#include <string_view>
#include <unordered_set>

inline size_t ListTextHash(std::string_view text) { return std::hash<std::string_view>{}(text); }

inline size_t ListPairKey(size_t textHash, LPARAM data)
{
    const size_t dataHash = std::hash<LPARAM>{}(data);
    return textHash ^ (dataHash + 0x9e3779b97f4a7c15u + (textHash << 6) + (textHash >> 2));
}

// Each entry's pair once; the same text with the same data may be there more than once.
using ListPairs = std::unordered_multiset<size_t>;

// Moves an entry's pair from its old data to its new.
inline void ChangeListPair(ListPairs& pairs, size_t textHash, LPARAM from, LPARAM to)
{
    const auto old = pairs.find(ListPairKey(textHash, from));
    if (old != pairs.end()) pairs.erase(old);
    pairs.insert(ListPairKey(textHash, to));
}
