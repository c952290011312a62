// The agent's configuration file: the metrics address, the poll interval and each module's
// line and share, read and checked whole before anything opens.
#pragma once

#include <string>
#include <vector>

struct ModuleConfig {
    std::string name;   // from "[module NAME]"
    std::string serial; // "comN" or a device path; empty for a TCP line
    std::string tcp;    // HOST:PORT; empty for a serial line
    std::string share;  // a loopback HOST:PORT
};

struct AgentConfig {
    std::string metrics = "127.0.0.1:9735";
    int pollSeconds = 5; // 0: no polling
    std::vector<ModuleConfig> modules;
};

// Reads and checks the file; false with one line that names the file, the line, the section
// and the key at fault.
bool ReadAgentConfig(const std::string& path, AgentConfig& config, std::string& why);
