# The shipped shared libraries (zempelc, zemfamily, zempelc_threads) are made
# alike by zempelc_shared_library(TARGET MAP map [DATA name...]):
#
#   - the project's version, and its major number as the soname's;
#   - ELF: the version script `map` (cmake/<name>.map) says what the library
#     exports, and -Wl,--no-undefined makes every symbol it needs come from
#     the libraries it links (not with sanitizers: their runtimes come with
#     the program);
#   - Windows: <target>.dll (no "lib" prefix; the import libraries keep
#     theirs), linked with a .def made from the same version script, so both
#     platforms export one list. Names in DATA are variables, imported without
#     a call thunk. cmake/windows.cmake makes the MSVC-style import libraries
#     from the .def files.
include(${CMAKE_CURRENT_LIST_DIR}/map_names.cmake)

function(zempelc_shared_library target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "MAP" "DATA")
  if(NOT arg_MAP)
    message(FATAL_ERROR "zempelc_shared_library(${target}): no MAP")
  endif()
  set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  if(WIN32)
    set_target_properties(${target} PROPERTIES PREFIX "")
    zempelc_map_names(${arg_MAP} names)
    set(def "LIBRARY ${target}.dll\nEXPORTS\n")
    foreach(name IN LISTS names)
      if(name IN_LIST arg_DATA)
        string(APPEND def "    ${name} DATA\n")
      else()
        string(APPEND def "    ${name}\n")
      endif()
    endforeach()
    set(out ${PROJECT_BINARY_DIR}/${target}.def)
    file(CONFIGURE OUTPUT ${out} CONTENT "${def}")
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${arg_MAP})
    target_sources(${target} PRIVATE ${out})
    set_property(GLOBAL APPEND PROPERTY ZEMPELC_DEFS ${out})
  elseif(NOT APPLE)
    target_link_options(${target} PRIVATE -Wl,--version-script=${arg_MAP})
    if(NOT ZEMPELC_SANITIZE)
      target_link_options(${target} PRIVATE -Wl,--no-undefined)
    endif()
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${arg_MAP})
  endif()
  set_property(GLOBAL APPEND PROPERTY ZEMPELC_SHARED_LIBRARIES ${target})
endfunction()
