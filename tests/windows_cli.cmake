# The command-line tool on Windows: runs its demo (every operation on the built-in
# chart, written to files), then reads and rewrites two of those files in
# place and expects them back byte for byte. The chart holds CR, LF and ^Z
# bytes, so a file opened in text mode anywhere, or an output that cannot
# replace an existing file, fails here.
#
# -DRUN=emulator|...|zempelc.exe (fields separated by |) -DWORK=scratch folder
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" run "${RUN}")
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(tool)
  execute_process(COMMAND ${run} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "zempelc ${ARGN}: exit ${rc}\n${out}")
  endif()
endfunction()

function(expect_same a b)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${a} ${b} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${a} differs from ${b}")
  endif()
endfunction()

tool(demo --runs 1 ${WORK}/demo)
foreach(name chart.ppm chart16.pgm)
  if(NOT EXISTS ${WORK}/demo/${name})
    message(FATAL_ERROR "the demo wrote no ${name}")
  endif()
endforeach()

# Transposed twice, in place: the 8-bit RGB chart again.
file(COPY_FILE ${WORK}/demo/chart.ppm ${WORK}/twice.ppm)
tool(transpose ${WORK}/twice.ppm ${WORK}/twice.ppm)
tool(transpose ${WORK}/twice.ppm ${WORK}/twice.ppm)
expect_same(${WORK}/twice.ppm ${WORK}/demo/chart.ppm)

# Sampled with step 1, in place: the 16-bit grey chart again.
file(COPY_FILE ${WORK}/demo/chart16.pgm ${WORK}/same16.pgm)
tool(sample 1 1 ${WORK}/same16.pgm ${WORK}/same16.pgm)
expect_same(${WORK}/same16.pgm ${WORK}/demo/chart16.pgm)

# One more operation through the files: the demo's 2 x 2 expansion again.
tool(expand 2 2 ${WORK}/demo/chart.ppm ${WORK}/expand_2x2.ppm)
expect_same(${WORK}/expand_2x2.ppm ${WORK}/demo/expand_2x2.ppm)
message(STATUS "the tool's files round-trip intact")
