// The navigation program's real wiring: the screens of the views library and
// the navigation core's production back end. The one place that names them
// all; the executable's main and the tests that start the real program
// in-process take it from here.
#pragma once

#include "app/trekkoapp.h"

// registerViewClasses (views/viewclasses.h) and a creator that makes the
// production core (createNavLib, navlib/inavlibcore.h) with the block cache
// the document asks for, after making the device's container module known.
TrekkoWiring realTrekkoWiring();
