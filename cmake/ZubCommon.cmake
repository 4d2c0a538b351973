# Build-wide flags and the helpers every folder uses.

add_compile_options(-Wall -Wextra -Wno-unused-parameter -fno-strict-aliasing)

if(ZUB_SANITIZE AND ZUB_TSAN)
  message(FATAL_ERROR "ZUB_SANITIZE and ZUB_TSAN exclude each other")
endif()
if(ZUB_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(ZUB_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# The libraries with many sources compile them in batches joined into one file
# each (CMake's unity build): the headers a library's sources share are then
# read once per batch instead of once per source, which is most of what a
# small source costs. Off for a build folder where one edited source should
# recompile alone.
option(ZUB_UNITY_BUILD "Compile the larger libraries in batches of sources" ON)

# zub_unity_build(<target> [BATCH <n>] [ALONE <sources...>]): the target's
# sources in batches of 8 (or n). Sources joined into one file share their
# file-local names (static, anonymous namespace) and macros: two that define
# the same such name must not meet, so one of them is compiled ALONE (the
# caller says which names). Sources with options of their own
# (COMPILE_OPTIONS, ...) stay alone anyway.
function(zub_unity_build target)
  cmake_parse_arguments(U "" "BATCH" "ALONE" ${ARGN})
  if(NOT ZUB_UNITY_BUILD)
    return()
  endif()
  if(NOT U_BATCH)
    set(U_BATCH 8)
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${U_BATCH})
  if(U_ALONE)
    set_source_files_properties(${U_ALONE} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()

# zub_shared_library(libname sources...): the target is named like the file
# ("libzublib" gives "libzublib.so"); libraries that the system opens by file
# name at run time keep that exact, unversioned SONAME.
function(zub_shared_library name)
  # Without VERSION/SOVERSION CMake makes the SONAME the plain file name.
  add_library(${name} SHARED ${ARGN})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
endfunction()

# zub_test(NAME <name> SOURCES <files...> [LIBS <targets...>] [LABEL unit|integration|lab]
#          [TIMEOUT <seconds>] [PROPERTIES <ctest properties...>] [FILTER <gtest filter>])
# One GoogleTest program; every test case becomes a ctest test so that ctest -j
# runs them side by side. FILTER keeps cases out that the caller adds itself.
function(zub_test)
  cmake_parse_arguments(T "" "NAME;LABEL;TIMEOUT;FILTER" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  if(NOT ZUB_TESTS)
    return()
  endif()
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  # The test bodies themselves are mostly macro-expanded assertions: optimising
  # them costs more compile time than it ever saves at run time, and a small
  # machine builds the whole suite from scratch. Product code keeps its flags.
  # They also share one precompiled GoogleTest header, built with the same flags.
  target_precompile_headers(${T_NAME} REUSE_FROM zubtest_pch)
  foreach(src IN LISTS T_SOURCES)
    if(src MATCHES "_test\\.cpp$")
      set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS -O0)
    else()
      set_source_files_properties(${src} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} zubtest GTest::gtest GTest::gtest_main
                        GTest::gmock Threads::Threads)
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(filter)
  if(T_FILTER)
    set(filter TEST_FILTER ${T_FILTER})
  endif()
  gtest_discover_tests(${T_NAME} TEST_PREFIX "${T_NAME}." ${filter}
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT}
               ENVIRONMENT "ZUB_BUILD_DIR=${CMAKE_BINARY_DIR}" ${T_PROPERTIES}
    DISCOVERY_TIMEOUT 60)
endfunction()

# Adds every subfolder of the calling folder that has a CMakeLists.txt.
function(zub_add_subfolders)
  file(GLOB dirs LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(dir IN LISTS dirs)
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
