// A scriptable tuner module registered as "gpstmc.dll" in the module table,
// for the tuner driver's and the station search's tests.
//
// Every entry point answers from the fields below and records its call. The
// fake, like the real module, only posts to the window given to GpsTmc_Init
// (post()), never sends. One fake at a time: the constructor registers the
// module, the destructor unregisters it (and undoes leaveOut/setMissing).
//
//   testsupport::FakeTunerModule fake;
//   fake.leaveOut(u"GpsTmc_SetParam");   // before the driver binds
//   fake.tmcHealth = { 2, 2, 1 };         // answered in turn, the last repeats
#pragma once

#include "platform/kernel/handles.h"
#include "platform/wintypes.h"

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace testsupport {

class FakeTunerModule {
public:
    FakeTunerModule();
    ~FakeTunerModule();
    FakeTunerModule(const FakeTunerModule&) = delete;
    FakeTunerModule& operator=(const FakeTunerModule&) = delete;

    // Registers the module again without these entry points (exact names).
    void leaveOut(std::u16string name);
    // Makes LoadLibraryW of the module fail.
    void setMissing(bool missing);

    // Posts to the window of the last GpsTmc_Init; false without one.
    bool post(UINT message, WPARAM wParam, LPARAM lParam);
    // One RDS group as the module reports it (message 0x9018).
    bool postGroup(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d);

    struct Call {
        std::string name;
        std::vector<int> args;
    };
    std::vector<Call> calls();
    std::vector<Call> callsOf(const std::string& name);
    void clearCalls();

    // Results. The health lists are answered in turn, the last one repeating
    // (empty: 0). Texts are copied into the caller's buffer without a
    // terminator when they fill it (9 and 65 characters).
    int initResult = 0;
    int frequency = 880;
    int pi = 0;
    std::u16string stationName;
    std::vector<int> altFrequencies; // ends with a value below 881 when shorter than 25
    std::u16string radioText;
    std::vector<int> rdsHealth;
    std::vector<int> tmcHealth;
    // Sentences handed out by each read in turn (the last repeats; empty:
    // nothing delivered).
    std::vector<std::string> gga;
    std::vector<std::string> vtg;

    HWND window() const { return m_window; }

    // For the entry points.
    static FakeTunerModule* current();
    void record(const char* name, std::vector<int> args);
    int nextHealth(std::vector<int>& list, std::size_t& at);
    int nextSentence(std::vector<std::string>& list, std::size_t& at, char* buffer, int size);

    std::mutex lock;
    std::size_t rdsAt = 0;
    std::size_t tmcAt = 0;
    std::size_t ggaAt = 0;
    std::size_t vtgAt = 0;
    HWND m_window;

private:
    void registerModule();
    std::set<std::u16string> m_leftOut;
    std::vector<Call> m_calls;
};

} // namespace testsupport
