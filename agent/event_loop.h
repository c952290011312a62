// The agent's one loop: every part says which descriptors it waits on and what to do when
// one is ready, and when it next has something to do by the clock.
#pragma once

#include <chrono>
#include <functional>
#include <vector>

using AgentClock = std::chrono::steady_clock;

struct Watch {
    int fd;
    short events;
    std::function<void(short revents)> ready;
};

struct LoopTurn {
    std::vector<Watch> watches;
    AgentClock::time_point wake = AgentClock::time_point::max();
    void WakeBy(AgentClock::time_point at) { wake = std::min(wake, at); }
};
