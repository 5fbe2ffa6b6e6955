// Costs of the registry's and the module table's hot paths: reading a value
// through an open key, loading a string from a language table, and finding an
// entry point of a built-in module.
#include "platform/modules/modules.h"
#include "platform/registry/registry.h"
#include "testsupport/platform/registryseed.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <benchmark/benchmark.h>

#include <atomic>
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
