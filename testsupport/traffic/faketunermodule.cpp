/*
 * Plays the tuner module for tests: plain functions with the module's entry point names answer
 * from fields the test sets, and most note their arguments in a call list the test reads back.
 * Having no object argument, they reach the living FakeTunerModule through g_current, which its
 * constructor sets and its destructor clears along with the module table entry. Fields, cursors
 * and the call list are used under one mutex, which record() takes itself.
 */
#include "testsupport/traffic/faketunermodule.h"

#include "platform/modules/modules.h"
#include "platform/ui/winuser.h"

#include <algorithm>
#include <cstring>

namespace testsupport {

namespace {

FakeTunerModule* g_current = nullptr;

// Dereferences without a check: an entry point may run only while a fake exists.
FakeTunerModule& fake() { return *FakeTunerModule::current(); }

int Init(HWND window, int port, int baud, int flags)
{
    FakeTunerModule& f = fake();
    // Recorded before locking: record() takes the same non-recursive mutex, so calling it under
    // the guard would deadlock.
    f.record("GpsTmc_Init", { port, baud, flags });
    std::lock_guard guard(f.lock);
    // A failing Init keeps the window of an earlier successful one, and post() goes on using that.
    if (f.initResult == 0)
        f.m_window = window;
    return f.initResult;
}

int Uninit()
{
    fake().record("GpsTmc_Uninit", {});
    return 0;
}

int ControlTuner(int command, int value)
{
    fake().record("GpsTmc_ControlTuner", { command, value });
    return 0;
}

int GetTunerFrequency(int* frequency)
{
    // This read is not recorded, so calls() shows no trace of it.
    FakeTunerModule& f = fake();
    std::lock_guard guard(f.lock);
    *frequency = f.frequency;
    return 0;
}

int GetRdsStation(int* pi, WCHAR* name)
{
    FakeTunerModule& f = fake();
    std::lock_guard guard(f.lock);
    *pi = f.pi;
    // An 8-character name is copied with a zero at index 8; one of 12 is cut to 9 and gets no
    // zero.
    const std::size_t n = std::min<std::size_t>(f.stationName.size(), 9);
    std::copy_n(f.stationName.begin(), n, name);
    if (n < 9)
        name[n] = 0;
    return 0;
}

int GetRdsAF(int* frequencies)
{
    FakeTunerModule& f = fake();
    std::lock_guard guard(f.lock);
    // Writes 25 entries whatever the list holds: two frequencies are followed by 23 zeros, so the
    // caller's array must have room for 25.
    for (std::size_t i = 0; i < 25; ++i)
        frequencies[i] = i < f.altFrequencies.size() ? f.altFrequencies[i] : 0;
    return 0;
}

int GetRdsHealth()
{
    FakeTunerModule& f = fake();
    f.record("GpsTmc_GetRdsHealth", {});
    std::lock_guard guard(f.lock);
    return f.nextHealth(f.rdsHealth, f.rdsAt);
}

int GetRadiotext(WCHAR* text)
{
    FakeTunerModule& f = fake();
    std::lock_guard guard(f.lock);
    const std::size_t n = std::min<std::size_t>(f.radioText.size(), 65);
    std::copy_n(f.radioText.begin(), n, text);
    if (n < 65)
        text[n] = 0;
    return 0;
}

int GetRdsTime(void*)
{
    fake().record("GpsTmc_GetRdsTime", {});
    return 0;
}

int ReadRawGGA(char* buffer, int size)
{
    FakeTunerModule& f = fake();
    f.record("GpsTmc_ReadRawGGA", { size });
    std::lock_guard guard(f.lock);
    return f.nextSentence(f.gga, f.ggaAt, buffer, size);
}

int ReadRawVTG(char* buffer, int size)
{
    FakeTunerModule& f = fake();
    f.record("GpsTmc_ReadRawVTG", { size });
    std::lock_guard guard(f.lock);
    return f.nextSentence(f.vtg, f.vtgAt, buffer, size);
}

int ReadRawRMC(char*, int)
{
    fake().record("GpsTmc_ReadRawRMC", {});
    return 0;
}

int GetTmcHealth()
{
    FakeTunerModule& f = fake();
    f.record("GpsTmc_GetTmcHealth", {});
    std::lock_guard guard(f.lock);
    return f.nextHealth(f.tmcHealth, f.tmcAt);
}

int SetParam(int id, int value)
{
    fake().record("GpsTmc_SetParam", { id, value });
    return 0;
}

int GetParam(int id)
{
    fake().record("GpsTmc_GetParam", { id });
    return 0;
}

int DefineValidLtns(const WORD* tables, int count)
{
    // A negative count is taken as 0, which records the call with no arguments; otherwise each
    // WORD becomes one int argument.
    std::vector<int> args(tables, tables + std::max(count, 0));
    fake().record("GpsTmc_DefineValidLtns", args);
    return 0;
}

} // namespace

FakeTunerModule::FakeTunerModule()
{
    // Set before registering, so the entry points have a fake to reach as soon as they are in the
    // table.
    g_current = this;
    registerModule();
}

FakeTunerModule::~FakeTunerModule()
{
    platform::modules::setMissing(u"gpstmc.dll", false);
    platform::modules::unregisterBuiltin(u"gpstmc.dll");
    g_current = nullptr;
}

FakeTunerModule* FakeTunerModule::current() { return g_current; }

void FakeTunerModule::registerModule()
{
    using platform::modules::EntryPoint;
    using platform::modules::entryPoint;
    const EntryPoint all[] = {
        { u"GpsTmc_Init", entryPoint(Init) },
        { u"GpsTmc_Uninit", entryPoint(Uninit) },
        { u"GpsTmc_ControlTuner", entryPoint(ControlTuner) },
        { u"GpsTmc_GetTunerFrequency", entryPoint(GetTunerFrequency) },
        { u"GpsTmc_GetRdsStation", entryPoint(GetRdsStation) },
        { u"GpsTmc_GetRdsAF", entryPoint(GetRdsAF) },
        { u"GpsTmc_GetRdsHealth", entryPoint(GetRdsHealth) },
        { u"GpsTmc_GetRadiotext", entryPoint(GetRadiotext) },
        { u"GpsTmc_GetRdsTime", entryPoint(GetRdsTime) },
        { u"GpsTmc_ReadRawGGA", entryPoint(ReadRawGGA) },
        { u"GpsTmc_ReadRawVTG", entryPoint(ReadRawVTG) },
        { u"GpsTmc_ReadRawRMC", entryPoint(ReadRawRMC) },
        { u"GpsTmc_GetTmcHealth", entryPoint(GetTmcHealth) },
        { u"GpsTmc_SetParam", entryPoint(SetParam) },
        { u"GpsTmc_GetParam", entryPoint(GetParam) },
        { u"GpsTmc_DefineValidLtns", entryPoint(DefineValidLtns) },
    };
    // Rebuilt from the full list on each call, so names given to leaveOut() add up, and a name
    // that matches nothing drops nothing.
    std::vector<EntryPoint> kept;
    for (const EntryPoint& e : all)
        if (!m_leftOut.count(std::u16string(e.name)))
            kept.push_back(e);
    platform::modules::registerBuiltin(u"gpstmc.dll", std::span<const EntryPoint>(kept.data(), kept.size()));
}

void FakeTunerModule::leaveOut(std::u16string name)
{
    m_leftOut.insert(std::move(name));
    registerModule();
}

void FakeTunerModule::setMissing(bool missing) { platform::modules::setMissing(u"gpstmc.dll", missing); }

bool FakeTunerModule::post(UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND target;
    {
        std::lock_guard guard(lock);
        target = m_window;
    }
    return target && PostMessageW(target, message, wParam, lParam);
}

bool FakeTunerModule::postGroup(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d)
{
    // The first of each pair goes in the low word: a = 0xD395 and b = 0x8115 give a wParam of
    // 0x8115D395.
    return post(0x9018, WPARAM(a) | WPARAM(b) << 16, LPARAM(c) | LPARAM(d) << 16);
}

void FakeTunerModule::record(const char* name, std::vector<int> args)
{
    std::lock_guard guard(lock);
    m_calls.push_back({ name, std::move(args) });
}

std::vector<FakeTunerModule::Call> FakeTunerModule::calls()
{
    std::lock_guard guard(lock);
    return m_calls;
}

std::vector<FakeTunerModule::Call> FakeTunerModule::callsOf(const std::string& name)
{
    std::lock_guard guard(lock);
    std::vector<Call> out;
    for (const Call& c : m_calls)
        if (c.name == name)
            out.push_back(c);
    return out;
}

void FakeTunerModule::clearCalls()
{
    std::lock_guard guard(lock);
    m_calls.clear();
}

// The caller holds the lock. The index stops at the last entry while the cursor counts on: { 2, 2,
// 1 } gives 2, 2, 1, 1. A list set later is therefore entered at the old cursor unless the test
// puts it back to 0.
int FakeTunerModule::nextHealth(std::vector<int>& list, std::size_t& at)
{
    if (list.empty())
        return 0;
    const int value = list[std::min(at, list.size() - 1)];
    ++at;
    return value;
}

int FakeTunerModule::nextSentence(std::vector<std::string>& list, std::size_t& at, char* buffer, int size)
{
    // Leaves the cursor alone, so a read without room uses up no sentence.
    if (list.empty() || size <= 0)
        return 0;
    const std::string& s = list[std::min(at, list.size() - 1)];
    ++at;
    // One byte is kept for the zero: with size 8, a longer sentence is cut to 7 characters and
    // still counts as delivered.
    const std::size_t n = std::min<std::size_t>(s.size(), std::size_t(size - 1));
    std::memcpy(buffer, s.data(), n);
    buffer[n] = 0;
    return 1;
}

} // namespace testsupport
