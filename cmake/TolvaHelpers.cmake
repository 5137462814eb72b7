# Small helpers shared by every folder of the tree.

# tolva_add_test(<name> SOURCES <src>... [LIBS <lib>...])
# A GoogleTest executable, each of its tests registered with CTest.
function(tolva_add_test name)
  if(NOT TOLVA_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  # Parameter values stay out of test names: a table row prints as raw bytes otherwise.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)
endfunction()

# tolva_add_bench(<name> SOURCES <src>... [LIBS <lib>...] [SMOKE_ARGS <arg>...])
# A Google Benchmark executable; CTest runs it once, briefly, as a smoke test (SMOKE_ARGS can pick
# the small cases, so that a debug build does not fill million-entry tables).
function(tolva_add_bench name)
  if(NOT TOLVA_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;SMOKE_ARGS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark_main)
  if(TOLVA_BUILD_TESTS)
    add_test(NAME ${name}.smoke COMMAND ${name} --benchmark_min_time=0.001 ${ARG_SMOKE_ARGS})
    set_tests_properties(${name}.smoke PROPERTIES LABELS bench)
  endif()
endfunction()

# tolva_platform_library(<Target> <folder> [DEPS <lib>...])
# A platform stand-in: a shared library of its own, built from every *.cpp of platform/<folder>,
# installing its headers under include/<folder> (included as <folder/Header.h>), with its tests (test/*Test.cpp) beside it.
# Sources and tests are picked up by pattern so that files can be added without editing a list.
function(tolva_platform_library target folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  set(dir ${PROJECT_SOURCE_DIR}/platform/${folder})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${dir}/*.h)
  add_library(${target} SHARED ${sources} ${headers})
  add_library(Tolva::${target} ALIAS ${target})
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/platform>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_features(${target} PUBLIC cxx_std_20)
  if(ARG_DEPS)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  endif()
  set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION 0 EXPORT_NAME ${target})
  install(TARGETS ${target} EXPORT TolvaTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${folder})

  file(GLOB tests CONFIGURE_DEPENDS ${dir}/test/*Test.cpp)
  if(tests)
    tolva_add_test(${folder}_tests SOURCES ${tests} LIBS ${target})
  endif()
endfunction()
