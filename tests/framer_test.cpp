// Cutting the byte stream into reply frames.
#include "serial/framer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Frames(const std::string& bytes, CReplyFramer& framer)
{
    std::vector<std::string> frames;
    for (char c : bytes) framer.Push(c, [&](std::string&& f) { frames.push_back(f); });
    return frames;
}

std::vector<std::string> Frames(const std::string& bytes)
{
    CReplyFramer framer;
    return Frames(bytes, framer);
}

TEST(Framer, CutsFramesAsTheLineDelivers)
{
    struct Case {
        std::string bytes;
        std::vector<std::string> frames;
    } cases[] = {
        {"x*1,1,0\r\n", {"1,1,0\r"}},
        {"**1\r", {"*1\r"}},
        {"*\r", {"\r"}},
        {"*1,6,0\r\n\nnoise*2,6,0\r", {"1,6,0\r", "2,6,0\r"}},
        {std::string("*1,\0,0\r", 7), {std::string("1,\0,0\r", 6)}},
        {"*unterminated", {}},
        {"no star\r", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Frames(c.bytes), c.frames) << c.bytes;
}

TEST(Framer, DropsOverlongFramesUntilTheNextStar)
{
    const std::string fits(1023, 'a');    // with its CR, 1024 bytes of text
    const std::string tooLong(1024, 'b'); // with its CR, 1025
    EXPECT_EQ(Frames("*" + fits + "\r"), std::vector<std::string>{fits + "\r"});
    EXPECT_EQ(Frames("*" + tooLong + "\r*1,1,0\r"), std::vector<std::string>{"1,1,0\r"});
    // The rest of a dropped frame is not taken for a frame of its own.
    EXPECT_EQ(Frames("*" + std::string(5000, 'c') + "tail\r*2\r"), std::vector<std::string>{"2\r"});
}

TEST(Framer, KeepsItsStateAcrossPushes)
{
    CReplyFramer framer;
    EXPECT_TRUE(Frames("*1,6,0,1,", framer).empty());
    EXPECT_EQ(Frames("513,A\r", framer), std::vector<std::string>{"1,6,0,1,513,A\r"});
    EXPECT_EQ(framer.frameState, 0);
}

TEST(Framer, ALostDeviceLeavesNothingForTheNextOne)
{
    CReplyFramer framer;
    EXPECT_TRUE(Frames("*0,6,0,1,513,Unfin", framer).empty());
    framer.DropUnfinished();
    EXPECT_EQ(framer.frameState, 0);
    // The next device's first reply stands on its own, and bytes before its "*" stay noise.
    EXPECT_EQ(Frames("ished\r*0,6,0,1,4097,Zeta\r", framer), std::vector<std::string>{"0,6,0,1,4097,Zeta\r"});
}

} // namespace
