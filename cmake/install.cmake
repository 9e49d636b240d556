# What `cmake --install` puts into the prefix, and the release packages
# that CPack makes of the same tree.
#
# Windows builds:
#   bin/            WIRETAP.DLL, WIRETAP_HOOK.DLL, wiretap.exe
#   bin/dropin/     the drop-in WSOCK32.DLL with its WIRETAP.DLL, in a folder
#                   of their own: a WSOCK32.DLL beside wiretap.exe or a
#                   user's program would replace the system's for it
#   include/        wiretap.h
#   lib/            libwiretap.dll.a (mingw) and WIRETAP.lib (MSVC-style
#                   linkers), both made from WIRETAP.def
#   lib/cmake/WIRETAP/   find_package(WIRETAP CONFIG): WIRETAP::wiretap
#   lib/pkgconfig/  wiretap.pc
#   README.md, docs/
# Host build: bin/wiretap (the log reader), its manual page, the documents.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

if(WIN32)
  set(WIRETAP_DOC_DESTINATION .)
  set(WIRETAP_PACKAGE_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/WIRETAP)

  install(TARGETS wiretap
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(PROGRAMS $<TARGET_FILE:wiretap_hook> DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(TARGETS wiretap_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(TARGET wiretap_dropin)
    install(PROGRAMS $<TARGET_FILE:wiretap_dropin> $<TARGET_FILE:wiretap>
      DESTINATION ${CMAKE_INSTALL_BINDIR}/dropin)
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/include/wiretap.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

  # WIRETAP.lib for MSVC-style linkers (link.exe, lld-link).  mingw's import
  # library does not do for them: its members carry no safe-exception-handler
  # mark, and a 32-bit link with /safeseh (their default) refuses them.
  # llvm-dlltool makes short import members from the same export list, with
  # the __stdcall names that an MSVC compiler refers to (_TX_connect@16),
  # bound to the plain names that the DLL exports (-k).
  find_program(WIRETAP_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14
    DOC "llvm-dlltool, which makes WIRETAP.lib")
  if(NOT WIRETAP_LLVM_DLLTOOL)
    message(FATAL_ERROR "llvm-dlltool is missing (it makes WIRETAP.lib): run scripts/setup.sh (package llvm)")
  endif()
  if(WIRETAP_WIDTH EQUAL 64)
    set(WIRETAP_DLLTOOL_MACHINE i386:x86-64)
  else()
    set(WIRETAP_DLLTOOL_MACHINE i386)
  endif()
  set(WIRETAP_MSVC_IMPLIB ${PROJECT_BINARY_DIR}/lib/WIRETAP.lib)
  # The export list as this width links it (x64: the names undecorated).
  include(${PROJECT_SOURCE_DIR}/cmake/def_exports.cmake)
  wiretap_def_for_build(${PROJECT_SOURCE_DIR}/WIRETAP.def WIRETAP_MSVC_DEF)
  add_custom_command(OUTPUT ${WIRETAP_MSVC_IMPLIB}
    COMMAND ${WIRETAP_LLVM_DLLTOOL} -m ${WIRETAP_DLLTOOL_MACHINE} -k -d ${WIRETAP_MSVC_DEF}
      -D WIRETAP.DLL -l ${WIRETAP_MSVC_IMPLIB}
    DEPENDS ${WIRETAP_MSVC_DEF}
    COMMENT "WIRETAP.lib for MSVC-style linkers"
    VERBATIM)
  add_custom_target(wiretap_msvc_implib ALL DEPENDS ${WIRETAP_MSVC_IMPLIB})
  install(FILES ${WIRETAP_MSVC_IMPLIB} DESTINATION ${CMAKE_INSTALL_LIBDIR})

  # The CMake package.  Its target is written by hand, not exported, so that
  # one package serves both toolchains: it picks the import library by the
  # client's compiler.
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/WIRETAPConfig.cmake.in
    ${PROJECT_BINARY_DIR}/package/WIRETAPConfig.cmake
    INSTALL_DESTINATION ${WIRETAP_PACKAGE_DESTINATION}
    PATH_VARS CMAKE_INSTALL_BINDIR CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_LIBDIR)
  # The version file also turns away a client of the other width.
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/WIRETAPConfigVersion.cmake
    VERSION ${WIRETAP_VERSION_TEXT}
    COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/package/WIRETAPConfig.cmake ${PROJECT_BINARY_DIR}/package/WIRETAPConfigVersion.cmake
    DESTINATION ${WIRETAP_PACKAGE_DESTINATION})

  # pkg-config, relative to its own place so that the tree can be moved.
  configure_file(${PROJECT_SOURCE_DIR}/cmake/wiretap.pc.in ${PROJECT_BINARY_DIR}/package/wiretap.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/package/wiretap.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
else()
  set(WIRETAP_DOC_DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(TARGETS wiretap_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  configure_file(${PROJECT_SOURCE_DIR}/docs/man/wiretap.1.in ${PROJECT_BINARY_DIR}/package/wiretap.1 @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/package/wiretap.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${WIRETAP_DOC_DESTINATION})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${WIRETAP_DOC_DESTINATION}/docs
  FILES_MATCHING PATTERN "*.md" PATTERN "man" EXCLUDE)

# Packages: `cpack` in the build folder.  Windows builds make
# wiretap-VERSION-winN.zip of the installed tree (N the build's width); the
# host build makes a .deb of the log reader.
set(CPACK_PACKAGE_NAME wiretap)
set(CPACK_PACKAGE_VENDOR "The WIRETAP project")
set(CPACK_PACKAGE_VERSION ${WIRETAP_VERSION_TEXT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Call traces for Windows Sockets programs")
set(CPACK_PACKAGE_CONTACT "The WIRETAP project <wiretap@localhost>")
set(CPACK_VERBATIM_VARIABLES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME wiretap-${WIRETAP_VERSION_TEXT}-win${WIRETAP_WIDTH})
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "wiretap report reads the logs of WIRETAP, a call-trace library for Windows\nSockets programs: summaries, decoded codes, JSON Lines, CSV and a page.")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_STRIP_FILES ON)
endif()
include(CPack)
