# The command-line tool on Windows: runs its demo (every operation on the built-in
# chart, written to files), then reads and rewrites two of those files in
# place and expects them back byte for byte. The chart holds CR, LF and ^Z
# bytes, so a file opened in text mode anywhere, or an output that cannot
# replace an existing file, fails here.
#
# With -DPNG=ON the tool must have PNG support, and 8-bit RGB and 16-bit
# grey images must come back intact through PNG files.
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

# The demo writes PNG files when it can, Netpbm files otherwise.
set(rgb ppm)
set(grey pgm)
if(PNG)
  execute_process(COMMAND ${run} --version OUTPUT_VARIABLE version RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT version MATCHES "libpng")
    message(FATAL_ERROR "the tool was to be built with libpng: ${version}")
  endif()
  set(rgb png)
  set(grey png)
endif()

tool(demo --runs 1 ${WORK}/demo)
foreach(name chart.${rgb} chart16.${grey})
  if(NOT EXISTS ${WORK}/demo/${name})
    message(FATAL_ERROR "the demo wrote no ${name}")
  endif()
endforeach()

# Transposed twice, in place: the 8-bit RGB chart again.
file(COPY_FILE ${WORK}/demo/chart.${rgb} ${WORK}/twice.${rgb})
tool(transpose ${WORK}/twice.${rgb} ${WORK}/twice.${rgb})
tool(transpose ${WORK}/twice.${rgb} ${WORK}/twice.${rgb})
expect_same(${WORK}/twice.${rgb} ${WORK}/demo/chart.${rgb})

# Sampled with step 1, in place: the 16-bit grey chart again.
file(COPY_FILE ${WORK}/demo/chart16.${grey} ${WORK}/same16.${grey})
tool(sample 1 1 ${WORK}/same16.${grey} ${WORK}/same16.${grey})
expect_same(${WORK}/same16.${grey} ${WORK}/demo/chart16.${grey})

# One more operation through the files: the demo's 2 x 2 expansion again.
tool(expand 2 2 ${WORK}/demo/chart.${rgb} ${WORK}/expand_2x2.${rgb})
expect_same(${WORK}/expand_2x2.${rgb} ${WORK}/demo/expand_2x2.${rgb})

# With PNG, through Netpbm files and back: the same PNG files.
if(PNG)
  tool(transpose ${WORK}/demo/chart.png ${WORK}/turned.ppm)
  tool(transpose ${WORK}/turned.ppm ${WORK}/back.png)
  expect_same(${WORK}/back.png ${WORK}/demo/chart.png)
  file(COPY_FILE ${WORK}/turned.ppm ${WORK}/twice.ppm)
  tool(transpose ${WORK}/twice.ppm ${WORK}/twice.ppm)
  tool(transpose ${WORK}/twice.ppm ${WORK}/twice.ppm)
  expect_same(${WORK}/twice.ppm ${WORK}/turned.ppm)
  tool(sample 1 1 ${WORK}/demo/chart16.png ${WORK}/chart16.pgm)
  tool(sample 1 1 ${WORK}/chart16.pgm ${WORK}/back16.png)
  expect_same(${WORK}/back16.png ${WORK}/demo/chart16.png)
endif()
message(STATUS "the tool's files round-trip intact")
