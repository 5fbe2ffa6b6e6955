/*
 * Keeps two junction pictures ready in off-screen bitmaps, so that a paint is only a copy and
 * never waits for route data to be gathered. Sizing a view creates its bitmap, filled with a plain
 * colour; a route then opens the way for advices, and an advice is compared with the last drawn
 * one and, if it differs, drawn into both bitmaps at once. Sizing, drawing, copying and the valid
 * flags share one lock, so a bitmap is never replaced while it is being drawn or copied. The event
 * goes out after that lock is left.
 */
#include "mapdisplay/schematicview.h"

#include "foundation/debugtrace.h"
#include "foundation/profile.h"
#include "platform/ui/winuser.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <utility>

namespace {

constexpr COLORREF kBackground = 0x7D7D7D;
constexpr COLORREF kMainFill = 0x7F7F7F;
constexpr COLORREF kSecondFill = 0xFFFFFF;

// Reads hexadecimal digits up to the first other character, so "12G4" gives 0x12, "0xFF" gives 0
// because the x ends it, and an empty text gives 0. The fallback is text too and goes through the
// same loop.
COLORREF readColour(const WCHAR* section, const WCHAR* key, const std::u16string& file, const WCHAR* fallback)
{
    std::u16string text;
    ProfileReadString(text, section, key, file.c_str(), fallback);
    std::uint32_t value = 0;
    for (char16_t ch : text) {
        int digit = -1;
        if (ch >= u'0' && ch <= u'9')
            digit = ch - u'0';
        else if (ch >= u'a' && ch <= u'f')
            digit = ch - u'a' + 10;
        else if (ch >= u'A' && ch <= u'F')
            digit = ch - u'A' + 10;
        if (digit < 0)
            break;
        // "1F" gives 1, then 1 * 16 + 15 = 31. The arithmetic is unsigned, so with more than eight
        // digits the leading ones drop out and the last eight remain.
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

SchematicViewSettings readSettings(const WCHAR* section, const std::u16string& file)
{
    using S = SchematicViewSettings;
    S s;
    const WCHAR* f = file.c_str();
    s.values[S::kArrowSize] = ProfileReadInt(section, u"arrowsize", f, 8);
    s.values[S::kRadius] = ProfileReadInt(section, u"radius", f, 24);
    s.values[S::kRaRadius] = ProfileReadInt(section, u"raradius", f, 11);
    s.values[S::kRouteWidth] = ProfileReadInt(section, u"routewidth", f, 6);
    s.values[S::kAllWidth] = ProfileReadInt(section, u"allwidth", f, 4);
    s.values[S::kForWidth] = ProfileReadInt(section, u"forwidth", f, 2);
    s.values[S::kBorderWidth] = ProfileReadInt(section, u"borderwidth", f, 1);
    // Colours share the array of signed integers with the lengths, hence the casts. Code that
    // walks the array must tell the two apart by index.
    s.values[S::kBackground] = static_cast<std::int32_t>(kBackground);
    s.values[S::kBorderColor]
        = static_cast<std::int32_t>(readColour(section, u"bordercolor", file, u"FFFFFF"));
    s.values[S::kRouteColor] = static_cast<std::int32_t>(readColour(section, u"routecolor", file, u"0082BF"));
    s.values[S::kAllColor] = static_cast<std::int32_t>(readColour(section, u"allcolor", file, u"FFFFFF"));
    s.values[S::kForColor] = static_cast<std::int32_t>(readColour(section, u"forcolor", file, u"0000FF"));
    return s;
}

// The settings as a view draws them: their lengths and widths are pixels of
// a screen of 96 an inch, and a denser screen (480 x 640) draws the picture
// larger by whole steps, as it draws the fonts and the view itself larger.
SchematicViewSettings forScreenDensity(SchematicViewSettings s)
{
    using S = SchematicViewSettings;
    const HDC screen = GetDC(nullptr);
    // Without a screen DC the density counts as 96, which leaves the sizes unscaled.
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen)
        ReleaseDC(nullptr, screen);
    // Integer division keeps whole steps: 192 gives 2, 144 still gives 1, and anything below 96
    // stays at 1 rather than falling to 0.
    const int k = dpi > 96 ? dpi / 96 : 1;
    // Only lengths are listed, since multiplying a colour would change it. The argument is a copy,
    // so the stored settings stay at 96 an inch and repeated draws don't scale them twice.
    for (int i : { S::kArrowSize, S::kRadius, S::kRaRadius, S::kRouteWidth, S::kAllWidth, S::kForWidth,
             S::kBorderWidth })
        s.values[static_cast<std::size_t>(i)] *= k;
    return s;
}

bool samePictograms(const std::vector<JunctionPictogram>& a, const std::vector<JunctionPictogram>& b)
{
    // With both end iterators given, lists of different length compare unequal instead of being
    // read past the end. The order of the pictograms counts.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& p, const auto& q) {
        return p.kind == q.kind && p.angle == q.angle && p.sideAngles == q.sideAngles
            && p.otherSideAngles == q.otherSideAngles;
    });
}

