// Reads and writes keys of an ini file from the shell, through the profile
// functions.
//
//   initool get FILE SECTION KEY         prints the value (an empty line when
//                                        the key is missing)
//   initool set FILE SECTION KEY VALUE   writes the value
//
// FILE is a host path; its folder serves as the device root for the call.
// Arguments are UTF-8; the file is written in the device's code page.
// Exit codes: 0 done, 1 the write failed, 2 bad arguments or (get) no such
// file.

#include "foundation/profile.h"
#include "platform/files/deviceroot.h"
#include "platform/files/fileapi.h"
#include "platform/text/codepage.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int usage()
{
    std::fputs("usage: initool get FILE SECTION KEY\n"
               "       initool set FILE SECTION KEY VALUE\n",
        stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    const bool get = std::strcmp(argv[1], "get") == 0;
    const bool set = std::strcmp(argv[1], "set") == 0;
    if (!(get && argc == 5) && !(set && argc == 6))
        return usage();

    // The file's folder becomes the device root; the file is "\" and its name.
    const std::string hostFile = argv[2];
    const std::size_t slash = hostFile.rfind('/');
    const std::string folder
        = slash == std::string::npos ? std::string(".") : hostFile.substr(0, slash == 0 ? 1 : slash);
    const std::string name = slash == std::string::npos ? hostFile : hostFile.substr(slash + 1);
    if (name.empty())
        return usage();
    platform::setDeviceRoot(folder);
    const std::u16string file = u"\\" + platform::fromUtf8(name);
    const std::u16string section = platform::fromUtf8(argv[3]);
    const std::u16string key = platform::fromUtf8(argv[4]);

    if (get) {
        // Reading would create a missing file; get never does.
        DWORD attributes = GetFileAttributesW(file.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            std::fprintf(stderr, "initool: %s: no such file\n", hostFile.c_str());
            return 2;
        }
        std::u16string value;
        ProfileReadString(value, section.c_str(), key.c_str(), file.c_str(), u"");
        std::string text = platform::toUtf8(value);
        text += '\n';
        std::fwrite(text.data(), 1, text.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }

    const std::u16string value = platform::fromUtf8(argv[5]);
    if (!ProfileWriteString(section.c_str(), key.c_str(), value.c_str(), file.c_str())) {
        std::fprintf(stderr, "initool: %s: the file could not be written\n", hostFile.c_str());
        return 1;
    }
    return 0;
}
