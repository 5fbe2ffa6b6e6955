// The tuner driver wrapper: the one object of the process that talks to the
// tuner module "gpstmc.dll" (an FM tuner with RDS-TMC that also passes on the
// NMEA text of a GPS receiver).
//
// The module reports to a hidden window ("ZOV", 1x1) by private messages,
// which are handled on the thread that created the driver (the
// user-interface thread in the program; tests pump it with UiDriver). The
// wrapper turns them into signals and into two byte queues:
//   - groupQueue: the RDS groups of the tuned station as 17-byte lines
//     "%04X%04X%04X%04X\n", read by the TMC source (readRdsGroups);
//   - nmeaQueue: raw NMEA text, at most the newest 500 bytes (a sentence
//     may be cut; readers resynchronise on "$"), read by positioning
//     (readNmea).
//
// The group filter: after construction and after every frequency message
// with a non-zero first parameter no group is queued until a TMC system
// group (3A with the ALERT-C identifier, rdsgroup.h) arrives. A non-zero
// table number then opens the filter; table number 0 (encrypted or not
// usable TMC) emits tableNumberZero and keeps it shut until the next such
// frequency message.
//
// readNmea: with an empty queue it returns 0 for 5000 ms of silence; after
// that it polls the module, and a missing or repeated GGA sentence counts
// as a loss: -1, and the lost message 0x9002 is posted to the own window
// (which emits receptionLost and clears rdsActive).
//
// Without the module, or with one that lacks a required entry point, the
// driver stays unbound: every operation answers "not available" (0, -1 or
// false) and no signal fires.
//
// Locks: the driver lock (NMEA queue, poll, open/close) before the queue
// lock (group queue). Signals are emitted with neither held, on the thread
// that handles the module's message. The tuner commands are made under the
// station search's lock; that is safe only because the module posts its
// messages and never sends them.
//
// Lifetime: GetTmcReceiverDriver() creates the instance on first use (on
// the user-interface thread, since the window belongs to the creating
// thread) and keeps it in a process-wide holder that no static destructor
// releases. The driver owns a window, so it must not outlive the window
// system: the program's exit path calls releaseTmcReceiverDriver() after
// the navigation core is gone (and before the window system goes); tests
// call it when they are done with the driver.
#pragma once

#include "foundation/critsec.h"
#include "foundation/messagewindow.h"
#include "foundation/pooledsharedptr.h"
#include "foundation/signals.h"
#include "platform/modules/modules.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What stationChanged reports.
struct TmcStation {
    int frequency = 0; // 100 kHz units
    int pi = 0;
    std::u16string name;
};

// Signals 1 to 5 of the driver.
class ITmcReceiverSignals {
public:
    EventSource<const TmcStation&, zeb::MTModel> stationChanged;
    EventSource<const std::u16string&, zeb::MTModel> radiotextChanged;
    EventSource<const std::vector<int>&, zeb::MTModel> altFrequenciesChanged;
    EventSource<int, zeb::MTModel> frequencyChanged;
    EventSource<void, zeb::MTModel> tableNumberZero;

protected:
    ITmcReceiverSignals() = default;
    ~ITmcReceiverSignals() = default;
};

// Adds signal 6.
class ITmcReceiverLostSignal : public ITmcReceiverSignals {
public:
    EventSource<void, zeb::MTModel> receptionLost;

protected:
    ITmcReceiverLostSignal() = default;
    ~ITmcReceiverLostSignal() = default;
};

class TmcReceiverDriver : public ITmcReceiverLostSignal {
public:
    // The driver's messages from the module.
    static constexpr UINT kFrequencyMessage = 0x9001;
    static constexpr UINT kLostMessage = 0x9002;
    static constexpr UINT kGroupMessage = 0x9018;
    static constexpr UINT kRadiotextMessage = 0x9020;
    static constexpr UINT kStationMessage = 0x9023;
    static constexpr UINT kAltFrequencyMessage = 0x9024;
    static constexpr UINT kNmeaMessage = 0x9030;

    static constexpr std::size_t kNmeaQueueLimit = 500;
    static constexpr DWORD kNmeaSilenceMs = 5000;

    TmcReceiverDriver();
    TmcReceiverDriver(const TmcReceiverDriver&) = delete;
    TmcReceiverDriver& operator=(const TmcReceiverDriver&) = delete;

