# zel_add_schema(<target> <unit.zel>... [EXPORT_MACRO <macro>] [EXPORT_HEADER <header>]
#                [INCLUDE_PREFIX <prefix>] [FOLDER <folder>])
#
# Compiles each schema unit with zelc into <build>/gen/[<prefix>/]<folder>/<Unit>.h and .cpp, where
# <folder> is the unit's folder relative to the source root unless FOLDER names another (a platform
# library's units: FOLDER intf for platform/intf), so that the header is included as
# <[<prefix>/]<folder>/<Unit>.h>; adds the sources to <target> and <build>/gen to its include
# directories. One custom command per unit: it depends on the unit, on the units it imports
# (through a depfile) and on zelc, and zelc rewrites an output only when its content changed.
# <target> may be defined in another directory than the call. Where clang-format is found, zelc
# formats its output with the tree's .clang-format, so generated code reads like the rest.

set(ZEL_GEN_DIR ${PROJECT_BINARY_DIR}/gen CACHE INTERNAL "Root of the files zelc generates")
find_program(ZEL_CLANG_FORMAT clang-format)

function(zel_add_schema target)
  cmake_parse_arguments(ARG "" "EXPORT_MACRO;EXPORT_HEADER;INCLUDE_PREFIX;FOLDER" "" ${ARGN})
  set(units ${ARG_UNPARSED_ARGUMENTS})
  if(NOT units)
    message(FATAL_ERROR "zel_add_schema(${target}): no schema unit given")
  endif()
  set(flags)
  if(ARG_EXPORT_MACRO)
    list(APPEND flags --export-macro ${ARG_EXPORT_MACRO})
  endif()
  set(prefix "")
  if(ARG_INCLUDE_PREFIX)
    list(APPEND flags --include-prefix ${ARG_INCLUDE_PREFIX})
    set(prefix "${ARG_INCLUDE_PREFIX}/")
  endif()
  if(ARG_EXPORT_HEADER)
    list(APPEND flags --export-header ${ARG_EXPORT_HEADER})
  endif()
  set(formatDeps)
  if(ZEL_CLANG_FORMAT AND EXISTS ${PROJECT_SOURCE_DIR}/.clang-format)
    set(formatDeps ${PROJECT_SOURCE_DIR}/.clang-format)
    list(APPEND flags --format-with ${ZEL_CLANG_FORMAT} --format-style ${formatDeps})
  endif()
  set(sources)
  foreach(unit IN LISTS units)
    get_filename_component(abs ${unit} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${abs})
    get_filename_component(folder ${rel} DIRECTORY)
    if(ARG_FOLDER)
      set(folder ${ARG_FOLDER})
    endif()
    get_filename_component(name ${rel} NAME_WE)
    set(out ${ZEL_GEN_DIR}/${prefix}${folder})
    set(depfile ${out}/${name}.zel.d)
    add_custom_command(
      OUTPUT ${out}/${name}.h ${out}/${name}.cpp
      COMMAND zelc -I ${PROJECT_SOURCE_DIR} --folder "${folder}" ${flags} --depfile ${depfile} ${abs} ${out}
      DEPENDS ${abs} zelc ${formatDeps}
      DEPFILE ${depfile}
      COMMENT "zelc ${rel}"
      VERBATIM)
    list(APPEND sources ${out}/${name}.cpp ${out}/${name}.h)
  endforeach()
  target_sources(${target} PRIVATE ${sources})
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${ZEL_GEN_DIR}>)
  # The target may be defined in another directory (libTolva at the root, units in its folders):
  # the outputs are marked generated there too, and a target of this directory, on which <target>
  # depends, attaches the commands to the build.
  set_source_files_properties(${sources} TARGET_DIRECTORY ${target} PROPERTIES GENERATED TRUE)
  list(GET units 0 first)
  get_filename_component(first ${first} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  file(RELATIVE_PATH first ${PROJECT_SOURCE_DIR} ${first})
  string(MAKE_C_IDENTIFIER "zelc_${first}" commands)
  add_custom_target(${commands} DEPENDS ${sources})
  add_dependencies(${target} ${commands})
endfunction()
