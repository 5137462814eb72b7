# Run by CTest: with HALF=cmake, install, check the layout, build and run the consumer through
# find_package(Tolva); with HALF=pkg-config, build and run it against that install through
# pkg-config.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " cmd "${ARGN}")
    message(FATAL_ERROR "failed (${rc}): ${cmd}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

set(prefix ${WORK_DIR}/prefix)
if(HALF STREQUAL "pkg-config")
  # Optional on a developer's machine, never in CI.
  find_program(PKG_CONFIG NAMES pkg-config pkgconf)
  if(NOT PKG_CONFIG)
    if(DEFINED ENV{CI})
      message(FATAL_ERROR "pkg-config not found: the pkg-config consumer cannot be checked")
    endif()
    message(STATUS "pkg-config not found: the pkg-config consumer is skipped")
    return()
  endif()
  set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
  run(${PKG_CONFIG} --cflags --libs tolva)
  string(STRIP "${run_output}" pc_flags)
  separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
  separate_arguments(extra UNIX_COMMAND "${CXX_FLAGS} ${LINK_FLAGS}")
  run(${CXX} ${extra} ${CONSUMER_DIR}/main.cpp ${pc_flags}
      -Wl,-rpath,${prefix}/${LIBDIR} -o ${WORK_DIR}/consumer-pc)
  run(${WORK_DIR}/consumer-pc)
  message(STATUS "pkg-config consumer: ${run_output}")
  return()
endif()

file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

foreach(f include/tolva/Tolva.h include/zel/Zel.h include/tolva/values/Values.h include/tolva/values/EntryType.h ${LIBDIR}/libTolva.so.0
          ${LIBDIR}/cmake/Tolva/TolvaConfig.cmake ${LIBDIR}/pkgconfig/tolva.pc)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "the install lacks ${f}")
  endif()
endforeach()

run(readelf -d ${prefix}/${LIBDIR}/libTolva.so.0)
if(NOT run_output MATCHES "SONAME[^\n]*\\[libTolva\\.so\\.0\\]")
  message(FATAL_ERROR "libTolva.so.0 does not carry the SONAME libTolva.so.0:\n${run_output}")
endif()

# find_package(Tolva)
run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/consumer -G Ninja
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX}
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
run(${WORK_DIR}/consumer/consumer)
message(STATUS "find_package consumer: ${run_output}")

