# Build conventions shared by every target of the tree.

# Product code: no exceptions, no contraction of floating-point expressions.
add_compile_options(-fno-exceptions -ffp-contract=off -Wall -Wextra)
# GCC 12 reports overlapping copies inside std::string's own concatenation
# when it inlines deeply (-O3): a false positive of that compiler only, which
# otherwise comes back with every new "literal" + string.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict)
  # The same compiler's bounds and string-size checks misfire on
  # std::string's concatenation and on vector inserts once -O3 has inlined
  # them ("forming offset [32, N] is out of the bounds [0, 32]", "specified
  # bound ... exceeds maximum object size"). The tests and their fixtures
  # build texts with + at every turn, so there these checks are off; the
  # libraries and tools keep them.
  set(_trekko_test_warning_flags -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
endif()
if(TREKKO_WERROR)
  add_compile_options(-Werror)
endif()
# Unity builds (CMAKE_UNITY_BUILD, as scripts/test configures its sanitizer
# passes) compile several sources of a target as one. Names in a source's
# anonymous namespace then share a scope with its neighbours', so they must
# differ across the sources of one target. GCC warns about a type that uses
# one of them inside an included source as if that source were a header.
if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-subobject-linkage)
endif()

# Debug information of the sanitizer and fuzz builds: line tables are all a
# sanitizer's stack trace needs, and full -g multiplies object sizes, compile
# and link time (measured: objects half the size, a test file's compile with
# GCC twice as fast).
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(_trekko_line_tables -gline-tables-only)
else()
  set(_trekko_line_tables -g1)
endif()
if(TREKKO_SANITIZE OR TREKKO_FUZZ)
  # The Debug type's own -g would come first and be overridden anyway.
  set(CMAKE_C_FLAGS_DEBUG "")
  set(CMAKE_CXX_FLAGS_DEBUG "")
endif()

if(TREKKO_SANITIZE)
  set(_trekko_san_flags -fsanitize=${TREKKO_SANITIZE} -fno-omit-frame-pointer)
  if(TREKKO_SANITIZE MATCHES "undefined")
    list(APPEND _trekko_san_flags -fno-sanitize-recover=undefined)
  endif()
  add_compile_options(${_trekko_san_flags} -O1 ${_trekko_line_tables})
  add_link_options(${_trekko_san_flags})
  if(TREKKO_SANITIZE MATCHES "address")
    # Position-dependent executables: a position-independent test program
    # under AddressSanitizer carries close to a million relative relocations,
    # which the loader applies at every start, and the test suite starts its
    # programs some two thousand times (measured: half of an empty run's CPU time).
    include(CheckPIESupported)
    check_pie_supported(LANGUAGES C CXX)
    set(CMAKE_POSITION_INDEPENDENT_CODE OFF)
  endif()
endif()

# Outside the sanitizer and fuzz builds each function and variable has a
# section of its own: a program linked with --gc-sections (the route tool)
# keeps only the code it can reach, and needs only the shared libraries that
# code calls.
if(NOT TREKKO_SANITIZE AND NOT TREKKO_FUZZ)
  add_compile_options(-ffunction-sections -fdata-sections)
endif()

