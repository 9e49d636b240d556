# The one version: project(VERSION) in the top CMakeLists.txt.  From it come
# the numbers of DllGetVersion and the version resource, and the one text
# that everything shows (the resource, wiretap --version, the CMake and
# pkg-config packages, the archive's name): major, minor in two digits,
# build, the Windows convention, "3.00.3012" for 3.0.3012.
if(PROJECT_VERSION_MINOR LESS 10)
  set(WIRETAP_VERSION_TEXT "${PROJECT_VERSION_MAJOR}.0${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}")
else()
  set(WIRETAP_VERSION_TEXT "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}")
endif()
set(WIRETAP_GENERATED_INCLUDE ${PROJECT_BINARY_DIR}/generated/include)
file(CONFIGURE OUTPUT ${WIRETAP_GENERATED_INCLUDE}/wiretap_version.h CONTENT
"/* Made by CMake from project(VERSION) in CMakeLists.txt: edit it there. */
#ifndef WIRETAP_VERSION_NUMBERS_H
#define WIRETAP_VERSION_NUMBERS_H
#define WIRETAP_VERSION_MAJOR ${PROJECT_VERSION_MAJOR}
#define WIRETAP_VERSION_MINOR ${PROJECT_VERSION_MINOR}
#define WIRETAP_VERSION_BUILD ${PROJECT_VERSION_PATCH}
#define WIRETAP_VERSION_TEXT \"${WIRETAP_VERSION_TEXT}\"
#endif
")

# The build's width, which names its release archive (wiretap-VERSION-win32.zip).
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(WIRETAP_WIDTH 64)
else()
  set(WIRETAP_WIDTH 32)
endif()
