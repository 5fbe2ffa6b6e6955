// Style library files: the input is a style file. Reads it, and when it
// reads, builds a style set from it (pens, icon bitmaps and masks, fonts,
// brushes, the scale table) and looks every record up again.
#include "fuzz/fuzzroot.h"

#include "mapdisplay/mapstyle.h"
#include "mapdisplay/stylelibrary.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    StyleLibrary library;
    if (!library.read(data, size))
        return 0;
    fuzz::reachedOpen();
    MapStyle style;
    if (!style.loadFrom(library))
        return 0;
    for (std::size_t i = 0; i < library.icons().count(); ++i) {
        const IconStyleEntry& icon = library.icons().entryAt(i);
        if (&library.icons().findById(icon.id) == &library.icons().defaultRecord())
            std::abort(); // every record's id finds a record
        const IconRecord& record = style.iconStyle(icon.id);
        if (record.bitmap
            && (record.width < 1 || record.width > 1024 || record.height < 1 || record.height > 1024))
            std::abort(); // only checked bitmaps are drawn
    }
    for (std::size_t i = 0; i < library.lines().count(); ++i)
        (void)style.lineStyle(library.lines().entryAt(i).id);
    for (std::uint32_t code : { 0u, 1010u, 0xFFFFu, 0x10000u, 0xFFFFFFFFu })
        (void)style.scaleEntry(code);
    return 0;
}
