# Windows import libraries and version resources, once every shipped target
# exists.
#
# Each shipped DLL is linked with a .def made from its ELF version script
# (zempelc_shared_library, cmake/shared_library.cmake): zempelc.def holds the
# twelve entry points. With MinGW, dlltool also makes MSVC-style import
# libraries (zempelc.lib, zemfamily.lib, zempelc_threads.lib,
# zempelc_colour.lib) from them,
# beside the linker's lib<name>.dll.a; MSVC's linker makes its own .lib from
# the .def.
get_property(ZEMPELC_DEFS GLOBAL PROPERTY ZEMPELC_DEFS)
set(ZEMPELC_MSVC_IMPORT_LIBS)
if(MINGW)
  find_program(ZEMPELC_DLLTOOL NAMES ${ZEMPELC_MINGW_TRIPLE}-dlltool x86_64-w64-mingw32-dlltool dlltool REQUIRED)
  get_property(libraries GLOBAL PROPERTY ZEMPELC_SHARED_LIBRARIES)
  foreach(target IN LISTS libraries)
    set(def ${PROJECT_BINARY_DIR}/${target}.def)
    set(lib ${PROJECT_BINARY_DIR}/${target}.lib)
    add_custom_command(OUTPUT ${lib}
      COMMAND ${ZEMPELC_DLLTOOL} --machine i386:x86-64 --dllname $<TARGET_FILE_NAME:${target}>
              --input-def ${def} --output-lib ${lib}
      DEPENDS ${target} ${def}
      COMMENT "Making the import library ${target}.lib" VERBATIM)
    list(APPEND ZEMPELC_MSVC_IMPORT_LIBS ${lib})
  endforeach()
endif()
if(ZEMPELC_MSVC_IMPORT_LIBS)
  add_custom_target(zempelc_import_libs ALL DEPENDS ${ZEMPELC_MSVC_IMPORT_LIBS})
endif()

# A version resource (file and product version, names, licence) in each
# shipped DLL and the tool.
foreach(entry "zempelc|2|zempelc: integer-factor geometric pixel operations"
              "zempelc_threads|2|zempelc: the operations on several threads"
              "zempelc_colour|2|zempelc: the operations on interleaved colour pixels"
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
