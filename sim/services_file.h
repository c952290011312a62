// The DAB service list a simulated module reports, and reading one from a text file.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

struct CSimService {
    std::uint32_t sid = 0;
    std::string label;
    bool operator==(const CSimService&) const = default;
};

// One service a line, "SID,label": SID in decimal, the label runs to the end of the line.
// Blank lines and lines starting with '#' are skipped; a CR before the line end is dropped.
// On a bad line, returns false with error as "<name>:<line>: <reason>".
bool ParseServiceList(std::istream& in, const std::string& name, std::vector<CSimService>& services,
                      std::string& error);
bool LoadServiceList(const std::string& path, std::vector<CSimService>& services, std::string& error);
