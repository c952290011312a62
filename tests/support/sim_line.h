// The panel's end of a simulator's line, for the simulator's own tests: the slave device
// opened raw as the panel opens it, a started simulator with that end open, and a module state
// in which every reply follows from the test alone.
#pragma once

#include "sim/module_simulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

// Only against hangs; nothing waits this long when things work.
inline constexpr std::chrono::seconds kTimeout{10};

// A frame every simulator answers the same way whatever its state: an unknown command.
inline constexpr char kSentinel[] = "*7,99\r";
inline constexpr char kSentinelReply[] = "*7,99,3\r";

// The panel's end of the line: the slave device, opened and set raw as the panel does.
class CTestLine {
public:
    explicit CTestLine(const std::string& path);
    ~CTestLine() { Close(); }
    CTestLine(const CTestLine&) = delete;
    CTestLine& operator=(const CTestLine&) = delete;

    bool IsOpen() const { return fd >= 0; }
    int Fd() const { return fd; }
    void Close();

    bool Write(std::string_view bytes);
    // Read until the count or the end text has arrived, the line ends, or kTimeout.
    std::string ReadCount(size_t count);
    std::string ReadUntil(const std::string& end);

    // Sends the frames and then the sentinel; everything that came back ahead of the
    // sentinel's reply is the answer, so a missing or extra byte shows.
    std::string Transact(const std::string& frames);

private:
    template <typename Done> std::string ReadWhile(Done done);

    int fd = -1;
};

// A started simulator with the panel's end of its line open.
struct CRig {
    explicit CRig(CSimulatorOptions options = {});
    CModuleSimulator sim;
    std::unique_ptr<CTestLine> line;
};

// Known values in every field, so each reply follows from the test alone.
void SetKnownState(CModuleSimulator& sim);

class SimLine : public ::testing::Test {
protected:
    void SetUp() override;
    CRig rig;
    CTestLine& line() { return *rig.line; }
};
