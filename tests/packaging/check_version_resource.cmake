# Reads the version resource of Windows binaries: the fixed file and product
# version must be VERSION (major.minor.patch.0), and the version string must
# be there too.
#
# -DFILES=a.dll;b.exe (separated by |) -DVERSION=major.minor.patch
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" files "${FILES}")
string(REPLACE "." ";" fields "${VERSION}")
list(GET fields 0 major)
list(GET fields 1 minor)
list(GET fields 2 patch)

# A 32-bit little-endian word as hex, from its high and low 16-bit halves.
function(le_word out high low)
  math(EXPR value "(${high} << 16) | ${low}" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${value}" 2 -1 digits)
  string(LENGTH "${digits}" n)
  while(n LESS 8)
    string(PREPEND digits "0")
    math(EXPR n "${n} + 1")
  endwhile()
  string(TOLOWER "${digits}" digits)
  string(REGEX REPLACE "(..)(..)(..)(..)" "\\4\\3\\2\\1" swapped "${digits}")
  set(${out} ${swapped} PARENT_SCOPE)
endfunction()
le_word(ms ${major} ${minor})
le_word(ls ${patch} 0)

# VS_FIXEDFILEINFO: signature, structure version, file version MS and LS,
# product version MS and LS.
set(fixed "bd04effe00000100${ms}${ls}${ms}${ls}")
# The version as a UTF-16 string.
string(HEX "${VERSION}" ascii)
string(REGEX REPLACE "(..)" "\\100" utf16 "${ascii}")

foreach(file IN LISTS files)
  file(READ ${file} content HEX)
  string(FIND "${content}" "${fixed}" at)
  if(at EQUAL -1)
    message(SEND_ERROR "${file}: no version resource with version ${VERSION}.0")
    set(failed TRUE)
  endif()
  string(FIND "${content}" "${utf16}0000" at)
  if(at EQUAL -1)
    message(SEND_ERROR "${file}: no version string ${VERSION}")
    set(failed TRUE)
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "version resources differ from ${VERSION}")
endif()
message(STATUS "version ${VERSION} in ${files}")
