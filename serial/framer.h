// Cuts the bytes from the module into reply frames: "*" opens a frame, CR closes it. The text
// handed on is every byte after the "*" up to and including the CR.
#pragma once

#include <cstddef>
#include <string>

class CReplyFramer {
public:
    // A frame text longer than this is dropped, and the framer waits for the next "*".
    static constexpr std::size_t kMaxFrameText = 1024;

    // Takes one byte; calls deliver(std::string&&) when it completes a frame.
    template <typename Deliver> void Push(char byte, Deliver&& deliver)
    {
        if (frameState == 0) {
            frameBuffer.clear();
            if (byte == '*') frameState = 1;
            return;
        }
        frameBuffer.push_back(byte);
        if (byte == '\r') {
            frameState = 0;
            // A copy of exactly the frame's size; the buffer keeps its capacity for the next.
            deliver(std::string(frameBuffer));
            frameBuffer.clear();
        } else if (frameBuffer.size() >= kMaxFrameText) {
            frameState = 0;
            frameBuffer.clear();
        }
    }

    // The device the bytes came from is gone: a frame it began can never end, and the next
    // device's first reply must not be taken as its rest.
    void DropUnfinished()
    {
        frameState = 0;
        frameBuffer.clear();
    }

    std::string frameBuffer;
    int frameState = 0; // 0: waiting for "*"; 1: collecting up to and including CR
};
