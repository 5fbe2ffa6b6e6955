// The optional outside module "\windows\extmod.dll": the library, whether it
// is bound, and its four entry points. The document binds it at start, hands
// it its 92-byte block at initialisation and at exit, and the map screen
// calls it on paints and taps while it is bound.
#pragma once

#include "platform/kernel/handles.h"
#include "platform/wintypes.h"

#include <array>
#include <cstdint>

// The record the map screen hands the module on each paint of the map,
// passed by value: 112 bytes in the module's little-endian layout.
struct ExtPaintRecord {
    std::array<std::uint8_t, 112> bytes {};
};
static_assert(sizeof(ExtPaintRecord) == 112);

struct ExtModule {
    using Block = std::array<std::uint8_t, 92>;
    using StartPaintFn = void (*)(ExtPaintRecord record);
    using InitFn = void (*)(void* block);
    using ExitFn = void (*)(void* block);
    using NotifyClickFn = void (*)(int x, int y);

    HMODULE library;
    bool bound = false;
    StartPaintFn startExternalPaintNow = nullptr; // TK_StartExternalPaintNow_V01
    InitFn init = nullptr; // TK_Init_V01
    ExitFn exit = nullptr; // TK_Exit_V01
    NotifyClickFn notifyClick = nullptr; // TK_Notify_Click_V01
};

// Binds the module when the file "\windows\extmod.dll" exists, loads from
// that path and has all four entry points; true when bound. A file that does
// not load leaves the module unbound without a word; a missing entry point
// shows the box that names it ("Couldn't find TK_Exit_V01 in extmod.dll!"),
// frees the library and leaves it unbound.
bool bindExtModule(ExtModule& module);
// Hands a bound module its block.
void initExtModule(ExtModule& module, ExtModule::Block& block);
// Hands a bound module its block for the last time, frees the library and
// marks it unbound.
void exitExtModule(ExtModule& module, ExtModule::Block& block);
