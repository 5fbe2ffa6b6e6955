// The ordinary builds' main for a fuzz target: feeds it every file named on
// the command line, and every file below each folder named, in name order.
// A crash or a sanitizer report ends the run, so a known input that breaks a
// reader again fails the test run; so does a corpus of which no input reached
// the reader's open (a target whose files or seeds no longer fit its reader
// tests nothing).
#include "fuzz/fuzzroot.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

bool readHostFile(const std::string& path, std::string& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.append(buf, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        std::error_code ec;
        if (!std::filesystem::is_directory(argv[i], ec)) {
            inputs.push_back(argv[i]);
            continue;
        }
        for (std::filesystem::recursive_directory_iterator it(argv[i], ec), end; !ec && it != end;
             it.increment(ec)) {
            if (it->is_regular_file(ec))
                inputs.push_back(it->path().string());
        }
        if (ec) {
            std::fprintf(stderr, "replay: %s: cannot list the folder\n", argv[i]);
            return 2;
        }
    }
    std::sort(inputs.begin(), inputs.end());
    for (const std::string& path : inputs) {
        std::string bytes;
        if (!readHostFile(path, bytes)) {
            std::fprintf(stderr, "replay: %s: cannot read the file\n", path.c_str());
            return 2;
        }
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    std::printf("replay: %zu inputs, %zu reached the reader's open\n", inputs.size(), fuzz::openCount());
    if (inputs.empty())
        return 2;
    if (fuzz::openCount() == 0) {
        std::fprintf(stderr, "replay: no input reached the reader's open\n");
        return 1;
    }
    return 0;
}
