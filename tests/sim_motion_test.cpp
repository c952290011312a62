// The simulator's moving signal: the random walk stays a plausible tuner's, and scripts are
// read as "level,kHz" lines.
#include "sim/signal_motion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>

namespace {

// Both tuners take 2000 steps each. Every step is checked against the one before it, so the bounds
// cover the path the walk takes as well as single values.
TEST(SignalMotion, TheWalkMovesInSmallStepsWithinTheBands)
{
    // Tuner 1 starts at level 6 on 225648 kHz and tuner 2 at level 4 on 95000 kHz. `previous`
    // holds the same steps, so the first step of each tuner is checked against its start as well.
    CSignalMotion walk = CSignalMotion::Walk(7, {6, 225648}, {4, 95000});
    CSignalStep previous[2] = {{6, 225648}, {4, 95000}};
    std::set<int> levels, dabFrequencies, fmFrequencies;
    for (int step = 0; step < 2000; ++step) {
        for (int tuner = 1; tuner <= 2; ++tuner) {
            const CSignalStep s = walk.Next(tuner);
            ASSERT_GE(s.level, 0);
            ASSERT_LE(s.level, 8);
            // The level moves by at most one per step: from 6 the next level can only be 5, 6 or
            // 7.
            ASSERT_LE(std::abs(s.level - previous[tuner - 1].level), 1) << "step " << step;
            if (tuner == 1) {
                ASSERT_GE(s.frequencyKhz, 174928) << "a DAB tuner stays in Band III";
                ASSERT_LE(s.frequencyKhz, 239200);
                dabFrequencies.insert(s.frequencyKhz);
            } else {
                ASSERT_GE(s.frequencyKhz, 87500) << "an FM tuner stays in the FM band";
                ASSERT_LE(s.frequencyKhz, 108000);
                // FM frequencies sit on a 100 kHz grid: 95000 passes, 95050 would not.
                ASSERT_EQ(s.frequencyKhz % 100, 0);
                fmFrequencies.insert(s.frequencyKhz);
            }
            levels.insert(s.level);
            previous[tuner - 1] = s;
        }
    }
    // Nine distinct levels means every value from 0 through 8 was reached, counting both tuners'
    // 4000 steps together.
    EXPECT_EQ(levels.size(), 9u) << "the level wanders over its whole range";
    EXPECT_GT(dabFrequencies.size(), 1u) << "the DAB tuner changes channel now and then";
    EXPECT_GT(fmFrequencies.size(), 1u);
}

TEST(SignalMotion, ScriptsAreLevelAndKilohertzLines)
{
    struct Case {
        const char* text;
        bool ok;
        const char* error; // the start of it
    };
    const Case cases[] = {
        {"3,225648\n# comment\n\n8,95000\r\n", true, ""},
        {"", false, "s.txt:1: no"},
        {"# only a comment\n", false, "s.txt:1: no"},
        {"3,225648\n9,95000\n", false, "s.txt:2: expected"},
        {"3,225648\n-1,95000\n", false, "s.txt:2: expected"},
        {"3,0\n", false, "s.txt:1: expected"},
        {"3\n", false, "s.txt:1: expected"},
        {"3,95000,1\n", false, "s.txt:1: expected"},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.text);
        CSignalMotion motion;
        std::string error;
        EXPECT_EQ(CSignalMotion::ParseScript(in, "s.txt", motion, error), c.ok) << c.text;
        // Only the start of the error is compared. For the accepted script the expected start is
        // empty, so its error text goes unchecked.
        EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error) << c.text;
    }
    std::istringstream in("3,225648\n8,95000\n");
    CSignalMotion motion;
    std::string error;
    ASSERT_TRUE(CSignalMotion::ParseScript(in, "s.txt", motion, error));
    // The script wraps: the third step is the first line again.
    const CSignalStep expected[] = {{3, 225648}, {8, 95000}, {3, 225648}};
    for (const CSignalStep& step : expected) {
        EXPECT_EQ(motion.Next(1), step);
        // Each tuner keeps its own place in the script. Calling Next(1) and then Next(2) yields
        // the same step twice, not two consecutive lines.
        EXPECT_EQ(motion.Next(2), step) << "both tuners play the script";
    }
}

} // namespace
