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
  include(${PROJECT_SOURCE_DIR}/tools/mkskin/mkskinlib.cmake)
  file(GLOB_RECURSE _mkdevice_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/mkdevice/*.cpp)
  list(FILTER _mkdevice_sources EXCLUDE REGEX "/mkdevice/mkdevice\\.cpp$")
  # The symbol font script, compiled in so that the step's key (which holds
  # the mkdevice executable) changes with it and the tool runs without the tree.
  set(_mkdevice_fontscript ${CMAKE_CURRENT_BINARY_DIR}/mkdevice_symbolfontscript.cpp)
  add_custom_command(OUTPUT ${_mkdevice_fontscript}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/tools/symbolfont/build.py -DOUTPUT=${_mkdevice_fontscript}
            -DNAMESPACE=mkdevice -DSYMBOL=symbolFontScript -P ${PROJECT_SOURCE_DIR}/cmake/embedtext.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/tools/symbolfont/build.py ${PROJECT_SOURCE_DIR}/cmake/embedtext.cmake
    COMMENT "Embedding the symbol font script")
  add_library(mkdevicelib STATIC ${_mkdevice_sources} ${_mkdevice_fontscript})
  target_link_libraries(mkdevicelib PUBLIC mapgenlib osmimportlib mkguidancelib tmcgenlib mkskinlib toolsupport positioning routecalc roadnet mapdata foundation platform
    testsupport_mapdata testsupport_foundation testsupport_platform)
endif()
