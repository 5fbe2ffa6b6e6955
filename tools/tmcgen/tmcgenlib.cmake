# tmcgen's library: everything in tools/tmcgen/ but the command's main. It
# writes through the traffic fixtures' table writer, so tests and mkdevice call
# it in-process. Included by tools/ and by the fuzz targets, whichever comes first.
if(NOT TARGET tmcgenlib)
  add_library(tmcgenlib STATIC ${PROJECT_SOURCE_DIR}/tools/tmcgen/generator.cpp)
  target_link_libraries(tmcgenlib PUBLIC platform testsupport_traffic)
endif()
