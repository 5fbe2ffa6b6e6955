# stylegen's library: everything in tools/stylegen/ but the command's main.
# It writes through the style library writer of the fixtures and draws with
# the platform GDI, so tests and the map generator call it in-process.
if(NOT TARGET stylegenlib)
  file(GLOB _stylegen_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/stylegen/*.cpp)
  list(FILTER _stylegen_sources EXCLUDE REGEX "/stylegen/stylegen\\.cpp$")
  add_library(stylegenlib STATIC ${_stylegen_sources})
  target_link_libraries(stylegenlib PUBLIC platform testsupport_mapdisplay testsupport_platform)
endif()
