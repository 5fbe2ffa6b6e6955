/*
 * Looks icons up by exact name in one locked list and loads those not yet there. The folder must
 * be set before the first get, because a name that failed to load under another folder stays empty
 * until the list is cleared.
 */
#include "mapdisplay/signiconcache.h"

#include "foundation/critsec.h"
#include "platform/kernel/neverdestroyed.h"
#include "platform/ui/gdiimage.h"

#include <vector>

namespace {

struct IconEntry {
    std::u16string name;
    MaskedBitmap icon;
};

struct IconCache {
    CritSec lock;
    std::u16string folder;
    std::vector<IconEntry> entries;

    // The caller holds the lock. Icons are released here one by one, before their entries go.
    void clear()
    {
        for (IconEntry& e : entries)
            e.icon.release();
        entries.clear();
    }
};

IconCache& cache()
{
    static platform::NeverDestroyed<IconCache> c;
    return c.get();
}

} // namespace

namespace SignIconCache {

void setFolder(const std::u16string& folder)
{
    IconCache& c = cache();
    ScopedLockGuard guard(c.lock);
    c.clear();
    c.folder = folder;
    // "maps" becomes "maps\signs/", and an empty folder becomes "\signs/".
    if (c.folder.empty() || (c.folder.back() != u'/' && c.folder.back() != u'\\'))
        c.folder += u'\\';
    c.folder += u"signs/";
}

std::u16string folder()
{
    IconCache& c = cache();
    ScopedLockGuard guard(c.lock);
    return c.folder;
}

MaskedBitmap get(const std::u16string& name)
{
    IconCache& c = cache();
    // The lock is held during loading too, so two threads asking for one name cannot both add it.
    ScopedLockGuard guard(c.lock);
    for (const IconEntry& e : c.entries)
        if (e.name == name)
            return e.icon;
    const std::u16string path = c.folder + name;
    HBITMAP loaded = SHLoadDIBitmap(path.c_str());
    IconEntry entry { name, MaskedBitmap(loaded, MaskedBitmap::kTopLeftKey) };
    if (loaded)
        DeleteObject(loaded);
    c.entries.push_back(entry);
    return entry.icon;
}

std::size_t size()
{
    IconCache& c = cache();
    ScopedLockGuard guard(c.lock);
    return c.entries.size();
}

void reset()
{
    IconCache& c = cache();
    ScopedLockGuard guard(c.lock);
    c.clear();
    c.folder.clear();
}

} // namespace SignIconCache
