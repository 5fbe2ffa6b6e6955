// Every interface header stands on its own and declares an abstract class
// that is destroyed through its interface pointer.
#include "navlib/iadresssearch.h"
#include "navlib/imapcontrol.h"
#include "navlib/iroutemanager.h"
#include "navlib/istoredtarget.h"
#include "navlib/itarget.h"
#include "navlib/itargetstorage.h"

#include <type_traits>

static_assert(std::is_abstract_v<IMapControl> && std::has_virtual_destructor_v<IMapControl>);
static_assert(std::is_abstract_v<IAdressSearch> && std::has_virtual_destructor_v<IAdressSearch>);
static_assert(std::is_abstract_v<ITarget> && std::has_virtual_destructor_v<ITarget>);
static_assert(std::is_abstract_v<IRouteManager> && std::has_virtual_destructor_v<IRouteManager>);
static_assert(std::is_abstract_v<IStoredTarget> && std::has_virtual_destructor_v<IStoredTarget>);
// The target list has no destructor of its own: it is destroyed as its class.
static_assert(std::is_abstract_v<ITargetStorage> && !std::has_virtual_destructor_v<ITargetStorage>);
