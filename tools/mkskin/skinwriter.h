// SkinWriter: the files of one skin of data/skins/, as mkskin and mkdevice's
// skins step write them. A skin folder NAME holds NAME.ini (copied byte for
// byte) and bitmaps.txt, the recipe of its background bitmaps, one bitmap a
// line (blank lines and lines beginning with "#" aside), words separated by
// blanks or tabs:
//
//   FILE WIDTH HEIGHT STYLE COLOUR...
//
// FILE is a name ending in ".bmp" (letters, digits, ".", "-", "_"), WIDTH and
// HEIGHT are 1 to 2048 pixels, and the colours are written #RRGGBB. Styles:
//   solid C          one colour
//   gradient T B     a vertical gradient from T at the top to B at the bottom
//   grid T B G N     the gradient with lines of colour G every N pixels
// The bitmaps are 24-bit bottom-up BMP files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mkskin {

struct SkinFile {
    std::string name;
    int width = 0; // 0 for the ini file
    int height = 0;
    std::string bytes;
};

enum class SkinStatus {
    Ok,
    BadRecipe, // a line of bitmaps.txt was refused
    CannotRead, // the folder, its ini file or its recipe cannot be read
};

class SkinWriter {
public:
    // Reads the skin folder: its name is the folder's last component.
    SkinStatus read(const std::string& skinFolder);
    const std::string& name() const { return m_name; }
    // The ini file first, then the bitmaps in recipe order.
    const std::vector<SkinFile>& files() const { return m_files; }
    // Why read() failed ("bitmaps.txt:3: ...").
    const std::string& error() const { return m_error; }

    // One recipe line made into a bitmap; false with `error` when refused.
    static bool bitmapFromRecipe(const std::string& line, SkinFile& file, std::string& error);

private:
    std::string m_name;
    std::vector<SkinFile> m_files;
    std::string m_error;
};

} // namespace mkskin
