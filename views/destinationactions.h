// The three actions on a finished destination that the address view and the
// point-of-interest views offer: show it on the map, store it among the
// favourites, and start navigation, which does what the document's target
// purpose asks for:
//   0  the route options view (options context 0) calculates the route;
//   1  the target goes into the route behind its first open point, the
//      points before it marked reached, and the route manager view shows it;
//   2  the preferences view takes the current target as the new home;
//   3  the target goes in front of the route's first open point and the
//      route is calculated and guidance started at once (options context 1);
//      a failed calculation stops guidance and leaves the target in the route;
//   4  the owner's own step (DestinationOptions::purposeFour), else nothing;
//   any other value does nothing.
// "A copy of the target" in these steps is a copy of the interface pointer:
// the route, the map and the document share the one target object.
//
// The screens differ a little; the options carry the differences. The owner
// view outlives the helper. User-interface thread only.
#pragma once

#include "foundation/intfptr.h"

#include <cstdint>
#include <functional>

class CBaseView;
class ITarget;

// What the screens using the actions do differently.
struct DestinationOptions {
    // Whether the target is complete enough to act on; each action
    // shows the incomplete message instead when it says no. Without
    // one every target is complete.
    std::function<bool()> complete;
    // Show-map runs inside the wait cursor.
    bool showMapWaitCursor = true;
    // The document's map purpose that show-map sets.
    std::int32_t showMapPurpose = 1;
    // Purpose 0 first puts the target among the recent targets.
    bool recentTargetBeforeOptions = false;
    // Runs before start navigation acts on the purpose.
    std::function<void()> beforeStart;
    // Start navigation with target purpose 4.
    std::function<void()> purposeFour;
};

class DestinationActions {
public:
    using Options = DestinationOptions;

    DestinationActions(CBaseView& view, Options options);

    // The route manager's points on the map, then the map view with the
    // target in view (map control's showTarget kind 6).
    void showInMap(const zeb::IntfPtr<ITarget>& target);
    // Asks for a name and adds the target to the favourites.
    void save(const zeb::IntfPtr<ITarget>& target);
    void startNavigation(const zeb::IntfPtr<ITarget>& target);
    // The message box of string 308 with one OK button, over the view.
    void showIncompleteMessage();

    const Options& options() const { return m_options; }

private:
    // False, after the incomplete message, when the target is not complete.
    bool checkComplete();

    CBaseView& m_view;
    Options m_options;
};
