// styledump STYLEFILE: the records of a style library file as tab-separated
// lines (see docs/tools.md).
#include "mapdisplay/stylelibrary.h"
#include "tools/common/usage.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const char* const kUsage = "usage: styledump STYLEFILE\n";
const char* const kHelp = "Prints a style library file: its version and background colour, then\n"
                          "every line, icon, text and area style (the default record of each\n"
                          "collection first) as tab-separated lines.\n";

std::string utf8(const std::u16string& s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        std::uint32_t c = s[i];
        // A high surrogate followed by a low one joins into one code point, and the extra step of
        // i skips the low half. 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600,
        // written as F0 9F 98 80.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Prints the seven columns that start a record line, without ending it: fields() adds the columns
// of its kind, each led by a tab, and dump() ends the line.
void head(const char* kind, const std::string& position, const StyleRecordBase& r)
{
    std::printf("%s\t%s\t%u\t%d\t%u\t%g\t%g", kind, position.c_str(), unsigned(r.id), int(r.order),
        unsigned(r.value), double(r.maxScale), double(r.labelScale));
}

void fields(const LineStyleEntry& r)
{
    std::printf("\t%u\t0x%06X\t%u\t0x%06X", unsigned(r.outerWidth), unsigned(r.outerColour),
        unsigned(r.innerWidth), unsigned(r.innerColour));
}

// An empty bitmap still takes three columns, as dashes, so that the mask's columns keep their
// place.
void dib(const PackedDib& d)
{
    if (d.empty())
        std::printf("\t-\t-\t-");
    else
        std::printf("\t%d\t%d\t%u", int(d.width()), int(d.height()), unsigned(d.bitCount()));
}

void fields(const IconStyleEntry& r)
{
    dib(r.bitmap);
    dib(r.mask);
}

void fields(const TextStyleEntry& r)
{
    // The low three bits of flags are all that is shown, so 0x0D prints as 5.
    std::printf("\t%s\t%g\t%u\t%u\t0x%06X\t0x%06X", utf8(r.faceName).c_str(), double(r.size),
        unsigned(r.flags & 7), unsigned(r.extra), unsigned(r.textColour), unsigned(r.secondColour));
}

// The last column is a dash without a pattern, otherwise two digits a byte run together: 0xAA and
// 0x05 print as AA05.
void fields(const AreaStyleEntry& r)
{
    std::printf("\t0x%06X\t", unsigned(r.colour));
    if (!r.hasPattern) {
        std::printf("-");
        return;
    }
    for (std::uint8_t b : r.pattern)
        std::printf("%02X", unsigned(b));
}

// The record type picks the fields() overload, so a new kind of record needs its own before it can
// be dumped. The default record has the word "default" where the others have their index from 0.
template <class Record> void dump(const char* kind, const StyleCollection<Record>& c)
{
    head(kind, "default", c.defaultRecord());
    fields(c.defaultRecord());
    std::printf("\n");
    for (std::size_t i = 0; i < c.count(); ++i) {
        head(kind, std::to_string(i), c.entryAt(i));
        fields(c.entryAt(i));
        std::printf("\n");
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::printf("%s%s", kUsage, kHelp);
        return 0;
    }
    if (argc != 2)
        return tools::usageError("styledump", kUsage, argc < 2 ? "missing STYLEFILE" : "too many arguments");
    if (argv[1][0] == '-')
        return tools::usageError("styledump", kUsage, "unknown option %s", argv[1]);
    std::error_code error;
    std::ifstream in;
    // A folder, or a failed query, which this overload answers with false instead of throwing,
    // leaves the stream closed and ends in the same message as a failed open.
    if (std::filesystem::is_regular_file(argv[1], error))
        in.open(argv[1], std::ios::binary);
    if (!in.is_open()) {
        std::fprintf(stderr, "styledump: %s: cannot open\n", argv[1]);
        return 2;
    }
    // Without the extra parentheses around the first iterator this would declare a function.
    const std::vector<std::uint8_t> bytes(
        (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    StyleLibrary library;
    // The size is tested first, so read() is not called with more than maxFileSize bytes.
    if (bytes.size() > StyleLibrary::maxFileSize || !library.read(bytes.data(), bytes.size())) {
        std::fprintf(stderr, "styledump: %s: not a readable style library\n", argv[1]);
        return 1;
    }
    std::printf("version\t%d\n", library.version());
    std::printf("background\t0x%06X\n", unsigned(library.background()));
    dump("line", library.lines());
    dump("icon", library.icons());
    dump("text", library.texts());
    dump("area", library.areas());
    return 0;
}
