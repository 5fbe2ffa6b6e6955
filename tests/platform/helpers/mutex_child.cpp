// A second process for the tests of named mutexes.
//   platform_mutex_child <device root> <mutex name>
// Creates the mutex owned and prints "owned <last error>", then obeys lines
// on stdin: "release" (prints "released"), "die" (ends at once, still owning
// it) or "exit".
#include "platform/files/deviceroot.h"
#include "platform/kernel/kernel.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    platform::setDeviceRoot(argv[1]);
    std::u16string name(argv[2], argv[2] + std::strlen(argv[2])); // ASCII names only
    HANDLE mutex = CreateMutexW(nullptr, TRUE, name.c_str());
    std::printf("owned %u\n", mutex ? GetLastError() : 0xFFFFFFFFu);
    std::fflush(stdout);

    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
        if (std::strncmp(line, "release", 7) == 0) {
            std::printf(ReleaseMutex(mutex) ? "released\n" : "not released\n");
            std::fflush(stdout);
        } else if (std::strncmp(line, "die", 3) == 0) {
            _exit(0);
        } else {
            break;
        }
    }
    CloseHandle(mutex);
    return 0;
}
