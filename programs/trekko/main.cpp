// trekko: the navigation program.
#include "app/trekkomain.h"
#include "platform/files/program.h"
#include "programs/trekko/trekkowiring.h"

#include <cstdio>
#include <cstring>

// Scans the whole command line for --help first, so that asking for help neither starts the
// program nor hands a target to a running one, even when TARGET comes before it.
int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") != 0)
            continue;
        std::printf("usage: trekko [OPTION]... [TARGET]\n"
                    "The navigation program, on the device root's program folder\n"
                    "\\Programme\\Quorvel\\Pathvane4 (the program file Trekko.exe there unless\n"
                    "--program names another). TARGET, a stored-target line, is shown in the\n"
                    "address screen; a second start on the same root hands it to the running\n"
                    "program and ends.\n"
                    "Options:\n"
                    "%s"
                    "Exit status: 0 done; 1 a screenshot could not be saved or TARGET could not be\n"
                    "handed over; 2 an option or the device root is wrong, or the string table is\n"
                    "missing or holds none of the program's texts.\n",
            platform::platformOptionsHelp());
        return 0;
    }
    // The real screens and navigation core are chosen here and passed in, so trekkoMain itself
    // does not depend on which ones it gets.
    return trekkoMain(argc, argv, realTrekkoWiring());
}
