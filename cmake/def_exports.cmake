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

# The module-definition file that this build links with.  On 32-bit
# Windows it is the .def itself.  64-bit Windows has one calling convention
# and no __stdcall decoration, so there the build links a copy with the
# "@<bytes>" after each name dropped: the same names at the same ordinals,
# from the same one list.
function(wiretap_def_for_build def out)
  if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 8)
    get_filename_component(name ${def} NAME)
    set(plain ${PROJECT_BINARY_DIR}/def/${name})
    file(READ ${def} text)
    string(REGEX REPLACE "([A-Za-z0-9_])@[0-9]+" "\\1" text "${text}")
    file(CONFIGURE OUTPUT ${plain} CONTENT "${text}" @ONLY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def})
    set(${out} ${plain} PARENT_SCOPE)
  else()
    set(${out} ${def} PARENT_SCOPE)
  endif()
endfunction()
