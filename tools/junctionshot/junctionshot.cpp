// junctionshot OUT.png ITEM [ITEM...] [--size WxH] [--ini FILE]
//
// Draws junction pictograms as the junction views draw one advice: a found
// route, both views sized, one advice with the items (the follow-up flag set
// for more than one). Saves the main and the secondary view side by side as
// one PNG and prints one line per view: its name, width, height and whether
// it is valid.
#include "mapdisplay/schematicview.h"
#include "platform/files/deviceroot.h"
#include "platform/kernel/diagnostics.h"
#include "platform/ui/gdiimage.h"
#include "testsupport/guidance/fakeadvice.h"
#include "tools/common/filesizelimit.h"
#include "tools/common/hostfile.h"
#include "tools/common/usage.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

// Parses the item words into pictograms, hands them to the schematic drawer as a single advice and
// lets it paint two memory pictures, which are copied into a third and saved. All items are parsed
// before the device root is touched, so a malformed one leaves no scratch folder behind. The root
// has to be set before the drawer is built, since the drawer gets an ini path below it. Failures
// while drawing or saving set a status instead of returning, so that the scratch folder is still
// removed at the end.
constexpr const char* kTool = "junctionshot";
constexpr const char* kUsage
    = "usage: junctionshot OUT.png ITEM [ITEM...] [--size WxH] [--ini FILE]\n"
      "Draws junction pictograms through the junction views and saves the main\n"
      "view and the secondary view side by side as one 24-bit PNG of 2W x H.\n"
      "  ITEM        KIND:ROUTE[:ARM,ARM...[:FORARM,...]], angles in compass\n"
      "              degrees (0 up, 90 right); the first item is drawn into the\n"
      "              main view, the others into the secondary view\n"
      "  --size WxH  the size of each view (default 200x150)\n"
      "  --ini FILE  the NavLib.ini whose mainSchematic and secondSchematic\n"
      "              sections give sizes and colours (default: none, the defaults)\n"
      "Prints one tab-separated line per view: main|secondary, W, H, valid|invalid.\n"
      "Exit status: 0 drawn; 2 for a usage error, a malformed item, an ini file\n"
      "that cannot be opened or a PNG that cannot be written.\n";

// The whole text must be a finite number within 100000 either way, so "90x", "nan" and an empty
// text fail. angle is written on success alone.
bool parseAngle(const std::string& text, float& angle)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (*end != '\0' || !std::isfinite(value) || std::fabs(value) > 100000.0)
        return false;
    angle = static_cast<float>(value);
    return true;
}

// An empty list is valid and means no arms, but an empty entry is not: "10,,20" and "10," fail in
// parseAngle. For "0,90" the comma at 1 yields 0, the search goes on from 2, finds no comma and
// yields 90. After a failure angles keeps the entries read so far.
bool parseAngles(const std::string& text, std::vector<float>& angles)
{
    if (text.empty())
        return true;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        float angle = 0.0F;
        if (!parseAngle(
                text.substr(start, comma == std::string::npos ? std::string::npos : comma - start), angle))
            return false;
        angles.push_back(angle);
        if (comma == std::string::npos)
            return true;
        start = comma + 1;
    }
}

// Splits at the colons and needs two to four fields. "5:90:0,180" gives kind 5, angle 90 and the
// side angles 0 and 180, with otherSideAngles left as it was. On false the item may be partly
// filled, and main drops it.
bool parseItem(const std::string& text, JunctionPictogram& item)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t colon = text.find(':', start);
        fields.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    if (fields.size() < 2 || fields.size() > 4 || fields[0].empty())
        return false;
    char* end = nullptr;
    // Cleared first because strtoul sets errno on overflow but does not reset it on success.
    errno = 0;
    const unsigned long kind = std::strtoul(fields[0].c_str(), &end, 10);
    // The sign is tested by hand because strtoul accepts "-1" and wraps it to a large value. The
    // upper bound matters where unsigned long has more than 32 bits.
    if (*end != '\0' || errno != 0 || fields[0][0] == '-' || fields[0][0] == '+' || kind > 0xFFFFFFFFul)
        return false;
    item.kind = static_cast<std::uint32_t>(kind);
    if (!parseAngle(fields[1], item.angle))
        return false;
    if (fields.size() > 2 && !parseAngles(fields[2], item.sideAngles))
        return false;
    if (fields.size() > 3 && !parseAngles(fields[3], item.otherSideAngles))
        return false;
    return true;
}

