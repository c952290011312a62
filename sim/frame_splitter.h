// Cuts the byte stream from the panel into frames: '*' starts one, CR ends it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class CSimFrameSplitter {
public:
    // maxFrame counts the whole frame, '*' and CR included.
    explicit CSimFrameSplitter(size_t maxFrame = 1024)
        : maxFrame(maxFrame)
    {
    }

    // Appends the text of every frame completed by these bytes (without '*' and CR).
    // Bytes outside frames are dropped; a frame cut by a new '*' or grown past maxFrame
    // is dropped and counted, and reading resumes at the next '*'.
    void Feed(std::string_view bytes, std::vector<std::string>& frames);

    size_t DroppedFrames() const { return dropped; }
    size_t OverlongFrames() const { return overlong; }

private:
    size_t maxFrame;
    bool inFrame = false;
    std::string text;
    size_t dropped = 0;
    size_t overlong = 0;
};
