# mapgen's library: everything in tools/mapgen/ but the command's main. It
# writes through the format writers of the fixtures, so tests call it
# in-process. Included by tools/ and by the fuzz targets, whichever comes first.
if(NOT TARGET mapgenlib)
  file(GLOB _mapgen_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/mapgen/*.cpp)
  list(FILTER _mapgen_sources EXCLUDE REGEX "/mapgen/mapgen\\.cpp$")
  add_library(mapgenlib STATIC ${_mapgen_sources})
  target_link_libraries(mapgenlib PUBLIC roadnet mapdata platform testsupport_roadnet testsupport_mapdata
                                         testsupport_mapdisplay
                                         testsupport_platform)
endif()
