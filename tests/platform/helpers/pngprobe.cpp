// Prints the size of a PNG file and the colour of the pixels asked for:
//   pngprobe FILE [X,Y ...]        ->  "WxH" then one "RRGGBB" line per pixel
//   pngprobe --sizes FILE ...      ->  one "WxH" line per file, each read whole
// Exit 1 when a file cannot be read or a pixel lies outside it.
#include <png.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Reads the whole picture as RGB; false when it cannot be read.
bool readPicture(const char* path, png_image& image, std::vector<unsigned char>& bytes)
{
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path))
        return false;
    image.format = PNG_FORMAT_RGB;
    bytes.assign(PNG_IMAGE_SIZE(image), 0);
    return png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr) != 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    png_image image;
    std::vector<unsigned char> bytes;
    if (std::strcmp(argv[1], "--sizes") == 0) {
        for (int i = 2; i < argc; ++i) {
            if (!readPicture(argv[i], image, bytes))
                return 1;
            std::printf("%ux%u\n", image.width, image.height);
        }
        return 0;
    }
    if (!readPicture(argv[1], image, bytes))
        return 1;
    std::printf("%ux%u\n", image.width, image.height);
    for (int i = 2; i < argc; ++i) {
        unsigned x = 0, y = 0;
        if (std::sscanf(argv[i], "%u,%u", &x, &y) != 2 || x >= image.width || y >= image.height)
            return 1;
        const unsigned char* p = &bytes[(std::size_t(y) * image.width + x) * 3];
        std::printf("%02X%02X%02X\n", p[0], p[1], p[2]);
    }
    return 0;
}
