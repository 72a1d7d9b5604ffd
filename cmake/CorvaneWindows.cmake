# What the Windows build needs that Debian ships only for Linux: header-only JSON from the
# host's headers (alone, so no glibc header leaks onto the mingw include path), GoogleTest
# built from Debian's source package (its own GTest:: names), and a Wine prefix of the build's own for the tests.
set(CORVANE_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${CORVANE_HOST_HEADERS})
if(NOT EXISTS ${CORVANE_HOST_HEADERS}/nlohmann)
  file(CREATE_LINK /usr/include/nlohmann ${CORVANE_HOST_HEADERS}/nlohmann SYMBOLIC)
endif()
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${CORVANE_HOST_HEADERS})
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)

if(CORVANE_BUILD_TESTS)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()

# Every program the tests start, their discovery included, runs in this prefix; the test
# script makes it (wineboot) before the first run.
set(CORVANE_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${CORVANE_WINE_PREFIX} WINEDEBUG=-all
    ${CORVANE_WINE})

# mingw's GCC 12 reports a false overlap inside its own std::string at -O2 (GCC bug 105329).
add_compile_options(-Wno-restrict)
