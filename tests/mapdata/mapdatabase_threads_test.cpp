#include "tests/mapdata/mapdatabasefixture.h"
// The map database over maps written by the map fixture: opening by base
// path and level list, container fallback and claims, elements and their
// names, codes and junction checks.
#include "mapdata/engine/mapdatabase.h"

#include "mapdata/engine/maplock.h"
#include "platform/modules/cesfs.h"
#include "platform/text/codepage.h"
#include "testsupport/mapdata/mapfilesbuilder.h"
#include "testsupport/platform/messageboxcapture.h"
#include "testsupport/platform/sfswriter.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

class MapDatabaseThreads : public MapDatabaseTest { };

// Three threads query while a fourth closes and reopens the map: every
// answer is either empty or the element as written.
TEST_F(MapDatabaseThreads, QueriesWhileAnotherThreadReopens)
{
    MapFilesBuilder b;
    for (int i = 0; i < 50; ++i)
        b.add(line({ { i * 100, 0 }, { i * 100 + 50, 50 } }, 0, std::string("n").append(std::to_string(i))));
    ASSERT_TRUE(b.write(host(u"\\maps"), "m"));
    MapDatabase& db = newMap();
    ASSERT_TRUE(db.open(u"\\maps\\m"));
    std::atomic<bool> stop { false };
    std::atomic<int> failures { 0 };
    std::vector<std::thread> queries;
    for (int t = 0; t < 3; ++t) {
        queries.emplace_back([&, t] {
            int i = t;
            while (!stop.load()) {
                const std::size_t k = std::size_t(i++ % 50);
                MapElementHandle e;
                if (db.elementById(e, b.idOf(k))) {
                    // The map may close before the name is read: then it is empty.
                    const std::u16string& name = e->name();
                    if (!name.empty()
                        && name != platform::toWide(std::string("N").append(std::to_string(k)), CP_ACP))
                        ++failures;
                    if (e->point(0).x != float(double(k * 100) * 1e-5))
                        ++failures;
                }
                FloatBox box {};
                db.boundingBox(box);
                static_cast<void>(db.hasNames());
            }
        });
    }
    std::thread reopen([&] {
        for (int i = 0; i < 30; ++i) {
            db.close();
            if (!db.open(u"\\maps\\m"))
                ++failures;
        }
        stop = true;
    });
    reopen.join();
    for (std::thread& q : queries)
        q.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(MapDatabaseThreads, SearchFilterIsCopiedUnderTheMapLock)
{
    MapDatabase& db = newMap();
    std::atomic<bool> stop { false };
    std::thread reader([&] {
        while (!stop.load()) {
            const SearchFilter copy = db.searchFilterCopy();
            EXPECT_LE(copy.types.size(), 100u);
        }
    });
    for (int i = 0; i < 200; ++i) {
        SearchFilter f;
        for (int k = 0; k < i % 100; ++k)
            f.types.insert(k);
        db.setSearchFilter(f);
    }
    stop = true;
    reader.join();
    EXPECT_EQ(db.searchFilter()->types.size(), 99u);
}

} // namespace
