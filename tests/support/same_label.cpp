/*
 * Builds replies labelled "Same", one per SID from first to last, each with a position counted
 * from 1 (first 5, last 7 gives positions 1 to 3), and reads such SIDs back out in list order.
 */
#include "tests/support/same_label.h"

std::string SameLabelServices(int first, int last)
{
    std::string frames;
    for (int sid = first; sid <= last; ++sid)
        frames += "*0,6,0," + std::to_string(sid - first + 1) + "," + std::to_string(sid) + ",Same\r";
    return frames;
}

std::vector<int> SameSids(const std::vector<std::pair<std::string, int>>& entries)
{
    std::vector<int> sids;
    for (const auto& [text, sid] : entries)
        if (text == "Same") sids.push_back(sid);
    return sids;
}
