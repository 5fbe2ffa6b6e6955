// A stand-in outside module for the shell's tests, built twice: complete, and
// with EXTMOD_FIXTURE_WITHOUT_EXIT lacking its exit entry. It records the
// blocks the program hands to its start and its end.
#include "extmodrecord.h"

namespace {

ExtModFixtureRecord g_record {};

} // namespace

extern "C" {

ExtModFixtureRecord* ExtModFixture_Record() { return &g_record; }

void TK_StartExternalPaintNow_V01() { }

void TK_Init_V01(void* block)
{
    ++g_record.initCalls;
    g_record.initBlock = block;
}

#ifndef EXTMOD_FIXTURE_WITHOUT_EXIT
void TK_Exit_V01(void* block)
{
    ++g_record.exitCalls;
    g_record.exitBlock = block;
}
#endif

void TK_Notify_Click_V01(int, int) { }

} // extern "C"
