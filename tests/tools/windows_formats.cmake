# TIFF and JPEG through the tool on Windows (the cross build under Wine),
# where the tool's own tests, which drive it through a POSIX shell, do not
# run: the demo's PNG charts to TIFF (striped and tiled, deflate, LZW,
# 16-bit) and back byte for byte, to JPEG and to JPEG-compressed TIFF and
# read back (on threads too), a pyramidal TIFF, and a JPEG cut short
# refused with exit 1 and OUT left unwritten.
#
# -DRUN=emulator|...|zempelc.exe (fields separated by |) -DWORK=scratch folder
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" run "${RUN}")
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# Runs the tool and fails unless it exits with `status`; its output in
# tool_output.
function(tool_exits status)
  execute_process(COMMAND ${run} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc STREQUAL status)
    message(FATAL_ERROR "zempelc ${ARGN}: exit ${rc}, not ${status}\n${out}")
  endif()
  set(tool_output "${out}" PARENT_SCOPE)
endfunction()
macro(tool)
  tool_exits(0 ${ARGN})
endmacro()

# Fails unless the two files hold the same bytes.
function(same_bytes a b)
  file(SHA256 ${a} left)
  file(SHA256 ${b} right)
  if(NOT left STREQUAL right)
    message(FATAL_ERROR "${a} differs from ${b}")
  endif()
endfunction()

tool(--version)
if(NOT tool_output MATCHES "libjpeg" OR NOT tool_output MATCHES "libtiff")
  message(FATAL_ERROR "the tool was to be built with libjpeg and libtiff: ${tool_output}")
endif()
tool(demo --runs 1 ${WORK}/demo)
set(rgb ${WORK}/demo/chart.png)
set(grey16 ${WORK}/demo/chart16.png)

foreach(options "--compression;deflate" "--compression;lzw;--tile;64;32" "--compression;none;--bigtiff")
  string(REPLACE ";" "_" tag "${options}")
  foreach(image rgb grey16)
    tool(expand 1 1 ${${image}} ${WORK}/${image}${tag}.tif ${options} --threads 2)
    tool(expand 1 1 ${WORK}/${image}${tag}.tif ${WORK}/${image}${tag}.png)
    same_bytes(${WORK}/${image}${tag}.png ${${image}})
  endforeach()
endforeach()

foreach(threads 1 3)
  tool(sample 1 1 ${rgb} ${WORK}/chart${threads}.jpg --threads ${threads})
  tool(info ${WORK}/chart${threads}.jpg)
  if(NOT tool_output MATCHES "360x240, 3 channels \\(RGB\\), 8-bit, JPEG")
    message(FATAL_ERROR "info of the tool's JPEG: ${tool_output}")
  endif()
  tool(transpose ${WORK}/chart${threads}.jpg ${WORK}/jpeg${threads}.tif --compression jpeg --tile 32 32)
  tool(transpose ${WORK}/jpeg${threads}.tif ${WORK}/back${threads}.png)
endforeach()
tool(pyramid --layout tiff ${rgb} ${WORK}/pyramid.tif --tile 64)
tool(info ${WORK}/pyramid.tif)

# A JPEG cut short in its first marker: libjpeg's error comes back as the
# tool's (exit 1, naming the file), and OUT is not written.
string(ASCII 255 216 255 219 1 1 bytes)
file(WRITE ${WORK}/short.jpg "${bytes}abc")
tool_exits(1 expand 1 1 ${WORK}/short.jpg ${WORK}/short.png)
if(NOT tool_output MATCHES "short.jpg: " OR EXISTS ${WORK}/short.png)
  message(FATAL_ERROR "a JPEG cut short: ${tool_output}")
endif()
message(STATUS "TIFF and JPEG files round-trip on Windows")
