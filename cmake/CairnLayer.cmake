# The standard headers that most units of the project include, the start of
# every precompiled header.
set(CAIRN_STD_PCH <algorithm> <cstdint> <cstring> <functional> <memory> <string> <string_view>
                  <vector>)
# Those of the test programs.
set(CAIRN_TEST_PCH <gtest/gtest.h> ${CAIRN_STD_PCH} <filesystem> <random>)

# cairn_precompile(TARGET HEADER...)
# With CAIRN_PCH, every unit of TARGET is compiled from one precompiled header
# of the given headers: <name> for a system header, a path below the project
# for one of ours, written as the sources include it. A target's headers come
# from its own layer or the layers below.
function(cairn_precompile target)
  if(NOT CAIRN_PCH)
    return()
  endif()
  set(headers)
  foreach(header ${ARGN})
    if(header MATCHES "^<")
      list(APPEND headers ${header})
    else()
      list(APPEND headers "\"${header}\"")
    endif()
  endforeach()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# cairn_layer(NAME [DEPS target...] [PCH header...])
# Builds the library cairn_NAME from every .cpp file of the calling directory.
# Given PCH headers, its units are compiled from them and the standard headers
# precompiled; that pays where many units include the same large headers. A
# layer that has no sources yet is an interface library, so that the layers
# above can already name it.
function(cairn_layer name)
  cmake_parse_arguments(ARG "" "" "DEPS;PCH" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(cairn_${name} STATIC ${sources})
    target_include_directories(cairn_${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(cairn_${name} PUBLIC ${ARG_DEPS})
    if(ARG_PCH)
      cairn_precompile(cairn_${name} ${CAIRN_STD_PCH} ${ARG_PCH})
    endif()
  else()
    add_library(cairn_${name} INTERFACE)
    target_include_directories(cairn_${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(cairn_${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# cairn_test(NAME DIR [OWN_OPTIONS] [DEPS target...] [PCH header...])
# One GoogleTest executable per layer from every *_test.cpp under DIR. Its
# units are compiled from GoogleTest and the standard headers precompiled:
# with the given PCH headers a precompiled header of its own, without them
# the one of cairn_test_support, whose options the test programs share.
# OWN_OPTIONS: the units are compiled with options of their own (Qt's
# position-independent code), which that header does not fit.
function(cairn_test name dir)
  cmake_parse_arguments(ARG "OWN_OPTIONS" "" "DEPS;PCH" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} cairn_test_support GTest::gtest GTest::gtest_main)
  if(ARG_PCH)
    cairn_precompile(${name} ${CAIRN_TEST_PCH} ${ARG_PCH})
  elseif(CAIRN_PCH AND NOT ARG_OWN_OPTIONS)
    target_precompile_headers(${name} REUSE_FROM cairn_test_support)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
