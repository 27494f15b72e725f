# Windows exports, import libraries and version resources, once every
# shipped target exists.
#
# Each shipped DLL gets a .def made from its ELF version script
# (cmake/<name>.map), so both platforms export one list, and is linked with
# it: zempelc.def holds the twelve entry points. With MinGW, dlltool also
# makes MSVC-style import libraries (zempelc.lib, zemfamily.lib,
# zempelc_threads.lib) beside the linker's lib<name>.dll.a; MSVC's linker
# makes its own .lib from the .def.
set(ZEMPELC_MSVC_IMPORT_LIBS)
set(ZEMPELC_DEFS)
if(MINGW)
  find_program(ZEMPELC_DLLTOOL NAMES ${ZEMPELC_MINGW_TRIPLE}-dlltool x86_64-w64-mingw32-dlltool dlltool REQUIRED)
endif()

# zempelc_windows_exports(TARGET MAP [DATA name...]): names in DATA are
# variables, imported without a call thunk.
function(zempelc_windows_exports target map)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" DATA)
  file(STRINGS ${map} lines REGEX "^[ \t]+[A-Za-z_][A-Za-z0-9_]*;")
  set(def "LIBRARY ${target}.dll\nEXPORTS\n")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]+([A-Za-z0-9_]+);.*$" "\\1" name "${line}")
    if(name IN_LIST arg_DATA)
      string(APPEND def "    ${name} DATA\n")
    else()
      string(APPEND def "    ${name}\n")
    endif()
  endforeach()
  set(out ${PROJECT_BINARY_DIR}/${target}.def)
  file(CONFIGURE OUTPUT ${out} CONTENT "${def}")
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${map})
  target_sources(${target} PRIVATE ${out})
  set(ZEMPELC_DEFS ${ZEMPELC_DEFS} ${out} PARENT_SCOPE)
  if(MINGW)
    set(lib ${PROJECT_BINARY_DIR}/${target}.lib)
    add_custom_command(OUTPUT ${lib}
      COMMAND ${ZEMPELC_DLLTOOL} --machine i386:x86-64 --dllname $<TARGET_FILE_NAME:${target}>
              --input-def ${out} --output-lib ${lib}
      DEPENDS ${target} ${out}
      COMMENT "Making the import library ${target}.lib" VERBATIM)
    set(ZEMPELC_MSVC_IMPORT_LIBS ${ZEMPELC_MSVC_IMPORT_LIBS} ${lib} PARENT_SCOPE)
  endif()
endfunction()

zempelc_windows_exports(zempelc ${PROJECT_SOURCE_DIR}/cmake/zempelc.map)
zempelc_windows_exports(zemfamily ${PROJECT_SOURCE_DIR}/cmake/zemfamily.map DATA qprt_isOptimizationInhibitedFP)
if(TARGET zempelc_threads)
  zempelc_windows_exports(zempelc_threads ${PROJECT_SOURCE_DIR}/cmake/zempelc_threads.map)
endif()
set(ZEMPELC_DEF ${PROJECT_BINARY_DIR}/zempelc.def)
if(ZEMPELC_MSVC_IMPORT_LIBS)
  add_custom_target(zempelc_import_libs ALL DEPENDS ${ZEMPELC_MSVC_IMPORT_LIBS})
endif()

# A version resource (file and product version, names, licence) in each
# shipped DLL and the tool.
foreach(entry "zempelc|2|zempelc: integer-factor geometric pixel operations"
              "zempelc_threads|2|zempelc: the operations on several threads"
              "zemfamily|2|zempelc family stand-in: images, windows, rectangles, transforms"
              "zempelc_cli|1|zempelc command-line tool")
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 ZEMPELC_RC_TARGET)
  list(GET entry 1 ZEMPELC_RC_TYPE)
  list(GET entry 2 ZEMPELC_RC_DESCRIPTION)
  if(TARGET ${ZEMPELC_RC_TARGET})
    get_target_property(name ${ZEMPELC_RC_TARGET} OUTPUT_NAME)
    if(NOT name)
      set(name ${ZEMPELC_RC_TARGET})
    endif()
    set(suffix .dll)
    if(ZEMPELC_RC_TYPE EQUAL 1)
      set(suffix .exe)
    endif()
    set(ZEMPELC_RC_FILE ${name}${suffix})
    set(rc ${PROJECT_BINARY_DIR}/version/${ZEMPELC_RC_TARGET}.rc)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
    target_sources(${ZEMPELC_RC_TARGET} PRIVATE ${rc})
  endif()
endforeach()
