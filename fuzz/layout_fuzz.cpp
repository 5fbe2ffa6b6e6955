// The run-time layout readers: the input is at once "resolutionlt.ini", a
// layout file and a skin file. The design size is loaded from it (on a
// portrait screen), then every reader takes the sections a screen or popup
// asks for, and the skin loads from it and makes and measures its fonts. A
// box handed out as showable must lie on the screen, a label with a built-in
// box must get a showable one, and no button or widget may be given a size
// beyond the screen.
#include "fuzz/fuzzroot.h"

#include "controls/layoutfile.h"
#include "controls/resolution.h"
#include "controls/skin.h"
#include "platform/kernel/diagnostics.h"
#include "platform/ui/gdi.h"
#include "platform/ui/gditext.h"

#include <cstdlib>
#include <string_view>

namespace {

constexpr const WCHAR* kResolution = u"\\fuzzlayout\\resolutionlt.ini";
constexpr const WCHAR* kLayout = u"\\fuzzlayout\\fuzzlt.ini";
constexpr const WCHAR* kSkins = u"\\fuzzskins";
constexpr const WCHAR* kSkinFile = u"\\fuzzskins\\fuzz\\fuzz.ini";
constexpr const WCHAR* kSections[] = { u"size", u"message_area", u"first_button", u"second_button", u"back",
    u"mainmenu", u"resolution", u"SKIN", u"listbox", u"listboxt9", u"sipsize", u"okbutton" };
constexpr WCHAR kText[] = u"Hauptstra\u00dfe 25 AaWw";

void readLayouts()
{
    const SIZE screen { theResolution().screenWidth(), theResolution().screenHeight() };
    const RECT fallback { 0, 0, screen.cx, screen.cy };
    for (const WCHAR* section : kSections) {
        static_cast<void>(readNeighbourKeys(kLayout, section, NeighbourKeys { u"a", u"b", u"c", u"d" }));
        static_cast<void>(readLayoutRect(kLayout, section));
        const RECT box = readLayoutBox(kLayout, section, screen, fallback);
        if (!layoutBoxShowable(box, screen))
            std::abort(); // the fallback is the screen, which is showable
        // A label with a built-in box always gets one that can be shown; a
        // button or widget never gets a box larger than the screen.
        const RECT builtIn { 2, 36, 238, 164 };
        if (!layoutBoxShowable(readLabelBox(kLayout, section, &builtIn), screen))
            std::abort();
        static_cast<void>(readLabelBox(kLayout, section, nullptr));
        const ButtonLayout button = readButtonLayout(kLayout, section, LayoutPlace { { 5, 6 }, { 7, 8 } });
        const LayoutPlace widget = readWidgetLayout(kLayout, section, LayoutPlace { { 1, 2 }, { 30, 40 } });
        for (const SIZE size : { button.place.size, widget.size })
            if (size.cx < 0 || size.cy < 0 || size.cx > screen.cx || size.cy > screen.cy)
                std::abort();
    }
}

void measureFonts(CSkin& skin)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 64, 48);
    const HGDIOBJ old = SelectObject(dc, bitmap);
    for (HFONT font : { skin.normalFont(), skin.smallFont(), skin.xtraLargeBoldFont(), skin.largeBoldFont(),
             skin.normalBoldFont(), skin.smallBoldFont(), skin.symbolsNormalFont(), skin.symbolsSmallFont(),
             skin.symbolsTinyFont() }) {
        if (!font)
            continue;
        const HGDIOBJ oldFont = SelectObject(dc, font);
        SIZE size {};
        static_cast<void>(GetTextExtentPoint32W(dc, kText, int(std::size(kText) - 1), &size));
        RECT box { 0, 0, 60, 40 };
        static_cast<void>(DrawTextW(dc, kText, int(std::size(kText) - 1), &box, DT_WORDBREAK | DT_CENTER));
        SelectObject(dc, oldFont);
    }
    SelectObject(dc, old);
    if (bitmap)
        DeleteObject(bitmap);
    DeleteDC(dc);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::useDeviceRoot();
    // The readers' debug lines about refused boxes would flood the output.
    static const bool quiet = (platform::setDebugSink([](std::u16string_view) {}), true);
    static_cast<void>(quiet);
    fuzz::putDeviceFile(kResolution, data, size);
    fuzz::putDeviceFile(kLayout, data, size);
    fuzz::putDeviceFile(kSkinFile, data, size);
    theResolution() = CResolution();
    theResolution().load(kResolution);
    if (theResolution().designWidth() < 100 || theResolution().designWidth() > 4096
        || theResolution().designHeight() < 100 || theResolution().designHeight() > 4096)
        std::abort(); // a design size outside its range is refused
    readLayouts();

    CSkin skin;
    if (skin.load(kSkins, u"fuzz")) {
        fuzz::reachedOpen();
        measureFonts(skin);
    }
    theResolution() = CResolution();
    return 0;
}
