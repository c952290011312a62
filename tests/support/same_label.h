// Service replies that all carry the label "Same". A sorted list keeps entries with equal
// texts in the order they were added, so the SIDs of such a run show the order in which their
// replies were applied.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Service replies labelled "Same" with SIDs first..last, in that order.
std::string SameLabelServices(int first, int last);
// The SIDs of the "Same" entries, in list order.
std::vector<int> SameSids(const std::vector<std::pair<std::string, int>>& entries);
