# What the tools share (tools/common/): a FILE argument whose folder becomes
# the device root, and running other programs without a shell. Included by
# tools/ and by the libraries the fuzz targets include, whichever comes first.
if(NOT TARGET toolsupport)
  add_library(toolsupport STATIC ${PROJECT_SOURCE_DIR}/tools/common/hostfile.cpp
                                 ${PROJECT_SOURCE_DIR}/tools/common/runprogram.cpp)
  target_link_libraries(toolsupport PUBLIC platform)
endif()
