// The skin bitmap recipe (tools/mkskin/skinwriter.h): each line of the input
// is read as a line of bitmaps.txt; a bitmap made from one must be a BMP file
// of the size the line gave, which the bitmap loader takes back.
#include "fuzz/fuzzroot.h"

#include "platform/ui/gdi.h"
#include "platform/ui/gdiimage.h"
#include "tools/mkskin/skinwriter.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    bool made = false;
    while (!input.empty()) {
        const std::size_t end = input.find('\n');
        const std::string line(input.substr(0, end));
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
        mkskin::SkinFile file;
        std::string error;
        if (!mkskin::SkinWriter::bitmapFromRecipe(line, file, error)) {
            if (error.empty())
                std::abort(); // a refusal always says why
            continue;
        }
        made = true;
        // Large bitmaps only cost time; the small ones go through the loader.
        if (static_cast<long>(file.width) * file.height > 64 * 64)
            continue;
        const HBITMAP bitmap = platform::ui::loadDibFromBytes(file.bytes.data(), file.bytes.size());
        BITMAP info {};
        if (!bitmap || GetObjectW(bitmap, sizeof info, &info) == 0 || info.bmWidth != file.width
            || info.bmHeight != file.height)
            std::abort();
        DeleteObject(bitmap);
    }
    if (made)
        fuzz::reachedOpen();
    return 0;
}
