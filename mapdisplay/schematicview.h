// The schematic junction views: the next manoeuvre as a small picture of the
// junction in a main view and, when a second manoeuvre follows closely, a
// secondary view. SchematicViewDrawerImpl keeps both pictures as 24-bit
// bottom-up DIB sections in memory DCs of their own, redraws them through a
// JunctionDrawer (mapdisplay/junctiondrawer.h) whenever a new advice for the
// current route comes, and copies them into a screen's DC when it paints.
//
// Settings: read once at construction from the "mainSchematic" and
// "secondSchematic" sections of the given NavLib.ini: arrowsize (8), radius
// (24), raradius (11), routewidth (6), allwidth (4), forwidth (2),
// borderwidth (1) as integers; bordercolor ("FFFFFF"), routecolor
// ("0082BF"), allcolor ("FFFFFF"), forcolor ("0000FF") as hexadecimal text
// used directly as a COLORREF (0x00BBGGRR: "0082BF" is red 0xBF). The
// background is 0x7D7D7D in both views, not configurable.
//
// What an advice gives the drawer:
//   - the pictograms: IAdvice::getPictograms(); the junction data exists and
//     is valid when that list is not empty;
//   - the follow-up flag: IAdvice::hasFollowingManoeuvre();
//   - the junction's identity: IAdvice::getJunctionPoint(), both floats
//     compared bit for bit;
//   - the advice number: the link of the route element under
//     IAdvice::getRoutePosition(), -1 without a cursor.
// An advice is drawn only while the current route (OnNewRoute) has status 8
// (found), and only when junction, number or the next advice's number differ
// from the last drawn ones.
//
// Threads and locks: OnNewRoute and OnNewAdvice run on the thread that
// delivers routes and advices; the sizes and paints on the user-interface
// thread. m_BitmapCritSec guards the bitmaps, contexts, sizes, valid flags and
// the last drawn advice; the advice state (route, list, junction) belongs to
// the delivering thread. The drawing itself runs inside m_BitmapCritSec and
// takes no other lock. A view never sized, or sized to nothing, has no DC:
// painting it copies nothing and an advice draws nothing into it.
//
// schematicChanged (the secondary view is in use) is emitted after the lock
// is left, on the advice thread, while views connect and disconnect on the
// user-interface thread; the event guards its connections for that. Its
// receivers must not touch a window in the handler: they invalidate (allowed
// from any thread) or post to the user-interface thread, and they take no
// lock held around a connect or disconnect.
#pragma once

#include "foundation/critsec.h"
#include "foundation/signals.h"
#include "guidance/advicelist.h"
#include "mapdisplay/junctiondrawer.h"
#include "platform/ui/gdi.h"
#include "routecalc/calc/routecalcresult.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class ISchematicViewDrawer {
public:
    virtual ~ISchematicViewDrawer() = default;
    virtual void setMainSize(const RECT& rect) = 0;
    virtual void setSecondarySize(const RECT& rect) = 0;
    virtual void paintMain(HDC dc) = 0;
    virtual void paintSecondary(HDC dc) = 0;
    virtual bool isMainValid() = 0;
    virtual bool isSecondaryValid() = 0;

    // True: the secondary view shows a follow-up manoeuvre.
    EventSource<bool, zeb::MTModel> schematicChanged;
};

class SchematicViewDrawerImpl final : public ISchematicViewDrawer, public SignalReceiver {
public:
    // `iniFile` is the device path of NavLib.ini.
    explicit SchematicViewDrawerImpl(const std::u16string& iniFile);
    ~SchematicViewDrawerImpl() override;
    SchematicViewDrawerImpl(const SchematicViewDrawerImpl&) = delete;
    SchematicViewDrawerImpl& operator=(const SchematicViewDrawerImpl&) = delete;

    void setMainSize(const RECT& rect) override;
    void setSecondarySize(const RECT& rect) override;
    void paintMain(HDC dc) override;
    void paintSecondary(HDC dc) override;
    bool isMainValid() override;
    bool isSecondaryValid() override;

    void OnNewRoute(const RouteCalcResult& route);
    void OnNewAdvice(const AdviceListPtr& list);

    const SchematicViewSettings& mainSettings() const { return m_mainSettings; }
    const SchematicViewSettings& secondarySettings() const { return m_secondSettings; }

private:
    struct View {
        RECT rect { 0, 0, 0, 0 };
        HDC dc = nullptr;
        HBITMAP bitmap = nullptr;
        HGDIOBJ previous = nullptr;
    };
    void resize(View& view, const RECT& rect, COLORREF fill);
    static void release(View& view);
    static void copy(const View& view, HDC target);

    RouteCalcResult m_route;
    JunctionPictogramListPtr m_junction;
    AdviceListPtr m_adviceList;
    // The last drawn junction point (bit patterns), advice number and next,
    // and the pictures drawn for them (an advice keeps its number while
    // guidance moves from following the road to the turn itself).
    std::array<std::uint32_t, 2> m_lastJunction { 0, 0 };
    std::int32_t m_lastAdvice = 0;
    std::int32_t m_lastNext = 0;
    std::vector<JunctionPictogram> m_lastPictograms;
    bool m_hasDrawn = false;
    SchematicViewSettings m_mainSettings;
    SchematicViewSettings m_secondSettings;
    bool m_mainValid = false;
    bool m_secondValid = false;
    CritSec m_BitmapCritSec;
    View m_main;
    View m_second;
};
