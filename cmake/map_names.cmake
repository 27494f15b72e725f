# zempelc_map_names(MAP OUT): the names a version script (cmake/<name>.map)
# makes global, in its order. The Windows .def files and the export test read
# the scripts through this, so the scripts are the one list of exports.
# Usable in script mode too (cmake -P).
function(zempelc_map_names map out)
  file(STRINGS ${map} lines REGEX "^[ \t]+[A-Za-z_][A-Za-z0-9_]*;")
  set(names)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]+([A-Za-z0-9_]+);.*$" "\\1" name "${line}")
    list(APPEND names ${name})
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()
