// Arbitrary bytes from the line, through the framer into the reply interpreter.
#include "headless_panel.h"
#include "serial/framer.h"
#include "wnd.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CControlPanelDlg& panel = HeadlessPanel();
    if (panel.serviceList[0].GetCount() > 1500) ResetLists(panel);
    {
        CReplyFramer framer;
        CDeferredEditText oneLayoutPerBatch; // as the receive path applies a batch
        for (std::size_t i = 0; i < size; ++i)
            framer.Push(static_cast<char>(data[i]),
                        [&](std::string&& frame) { panel.HandleReply(CString(std::move(frame))); });
    }
    RunPostedEvents();
    return 0;
}
