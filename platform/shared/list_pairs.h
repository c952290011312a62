// What both halves' list boxes keep beside their entries: each entry's text and item data
// hashed together, with the entry's arrival number. FindEntry then tells at once that no entry
// has a text with a given data, and where one has, finds its row by its place among the
// entries of equal text (which keep their order of arrival) instead of walking them. Without
// it a list of many entries with one text (a module that names every service alike, and
// repeats its answer) would be walked for each entry reported.
#pragma once

#include "background_release.h"
#include "wintypes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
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
        const size_t key = Key(textHash, data);
        PartOf(key).emplace(key, arrival);
    }

    // An entry's item data changed.
    void Change(uint32_t textHash, LPARAM from, LPARAM to, uint32_t arrival)
    {
        const size_t key = Key(textHash, from);
        Part& part = PartOf(key);
        auto [at, end] = part.equal_range(key);
        while (at != end && at->second != arrival) ++at;
        if (at != end) part.erase(at);
        Add(textHash, to, arrival);
    }

    // Gives back the room a long list took: emptied at once, a long list's pairs freed on the
    // release thread.
    void Clear()
    {
        size_t pairs = 0;
        for (const Part& part : m_parts) pairs += part.size();
        ReleaseStore(m_parts, pairs);
        m_nextArrival = 0;
    }

    // The least row of an entry with this text and data, or LB_ERR. `rowOf(arrival)` gives the
    // row of the entry that arrived as `arrival` if it holds exactly this text and data (the
    // hash alone may match others), LB_ERR if not.
    template <typename RowOf> LRESULT Find(uint32_t textHash, LPARAM data, RowOf rowOf) const
    {
        LRESULT found = LB_ERR;
        const size_t key = Key(textHash, data);
        auto [at, end] = PartOf(key).equal_range(key);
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

    // The table in parts that grow apart (chosen by the pair's hash): a table of millions grows
    // in one go, a fresh table twice its size written and every entry moved, which would stop
    // the window for a fifth of a second; a part grows by a sixty-fourth of that.
    using Part = std::unordered_multimap<size_t, uint32_t>; // pair's hash -> arrival
    static constexpr int kPartBits = 6;
    Part& PartOf(size_t key)
    {
        return m_parts[(key * 0x9e3779b97f4a7c15u) >> (std::numeric_limits<size_t>::digits - kPartBits)];
    }
    const Part& PartOf(size_t key) const
    {
        return m_parts[(key * 0x9e3779b97f4a7c15u) >> (std::numeric_limits<size_t>::digits - kPartBits)];
    }

    std::array<Part, size_t{1} << kPartBits> m_parts;
    uint32_t m_nextArrival = 0;
};
