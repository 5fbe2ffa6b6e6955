// Costs of the file layer's hot paths: mapping device paths, opening and
// reading a small file, and searching a folder of map files. A plain host
// open and close of the same file is the floor a mapping is held against.
#include "platform/files/files.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// The tree is built on the first call and then shared, so a benchmark that uses device paths has
// to call this before its first lookup. The two statics are initialised in order: the temporary
// root exists before the lambda writes files into it.
testsupport::TempDeviceRoot& root()
{
    static testsupport::TempDeviceRoot r;
    static bool filled = [] {
        for (int i = 0; i < 200; ++i) {
            // The letter runs fastest and the digit follows: i = 94 gives 94 % 26 = 16, a 'Q', and
            // 94 / 26 = 3, so TileQ3, the name the benchmarks look up. The last, i = 199, is
            // TileR7, so one digit is enough and the 200 names differ.
            std::u16string name = u"\\Storage Card\\Maps\\Tile" + std::u16string(1, char16_t(u'A' + i % 26))
                + std::u16string(1, char16_t(u'0' + i / 26)) + u".fsr";
            r.writeFile(name, std::string(4096, 'x'));
        }
        // This file lies one folder deeper, for the path of four components. It must not be
        // counted by the search in Maps, which expects 200 files.
        r.writeFile(u"\\Storage Card\\Maps\\Europe\\TileQ3.fsr", std::string(4096, 'x'));
        return true;
    }();
    (void)filled;
    return r;
}

// Maps `path` once and checks that it leads to `expected` under the root.
bool mapsTo(benchmark::State& state, std::u16string_view path, const char* expected)
{
    // Calling root() here also makes sure that the files exist before the mapping runs. The
    // comparison is exact, so `expected` must begin with a slash and be spelled as on the host,
    // whatever case `path` uses.
    const std::string wanted = root().path() + expected;
    std::string host;
    if (platform::mapDevicePath(path, host) != platform::PathStatus::Ok || host != wanted) {
        // SkipWithError marks the run as failed but does not leave the benchmark function, so
        // callers must return when they get false.
        state.SkipWithError("the path does not map to its file");
        return false;
    }
    return true;
}

void BM_MapPathExactCase(benchmark::State& state)
{
    if (!mapsTo(state, u"\\Storage Card\\Maps\\TileQ3.fsr", "/Storage Card/Maps/TileQ3.fsr"))
        return;
    // Declared outside the loop so that the string's buffer can be reused from one iteration to
    // the next.
    std::string host;
    for (auto _ : state) {
        if (platform::mapDevicePath(u"\\Storage Card\\Maps\\TileQ3.fsr", host) != platform::PathStatus::Ok) {
            state.SkipWithError("the path does not map");
            // SkipWithError does not end a running loop, so the break has to.
            break;
        }
        benchmark::DoNotOptimize(host);
    }
}
BENCHMARK(BM_MapPathExactCase);

void BM_MapPathOtherCase(benchmark::State& state)
{
    // All three components differ in case from the host's, yet the result must be the same file as
    // in the exact-case run. The difference between the two times is therefore the price of the
    // other case.
    if (!mapsTo(state, u"\\STORAGE CARD\\maps\\tileq3.FSR", "/Storage Card/Maps/TileQ3.fsr"))
        return;
    std::string host;
    for (auto _ : state) {
        if (platform::mapDevicePath(u"\\STORAGE CARD\\maps\\tileq3.FSR", host) != platform::PathStatus::Ok) {
            state.SkipWithError("the path does not map");
            break;
        }
        benchmark::DoNotOptimize(host);
    }
}
BENCHMARK(BM_MapPathOtherCase);

// Four components, each in another case than on the host.
void BM_MapPathFourOtherCase(benchmark::State& state)
{
    if (!mapsTo(state, u"\\STORAGE CARD\\maps\\EUROPE\\tileq3.FSR", "/Storage Card/Maps/Europe/TileQ3.fsr"))
        return;
    std::string host;
    for (auto _ : state) {
        // The status is not tested here, only kept from being optimised away; the check before the
        // loop has shown that the path maps.
        const platform::PathStatus status
            = platform::mapDevicePath(u"\\STORAGE CARD\\maps\\EUROPE\\tileq3.FSR", host);
        benchmark::DoNotOptimize(status);
        benchmark::DoNotOptimize(host);
    }
}
BENCHMARK(BM_MapPathFourOtherCase);

// The host's own open and close of the file the four components map to.
void BM_HostOpenClose(benchmark::State& state)
{
    const std::string host = root().path() + "/Storage Card/Maps/Europe/TileQ3.fsr";
    // A trial open before the timing, since the loop does not test its descriptors and would
    // otherwise time failing opens.
    const int probe = open(host.c_str(), O_RDONLY);
    if (probe < 0) {
        state.SkipWithError("cannot open the host file");
        return;
    }
    close(probe);
    for (auto _ : state) {
        const int fd = open(host.c_str(), O_RDONLY);
        benchmark::DoNotOptimize(fd);
        close(fd);
    }
}
BENCHMARK(BM_HostOpenClose);

void BM_OpenReadClose(benchmark::State& state)
{
    // Called only for its effect: the file must exist before the first CreateFileW.
    root();
    char buffer[512];
    {
        // One untimed pass proves that the file opens and yields a full buffer of 512 bytes,
        // because the timed loop ignores these results.
        HANDLE h = CreateFileW(u"\\storage card\\maps\\tileq3.fsr", GENERIC_READ, FILE_SHARE_READ, nullptr,
            OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS, nullptr);
        DWORD got = 0;
        const bool read = h != INVALID_HANDLE_VALUE && ReadFile(h, buffer, sizeof buffer, &got, nullptr);
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        if (!read || got != sizeof buffer) {
            state.SkipWithError("cannot read the file");
            return;
        }
    }
    for (auto _ : state) {
        HANDLE h = CreateFileW(u"\\storage card\\maps\\tileq3.fsr", GENERIC_READ, FILE_SHARE_READ, nullptr,
            OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS, nullptr);
        DWORD got = 0;
        // The read then covers bytes 1024 to 1535 of a 4096-byte file, so it does not run into the
        // end.
        SetFilePointer(h, 1024, nullptr, FILE_BEGIN);
        ReadFile(h, buffer, sizeof buffer, &got, nullptr);
        CloseHandle(h);
        benchmark::DoNotOptimize(got);
    }
}
BENCHMARK(BM_OpenReadClose);

void BM_FindAllInFolder(benchmark::State& state)
{
    root();
    WIN32_FIND_DATAW data;
    {
        int count = 0;
        HANDLE h = FindFirstFileW(u"\\Storage Card\\Maps\\*.fsr", &data);
        if (h != INVALID_HANDLE_VALUE) {
            // FindFirstFileW has already delivered the first match in `data`, so it is counted
            // before the next one is asked for.
            do {
                ++count;
            } while (FindNextFileW(h, &data));
            FindClose(h);
        }
        if (count != 200) {
            state.SkipWithError("the search does not find every file");
            return;
        }
    }
    // One iteration is a whole search, from opening it over 200 entries to closing it, so the time
    // is per folder and not per file.
    for (auto _ : state) {
        int count = 0;
        HANDLE h = FindFirstFileW(u"\\Storage Card\\Maps\\*.fsr", &data);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                ++count;
            } while (FindNextFileW(h, &data));
            FindClose(h);
        }
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_FindAllInFolder);

} // namespace
