// The traffic overlay of a map control: the traffic messages that the route
// server's message manager holds, each drawn as a line along its road
// stretch (style 1003 for a blocking message, 1004 for the others) with
// direction arrows and the message's sign icons along it; a tap near a line
// shows the message text in a bubble. The same object colours car parks by
// their occupancy (parkingdata.h).
//
// Ownership: the map control creates one overlay, attaches it to its core,
// connects it to the manager and gives it the data set's tmc folder. The
// overlay keeps a plain pointer to the attached core, which must outlive the
// attachment; it holds the message manager's messages only through the items
// it builds from them (points, names and text are copied).
//
// Threads and locks:
//   - the message handlers run on the manager's threads (message processing
//     and expiry); the paint hooks, taps and every other operation on the
//     user-interface thread;
//   - both sides take the overlay lock first, then the item set's lock; the
//     engine's map lock is taken inside them by the element fetches, and the
//     sign icon cache's lock innermost;
//   - handlers only invalidate the map window, which any thread may do; they
//     never touch the bubble or any other window;
//   - disconnectMessages and the destructor disconnect from the manager
//     before they take the overlay lock: the manager's disconnect waits for a
//     running emission, whose handler may be waiting for the overlay lock.
#pragma once

#include "foundation/critsec.h"
#include "foundation/refcntptr.h"
#include "foundation/signals.h"
#include "mapdisplay/mapcontrolcore.h"
#include "mapdisplay/parkingdata.h"
#include "mapdisplay/popuptextwindow.h"
#include "traffic/tmclocationdb.h"
#include "traffic/tmcmessagemanager.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

// One message on the map (not roadnet's TrafficItem, the traffic record of a
// link).
struct TrafficOverlayItem {
    std::deque<FloatPoint> points;
    std::vector<POINT> screenPoints;
    // Where each part of screenPoints begins: in perspective a line that
    // runs behind the eye comes in parts, each marked on its own.
    std::vector<std::size_t> partStarts;
    std::set<std::u16string> classNames;
    std::u16string text;
    std::uint8_t singleArrowhead = 1;
    std::uint8_t isBlocking = 0;
    FloatBox box { 3.402823466e+38F, 3.402823466e+38F, -3.402823466e+38F, -3.402823466e+38F };
};

// What buildItem needs of a road element.
struct TrafficElement {
    FloatBox box {};
    std::vector<FloatPoint> shape;
    std::uint32_t attributes = 0;
};
// Fetches an element by index; false when there is none.
using TrafficElementSource = std::function<bool(std::uint32_t index, TrafficElement& out)>;

// The road stretch of link references: pieces by direction code, chained
// from the first piece that no other element leads into. Sets points, box
// and singleArrowhead.
void BuildTrafficGeometry(
    TrafficOverlayItem& item, const std::vector<TmcLinkRef>& links, const TrafficElementSource& source);

// The items and parking entries, under their own lock (taken inside the
// overlay lock).
class TrafficItemSet {
public:
    void add(const TmcMessagePtr& message, MapControlCore* core);
    void remove(const TmcMessagePtr& message, MapControlCore* core);
    // The text of the first item (key order) one of whose screen points lies
    // in the screen box; empty for none.
    std::u16string textAt(const RECT& box, MapControlCore* core);
    void setParking(std::uint32_t id, int level, ParkingData& data, MapControlCore* core);

    void drawLines(HDC dc, MapControlCore* core);
    void drawMarks(HDC dc, MapControlCore* core);
    void drawParking(HDC dc, MapControlCore* core);

    // For tests: a copy of the items and entries.
    std::map<std::uint32_t, TrafficOverlayItem> items();
    std::size_t parkingCount();

    // Invalidates the screen area of a world box widened by margin pixels;
    // nothing for the all-zero box.
    static void invalidateBox(const FloatBox& box, MapControlCore* core, int margin);

private:
    CritSec m_lock;
    std::map<std::uint32_t, ParkingEntryPtr> m_parking;
    std::map<std::uint32_t, TrafficOverlayItem> m_items;
};

class TrafficOverlay : public SignalReceiver {
public:
    TrafficOverlay();
    virtual ~TrafficOverlay();
    TrafficOverlay(const TrafficOverlay&) = delete;
    TrafficOverlay& operator=(const TrafficOverlay&) = delete;

    // The sign icons' folder and the parking tables; always 1.
    virtual int setDataFolder(const std::u16string& folder);
    // Connects the four handlers, turns every stored message into an item
    // through refreshAll, then disconnects messageRefreshed.
    virtual void connectMessages(const TmcMessageManagerPtr& manager);
    // Detaches from the old core (destroying the bubble) and attaches the
    // new one (null detaches).
    virtual void attach(MapControlCore* core);
    // Mode 1 hides the overlay; a change repaints the attached window.
    virtual void setMode(std::int32_t mode);
    virtual std::int32_t getMode();
    virtual void updateParking(std::uint32_t id, int level);
    // Disconnects the added, removed and replaced handlers; once it returns
    // no handler runs.
    virtual void disconnectMessages(const TmcMessageManagerPtr& manager);

    TrafficItemSet& itemSet() { return m_items; }
    PopupTextWindow& bubble() { return m_bubble; }
    ParkingData& parking() { return m_parking; }

    // The handlers (virtual so that a test can watch them run).
    virtual void onMessageAdded(const TmcMessagePtr& message);
    virtual void onMessageRefreshed(const TmcMessagePtr& message);
    virtual void onMessageRemoved(const TmcMessagePtr& message);
    virtual void onMessageReplaced(const TmcMessageReplacement& replacement);
    void onPaintBegin(PaintBeginEvent& event);
    void onPaintLevel(PaintLevelEvent& event);
    void onPaintDone(PaintDoneEvent& event);
    void onTap(const MapWindowEvent& event);

private:
    void detachCore();

    MapControlCore* m_core = nullptr;
    ParkingData m_parking;
    CritSec m_lock;
    TrafficItemSet m_items;
    PopupTextWindow m_bubble;
    std::uint8_t m_paintedThisPass = 0;
    std::int32_t m_mode = 0;
    // The managers connected to, so that destruction can disconnect first.
    std::vector<TmcMessageManagerPtr> m_managers;
};

using TrafficOverlayPtr = zeb::RefCntPtr<TrafficOverlay, zeb::MTModel>;

// A detached overlay in mode 0; empty when memory runs out.
TrafficOverlayPtr CreateTrafficOverlay();
