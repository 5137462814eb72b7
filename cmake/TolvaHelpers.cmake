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

# tolva_add_bench(<name> SOURCES <src>... [LIBS <lib>...])
# A Google Benchmark executable; CTest runs it once, briefly, as a smoke test.
function(tolva_add_bench name)
  if(NOT TOLVA_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark_main)
  if(TOLVA_BUILD_TESTS)
    add_test(NAME ${name}.smoke COMMAND ${name} --benchmark_min_time=0.001)
    set_tests_properties(${name}.smoke PROPERTIES LABELS bench)
  endif()
endfunction()
