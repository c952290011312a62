// Makes a made-up device tree for trying the program by hand and for its pictures:
//   fake_device_tree ROOT DEVICES_FOLDER COUNT
// fills ROOT/dev and ROOT/sys with COUNT devices (see FakeDevices::AddMixedSet); run the
// program with TQ5M_DEVICE_TREE=ROOT and TQ5M_HOME holding DEVICES_FOLDER.
#include "fake_devices.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s ROOT DEVICES_FOLDER COUNT\n", argv[0]);
        return 2;
    }
    FakeDevices(argv[1], argv[2]).AddMixedSet(std::atoi(argv[3]));
    return 0;
}
