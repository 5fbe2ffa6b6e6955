# mkskin's library: everything in tools/mkskin/ but the command's main. It
# writes the skins' bitmaps through the platform fixtures' BMP writer, so
# mkdevice's skins step calls it in-process. Included by tools/ and by
# mkdevice's library, whichever comes first.
if(NOT TARGET mkskinlib)
  include(${PROJECT_SOURCE_DIR}/tools/common/toolsupport.cmake)
  file(GLOB _mkskin_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/mkskin/*.cpp)
  list(FILTER _mkskin_sources EXCLUDE REGEX "/mkskin/mkskin\\.cpp$")
  add_library(mkskinlib STATIC ${_mkskin_sources})
  target_link_libraries(mkskinlib PUBLIC toolsupport testsupport_platform platform)
endif()