# lld, where the compiler can use it: the test programs, tools and fuzz targets
# each link most libraries statically, and lld links them several times faster
# than the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld TREKKO_HAVE_LLD)
if(TREKKO_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# The libFuzzer build: every library instrumented for coverage, with
# AddressSanitizer and UndefinedBehaviorSanitizer; only the fuzz targets link
# the fuzzer's own main.
if(TREKKO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TREKKO_FUZZ needs clang (-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)")
  endif()
  if(TREKKO_SANITIZE)
    message(FATAL_ERROR "TREKKO_FUZZ brings its own sanitizers; leave TREKKO_SANITIZE empty")
  endif()
  set(_trekko_fuzz_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${_trekko_fuzz_flags} -fsanitize=fuzzer-no-link -O1 ${_trekko_line_tables})
  add_link_options(${_trekko_fuzz_flags})
endif()

# ccache, when present, with paths below the tree hashed relative to it, so a
# fresh clone in another folder hits the entries an earlier build left. The
# compiler then sees those paths relative to the build folder; __FILE__ texts
# shown to users are cut to their part below the tree (mapdata/cache/cachebox.cpp).
find_program(TREKKO_CCACHE ccache)
if(TREKKO_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(_ccache env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=true
                 CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${TREKKO_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${_ccache})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_ccache})
endif()

# All includes are spelled from the top of the tree: "platform/text/wtext.h".
include_directories(${PROJECT_SOURCE_DIR})

# The layer table: TREKKO_LAYERS lists the libraries lowest first, and
# TREKKO_USES_<library> the libraries each one may use.
set(TREKKO_LAYERS)
file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/layers.txt _layer_lines REGEX "^[a-z]+:")
foreach(_line IN LISTS _layer_lines)
  string(REGEX MATCH "^([a-z]+):(.*)$" _ ${_line})
  set(_library ${CMAKE_MATCH_1})
  string(STRIP "${CMAKE_MATCH_2}" _uses)
  separate_arguments(_uses UNIX_COMMAND "${_uses}")
  list(APPEND TREKKO_LAYERS ${_library})
  set(TREKKO_USES_${_library} ${_uses})
endforeach()

# trekko_add_library(name [DEPS lib...] [EXCLUDE folder...])
# One static library per top-level folder, built from every .cpp below it and
# linked against the libraries the layer table lets it use, plus DEPS (outside
# libraries). EXCLUDE names subfolders (relative to the library's folder)
# left out, to be built as targets of their own.
function(trekko_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  if(NOT name IN_LIST TREKKO_LAYERS)
    message(FATAL_ERROR "${name} is not in cmake/layers.txt")
  endif()
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${name}/*.cpp)
  foreach(_excluded IN LISTS ARG_EXCLUDE)
    list(FILTER _sources EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/${name}/${_excluded}/")
  endforeach()
  add_library(${name} STATIC ${_sources})
  target_link_libraries(${name} PUBLIC ${TREKKO_USES_${name}} ${ARG_DEPS})
endfunction()

# trekko_add_test_support(layer)
# The fixtures of one layer, testsupport/<layer>/, as the library
# testsupport_<layer>: linked against that layer and the fixtures of the layers
# below it, never against GoogleTest, so tools may use its format writers.
# Like the tests, they are compiled without optimisation in the sanitizer
# builds (measured: 45 % less compile time; the tests run a few per cent
# longer at most, within the noise of a loaded machine).
function(trekko_add_test_support layer)
  file(GLOB _sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/testsupport/${layer}/*.cpp)
  add_library(testsupport_${layer} STATIC ${_sources})
  target_compile_options(testsupport_${layer} PRIVATE ${_trekko_test_warning_flags})
  if(TREKKO_SANITIZE)
    target_compile_options(testsupport_${layer} PRIVATE -O0)
  endif()
  target_link_libraries(testsupport_${layer} PUBLIC ${layer})
  foreach(_below IN LISTS TREKKO_USES_${layer})
    if(TARGET testsupport_${_below})
      target_link_libraries(testsupport_${layer} PUBLIC testsupport_${_below})
    endif()
  endforeach()
endfunction()

# trekko_add_test_suite(library [LIBS lib...])
# The GoogleTest executables of one library from tests/<library>/*.cpp, linked
# against the library and the fixtures of its layer (or, for a suite that is
# no library such as the tools', against LIBS), registered with CTest under
# the label <library>:
# - <library>_tests from the files *_test.cpp;
# - <library>_threads_tests from the files *_threads_test.cpp, which hold the
#   test suites whose name ends in "Threads" and nothing else. Their tests also
#   carry the label "threads" and run again under ThreadSanitizer; the target
#   threads_tests builds these executables only.
# Other .cpp files of the folder (helpers) go into both. A Threads suite in
# another file, or another suite in a threads file, stops the configure.
# Every executable also gets tests/threadsleft.cpp, which fails a test that
# ends while a thread it started still runs, and tests/handlesleft.cpp, which
# fails a test that leaves a handle open. Besides one CTest test per test
# (labelled "single" too), each executable is a CTest test of its own,
# <executable>.whole, that runs it whole, so a test that leaves something
# behind for the next one fails.
function(trekko_add_test_suite library)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${library}/*.cpp)
  set(_plain)
  set(_threads)
  set(_helpers)
  set(_test_line "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\(")
  set(_threads_suite "\\([ \t]*[A-Za-z0-9_]*Threads[ \t]*,")
  foreach(_source IN LISTS _sources)
    file(STRINGS ${_source} _tests REGEX "${_test_line}")
    set(_threads_tests ${_tests})
    list(FILTER _threads_tests INCLUDE REGEX "${_threads_suite}")
    list(FILTER _tests EXCLUDE REGEX "${_threads_suite}")
    file(RELATIVE_PATH _shown ${PROJECT_SOURCE_DIR} ${_source})
    if(_source MATCHES "_threads_test\\.cpp$")
      if(_tests)
        list(GET _tests 0 _first)
        message(FATAL_ERROR "${_shown}: only test suites named *Threads belong in a threads file: ${_first}")
      endif()
      list(APPEND _threads ${_source})
    elseif(_source MATCHES "_test\\.cpp$")
      if(_threads_tests)
        list(GET _threads_tests 0 _first)
        message(FATAL_ERROR "${_shown}: a test suite named *Threads belongs in a file *_threads_test.cpp: ${_first}")
      endif()
      list(APPEND _plain ${_source})
    else()
      list(APPEND _helpers ${_source})
    endif()
  endforeach()

  # The checks after each test, and the device's power status unknown at the
  # start, compiled once for every test program.
  if(NOT TARGET testchecks)
    add_library(testchecks OBJECT ${PROJECT_SOURCE_DIR}/tests/threadsleft.cpp
                                  ${PROJECT_SOURCE_DIR}/tests/handlesleft.cpp
                                  ${PROJECT_SOURCE_DIR}/tests/powerunknown.cpp)
    target_link_libraries(testchecks PRIVATE platform GTest::gtest)
    target_compile_options(testchecks PRIVATE ${_trekko_test_warning_flags})
    if(TREKKO_SANITIZE)
      target_compile_options(testchecks PRIVATE -O0)
    endif()
    # GoogleTest's header is most of what each test file parses: it is
    # compiled once here, with the flags every test program has, and every
    # test program reuses it (measured: a quarter of a test program's compile
    # time; one header for all instead of one per program saves a minute of
    # a cold two-core build per sanitizer pass).
    target_precompile_headers(testchecks PRIVATE <gtest/gtest.h>)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND TREKKO_CCACHE)
      # Without its time stamp the header's compile can be cached, and the
      # files that include it hit the cache when the header is the same.
      target_compile_options(testchecks PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
    endif()
  endif()
  set(_fixtures)
  if(TARGET testsupport_${library})
    set(_fixtures testsupport_${library})
  endif()
  set(_libraries ${library})
  if(ARG_LIBS)
    set(_libraries ${ARG_LIBS})
  endif()
  foreach(_kind IN ITEMS plain threads)
    if(NOT _${_kind})
      continue()
    endif()
    if(_kind STREQUAL "plain")
      set(_exe ${library}_tests)
    else()
      set(_exe ${library}_threads_tests)
    endif()
    add_executable(${_exe} ${_${_kind}} ${_helpers})
    target_compile_options(${_exe} PRIVATE ${_trekko_test_warning_flags})
    target_link_libraries(${_exe} PRIVATE testchecks ${_libraries} ${_fixtures} GTest::gtest GTest::gtest_main
                                          Threads::Threads)
    # The tests' own code is compiled without optimisation in the sanitizer
    # builds: GoogleTest's expansions make it most of the compile time, and the
    # libraries it exercises keep their flags (measured: half the CPU time of a
    # test program's compile, test run time unchanged).
    if(TREKKO_SANITIZE)
      target_compile_options(${_exe} PRIVATE -O0)
    endif()
    target_precompile_headers(${_exe} REUSE_FROM testchecks)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND TREKKO_CCACHE)
      target_compile_options(${_exe} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
    endif()
    gtest_discover_tests(${_exe}
      TEST_LIST ${_exe}_TESTS
      DISCOVERY_TIMEOUT 120
      PROPERTIES LABELS "${library}")
    # The whole run is among the longest tests: a high cost starts it first,
    # and its time limit is that of all its tests together on a busy machine.
    add_test(NAME ${_exe}.whole COMMAND ${_exe} --gtest_brief=1)
    set_tests_properties(${_exe}.whole PROPERTIES LABELS "${library}" TIMEOUT 1800 COST 1000)
    # The tests one by one also carry the label "single" (and those of a
    # threads program "threads"). A list value does not survive PROPERTIES
    # (it arrives as two words), so the labels are set by a script that CTest
    # runs after discovery.
    set(_single_labels "${library};single")
    if(_kind STREQUAL "threads")
      set(_single_labels "${library};threads;single")
    endif()
    set(_labels ${CMAKE_CURRENT_BINARY_DIR}/${_exe}_labels.cmake)
    file(WRITE ${_labels}
      "if(${_exe}_TESTS)\n"
      "  set_tests_properties(\${${_exe}_TESTS} PROPERTIES LABELS \"${_single_labels}\")\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_labels})
    if(_kind STREQUAL "threads")
      set_tests_properties(${_exe}.whole PROPERTIES LABELS "${library};threads")
      if(NOT TARGET threads_tests)
        add_custom_target(threads_tests)
      endif()
      add_dependencies(threads_tests ${_exe})
    endif()
  endforeach()
endfunction()

# trekko_add_bench(name LIBS lib...) from bench/<name>.cpp
function(trekko_add_bench name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  # What every benchmark shares, compiled once: debug traces kept off stderr.
  if(NOT TARGET benchquiet)
    add_library(benchquiet OBJECT ${PROJECT_SOURCE_DIR}/bench/quiettraces.cpp)
    target_link_libraries(benchquiet PRIVATE platform)
  endif()
  add_executable(${name} ${PROJECT_SOURCE_DIR}/bench/${name}.cpp)
  target_link_libraries(${name} PRIVATE benchquiet ${ARG_LIBS} platform benchmark::benchmark
                                        benchmark::benchmark_main)
  # The sanitizer builds only check that the benchmarks build (they are run
  # from the release build): their own code is compiled plainly, without
  # optimisation or instrumentation, and linked against the instrumented
  # libraries.
  if(TREKKO_SANITIZE)
    target_compile_options(${name} PRIVATE -fno-sanitize=all -O0 -g0)
  endif()
endfunction()
