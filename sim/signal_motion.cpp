/*
 * Produces each simulated tuner's signal level and frequency one step at a time, either from a
 * script of "level,kHz" lines or from a seeded random walk. Walk sets the seed and each tuner's
 * starting step. ParseScript and LoadScript build a motion that is driven by a script. Next then
 * advances one tuner. Tuner 1 and tuner 2 each keep their own script position and walk state,
 * while both walks draw from one shared random generator.
 */
#include "sim/signal_motion.h"

#include "sim/input_file.h"
#include "sim/sim_text.h"

#include <algorithm>
#include <iterator>

namespace {
// Band III DAB channel frequencies (5A to 13F).
constexpr int kDabChannels[] = {
    174928, 176640, 178352, 180064, 181936, 183648, 185360, 187072, 188928, 190640, 192352, 194064, 195936,
    197648, 199360, 201072, 202928, 204640, 206352, 208064, 209936, 211648, 213360, 215072, 216928, 218640,
    220352, 222064, 223936, 225648, 227360, 229072, 230784, 232496, 234208, 235776, 237488, 239200};
constexpr int kFmLowKhz = 87500;
constexpr int kFmHighKhz = 108000;
constexpr int kFmStepKhz = 100;
// The highest signal level. The walk never goes above it, and ParseScript rejects larger values.
constexpr int kMaxLevel = 8;

// Below 170000 kHz the frequency is treated as FM and moved 100 kHz within 87500..108000, so
// 108000 moved up stays 108000. At or above that, the frequency snaps to a neighbour in the DAB
// channel table, clamped to the table's ends.
int NeighbourChannel(int kHz, bool up)
{
    if (kHz < 170000) return std::clamp(kHz + (up ? kFmStepKhz : -kFmStepKhz), kFmLowKhz, kFmHighKhz);
    // lower_bound points at the first channel at or above kHz, so a frequency between two channels
    // takes the higher one's place. For 175000, i is the index of 176640: up gives 178352 and down
    // gives 174928.
    const int* at = std::lower_bound(std::begin(kDabChannels), std::end(kDabChannels), kHz);
    std::ptrdiff_t i = at - std::begin(kDabChannels);
    // A frequency above the last channel gives i equal to the table size; both directions then
    // clamp to the last entry.
    i = std::clamp<std::ptrdiff_t>(up ? i + 1 : i - 1, 0, std::size(kDabChannels) - 1);
    return kDabChannels[i];
}

bool IsBlank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }
} // namespace

CSignalMotion CSignalMotion::Walk(unsigned seed, CSignalStep tuner1, CSignalStep tuner2)
{
    CSignalMotion motion;
    // Only the walk uses m_random, so a given seed and given starts repeat the same walk.
    motion.m_random.seed(seed);
    motion.m_walk[0] = tuner1;
    motion.m_walk[1] = tuner2;
    return motion;
}

bool CSignalMotion::ParseScript(std::istream& in, const std::string& name, CSignalMotion& motion,
                                std::string& error)
{
    std::vector<CSignalStep> script;
    std::string line;
    bool cut = false;
    for (int number = 1; ReadInputLine(in, line, cut); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A cut line is never skipped as blank, though a '#' line is skipped even when cut.
        if ((!cut && IsBlank(line)) || (!line.empty() && line[0] == '#')) continue;
        if (cut) {
            error = name + ":" + std::to_string(number) + ": line longer than "
                    + std::to_string(kMaxInputLine) + " bytes";
            return false;
        }
        const std::vector<std::string_view> fields = SplitCommas(line);
        std::uint64_t level = 0;
        std::uint64_t kHz = 0;
        // Both fields must be plain decimals. A level above kMaxLevel, a kHz above 999999 or equal
        // to 0, or a third field such as in "5,95000,1", is rejected.
        if (fields.size() != 2 || !ParseDecimal(fields[0], kMaxLevel, level)
            || !ParseDecimal(fields[1], 999999, kHz) || kHz == 0) {
            error = name + ":" + std::to_string(number) + ": expected \"level,kHz\" (level 0..8), not '"
                    + Printable(line) + "'";
            return false;
        }
        script.push_back({static_cast<int>(level), static_cast<int>(kHz)});
    }
    if (script.empty()) {
        error = name + ":1: no \"level,kHz\" lines";
        return false;
    }
    // Starting from a default motion means a reused object keeps no script position, walk or seed
    // from before.
    motion = CSignalMotion();
    motion.m_script = std::move(script);
    return true;
}

bool CSignalMotion::LoadScript(const std::string& path, CSignalMotion& motion, std::string& error)
{
    CSignalMotion read;
    if (!ReadInputFile(
            path, [&](std::istream& in, std::string& why) { return ParseScript(in, path, read, why); },
            error))
        return false;
    motion = std::move(read);
    return true;
}

CSignalStep CSignalMotion::Next(int tuner)
{
    // Any tuner number other than 2 uses slot 0, so tuner 1 and out-of-range numbers share their
    // state.
    const int t = tuner == 2 ? 1 : 0;
    if (!m_script.empty()) {
        const CSignalStep step = m_script[m_next[t]];
        // Each tuner keeps its own place in the shared script and wraps after the last line. With
        // three lines, tuner 1's fourth call gives line one again, whatever tuner 2 has read.
        m_next[t] = (m_next[t] + 1) % m_script.size();
        return step;
    }
    CSignalStep& walk = m_walk[t];
    // A step in ten seconds or so, a new channel every few minutes: a plot an operator can read.
    const int roll = static_cast<int>(m_random() % 1000);
    if (roll < 60)
        walk.level = std::max(0, walk.level - 1);
    else if (roll < 120)
        walk.level = std::min(kMaxLevel, walk.level + 1);
    else if (roll < 124)
        walk.frequencyKhz = NeighbourChannel(walk.frequencyKhz, roll % 2 == 0);
    // Returns a copy; the walk state stays in m_walk, so the next call starts from it.
    return walk;
}
