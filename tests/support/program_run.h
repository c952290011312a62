// Runs one of the project's programs to its end, as a script would: its arguments, what it
// reads on standard input, and what it printed and returned. POSIX only.
#pragma once

#include <chrono>
#include <string>
#include <vector>

struct ProgramResult {
    int status = -1; // the exit status; -1 when it did not end by itself (killed at the limit)
    std::string out;
    std::string err;
    std::chrono::milliseconds took{0};
};

// Runs `program` with `args` in the environment of the test (its TQ5M_HOME included), `input`
// on standard input; kills it after `limit`.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input = {},
                         std::chrono::milliseconds limit = std::chrono::seconds(20));
