// How a simulated tuner's signal moves over time, one step a second: a random walk of level
// and frequency, or a script of "level,kHz" lines played in order and repeated.
#pragma once

#include <cstddef>
#include <istream>
#include <random>
#include <string>
#include <vector>

struct CSignalStep {
    int level = 0;
    int frequencyKhz = 0;
    bool operator==(const CSignalStep&) const = default;
};

class CSignalMotion {
public:
    // A walk from each tuner's start: the level moves by at most one a step within 0 to 8, and
    // now and then the tuner moves to a neighbouring channel (DAB above 170 MHz, else FM).
    static CSignalMotion Walk(unsigned seed, CSignalStep tuner1, CSignalStep tuner2);
    // One "level,kHz" a line (level 0..8, kHz 1..999999); blank lines and lines starting with
    // '#' are skipped. On a bad line or an empty script, false with error as
    // "<name>:<line>: <reason>".
    static bool ParseScript(std::istream& in, const std::string& name, CSignalMotion& motion,
                            std::string& error);
    static bool LoadScript(const std::string& path, CSignalMotion& motion, std::string& error);

    // The values of tuner 1 or 2 for the next second. A script gives both tuners its lines.
    CSignalStep Next(int tuner);

private:
    std::vector<CSignalStep> m_script;
    std::size_t m_next[2] = {0, 0};
    CSignalStep m_walk[2];
    std::mt19937 m_random;
};
