// Costs of the registry's and the module table's hot paths: reading a value
// through an open key, loading and writing the registry file, loading a
// string from a language table, and finding an entry point of a built-in
// module.
#include "platform/files/deviceroot.h"
#include "platform/modules/modules.h"
#include "platform/registry/registry.h"
#include "testsupport/platform/registryseed.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

// Every call of the global operator new in this program is counted, so that
// the value queries can show that they allocate nothing.
namespace {
std::atomic<long> newCalls { 0 };
}

void* operator new(std::size_t size)
{
    newCalls.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    std::abort();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    newCalls.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

testsupport::TempDeviceRoot& root()
{
    static testsupport::TempDeviceRoot r;
    return r;
}

void BM_RegQueryDword(benchmark::State& state)
{
    root();
    for (int i = 0; i < 50; ++i)
        testsupport::seedRegistryDword(HKEY_CURRENT_USER, u"ControlPanel\\Backlight",
            u"Value" + std::u16string(1, char16_t(u'A' + i % 26))
                + std::u16string(1, char16_t(u'0' + i / 26)),
            i);
    HKEY key;
    RegOpenKeyExW(HKEY_CURRENT_USER, u"ControlPanel\\Backlight", 0, 0, &key);
    DWORD first = 0, firstSize = sizeof first;
    if (RegQueryValueExW(key, u"ValueQ0", nullptr, nullptr, reinterpret_cast<BYTE*>(&first), &firstSize)
            != ERROR_SUCCESS
        || first != 16) {
        state.SkipWithError("the value is not there");
        RegCloseKey(key);
        return;
    }
    const long before = newCalls.load(std::memory_order_relaxed);
    for (auto _ : state) {
        DWORD value = 0, size = sizeof value;
        RegQueryValueExW(key, u"ValueQ0", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
        benchmark::DoNotOptimize(value);
    }
    state.counters["allocs_per_query"]
        = double(newCalls.load(std::memory_order_relaxed) - before) / double(state.iterations());
    RegCloseKey(key);
}
BENCHMARK(BM_RegQueryDword);

// The two shapes of registry file that the load and write benchmarks take,
// each as the registry writes it (sorted, so that the file written back is
// the file read):
// 0: 100,000 keys below one parent, each with a number (5.8 MB);
// 1: a few large values in one key, 6 binary ones of 256 KiB and 6 texts of
//    100,000 characters (5.3 MB);
// 2 (load only): the keys of shape 0 in reverse order, as a file written by
//    hand or by another tool may come.
std::string registryFileText(int shape)
{
    std::string text = "; Device registry (UTF-8). Written by the platform in sorted order.\n"
                       "[HKEY_CURRENT_USER]\n[HKEY_CURRENT_USER\\Bench]\n";
    char line[160];
    if (shape == 0 || shape == 2) {
        text += "[HKEY_CURRENT_USER\\Bench\\Keys]\n";
        for (int i = 0; i < 100000; ++i) {
            const int n = shape == 2 ? 99999 - i : i;
            std::snprintf(line, sizeof line, "[HKEY_CURRENT_USER\\Bench\\Keys\\k%06d]\n\"v\"=dword:%08x\n", n,
                unsigned(n));
            text += line;
        }
        text += "[HKEY_CURRENT_USER\\Bench\\Probe]\n\"Value\"=dword:00000000\n";
        text += "[HKEY_LOCAL_MACHINE]\n";
        return text;
    }
    text += "[HKEY_CURRENT_USER\\Bench\\Probe]\n";
    for (int i = 0; i < 6; ++i) {
        std::snprintf(line, sizeof line, "\"Blob%d\"=hex:", i);
        text += line;
        for (int b = 0; b < 256 * 1024; ++b) {
            std::snprintf(line, sizeof line, b ? ",%02x" : "%02x", (b * 7 + i) & 0xFF);
            text += line;
        }
        text += "\n";
    }
    for (int i = 0; i < 6; ++i) {
        std::snprintf(line, sizeof line, "\"Text%d\"=sz:\"", i);
        text += line;
        for (int c = 0; c < 100000; ++c)
            text.push_back(char('a' + (c + i) % 26));
        text += "\"\n";
    }
    text += "\"Value\"=dword:00000000\n[HKEY_LOCAL_MACHINE]\n";
    return text;
}

// A device root that holds one of the registry files, and an empty one to
// switch to, so that each load reads the file afresh.
struct RegistryFileRoots {
    explicit RegistryFileRoots(int shape)
    {
        // A root's files are reached through the device root in force.
        platform::setDeviceRoot(empty.path());
        empty.writeFile(u"\\registry.reg", "[HKEY_CURRENT_USER\\Bench\\Probe]\n");
        platform::setDeviceRoot(big.path());
        big.writeFile(u"\\registry.reg", registryFileText(shape));
        bytes = big.readFile(u"\\registry.reg")->size();
    }
    // Loads the registry of `root` (the previous one is let go here).
    static bool load(const testsupport::TempDeviceRoot& root)
    {
        platform::setDeviceRoot(root.path());
        HKEY key;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Bench\\Probe", 0, 0, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }
    testsupport::TempDeviceRoot empty;
    testsupport::TempDeviceRoot big;
    std::size_t bytes = 0;
};

// Reading the file into the registry; letting go of the registry read
// before is left out of the time.
void BM_RegistryFileLoad(benchmark::State& state)
{
    RegistryFileRoots roots(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        RegistryFileRoots::load(roots.empty);
        state.ResumeTiming();
        if (!RegistryFileRoots::load(roots.big)) {
            state.SkipWithError("the file did not load");
            break;
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(roots.bytes));
    platform::registry::reload();
}
BENCHMARK(BM_RegistryFileLoad)
    ->ArgName("shape")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// A change of one value, which writes the whole file again (copy, text, and
// the atomic replace with its flush to the disk).
void BM_RegistryFileWrite(benchmark::State& state)
{
    RegistryFileRoots roots(int(state.range(0)));
    if (!RegistryFileRoots::load(roots.big)) {
        state.SkipWithError("the file did not load");
        return;
    }
    HKEY key;
    RegOpenKeyExW(HKEY_CURRENT_USER, u"Bench\\Probe", 0, 0, &key);
    DWORD n = 0;
    for (auto _ : state) {
        ++n;
        if (RegSetValueExW(key, u"Value", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), sizeof n)
            != ERROR_SUCCESS) {
            state.SkipWithError("the change was not written");
            break;
        }
    }
    RegCloseKey(key);
    platform::setDeviceRoot(roots.big.path());
    const std::size_t written = roots.big.readFile(u"\\registry.reg")->size();
    if (written != roots.bytes)
        state.SkipWithError("the file written differs in size from the file read");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(written));
    platform::registry::reload();
}
BENCHMARK(BM_RegistryFileWrite)
    ->ArgName("shape")
    ->Arg(0)
    ->Arg(1)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

void BM_LoadStringFromLanguageTable(benchmark::State& state)
{
    std::string text;
    for (UINT id = 1; id <= 1000; ++id)
        text += std::to_string(id) + "\tA user text of a typical length, number " + std::to_string(id) + "\n";
    root().writeFile(u"\\Windows\\langBEN.lng", text);
    HMODULE lang = LoadLibraryW(u"\\Windows\\langBEN.dll");
    WCHAR buffer[256];
    for (auto _ : state)
        benchmark::DoNotOptimize(LoadStringW(lang, 537, buffer, 256));
    FreeLibrary(lang);
}
BENCHMARK(BM_LoadStringFromLanguageTable);

int entry() { return 1; }

void BM_GetProcAddressBuiltin(benchmark::State& state)
{
    namespace pm = platform::modules;
    pm::registerBuiltin(u"bench.dll",
        { { u"SFS_CreateFile", pm::entryPoint(entry) }, { u"SFS_ReadFile", pm::entryPoint(entry) },
            { u"SFS_WriteFile", pm::entryPoint(entry) }, { u"SFS_SetFilePointer", pm::entryPoint(entry) },
            { u"SFS_CloseHandle", pm::entryPoint(entry) }, { u"SFS_Mount", pm::entryPoint(entry) },
            { u"SFS_UnMount", pm::entryPoint(entry) }, { u"SFS_GetLastError", pm::entryPoint(entry) } });
    HMODULE m = LoadLibraryW(u"bench.dll");
    for (auto _ : state)
        benchmark::DoNotOptimize(GetProcAddressW(m, u"SFS_GetLastError"));
    FreeLibrary(m);
}
BENCHMARK(BM_GetProcAddressBuiltin);

} // namespace
