# mkdevice's library: everything in tools/mkdevice/ but the command's main. It
# sits above mapgen's and the OpenStreetMap import's libraries (whose
# exceptions end inside the import's), and above route calculation and
# positioning, with which the demo drive is calculated and written. Included by tools/ and by the fuzz
# targets, whichever comes first.
if(NOT TARGET mkdevicelib)
  include(${PROJECT_SOURCE_DIR}/tools/mapgen/mapgenlib.cmake)
  include(${PROJECT_SOURCE_DIR}/tools/osmimport/osmimportlib.cmake)
  include(${PROJECT_SOURCE_DIR}/tools/mkguidance/mkguidancelib.cmake)
  include(${PROJECT_SOURCE_DIR}/tools/tmcgen/tmcgenlib.cmake)
  file(GLOB_RECURSE _mkdevice_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/mkdevice/*.cpp)
  list(FILTER _mkdevice_sources EXCLUDE REGEX "/mkdevice/mkdevice\\.cpp$")
  add_library(mkdevicelib STATIC ${_mkdevice_sources})
  target_link_libraries(mkdevicelib PUBLIC mapgenlib osmimportlib mkguidancelib tmcgenlib toolsupport positioning routecalc roadnet mapdata foundation platform
    testsupport_mapdata testsupport_foundation)
endif()
