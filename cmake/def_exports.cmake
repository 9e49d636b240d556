# Reads a module-definition file's EXPORTS: one "ordinal name" entry per
# export, the name without its __stdcall decoration and without an internal
# name after '=' (the export's own name comes first).  The .def is the one
# list of a DLL's exports; CMake and the tests read it from here.
function(wiretap_read_def_exports def out)
  file(STRINGS ${def} lines)
  set(entries "")
  foreach(line ${lines})
    if(line MATCHES "^[ \t]+([A-Za-z_][A-Za-z0-9_]*)(@[0-9]+)?([ \t]*=[ \t]*[^ \t]+)?[ \t]+@([0-9]+)")
      list(APPEND entries "${CMAKE_MATCH_4} ${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${out} ${entries} PARENT_SCOPE)
endfunction()
