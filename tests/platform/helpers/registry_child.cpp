// A second program on one device root's registry, for the tests of programs
// that share it.
//   platform_registry_child ROOT set KEY PREFIX N
//       sets the values PREFIX0 … PREFIX<N-1> (dword i) of HKEY_CURRENT_USER\KEY,
//       one write each; exit status 0 when every one was written.
//   platform_registry_child ROOT query KEY NAME
//       prints the dword value of HKEY_CURRENT_USER\KEY as "NAME=VALUE", or
//       "NAME missing".
//   platform_registry_child ROOT rewrite FILE
//       rewrites registry.reg in place with the bytes of FILE, again and again
//       until it is ended: truncated, then written in two halves with a pause
//       between, all under the registry's lock, as a program that does not
//       rename may do. Prints "rewriting" after the first rewrite.
#include "platform/registry/registry.h"

#include "platform/files/deviceroot.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::u16string widen(const char* text) { return std::u16string(text, text + std::strlen(text)); }

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

int rewrite(const std::string& root, const char* file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string text = bytes.str();
    const int lock = ::open((root + "/.registry.reg.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0)
        return 1;
    const std::string path = root + "/registry.reg";
    for (bool first = true;; first = false) {
        if (::flock(lock, LOCK_EX) != 0)
            return 1;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return 1;
        const std::size_t half = text.size() / 2;
        const bool ok = writeAll(fd, text.data(), half) && ::usleep(2000) == 0
            && writeAll(fd, text.data() + half, text.size() - half);
        ::close(fd);
        ::flock(lock, LOCK_UN);
        if (!ok)
            return 1;
        if (first) {
            std::printf("rewriting\n");
            std::fflush(stdout);
        }
        ::usleep(300);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    platform::setDeviceRoot(argv[1]);
    const std::string command = argv[2];
    if (command == "rewrite")
        return rewrite(argv[1], argv[3]);
    if (argc != 5 && argc != 6)
        return 2;
    const std::u16string key = widen(argv[3]);
    if (command == "query") {
        HKEY open;
        DWORD value = 0;
        DWORD size = sizeof value;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, 0, &open) == ERROR_SUCCESS
            && RegQueryValueExW(
                   open, widen(argv[4]).c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size)
                == ERROR_SUCCESS)
            std::printf("%s=%u\n", argv[4], static_cast<unsigned>(value));
        else
            std::printf("%s missing\n", argv[4]);
        return 0;
    }
    if (command == "set" && argc == 6) {
        HKEY open;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, 0, nullptr, &open, nullptr)
            != ERROR_SUCCESS)
            return 1;
        const int count = std::atoi(argv[5]);
        int failed = 0;
        for (DWORD i = 0; i < static_cast<DWORD>(count); ++i) {
            const std::u16string name = widen(argv[4]) + widen(std::to_string(i).c_str());
            if (RegSetValueExW(open, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&i), sizeof i)
                != ERROR_SUCCESS)
                ++failed;
        }
        RegCloseKey(open);
        return failed == 0 ? 0 : 1;
    }
    return 2;
}
