#include "controls/resolution.h"

#include "foundation/debugtrace.h"
#include "foundation/profile.h"
#include "platform/mfc/afxwin.h"
#include "platform/ui/gdi.h"
#include "platform/ui/winuser.h"

namespace {

constexpr int kDefaultDesignWidth = 240;
constexpr int kDefaultDesignHeight = 320;
constexpr int kMinDesignSize = 100;
constexpr int kMaxDesignSize = 4096;

void resetResolution() { theResolution() = CResolution(); }

} // namespace

CResolution& theResolution()
{
    static CResolution resolution;
    static const bool hooked = (platform::ui::addResetHook(&resetResolution), true);
    static_cast<void>(hooked);
    return resolution;
}

int CResolution::scaleValue(int value, float factor)
{
    float product = static_cast<float>(value) * factor;
    // A product beyond the int range (a value far outside any screen) is
    // held at the range's ends instead of being converted undefined.
    if (!(product < 2147483520.0f))
        product = product != product ? 0.0f : 2147483520.0f;
    else if (product < -2147483648.0f)
        product = -2147483648.0f;
    const int truncated = static_cast<int>(product);
    const float fraction = product - static_cast<float>(truncated);
    return static_cast<double>(fraction) >= 0.5 ? truncated + 1 : truncated;
}

void CResolution::load(const WCHAR* file)
{
    // The main window's DC when there is one, else the screen's; both report
    // the whole screen.
    CWnd* main = AfxGetMainWnd();
    const HWND hwnd = main ? main->GetSafeHwnd() : nullptr;
    const HDC dc = GetDC(hwnd);
    m_screenWidth = GetDeviceCaps(dc, HORZRES);
    m_screenHeight = GetDeviceCaps(dc, VERTRES);
    ReleaseDC(hwnd, dc);

    // Without a usable design size the layouts are taken as designed for the
    // screen's orientation: a landscape layout scaled as a portrait one would
    // run off the screen.
    const bool landscape = m_screenWidth > m_screenHeight;
    const int defaultWidth = landscape ? kDefaultDesignHeight : kDefaultDesignWidth;
    const int defaultHeight = landscape ? kDefaultDesignWidth : kDefaultDesignHeight;
    int width = ProfileReadInt(u"resolution", u"x", file, defaultWidth);
    int height = ProfileReadInt(u"resolution", u"y", file, defaultHeight);
    // A design size outside any screen's range would scale every box to
    // nothing or to far beyond the screen.
    if (width < kMinDesignSize || width > kMaxDesignSize) {
        DebugTrace(u"resolution: %s: design width %d is not within %d to %d, using %d\r\n", file, width,
            kMinDesignSize, kMaxDesignSize, defaultWidth);
        width = defaultWidth;
    }
    if (height < kMinDesignSize || height > kMaxDesignSize) {
        DebugTrace(u"resolution: %s: design height %d is not within %d to %d, using %d\r\n", file, height,
            kMinDesignSize, kMaxDesignSize, defaultHeight);
        height = defaultHeight;
    }
    m_designWidth = width;
    m_designHeight = height;

    m_factorX = static_cast<float>(m_screenWidth) / static_cast<float>(m_designWidth);
    m_factorY = static_cast<float>(m_screenHeight) / static_cast<float>(m_designHeight);
}

void CResolution::scaleRect(RECT& rect) const
{
    rect.left = scaleValue(rect.left, m_factorX);
    rect.right = scaleValue(rect.right, m_factorX);
    rect.top = scaleValue(rect.top, m_factorY);
    rect.bottom = scaleValue(rect.bottom, m_factorY);
}

void CResolution::scalePoint(POINT& point) const
{
    point.x = scaleValue(point.x, m_factorX);
    point.y = scaleValue(point.y, m_factorY);
}

void CResolution::scaleSize(SIZE& size) const
{
    size.cx = scaleValue(size.cx, m_factorX);
    size.cy = scaleValue(size.cy, m_factorY);
}

int CResolution::scaleX(int& value) const
{
    value = scaleValue(value, m_factorX);
    return value;
}

int CResolution::scaleY(int& value) const
{
    value = scaleValue(value, m_factorY);
    return value;
}
