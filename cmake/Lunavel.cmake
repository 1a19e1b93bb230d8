# Shared build helpers: warnings, the engine (libpd) and test registration.

# The engine is built by scripts/setup from Debian's puredata source into a cache folder.
if(DEFINED ENV{LV_CACHE_DIR})
  set(_lv_cache $ENV{LV_CACHE_DIR})
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(_lv_cache $ENV{XDG_CACHE_HOME}/lunavel)
else()
  set(_lv_cache $ENV{HOME}/.cache/lunavel)
endif()
set(LV_LIBPD_DIR ${_lv_cache}/libpd CACHE PATH "Folder with lib/libpd.a and include/ of the engine")
if(NOT EXISTS ${LV_LIBPD_DIR}/lib/libpd.a OR NOT EXISTS ${LV_LIBPD_DIR}/include/z_libpd.h)
  message(FATAL_ERROR "The engine (libpd) is not at ${LV_LIBPD_DIR}: run scripts/setup first.")
endif()
find_package(Threads REQUIRED)
add_library(libpd STATIC IMPORTED GLOBAL)
set_target_properties(libpd PROPERTIES
  IMPORTED_LOCATION ${LV_LIBPD_DIR}/lib/libpd.a
  INTERFACE_INCLUDE_DIRECTORIES ${LV_LIBPD_DIR}/include
  INTERFACE_COMPILE_DEFINITIONS PD
  INTERFACE_LINK_LIBRARIES "m;dl;Threads::Threads")

# Warnings for our own code (not for the engine's headers, which are included as system headers).
function(lv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
    $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor -Wold-style-cast>)
  if(LV_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# lv_library(name SOURCES ... [LIBS ...] [PUBLIC_INCLUDE dir]): one library per folder.
function(lv_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_LIBS})
  lv_warnings(${name})
endfunction()

# lv_test(name SOURCES ... [LIBS ...] [BACKEND] [RESOURCE_LOCK name]): a GoogleTest program, its cases
# registered with CTest. BACKEND: its tests need the real backend that the fixture "lv_backend" starts
# (tests/support/BackendServer.h). RESOURCE_LOCK: its tests never run alongside others holding the name.
function(lv_test name)
  cmake_parse_arguments(A "BACKEND" "RESOURCE_LOCK" "SOURCES;LIBS" ${ARGN})
  set(fixture)
  if(A_BACKEND)
    list(APPEND fixture FIXTURES_REQUIRED lv_backend)
  endif()
  if(A_RESOURCE_LOCK)
    list(APPEND fixture RESOURCE_LOCK ${A_RESOURCE_LOCK})
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} lv_test_runloop GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  lv_warnings(${name})
  # Test JACK servers take turns through a machine-wide lock of their own (tests/support/JackServer).
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "LV_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
               ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=set:offscreen" ${fixture})
endfunction()

# Adds dir and every folder below it that has a CMakeLists.txt, at any depth, so that each folder declares
# only its own targets (LVClasses/core and LVClasses/core/externals are siblings to CMake). No
# CMakeLists.txt of ours calls add_subdirectory itself.
function(lv_add_subdirectories dir)
  file(GLOB_RECURSE lists ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*/CMakeLists.txt)
  list(SORT lists)
  get_filename_component(top ${CMAKE_CURRENT_SOURCE_DIR}/${dir} REALPATH)
  if(NOT top STREQUAL CMAKE_CURRENT_SOURCE_DIR AND EXISTS ${top}/CMakeLists.txt)
    list(PREPEND lists ${top}/CMakeLists.txt)
  endif()
  foreach(list ${lists})
    get_filename_component(child ${list} DIRECTORY)
    add_subdirectory(${child})
  endforeach()
endfunction()

# lv_bench(name SOURCES ... [LIBS ...]): a Google Benchmark program, run by scripts/bench.
function(lv_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} lv_test_runloop benchmark::benchmark benchmark::benchmark_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  lv_warnings(${name})
  set_property(GLOBAL APPEND PROPERTY LV_BENCHMARKS ${name})
endfunction()