    // 1: needs a bound, connected and active module; clears the station
    // fields and hands back the module's result (0 when not available).
    virtual int controlTuner(int command, int value);
    // 2: command 0 with the current frequency; the frequency afterwards.
    virtual int retune();
    // 3
    virtual int getFrequency();
    // 4: 0 no TMC, 1 weak, 2 received; 0 when not available.
    virtual int getTmcHealth();
    // 5: -1 when not available.
    virtual int getRdsHealth();
    // 6: groups other than TMC system groups were seen since the last tune.
    virtual bool hasOtherGroups();
    // 7
    virtual ~TmcReceiverDriver();
    // 8: port gets bit 8 when logFlag is set; tuneFrequency 0 tunes to 880.
    virtual bool open(int port, int baud, bool logFlag, int tuneFrequency);
    // 9
    virtual void close();
    // 10: opens again with the last parameters when they name a port of 1 or
    // more; otherwise answers whether the module is connected.
    virtual bool reopen();
    // 11: -1 while no reception; otherwise up to size bytes of group lines.
    virtual int readRdsGroups(std::uint8_t* buffer, int size);
    // 12: -1 when not connected or lost; 0 when nothing is waiting.
    virtual int readNmea(std::uint8_t* buffer, int size);

    // Read-outs for the owner and tests.
    bool bound() const { return m_module != nullptr; }
    bool deviceFlag() const { return m_deviceFlag; }
    HWND window() const { return m_window.hwnd(); }
    std::u16string stationName();
    std::u16string radioText();

    ConnectionList& connectionList() { return m_connections; }

private:
    using InitFn = int (*)(HWND, int, int, int);
    using VoidFn = int (*)();
    using TunerFn = int (*)(int, int);
    using IntPtrFn = int (*)(int*);
    using StationFn = int (*)(int*, WCHAR*);
    using TextFn = int (*)(WCHAR*);
    using TimeFn = int (*)(void*);
    using RawFn = int (*)(char*, int);
    using SetParamFn = int (*)(int, int);
    using GetParamFn = int (*)(int);
    using LtnFn = int (*)(const WORD*, int);

    void bindModule();
    void onLost(UINT, WPARAM, LPARAM, LRESULT*, bool*);
    void onGroup(UINT, WPARAM, LPARAM, LRESULT*, bool*);
    void onNmea(UINT, WPARAM, LPARAM, LRESULT*, bool*);
    void onFrequency(UINT, WPARAM, LPARAM, LRESULT*, bool*);
    void onRadiotext(UINT, WPARAM, LPARAM, LRESULT*, bool*);
    void onStation(UINT, WPARAM, LPARAM, LRESULT*, bool*);
    void onAltFrequencies(UINT, WPARAM, LPARAM, LRESULT*, bool*);
    // Appends one delivered sentence of a raw read; true when one came.
    bool appendRaw(RawFn read);
    void trimNmeaQueue();
    // The poll of readNmea; true on a loss. Under the driver lock.
    bool pollLocked();

    ConnectionList m_connections;
    MessageWindow m_window;
    int m_frequency = 0;
    int m_piCode = 0;
    std::u16string m_stationName;
    std::u16string m_radioText;
    std::atomic<bool> m_connected { false };
    std::atomic<bool> m_rdsActive { false };
    HMODULE m_module = nullptr;
    InitFn m_init = nullptr;
    VoidFn m_uninit = nullptr;
    TunerFn m_controlTuner = nullptr;
    IntPtrFn m_getTunerFrequency = nullptr;
    StationFn m_getRdsStation = nullptr;
    IntPtrFn m_getRdsAf = nullptr;
    VoidFn m_getRdsHealth = nullptr;
    TextFn m_getRadiotext = nullptr;
    TimeFn m_getRdsTime = nullptr;
    RawFn m_readRawGga = nullptr;
    RawFn m_readRawVtg = nullptr;
    RawFn m_readRawRmc = nullptr;
    VoidFn m_getTmcHealth = nullptr;
    SetParamFn m_setParam = nullptr;
    GetParamFn m_getParam = nullptr;
    LtnFn m_defineValidLtns = nullptr;
    std::vector<std::uint8_t> m_groupQueue;
    CritSec m_queueLock;
    std::vector<std::uint8_t> m_nmeaQueue;
    CritSec m_driverLock;
    int m_openPort = -1;
    int m_openBaud = -1;
    std::atomic<int> m_openTuneFrequency { -1 };
    bool m_openLogFlag = false;
    // The group filter; touched only on the window's thread.
    bool m_ltnCheckPending = true;
    bool m_suppressGroups = true;
    std::atomic<bool> m_otherGroupsSeen { false };
    DWORD m_lastNmeaTick = 0;
    std::vector<std::uint8_t> m_lastPolledGga;
    bool m_deviceFlag = false;
    // Guards the station fields, written on the window's thread and read by
    // the tuner commands of other threads (innermost).
    CritSec m_stationLock;
};

// The process-wide driver, made on first call; empty only when it cannot be
// allocated. A missing module leaves it unbound.
PooledSharedPtr<TmcReceiverDriver> GetTmcReceiverDriver();
// Releases the process-wide holder (the driver goes with the last copy).
// The program's exit path calls it after the navigation core is gone and
// before the window system goes; tests call it to start afresh.
void releaseTmcReceiverDriver();
