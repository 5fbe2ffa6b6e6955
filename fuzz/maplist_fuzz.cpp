// Opening a map set through its level list: the input up to its first NUL
// byte is the level list, the rest the first style table ("a.iso"). The
// folder holds one map ("m.dat"/"m.rid") and style files that load ("s.stl")
// and that do not ("x.stl"), so the list's map lines, limits and style table
// lines decide what opens.
#include "fuzz/fuzzroot.h"

#include "mapdata/engine/maplist.h"
#include "platform/files/wstdio.h"
#include "testsupport/mapdata/ridwriter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr const WCHAR* kList = u"\\maps\\fuzz.lvl";

// Loads a style file whose first bytes are "RVS".
class SignatureStyle final : public IMapStyle {
public:
    bool load(const std::u16string& path) override
    {
        WFILE* file = _wfopen(path.c_str(), u"rb");
        if (!file)
            return false;
        char head[3] = {};
        const bool ok = fread(head, 1, 3, file) == 3 && std::memcmp(head, "RVS", 3) == 0;
        fclose(file);
        return ok;
    }
    std::uint32_t backgroundColour() const override { return 0xFFFFFF; }
};

class SignatureStyles final : public IMapStyleFactory {
public:
    IMapStyle* createStyle() override { return new (std::nothrow) SignatureStyle; }
};

bool writeFolder()
{
    static bool written = false;
    if (written)
        return true;
    testsupport::RidWriter rid;
    testsupport::RidElement e;
    e.type = 'p';
    e.box = { 0, 0, 1000, 1000 };
    rid.add(e);
    const std::uint8_t data[16] = {};
    static const char style[] = "RVS4";
    static const char other[] = "XXXX";
    // The data file first: it makes the folder the index is written into.
    written = fuzz::writeDeviceFile(u"\\maps\\m.dat", data, sizeof data)
        && rid.write(fuzz::hostPath(u"\\maps\\m.rid"))
        && fuzz::writeDeviceFile(u"\\maps\\s.stl", reinterpret_cast<const std::uint8_t*>(style), 4)
        && fuzz::writeDeviceFile(u"\\maps\\x.stl", reinterpret_cast<const std::uint8_t*>(other), 4);
    return written;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::useDeviceRoot();
    static SignatureStyles styles;
    registerMapDisplay({ &styles, nullptr, nullptr });
    const std::uint8_t* nul = std::find(data, data + size, std::uint8_t(0));
    const std::size_t listSize = std::size_t(nul - data);
    const std::size_t tableStart = std::min(size, listSize + 1);
    // Without its folder no input would reach the list's open.
    fuzz::requireFixture(writeFolder(), "maplist_fuzz", "the map folder");
    fuzz::putDeviceFile(kList, data, listSize);
    fuzz::putDeviceFile(u"\\maps\\a.iso", data + tableStart, size - tableStart);
    const BlockCacheHandle cache = BlockCache::create(64);
    if (!cache)
        return 0;
    {
        MapListPtr list = MapList::createShared(cache);
        if (list && list->open(kList)) {
            fuzz::reachedOpen();
            for (float scale : { 0.0f, 5.0f, 1e6f }) {
                float limit = 0;
                static_cast<void>(list->databaseForScale(scale, &limit));
                static_cast<void>(list->stylePathForScale(scale, true).size() + list->selectStyles(scale, 1));
            }
            std::size_t loaded = 0;
            for (const IsoStyleList::Entry& entry : list->isoStyles().entries())
                loaded += entry.table ? 1 : 0;
            FloatBox box;
            static_cast<void>(loaded + list->dataRoot().size() + list->boundingBox(box).lowerX);
            list->close();
        }
    }
    cache->clear();
    return 0;
}
