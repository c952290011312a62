// Arbitrary bytes from the line, through the framer into the records of the module, as every
// program that talks to the module applies them: no window, no Qt.
#include "protocol/module_record.h"
#include "serial/framer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static CModuleRecord* record = new CModuleRecord;
    // Keeps memory and time bounded across many inputs: the services only grow otherwise.
    if (record->Services().size() > 1500) *record = CModuleRecord();
    CReplyFramer framer;
    for (std::size_t i = 0; i < size; ++i)
        framer.Push(static_cast<char>(data[i]), [&](std::string&& frame) {
            const ReplyMeaning m = record->Apply(frame);
            // Replies name tuners 1 and 2 only where the records have room for them.
            if ((m.kind == ReplyMeaning::Kind::Signal || m.kind == ReplyMeaning::Kind::Mode
                 || m.kind == ReplyMeaning::Kind::Setting || m.kind == ReplyMeaning::Kind::TunerVersion)
                && m.tuner != 1 && m.tuner != 2)
                std::abort();
        });
    return 0;
}