// The extra %c catches trailing text: "200x150" converts two fields and passes, "200x150a"
// converts three and "200x" one. width and height may be overwritten on failure too, so the caller
// must not go on with them.
bool parseSize(const char* text, int& width, int& height)
{
    char tail = 0;
    return std::sscanf(text, "%d x %d%c", &width, &height, &tail) == 2 && width > 0 && height > 0
        && width <= 4096 && height <= 4096;
}

// A 24-bit picture in a memory DC of its own.
struct Picture {
    Picture(int width, int height)
    {
        BITMAPINFO info {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = height;
        // The positive height above makes the rows run bottom-up in memory, as usual for a DIB.
        // The drawing goes through the DC, so the pointer in bits is not kept.
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        void* bits = nullptr;
        bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        dc = CreateCompatibleDC(nullptr);
        if (dc && bitmap)
            previous = SelectObject(dc, bitmap);
    }
    ~Picture()
    {
        if (dc) {
            // The DC gets its first bitmap back before anything is deleted, because GDI does not
            // delete a bitmap that is still selected into a DC.
            SelectObject(dc, previous);
            DeleteDC(dc);
        }
        if (bitmap)
            DeleteObject(bitmap);
    }
    // Must be asked before drawing: the constructor reports no failure by itself, and either
    // handle can be null.
    bool ok() const { return dc && bitmap; }
    HBITMAP bitmap = nullptr;
    HDC dc = nullptr;
    HGDIOBJ previous = nullptr;
};

} // namespace

