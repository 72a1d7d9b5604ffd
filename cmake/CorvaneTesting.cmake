# corvane_add_gtest(<name> SOURCES ... [LIBS ...] [QT] [RESOURCE_LOCK <name>])
#
# One GoogleTest executable whose cases CTest discovers one by one. QT tests
# bring their own main (tests/qt_test_main.cpp from corvane_qt_test_main) so
# that a QCoreApplication exists while the cases run. Cases of executables that
# name the same RESOURCE_LOCK never run at the same time.
include(GoogleTest)

function(corvane_add_gtest name)
  if(NOT CORVANE_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "QT" "RESOURCE_LOCK" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_QT)
    target_link_libraries(${name} PRIVATE corvane_qt_test_main GTest::gmock)
  else()
    target_link_libraries(${name} PRIVATE GTest::gmock GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  # One label a test (a list would be read as further property names here); the sanitizer
  # presets pick theirs by pattern: "sanitize" matches both plain-C++ labels.
  if(ARG_QT)
    set(label qt)
  elseif(CMAKE_CURRENT_SOURCE_DIR MATCHES "/(embedder|native|plugin|service)(/|$)")
    # The layers that run threads of their own: what the thread-sanitizer build runs.
    set(label sanitize-threads)
  else()
    set(label sanitize)
  endif()
  set(lock)
  if(ARG_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  # Parameter values would otherwise name cases by their object bytes, which differ per build.
  gtest_discover_tests(${name}
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${label} TIMEOUT 120 ${lock}
    ENVIRONMENT QT_QPA_PLATFORM=offscreen)
endfunction()

# corvane_add_benchmark(<name> SOURCES ... [LIBS ...]): built, not run by CTest.
function(corvane_add_benchmark name)
  if(NOT CORVANE_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE benchmark::benchmark benchmark::benchmark_main ${ARG_LIBS})
endfunction()
