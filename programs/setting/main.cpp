// setting: the device's settings program.
#include "platform/files/program.h"
#include "setting/settingmain.h"

#include <cstdio>
#include <cstring>

// Looks through all arguments for --help before settingMain sees any, so help is printed without
// the program being started and whatever other options are given.
int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        // Only the exact word counts. It is also found where it stands as the value of another
        // option.
        if (std::strcmp(argv[i], "--help") != 0)
            continue;
        std::printf("usage: setting [OPTION]...\n"
                    "The device's settings program (backlight, touch calibration, suspend\n"
                    "time-outs, battery), on the device root's program folder\n"
                    "\\Programme\\Quorvel\\Pathvane4 (the program file Setting.exe there unless\n"
                    "--program names another).\n"
                    "Options:\n"
                    "%s"
                    "Exit status: 0 done; 1 a screenshot could not be saved; 2 an option or the\n"
                    "device root is wrong, or the string table is missing or empty.\n",
            platform::platformOptionsHelp());
        return 0;
    }
    return settingMain(argc, argv);
}
