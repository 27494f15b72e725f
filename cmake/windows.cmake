# Windows exports and import libraries.
#
# zempelc.def lists the twelve exports, made from cmake/zempelc.map (the ELF
# version script), so both platforms export one list; the DLL is linked with
# it. With MinGW, dlltool also makes MSVC-style import libraries zempelc.lib
# and zemfamily.lib (from the .def the linker writes for the family DLL)
# beside the linker's libzempelc.dll.a and libzemfamily.dll.a; MSVC's linker
# makes its own .lib.
file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/zempelc.map map_lines REGEX "^[ \t]+qip_[A-Za-z0-9_]+;")
set(def "LIBRARY zempelc.dll\nEXPORTS\n")
foreach(line IN LISTS map_lines)
  string(REGEX REPLACE "^[ \t]+([A-Za-z0-9_]+);.*$" "\\1" name "${line}")
  string(APPEND def "    ${name}\n")
endforeach()
set(ZEMPELC_DEF ${PROJECT_BINARY_DIR}/zempelc.def)
file(CONFIGURE OUTPUT ${ZEMPELC_DEF} CONTENT "${def}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/zempelc.map)
target_sources(zempelc PRIVATE ${ZEMPELC_DEF})

set(ZEMPELC_MSVC_IMPORT_LIBS)
if(MINGW)
  find_program(ZEMPELC_DLLTOOL NAMES ${ZEMPELC_MINGW_TRIPLE}-dlltool x86_64-w64-mingw32-dlltool dlltool REQUIRED)
  set(family_def ${PROJECT_BINARY_DIR}/zemfamily.def)
  target_link_options(zemfamily PRIVATE -Wl,--output-def,${family_def})
  foreach(target zempelc zemfamily)
    set(lib ${PROJECT_BINARY_DIR}/${target}.lib)
    set(target_def ${ZEMPELC_DEF})
    if(target STREQUAL "zemfamily")
      set(target_def ${family_def})
    endif()
    add_custom_command(OUTPUT ${lib}
      COMMAND ${ZEMPELC_DLLTOOL} --machine i386:x86-64 --dllname $<TARGET_FILE_NAME:${target}>
              --input-def ${target_def} --output-lib ${lib}
      DEPENDS ${target} ${ZEMPELC_DEF}
      COMMENT "Making the import library ${target}.lib" VERBATIM)
    list(APPEND ZEMPELC_MSVC_IMPORT_LIBS ${lib})
  endforeach()
  add_custom_target(zempelc_import_libs ALL DEPENDS ${ZEMPELC_MSVC_IMPORT_LIBS})
endif()

# A version resource (file and product version, names, licence) in each DLL
# and the tool, given once every target exists.
function(zempelc_add_version_resources)
  foreach(entry "zempelc|2|zempelc: integer-factor geometric pixel operations"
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
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL zempelc_add_version_resources)