// The link of the route element the advice stands at; -1 without a cursor.
std::int32_t adviceNumber(IAdvice& advice)
{
    RouteCursorPtr position = advice.getRoutePosition();
    if (!position)
        return -1;
    // A cursor that stands on no element gives -1 as well.
    const RouteElement* element = position->current();
    return element ? element->link : -1;
}

} // namespace

SchematicViewDrawerImpl::SchematicViewDrawerImpl(const std::u16string& iniFile)
    : m_route(1)
    , m_mainSettings(readSettings(u"mainSchematic", iniFile))
    , m_secondSettings(readSettings(u"secondSchematic", iniFile))
{
    DebugTrace(u"Constructor SchematicViewDrawerImpl\n");
}

// The lock is not taken here, so painting and the delivery of advices must have ended before.
SchematicViewDrawerImpl::~SchematicViewDrawerImpl()
{
    release(m_main);
    release(m_second);
    DebugTrace(u"Destructor SchematicViewDrawerImpl\n");
}

void SchematicViewDrawerImpl::release(View& view)
{
    if (view.dc) {
        // A bitmap can't be deleted properly while it is selected into a DC, so the DC's first
        // bitmap goes back in before either is deleted.
        SelectObject(view.dc, view.previous);
        DeleteDC(view.dc);
    }
    if (view.bitmap)
        DeleteObject(view.bitmap);
    // Cleared handles make a second call harmless, as when the destructor follows a resize that
    // created nothing.
    view.dc = nullptr;
    view.bitmap = nullptr;
    view.previous = nullptr;
}

// The caller holds m_BitmapCritSec. When the size is empty or a GDI call fails, the view keeps the
// new rectangle but has no DC.
void SchematicViewDrawerImpl::resize(View& view, const RECT& rect, COLORREF fill)
{
    view.rect = rect;
    release(view);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0)
        return;
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap)
        return;
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) {
        DeleteObject(bitmap);
        return;
    }
    // The view takes the handles only once both exist, so it has either a bitmap and a DC or
    // neither.
    view.bitmap = bitmap;
    view.dc = dc;
    view.previous = SelectObject(dc, bitmap);
    HBRUSH brush = CreateSolidBrush(fill);
    // The DC's origin is the bitmap's corner, so the fill starts at 0, 0 wherever the view's
    // rectangle lies.
    const RECT all { 0, 0, width, height };
    FillRect(dc, &all, brush);
    DeleteObject(brush);
}

void SchematicViewDrawerImpl::copy(const View& view, HDC target)
{
    if (!view.dc || !target)
        return;
    // The picture lands at the target's origin; the view's left and top serve only to work out its
    // size.
    BitBlt(target, 0, 0, view.rect.right - view.rect.left, view.rect.bottom - view.rect.top, view.dc, 0, 0,
        SRCCOPY);
}

void SchematicViewDrawerImpl::setMainSize(const RECT& rect)
{
    m_BitmapCritSec.enterTraced(u"SchematicViewDrawerImpl::setMainSize - m_BitmapCritSec is busy...\n");
    resize(m_main, rect, kMainFill);
    // The new bitmap holds nothing but the fill colour, even when the size is unchanged.
    m_mainValid = false;
    m_BitmapCritSec.leave();
}

void SchematicViewDrawerImpl::setSecondarySize(const RECT& rect)
{
    m_BitmapCritSec.enterTraced(u"SchematicViewDrawerImpl::setSecondarySize - m_BitmapCritSec is busy...\n");
    resize(m_second, rect, kSecondFill);
    m_secondValid = false;
    m_BitmapCritSec.leave();
}

