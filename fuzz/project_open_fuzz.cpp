// Arbitrary project files through the panel's real open path (file dialog answered, the file
// read line by line into the reply interpreter).
#include "headless_panel.h"
#include "tests/support/scripted_operator.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CControlPanelDlg& panel = HeadlessPanel();
    static const std::string path = [] {
        char folder[] = "/dev/shm/tq5m-fuzz.XXXXXX"; // memory, not disk: inputs come fast
        return std::string(mkdtemp(folder)) + "/input.TQ5M";
    }();
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    ScriptedOperator op;
    op.ChooseFile(path);
    panel.OpenProject();
    RunPostedEvents();
    return 0;
}
