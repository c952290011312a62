// What both halves' list boxes keep beside their entries: each entry's text and item data
// hashed together, with the entry's arrival number. FindEntry then tells at once that no entry
// has a text with a given data, and where one has, finds its row by its place among the
// entries of equal text (which keep their order of arrival) instead of walking them. Without
// it a list of many entries with one text (a module that names every service alike, and
// repeats its answer) would be walked for each entry reported.
#pragma once

#include "wintypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>

// Kept beside each entry, in 32 bits so that it and the arrival number take one word: a text
// whose hash equals another's only costs FindEntry a comparison.
inline uint32_t ListTextHash(std::string_view text)
{
    return static_cast<uint32_t>(std::hash<std::string_view>{}(text));
}

class ListPairs {
public:
    // The number the next entry takes: entries of equal text are in the order of these.
    uint32_t NextArrival() { return m_nextArrival++; }

    void Add(uint32_t textHash, LPARAM data, uint32_t arrival)
    {
        m_pairs.emplace(Key(textHash, data), arrival);
    }

    // An entry's item data changed.
    void Change(uint32_t textHash, LPARAM from, LPARAM to, uint32_t arrival)
    {
        auto [at, end] = m_pairs.equal_range(Key(textHash, from));
        while (at != end && at->second != arrival) ++at;
        if (at != end) m_pairs.erase(at);
        Add(textHash, to, arrival);
    }

    void Reserve(size_t more) { m_pairs.reserve(m_pairs.size() + more); }

    // Gives back the room a long list took.
    void Clear()
    {
        m_pairs = {};
        m_nextArrival = 0;
    }

    // The least row of an entry with this text and data, or LB_ERR. `rowOf(arrival)` gives the
    // row of the entry that arrived as `arrival` if it holds exactly this text and data (the
    // hash alone may match others), LB_ERR if not.
    template <typename RowOf> LRESULT Find(uint32_t textHash, LPARAM data, RowOf rowOf) const
    {
        LRESULT found = LB_ERR;
        auto [at, end] = m_pairs.equal_range(Key(textHash, data));
        for (; at != end; ++at) {
            const LRESULT row = rowOf(at->second);
            if (row != LB_ERR && (found == LB_ERR || row < found)) found = row;
        }
        return found;
    }

private:
    static size_t Key(uint32_t textHash, LPARAM data)
    {
        const size_t text = textHash;
        return text ^ (std::hash<LPARAM>{}(data) + 0x9e3779b97f4a7c15u + (text << 6) + (text >> 2));
    }

    std::unordered_multimap<size_t, uint32_t> m_pairs; // pair's hash -> arrival
    uint32_t m_nextArrival = 0;
};
