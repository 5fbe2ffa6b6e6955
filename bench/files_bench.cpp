// Costs of the file layer's hot paths: mapping device paths, opening and
// reading a small file, and searching a folder of map files.
#include "platform/files/files.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

testsupport::TempDeviceRoot& root()
{
    static testsupport::TempDeviceRoot r;
    static bool filled = [] {
        for (int i = 0; i < 200; ++i) {
            std::u16string name = u"\\Storage Card\\Maps\\Tile" + std::u16string(1, char16_t(u'A' + i % 26))
                + std::u16string(1, char16_t(u'0' + i / 26)) + u".fsr";
            r.writeFile(name, std::string(4096, 'x'));
        }
        return true;
    }();
    (void)filled;
    return r;
}

void BM_MapPathExactCase(benchmark::State& state)
{
    root();
    std::string host;
    for (auto _ : state) {
        if (platform::mapDevicePath(u"\\Storage Card\\Maps\\TileQ3.fsr", host) != platform::PathStatus::Ok) {
            state.SkipWithError("the path does not map");
            break;
        }
        benchmark::DoNotOptimize(host);
    }
}
BENCHMARK(BM_MapPathExactCase);

void BM_MapPathOtherCase(benchmark::State& state)
{
    root();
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

void BM_OpenReadClose(benchmark::State& state)
{
    root();
    char buffer[512];
    for (auto _ : state) {
        HANDLE h = CreateFileW(u"\\storage card\\maps\\tileq3.fsr", GENERIC_READ, FILE_SHARE_READ, nullptr,
            OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS, nullptr);
        DWORD got = 0;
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
