// A panel connected on com1 to a running simulator, for suites that link the simulator. The
// link is the test's own, so it stays (dangling) when the simulator ends, as a link to an
// unplugged adapter does.
#pragma once

#include "panel_fixture.h"
#include "sim/module_simulator.h"
#include "threads_seen.h"

#include <gtest/gtest.h>

#include <string>

inline const std::string kConnectedOnCom1 = "Corvane TQ5MD  Project Untitled  - connected on com1";
inline const std::string kNotConnectedOnCom1 = "Corvane TQ5MD  Project Untitled  - NOT CONNECTED on com1";

class PanelOnSimulator : public testing::Test {
protected:
    void SetUp() override
    {
        sim.Start();
        receiveThread = ThreadStartedBy([&] { h.StartOn(sim.SlavePath()); });
        ASSERT_EQ(h.Title(), kConnectedOnCom1);
    }

    PanelHarness h;
    CModuleSimulator sim;
    pid_t receiveThread = 0; // the panel's receive thread
};
