// One open line and the commands the tool runs on it, each printing its answer on standard
// output in the chosen form and its problems on standard error.
#pragma once

#include "exit_status.h"
#include "module_line.h"
#include "protocol/frames.h"
#include "protocol/module_record.h"

#include <cstdio>
#include <string>
#include <vector>

enum class OutputForm { Text, Json, Csv };

struct SessionTiming {
    CModuleLine::Clock::duration timeout = std::chrono::seconds(3); // for the first frame
    CModuleLine::Clock::duration quiet = std::chrono::milliseconds(300);
};

class CSession {
public:
    CSession(CModuleLine& line, OutputForm form, SessionTiming timing, std::FILE* out = stdout)
        : m_line(line),
          m_form(form),
          m_timing(timing),
          m_out(out)
    {
    }

    int Services();
    int Info();
    // Rounds of Get Signal every `everySeconds` (one round when 0), `count` rounds (0: until
    // interrupted: SIGINT or SIGTERM ends the loop at its next wait, the rows so far printed).
    int Signal(double everySeconds, long count);
    int Backup(const std::string& path);
    int Restore(const std::string& path);
    int Reset();
    int Send(const std::vector<ModuleCommand>& commands);

private:
    // How an answer is known to be over: each command answered by one reply (with its tuner
    // and command numbers, an error reply included), or only by the line falling quiet (a
    // list whose length the module does not say).
    enum class Answer { OneReplyEach, UntilQuiet };
    // Sends the frames and collects the answer into the record; each error reply goes to
    // standard error. kExitDone, or why not.
    int Exchange(const std::vector<ModuleCommand>& commands, const char* what, Answer answer,
                 const std::function<void(const ReplyMeaning&, const std::string&)>& each = {});

    CModuleLine& m_line;
    OutputForm m_form;
    SessionTiming m_timing;
    std::FILE* m_out;
    CModuleRecord m_record;
    bool m_serviceTold = false; // services beyond the record's bound, told once
};

// Reads "T,C[,ARGS]" as a command; false when it does not start with two numbers.
bool ParseSendCommand(const std::string& text, ModuleCommand& command);
