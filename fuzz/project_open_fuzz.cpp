// Arbitrary project files through the open path every program uses (bounded lines replayed
// as replies into the records), then saved and opened again: what was read survives a save.
// No window, no Qt.
#include "protocol/project_text.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {
CModuleRecord Read(const std::string& path)
{
    CModuleRecord record;
    CStdioFile file;
    if (!OpenProjectFile(file, path.c_str())) std::abort();
    ReadProjectFile(file, [&](const CString& line) {
        record.Apply(line.str());
        return true;
    });
    return record;
}

// What a project file keeps of a tuner's settings (the RF debounce time is not among them).
bool SameSaved(const TunerSettings& a, const TunerSettings& b)
{
    return a.lock == b.lock && a.serviceId == b.serviceId && a.logDls == b.logDls
           && a.monitorDls == b.monitorDls && a.monitorDlsSec == b.monitorDlsSec;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string folder = [] {
        char name[] = "/dev/shm/tq5m-fuzz.XXXXXX"; // memory, not disk: inputs come fast
        return std::string(mkdtemp(name));
    }();
    const std::string input = folder + "/input.TQ5M", saved = folder + "/saved.TQ5M";
    if (std::FILE* file = std::fopen(input.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    const CModuleRecord read = Read(input);
    const std::vector<ServiceEntry> services = read.Services();
    CStdioFile file;
    const ProjectWrite written = WriteProjectFile(
        file, saved.c_str(), static_cast<int>(services.size()),
        [&](int i) { return services[static_cast<size_t>(i)]; }, read.settings);
    if (written.outcome != ProjectWrite::Outcome::Written) std::abort();
    const CModuleRecord again = Read(saved);
    if (again.Services() != services || !SameSaved(again.settings[0], read.settings[0])
        || !SameSaved(again.settings[1], read.settings[1]))
        std::abort();
    return 0;
}
