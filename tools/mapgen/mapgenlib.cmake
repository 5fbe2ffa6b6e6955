# mapgen's library: everything in tools/mapgen/ but the command's main. It
# writes through the format writers of the fixtures, so tests call it
# in-process. Included by tools/ and by the fuzz targets, whichever comes first.
# The default style description (data/styles/default.txt) is compiled in, so
# every map set carries its style files without the source tree.
if(NOT TARGET mapgenlib)
  include(${PROJECT_SOURCE_DIR}/tools/stylegen/stylegenlib.cmake)
  file(GLOB _mapgen_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/mapgen/*.cpp)
  list(FILTER _mapgen_sources EXCLUDE REGEX "/mapgen/mapgen\\.cpp$")
  set(_mapgen_style ${CMAKE_CURRENT_BINARY_DIR}/mapgen_defaultstyle.cpp)
  add_custom_command(OUTPUT ${_mapgen_style}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/data/styles/default.txt -DOUTPUT=${_mapgen_style}
            -DNAMESPACE=mapgen -DSYMBOL=defaultStyleText -P ${PROJECT_SOURCE_DIR}/cmake/embedtext.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/data/styles/default.txt ${PROJECT_SOURCE_DIR}/cmake/embedtext.cmake
    COMMENT "Embedding the default style description")
  # The traffic sign names (data/styles/signs.txt), whose icons every data
  # set carries in tmc/signs/.
  set(_mapgen_signs ${CMAKE_CURRENT_BINARY_DIR}/mapgen_signnames.cpp)
  add_custom_command(OUTPUT ${_mapgen_signs}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/data/styles/signs.txt -DOUTPUT=${_mapgen_signs}
            -DNAMESPACE=mapgen -DSYMBOL=signNamesText -P ${PROJECT_SOURCE_DIR}/cmake/embedtext.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/data/styles/signs.txt ${PROJECT_SOURCE_DIR}/cmake/embedtext.cmake
    COMMENT "Embedding the traffic sign names")
  add_library(mapgenlib STATIC ${_mapgen_sources} ${_mapgen_style} ${_mapgen_signs})
  target_link_libraries(mapgenlib PUBLIC roadnet mapdata platform testsupport_roadnet testsupport_mapdata
                                         testsupport_mapdisplay
                                         testsupport_platform stylegenlib)
endif()
