# Every source list is written out. This check names, at configure time, a
# file matching `pattern` (relative to the calling folder) that the given
# list leaves out, so that a new file joins the build on purpose and is never
# silently missed.
function(zempelc_require_listed pattern)
  file(GLOB present RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
  foreach(file IN LISTS present)
    if(NOT file IN_LIST ARGN)
      message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${file} is in no source list: "
                          "add it to ${CMAKE_CURRENT_LIST_FILE}")
    endif()
  endforeach()
endfunction()
