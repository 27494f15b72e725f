# Draws the guide's pictures into WORK and compares each with the checked-in
# copy in EXPECTED.
#   cmake -DFIGURES=... -DWORK=... -DEXPECTED=... -DNAMES=a.svg;b.svg -P check_figures.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${FIGURES} ${WORK} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the figures program failed (${result})")
endif()
foreach(name IN LISTS NAMES)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/${name} ${EXPECTED}/${name} RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "docs/figures/${name} differs from what the library draws now (${WORK}/${name}); "
                        "if the change is meant, redraw with: cmake --build --preset default --target docs_figures")
  endif()
endforeach()