void SchematicViewDrawerImpl::paintMain(HDC dc)
{
    // Waits while an advice is being drawn. The copy is made whatever the valid flag says.
    m_BitmapCritSec.enterTraced(u"SchematicViewDrawerImpl::paintMain- m_BitmapCritSec is busy...\n");
    copy(m_main, dc);
    m_BitmapCritSec.leave();
}

void SchematicViewDrawerImpl::paintSecondary(HDC dc)
{
    m_BitmapCritSec.enterTraced(u"SchematicViewDrawerImpl::paintSecondary - m_BitmapCritSec is busy...\n");
    copy(m_second, dc);
    m_BitmapCritSec.leave();
}

bool SchematicViewDrawerImpl::isMainValid()
{
    ScopedLockGuard guard(m_BitmapCritSec);
    return m_mainValid;
}

bool SchematicViewDrawerImpl::isSecondaryValid()
{
    ScopedLockGuard guard(m_BitmapCritSec);
    return m_secondValid;
}

void SchematicViewDrawerImpl::OnNewRoute(const RouteCalcResult& route)
{
    m_route = route;
    m_adviceList = AdviceListPtr();
    m_junction = JunctionPictogramListPtr();
    ScopedLockGuard guard(m_BitmapCritSec);
    // Makes the next drawable advice count as new even if it equals the last one; until then the
    // old pictures and valid flags stay.
    m_hasDrawn = false;
}

void SchematicViewDrawerImpl::OnNewAdvice(const AdviceListPtr& list)
{
    if (!list || !list->hasCurrent())
        return;
    m_adviceList = list;
    if (m_route.status() != RouteCalcResult::kRouteFound)
        return;
    AdvicePtr advice = list->current();
    if (!advice)
        return;
    m_junction = advice->getPictograms();
    if (!m_junction || m_junction->records.empty())
        return;

    const FloatPoint point = advice->getJunctionPoint();
    const std::array<std::uint32_t, 2> junction { std::bit_cast<std::uint32_t>(point.x),
        std::bit_cast<std::uint32_t>(point.y) };
    const std::int32_t number = adviceNumber(*advice);
    const bool followUp = advice->hasFollowingManoeuvre() != 0;
    std::int32_t next = -1;
    if (followUp) {
        // Stepping ahead is done on a clone, so the delivered list keeps its current advice. If
        // there is no next advice, next stays -1.
        AdviceListPtr ahead = list->clone();
        if (ahead && ahead->next()) {
            AdvicePtr following = ahead->current();
            if (following)
                next = adviceNumber(*following);
        }
    }

    std::vector<JunctionPictogram> pictograms;
    // Copies the values for comparison with a later advice. A null record becomes a default one,
    // so the others keep their places.
    for (const JunctionPictogramPtr& record : m_junction->records)
        pictograms.push_back(record ? *record : JunctionPictogram {});

    m_BitmapCritSec.enterTraced(u"SchematicViewDrawerImpl::OnNewAdvice - m_BitmapCritSec is busy...\n");
    // The same advice far from its junction shows the road ahead and near
    // it the turn: the picture is up to date only when it is the same.
    if (m_hasDrawn && junction == m_lastJunction && number == m_lastAdvice && next == m_lastNext
        && samePictograms(pictograms, m_lastPictograms)) {
        // The lock is left by hand, so each way out after entering must do so. Returning here also
        // skips the event.
        m_BitmapCritSec.leave();
        return;
    }
    m_lastJunction = junction;
    m_lastAdvice = number;
    m_lastNext = next;
    m_lastPictograms = std::move(pictograms);
    m_hasDrawn = true;
    JunctionDrawer drawer(advice);
    drawer.setStyles(forScreenDensity(m_mainSettings), forScreenDensity(m_secondSettings));
    drawer.draw(m_main.dc, m_main.rect.right - m_main.rect.left, m_main.rect.bottom - m_main.rect.top,
        m_second.dc, m_second.rect.right - m_second.rect.left, m_second.rect.bottom - m_second.rect.top);
    // A view without a DC got no picture.
    m_secondValid = followUp && m_second.dc != nullptr;
    m_mainValid = m_main.dc != nullptr;
    m_BitmapCritSec.leave();

    // Fires after each redraw, not only when the value flips, and is true with a follow-up even if
    // the secondary view has no DC.
    bool changed = followUp;
    schematicChanged.fire(changed);
}
