// The fixtures that maplist_test.cpp and maplist_threads_test.cpp share.
#pragma once

#include "mapdata/engine/elementiterators.h"
#include "mapdata/engine/layerelement.h"
#include "mapdata/engine/maplist.h"
#include "mapdata/engine/retrievalengineimpl.h"
#include "mapdata/storage/levellist.h"
#include "mapfolderfixture.h"
#include "testsupport/mapdata/fakemapdisplay.h"
#include "testsupport/mapdata/levellistwriter.h"
#include "townmap.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

namespace {

using namespace RetrievalEngine;
using testsupport::LevelListWriter;
using testsupport::MapElementSpec;
using testsupport::MapFilesBuilder;

// Gives the map list and engine tests a map set on disk and a list whose open and close signals
// are counted. The base fixture's constructor writes the maps, styles, iso tables and the level
// list naming them, so a test only has to open the set. Lists made by the fixture report to one
// shared counter, so counts from several lists add up until they are reset. The engine fixture
// runs after that and adds level lists over a map already written.
class EventCounter : public SignalReceiver {
public:
    void onOpened() { ++m_opened; }
    void onClosed() { ++m_closed; }
    void reset() { m_opened = m_closed = 0; }
    int m_opened = 0;
    int m_closed = 0;
};

MapElementSpec segment(IntPoint a, IntPoint b, std::uint8_t priority, std::uint32_t attributes = 0)
{
    MapElementSpec e;
    e.type = 'p';
    e.points = { a, b };
    e.priority = priority;
    e.attributes = attributes;
    return e;
}

class MapListTest : public MapFolderTest {
protected:
    TownMap town;
    MapFilesBuilder middle; // two crossing lines of equal priority
    MapFilesBuilder top; // two crossing lines, the first of higher priority
    testsupport::ScopedFakeMapDisplay display;
    EventCounter events;

    // Checks here are EXPECT because ASSERT cannot return from a constructor; after a failed write
    // the test body still runs.
    MapListTest()
    {
        // The base names t, m and u must agree with t.dat, m.dat and u.dat in the level list
        // below.
        EXPECT_TRUE(town.builder.write(root.hostPath(u"\\maps"), "t"));
        // The middle map's lines carry a town element's id in their first
        // record word.
        middle.add(segment({ 1000000, 5000000 }, { 1000100, 5000100 }, 3, town.id(town.hauptstrasse)));
        // Runs against the first line's diagonal, so the two cross at (1000050, 5000050).
        middle.add(segment({ 1000000, 5000100 }, { 1000100, 5000000 }, 3, town.id(town.gartenweg)));
        EXPECT_TRUE(middle.write(root.hostPath(u"\\maps"), "m"));
        top.add(segment({ 1000000, 5000000 }, { 1000100, 5000100 }, 5));
        top.add(segment({ 1000000, 5000100 }, { 1000100, 5000000 }, 4));
        EXPECT_TRUE(top.write(root.hostPath(u"\\maps"), "u"));
        for (const char16_t* style : { u"\\maps\\day.stl", u"\\maps\\night.stl", u"\\maps\\top.stl" })
            EXPECT_TRUE(root.writeFile(style, testsupport::fakeStyleBytes()));
        // The level list does not name this file, so a test has to ask for it itself.
        EXPECT_TRUE(root.writeFile(u"\\maps\\bad.stl", "XXXX0000"));
        // The explicit length 8 is needed: the bytes start with a zero, at which a plain C string
        // would end empty. The two tables differ only in their fourth byte.
        EXPECT_TRUE(root.writeFile(u"\\maps\\a.iso", std::string("\x00\x20\x11\x22rest", 8)));
        EXPECT_TRUE(root.writeFile(u"\\maps\\b.iso", std::string("\x00\x20\x11\x23rest", 8)));
        // missing.iso is never written, and a.iso is entered twice, at 1000 and 20000.
        EXPECT_TRUE(LevelListWriter()
                        .map(u"t.dat", u"day.stl", 5, u"night.stl")
                        .map(u"m.dat", u"day.stl", 50)
                        .map(u"u.dat", u"top.stl", 500)
                        .iso(1000, u"a.iso")
                        .line(u"pictures")
                        .iso(5000, u"b.iso")
                        .iso(9000, u"missing.iso")
                        .line(u"")
                        .iso(20000, u"a.iso")
                        .write(root, u"\\maps\\set.lvl"));
    }

    MapListPtr makeList()
    {
        MapListPtr list = MapList::createShared(cache);
        EXPECT_TRUE(list);
        // Connected before the list is handed out, so its first open is counted too.
        list->opened().connect(&events, &EventCounter::onOpened);
        list->closed().connect(&events, &EventCounter::onClosed);
        return list;
    }
};

class EngineFacadeTest : public MapListTest {
protected:
    // Five level lists over the middle map, to add as layers.
    EngineFacadeTest()
    {
        for (int n = 0; n < 5; ++n)
            EXPECT_TRUE(LevelListWriter().map(u"m.dat", u"day.stl", 50).write(root, layerPath(n)));
    }
    static std::u16string layerPath(int n)
    {
        // One digit only, so n must stay within 0 to 9: 3 gives layer3.lvl, while 10 would give a
        // colon.
        return u"\\maps\\layer" + std::u16string(1, char16_t(u'0' + n)) + u".lvl";
    }
};

} // namespace
