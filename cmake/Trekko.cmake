# Build conventions shared by every target of the tree.

# Product code: no exceptions, no contraction of floating-point expressions.
add_compile_options(-fno-exceptions -ffp-contract=off -Wall -Wextra)
if(TREKKO_WERROR)
  add_compile_options(-Werror)
endif()

if(TREKKO_SANITIZE)
  set(_trekko_san_flags -fsanitize=${TREKKO_SANITIZE} -fno-omit-frame-pointer)
  if(TREKKO_SANITIZE MATCHES "undefined")
    list(APPEND _trekko_san_flags -fno-sanitize-recover=undefined)
  endif()
  add_compile_options(${_trekko_san_flags} -O1 -g)
  add_link_options(${_trekko_san_flags})
endif()

# All includes are spelled from the top of the tree: "platform/text/wtext.h".
include_directories(${PROJECT_SOURCE_DIR})

# trekko_add_library(name DIRS dir... [EXCLUDE dir...] [DEPS lib...])
# One static library per subsystem, built from every .cpp below the given folders,
# leaving out the folders named by EXCLUDE (subfolders that form a library of their own).
function(trekko_add_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;EXCLUDE;DEPS" ${ARGN})
  set(_sources)
  foreach(_dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE _found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${_dir}/*.cpp)
    list(APPEND _sources ${_found})
  endforeach()
  foreach(_dir IN LISTS ARG_EXCLUDE)
    list(FILTER _sources EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/${_dir}/")
  endforeach()
  add_library(${name} STATIC ${_sources})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# trekko_add_test_suite(subsystem LIBS lib...)
# One GoogleTest executable per subsystem from tests/<subsystem>/*.cpp, registered
# with CTest under the label <subsystem>. Test suites whose name ends in
# "Threads" also carry the label "threads" and run again under ThreadSanitizer.
function(trekko_add_test_suite subsystem)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${subsystem}/*.cpp)
  set(_exe ${subsystem}_tests)
  add_executable(${_exe} ${_sources})
  target_link_libraries(${_exe} PRIVATE ${ARG_LIBS} testsupport GTest::gtest GTest::gtest_main
                                        Threads::Threads)
  gtest_discover_tests(${_exe}
    TEST_FILTER "-*Threads.*"
    DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS "${subsystem}")
  gtest_discover_tests(${_exe}
    TEST_FILTER "*Threads.*"
    TEST_LIST ${_exe}_THREAD_TESTS
    DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS "${subsystem}")
  # A list value does not survive PROPERTIES (it arrives as two words), so the
  # second label is added by a script that CTest runs after discovery.
  set(_labels ${CMAKE_CURRENT_BINARY_DIR}/${_exe}_thread_labels.cmake)
  file(WRITE ${_labels}
    "if(${_exe}_THREAD_TESTS)\n"
    "  set_tests_properties(\${${_exe}_THREAD_TESTS} PROPERTIES LABELS \"${subsystem};threads\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_labels})
endfunction()

# trekko_add_bench(name LIBS lib...) from bench/<name>.cpp
function(trekko_add_bench name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${name} ${PROJECT_SOURCE_DIR}/bench/${name}.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
