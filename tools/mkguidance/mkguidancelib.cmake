# mkguidance's library: everything in tools/mkguidance/ but the mains of
# mkguidance and mkwaves. mkdevice's guidance step calls it in-process.
# Included by tools/ and by mkdevice's library, whichever comes first.
if(NOT TARGET mkguidancelib)
  include(${PROJECT_SOURCE_DIR}/tools/common/toolsupport.cmake)
  file(GLOB _mkguidance_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/mkguidance/*.cpp)
  list(FILTER _mkguidance_sources EXCLUDE REGEX "/mkguidance/(mkguidance|mkwaves)\\.cpp$")
  add_library(mkguidancelib STATIC ${_mkguidance_sources})
  target_link_libraries(mkguidancelib PUBLIC guidance toolsupport testsupport_platform testsupport_mapdata platform)
endif()
