# corvane_add_gtest(<name> SOURCES ... [LIBS ...] [QT] [LABELS ...])
#
# One GoogleTest executable whose cases CTest discovers one by one. QT tests
# bring their own main (tests/qt_test_main.cpp from corvane_qt_test_main) so
# that a QCoreApplication exists while the cases run.
include(GoogleTest)

function(corvane_add_gtest name)
  if(NOT CORVANE_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "QT" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_QT)
    target_link_libraries(${name} PRIVATE corvane_qt_test_main GTest::gmock)
  else()
    target_link_libraries(${name} PRIVATE GTest::gmock GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set(labels ${ARG_LABELS})
  # Never empty: an empty LABELS value would swallow the TIMEOUT keyword after it.
  if(ARG_QT)
    list(APPEND labels qt)
  else()
    list(APPEND labels sanitize)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${labels}" TIMEOUT 120
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software")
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
