# The OpenStreetMap import's library. Its reader, libosmium, reports errors by
# exceptions, so this library and the osmimport command are the one place of
# the tree built with them; osmimportlib catches every one at its interface,
# and nothing else links libosmium. Its headers are system headers, so
# warnings as errors hold for our code only. libosmium's .pbf decoder scales
# and offsets coordinates and timestamps in signed 64-bit arithmetic, which a
# damaged file can overflow; -fwrapv makes that wrap by definition, and the
# garbage that comes out is refused as an invalid location or kept harmless.
# Included by tools/ and by the fuzz targets, whichever comes first.
if(NOT TARGET osmimportlib)
  find_package(ZLIB REQUIRED)
  find_package(BZip2 REQUIRED)
  find_package(EXPAT REQUIRED)
  find_path(OSMIUM_INCLUDE_DIR osmium/osm.hpp REQUIRED)
  set(_osmimport ${PROJECT_SOURCE_DIR}/tools/osmimport)
  add_library(osmimportlib STATIC ${_osmimport}/osmread.cpp ${_osmimport}/counts.cpp ${_osmimport}/rules.cpp
                                  ${_osmimport}/import.cpp ${_osmimport}/outline.cpp)
  target_compile_options(osmimportlib PRIVATE -fexceptions -fwrapv)
  # GCC's inliner follows libosmium's area assembler into its builder and
  # warns of a read past a member it cannot see the end of (a false alarm in
  # the library's headers, which reaches us only through the inlining).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(osmimportlib PRIVATE -Wno-stringop-overread)
  endif()
  target_include_directories(osmimportlib SYSTEM PRIVATE ${OSMIUM_INCLUDE_DIR})
  target_link_libraries(osmimportlib PUBLIC foundation platform
                                     PRIVATE ZLIB::ZLIB BZip2::BZip2 EXPAT::EXPAT Threads::Threads)
endif()
