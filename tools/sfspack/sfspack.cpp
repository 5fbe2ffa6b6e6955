// sfspack DIR OUT.sfs: packs every regular file below DIR, recursively, into a
// container of stored entries. OUT is written through a temporary file and a
// rename. Silent on success; one line on stderr and a non-zero exit otherwise.
#include <cstdio>
#include <string>

#include "testsupport/sfswriter.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: sfspack DIR OUT.sfs\n");
        return 2;
    }
    testsupport::SfsWriter writer;
    if (!writer.addFolder(argv[1])) {
        std::fprintf(stderr, "sfspack: cannot read the folder %s\n", argv[1]);
        return 1;
    }
    if (!writer.write(argv[2])) {
        std::fprintf(stderr, "sfspack: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
