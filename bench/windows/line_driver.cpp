// The far end of the line for the reply latency measurement: a pseudo-terminal linked as
// DEVICES/comN. Waits for the program on the line to speak, then writes COUNT frames
// "*0,1,0,<i>" CR, GAP_MS apart, and prints "0,1,0,<i> MICROSECONDS" (the frame's text) (CLOCK_REALTIME) as
// each write returns with its last byte handed to the line. Usage: line_driver LINK COUNT GAP_MS
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {
long long NowMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: line_driver LINK COUNT GAP_MS\n");
        return 2;
    }
    const int count = std::atoi(argv[2]);
    const int gapMs = std::atoi(argv[3]);
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return 1;
    // The line's far end keeps one descriptor open, so the line never hangs up meanwhile.
    const int keep = open(ptsname(master), O_RDWR | O_NOCTTY);
    termios raw{};
    tcgetattr(keep, &raw);
    cfmakeraw(&raw);
    tcsetattr(keep, TCSANOW, &raw);
    unlink(argv[1]);
    if (symlink(ptsname(master), argv[1]) != 0) {
        std::perror("line_driver: link");
        return 1;
    }
    std::fprintf(stderr, "line_driver: %s\n", ptsname(master));
    // The program writes one frame once its receive thread runs.
    std::string heard;
    char c = 0;
    while (heard.find('\r') == std::string::npos && read(master, &c, 1) == 1) heard += c;
    for (int i = 1; i <= count; ++i) {
        usleep(static_cast<useconds_t>(gapMs) * 1000);
        const std::string frame = "*0,1,0," + std::to_string(i) + "\r";
        if (write(master, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) return 1;
        std::printf("0,1,0,%d %lld\n", i, NowMicroseconds());
    }
    std::fflush(stdout);
    sleep(1); // the reader takes the last frame before the line goes
    close(keep);
    close(master);
    unlink(argv[1]);
    return 0;
}
