# Every export's code carries the banner "/* NAME (ordinal N) */", or its
# row in the table of traced functions says "made" (its tracer is made from
# the row), and the banners, the made rows and the .def name the same
# exports at the same ordinals.
#   cmake -DDEF=WIRETAP.def -DSOURCES=src -DTABLE=contract/traced_calls.h -P check_banners.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/def_exports.cmake)
wiretap_read_def_exports(${DEF} expected)
file(GLOB_RECURSE files ${SOURCES}/*.cpp)
set(actual "")
foreach(file ${files})
  file(STRINGS ${file} banners REGEX "/\\* [A-Za-z_][A-Za-z0-9_]* \\(ordinal [0-9]+\\)")
  foreach(banner ${banners})
    string(REGEX REPLACE ".*/\\* ([A-Za-z_][A-Za-z0-9_]*) \\(ordinal ([0-9]+)\\).*" "\\2 \\1" entry "${banner}")
    list(APPEND actual "${entry}")
  endforeach()
endforeach()
# A made row: "R(V, name, dlls, ordinal, ..., made, ..." on the row's first line.
# (The table is read whole: its lines end in a backslash, which would join
# them as a list's items.)
file(READ ${TABLE} table)
string(REGEX MATCHALL "R\\(V, [A-Za-z_][A-Za-z0-9_]*, [^,\n]*, [0-9]+, [^\n]*, made, " rows "${table}")
foreach(row ${rows})
  string(REGEX REPLACE ".*R\\(V, ([A-Za-z_][A-Za-z0-9_]*), [^,]*, ([0-9]+), .*" "\\2 TX_\\1" entry "${row}")
  if(NOT entry MATCHES "^0 ")
    list(APPEND actual "${entry}")
  endif()
endforeach()
list(SORT actual)
list(SORT expected)
if(NOT actual STREQUAL expected)
  set(extra ${actual})
  list(REMOVE_ITEM extra ${expected})
  set(missing ${expected})
  list(REMOVE_ITEM missing ${actual})
  message(FATAL_ERROR "banners and ${DEF} disagree\n banners without an export: ${extra}\n exports without a banner: ${missing}")
endif()
list(LENGTH actual count)
message(STATUS "${count} banners agree with the .def")