int main(int argc, char** argv)
{
    tools::takeFileSizeLimitAsFullCard();
    // The drawer's trace lines are for the device log, not the tool's output.
    platform::setDebugSink([](std::u16string_view) {});
    // Words that are not options, in the order given: the first is the PNG, the others are items.
    std::vector<std::string> words;
    const char* ini = nullptr;
    int width = 200;
    int height = 150;
    // Needed because the default size is already valid, so width and height cannot tell whether
    // --size was given.
    bool sizeGiven = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--size") == 0) {
            if (sizeGiven)
                return tools::usageError(kTool, kUsage, "--size: given twice");
            if (i + 1 >= argc)
                return tools::usageError(kTool, kUsage, "--size: missing value");
            if (!parseSize(argv[++i], width, height))
                return tools::usageError(kTool, kUsage, "--size: bad value \"%s\"", argv[i]);
            sizeGiven = true;
        } else if (std::strcmp(argv[i], "--ini") == 0) {
            if (ini)
                return tools::usageError(kTool, kUsage, "--ini: given twice");
            if (i + 1 >= argc)
                return tools::usageError(kTool, kUsage, "--ini: missing value");
            ini = argv[++i];
        } else if (std::strncmp(argv[i], "--", 2) == 0) {
            // Two dashes make an option. A word with a single dash counts as the output name or an
            // item, so "-1:90" ends as a malformed item.
            return tools::usageError(kTool, kUsage, "unknown option %s", argv[i]);
        } else {
            words.push_back(argv[i]);
        }
    }
    if (words.size() < 2)
        return tools::usageError(kTool, kUsage, "needs OUT.png and at least one ITEM");
    std::vector<JunctionPictogram> items;
    for (std::size_t i = 1; i < words.size(); ++i) {
        JunctionPictogram item;
        if (!parseItem(words[i], item))
            return tools::usageError(kTool, kUsage, "malformed item \"%s\"", words[i].c_str());
        items.push_back(std::move(item));
    }

    // The device root: the ini file's folder, or a scratch folder in which
    // the missing NavLib.ini reads as empty.
    std::u16string iniPath = u"\\NavLib.ini";
    std::string scratch;
    if (ini) {
        // The overloads that take an error_code do not throw when the path cannot be examined.
        std::error_code ec;
        if (!std::filesystem::is_regular_file(ini, ec)) {
            std::fprintf(stderr, "%s: %s: %s\n", kTool, ini,
                std::filesystem::exists(ini, ec) ? "not a file" : "no such file");
            return 2;
        }
        // Opened and closed at once to learn whether the file can be read, while errno still holds
        // the reason for the message.
        if (std::FILE* f = std::fopen(ini, "rb")) {
            std::fclose(f);
        } else {
            std::fprintf(stderr, "%s: %s: %s\n", kTool, ini, std::strerror(errno));
            return 2;
        }
        if (!tools::useFileFolderAsRoot(ini, iniPath)) {
            std::fprintf(stderr, "%s: %s: not a name the device can spell\n", kTool, ini);
            return 2;
        }
    } else {
        std::error_code ec;
        // mkdtemp replaces the six X in place, so the pattern must be a writable string;
        // afterwards it holds the real path.
        std::string pattern = (std::filesystem::temp_directory_path(ec) / "junctionshot.XXXXXX").string();
        if (ec || !mkdtemp(pattern.data())) {
            std::fprintf(stderr, "%s: temporary folder: %s\n", kTool, std::strerror(errno));
            return 2;
        }
        // A scratch name that is not empty is also the mark that there is a folder to remove at
        // the end.
        scratch = pattern;
        platform::setDeviceRoot(scratch);
    }

    int status = 0;
    {
        SchematicViewDrawerImpl drawer(iniPath);
        drawer.setMainSize(RECT { 0, 0, width, height });
        drawer.setSecondarySize(RECT { 0, 0, width, height });
        drawer.OnNewRoute(RouteCalcResult::ok(0, 0, RouteCursorPtr(), RouteCalcResult::kRouteFound, {}, {}));
        // Taken before the next line moves items away; afterwards the size would no longer tell.
        const bool followUp = items.size() > 1;
        AdvicePtr advice = testsupport::FakeAdvice::create(std::move(items), followUp);
        drawer.OnNewAdvice(testsupport::FakeAdviceList::create({ advice }));

        // Twice the width of one view, 400 x 150 by default. The drawer and the three pictures end
        // with this block, before the scratch folder is removed.
        Picture out(2 * width, height);
        Picture main(width, height);
        Picture second(width, height);
        if (!out.ok() || !main.ok() || !second.ok()) {
            std::fprintf(stderr, "%s: picture: out of memory\n", kTool);
            status = 2;
        } else {
            drawer.paintMain(main.dc);
            drawer.paintSecondary(second.dc);
            BitBlt(out.dc, 0, 0, width, height, main.dc, 0, 0, SRCCOPY);
            // Starts at x = width, right beside the main view: columns 200 to 399 at the default
            // size.
            BitBlt(out.dc, width, 0, width, height, second.dc, 0, 0, SRCCOPY);
            if (!platform::ui::saveDcPng(out.dc, words[0])) {
                std::fprintf(stderr, "%s: %s: the PNG cannot be written\n", kTool, words[0].c_str());
                status = 2;
            } else {
                // Printed once the PNG is saved, so these lines also tell that the file was
                // written. An invalid view is reported here and does not change the exit status.
                std::printf("main\t%d\t%d\t%s\n", width, height, drawer.isMainValid() ? "valid" : "invalid");
                std::printf("secondary\t%d\t%d\t%s\n", width, height,
                    drawer.isSecondaryValid() ? "valid" : "invalid");
            }
        }
    }
    if (!scratch.empty()) {
        std::error_code ec;
        // With the error_code form a folder that cannot be removed neither throws nor alters the
        // status.
        std::filesystem::remove_all(scratch, ec);
    }
    return status;
}
