// Hands the map display's program-wide implementations to the engine: the
// style sets (MapStyle) and the background rasters. Every program that paints calls it once at
// start, before it opens a map set; it is never run by static
// initialisation. Tests register empty hooks again when they end.
#pragma once

void registerMapDisplay();
