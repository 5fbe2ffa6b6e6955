// What the stand-in outside modules of the shell's tests record of the
// program's calls, read by the tests through the entry point
// "ExtModFixture_Record".
#pragma once

struct ExtModFixtureRecord {
    int initCalls;
    int exitCalls;
    void* initBlock;
    void* exitBlock;
};

using ExtModFixtureRecordFn = ExtModFixtureRecord* (*)();
