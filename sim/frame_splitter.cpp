/*
 * Scans bytes in two states. Outside a frame, every byte but '*' is skipped. Inside one, bytes
 * collect until a CR hands the text on, or until a fresh '*' or the size limit drops it.
 */
#include "sim/frame_splitter.h"

void CSimFrameSplitter::Feed(std::string_view bytes, std::vector<std::string>& frames)
{
    for (char c : bytes) {
        if (c == '*') {
            if (inFrame) ++dropped;
            inFrame = true;
            text.clear();
        } else if (!inFrame) {
            continue;
        } else if (c == '\r') {
            frames.push_back(text);
            inFrame = false;
            text.clear();
        } else if (text.size() + 2 >= maxFrame) {
            // This byte would leave no room for the CR within maxFrame.
            ++dropped;
            ++overlong;
            inFrame = false;
            text.clear();
        } else {
            text += c;
        }
    }
}
