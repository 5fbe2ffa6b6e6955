// The tuner module "gpstmc.dll": a simulated FM receiver with RDS-TMC and a
// GPS stream. It replays a text file instead of receiving:
//   - 16 hexadecimal digits: one RDS group (blocks A to D);
//   - 10 hexadecimal digits: a group 8A (block A 0, block B 0x80 and the first
//     two digits, then C and D);
//   - lines beginning with "$": NMEA sentences, consecutive ones one fix;
//   - lines beginning with "#" or "%": comments; anything else is skipped.
// Lines end with CR LF or LF; at the end the replay starts again. On port 0
// the file is "\My Documents\SIMULATE.RDS"; on a port of 1 or more it is the
// tuner setting (platform::tunerPath(), "--tuner" or TREKKO_TUNER). Without
// it, or with a file that is missing, unreadable or holds neither a group nor
// a sentence, GpsTmc_Init fails as on a device without the receiver. NMEA
// from a serial port is not read.
//
// One replay thread, which waits on its stop event (so the platform clock,
// virtual in tests, paces it): groups 1000/11.4 ms apart, a fix no sooner than
// 1000 ms after the previous one. It posts (never sends) to the window given
// to GpsTmc_Init: 0x9018 per group (wParam A | B << 16, lParam C | D << 16),
// 0x9023 when the PI and the four-segment programme service name are first
// complete or change, 0x9020 when a radio text is complete and new, 0x9024
// when the alternative-frequency list of the 0A groups is complete or
// changes, 0x9030 after each fix, and 0x9001 on each tuner command (wParam 1
// tune or seek, 0 retune). GpsTmc_Uninit stops and joins the thread; nothing
// is posted after it returns.
#pragma once

#include "platform/kernel/handles.h"
#include "platform/wintypes.h"

int GpsTmc_Init(HWND window, int port, int baud, int flags);
int GpsTmc_Uninit();
// Command 0 retunes to `value`, 1 tunes to it, any other seeks to the next
// channel (the replay is the one station on every frequency). Returns 0.
int GpsTmc_ControlTuner(int command, int value);
int GpsTmc_GetTunerFrequency(int* frequency);
// PI and the programme service name (at most 8 characters and a terminator).
int GpsTmc_GetRdsStation(int* pi, WCHAR* name);
// 25 entries in 100 kHz; the list ends at the first value below 881.
int GpsTmc_GetRdsAF(int* frequencies);
// 0 before the first group, then 10.
int GpsTmc_GetRdsHealth();
// At most 64 characters and a terminator.
int GpsTmc_GetRadiotext(WCHAR* text);
int GpsTmc_GetRdsTime(void* time);
// The latest such sentence ending in CR LF, at most size - 1 bytes and a zero;
// 0 when none came since GpsTmc_Init.
int GpsTmc_ReadRawGGA(char* buffer, int size);
int GpsTmc_ReadRawVTG(char* buffer, int size);
int GpsTmc_ReadRawRMC(char* buffer, int size);
// 0 until a TMC system group was replayed; 2 while a group 8A came within the
// last 30 s; else 1.
int GpsTmc_GetTmcHealth();
int GpsTmc_SetParam(int id, int value);
int GpsTmc_GetParam(int id);
int GpsTmc_DefineValidLtns(const WORD* tables, int count);

namespace platform::gpstmc {

// The module's private window messages.
inline constexpr UINT kFrequencyMessage = 0x9001;
inline constexpr UINT kLostMessage = 0x9002; // never posted by the simulation
inline constexpr UINT kGroupMessage = 0x9018;
inline constexpr UINT kRadiotextMessage = 0x9020;
inline constexpr UINT kStationMessage = 0x9023;
inline constexpr UINT kAltFrequencyMessage = 0x9024;
inline constexpr UINT kNmeaMessage = 0x9030;

// Enters "gpstmc.dll" with its 16 entry points in the module table.
void registerModule();

// Stops the replay and forgets every tuner and reception value, as at
// program start (for tests).
void resetForTests();

} // namespace platform::gpstmc
