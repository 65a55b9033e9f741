# Lists a test program's tests and writes the CTest file that runs them, one process for each
# suite: a suite's cases then share the program's start (under the sanitizers most of a small
# case's time) instead of paying it once each. A suite named in PER_CASE keeps one process per
# case, for cases that leave a global state behind that the next case of the suite must not
# see.
#
#   cmake -DPROGRAM=... -DOUT=... -DPER_CASE="SUITE;..." -DENVIRONMENT="K=V;..."
#         -DENV_MODIFICATION="K=op:V;..." -DTIMEOUT=seconds -P zq_test_suites.cmake
#
# Run after the program links (see tests/CMakeLists.txt), so the list follows the program.

cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" PER_CASE "${PER_CASE}")
string(REPLACE "," ";" WAITING "${WAITING}")
execute_process(COMMAND ${PROGRAM} --gtest_list_tests
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc TIMEOUT 120)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${rc}):\n${errors}${listing}")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
set(cases_of_per_case "")
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  # A suite line ends with "." (perhaps followed by "  # TypeParam = ..."); a case line is
  # indented.
  if(line MATCHES "^([^ ]+)\\.( .*)?$")
    set(suite ${CMAKE_MATCH_1})
    list(APPEND suites ${suite})
  elseif(line MATCHES "^  ([^ ]+)")
    set(name ${CMAKE_MATCH_1})
    if(suite IN_LIST PER_CASE)
      list(APPEND cases_of_per_case "${suite}.${name}")
    endif()
  endif()
endforeach()

set(props "")
if(ENVIRONMENT)
  string(APPEND props " ENVIRONMENT [==[${ENVIRONMENT}]==]")
endif()
if(ENV_MODIFICATION)
  string(APPEND props " ENVIRONMENT_MODIFICATION [==[${ENV_MODIFICATION}]==]")
endif()
if(TIMEOUT)
  string(APPEND props " TIMEOUT ${TIMEOUT}")
endif()

set(text "# Made by zq_test_suites.cmake from ${PROGRAM} --gtest_list_tests\n")
macro(zq_emit name filter suite)
  string(APPEND text "add_test([==[${name}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${filter}]==])\n")
  set(these_props "${props}")
  if(${suite} IN_LIST WAITING)
    string(APPEND these_props " LABELS waits")
  endif()
  if(these_props)
    string(APPEND text "set_tests_properties([==[${name}]==] PROPERTIES${these_props})\n")
  endif()
endmacro()
foreach(s IN LISTS suites)
  if(s IN_LIST PER_CASE)
    continue()
  endif()
  zq_emit(${s} "${s}.*" s)
endforeach()
foreach(c IN LISTS cases_of_per_case)
  string(REGEX REPLACE "\\..*" "" c_suite "${c}")
  zq_emit(${c} "${c}" c_suite)
endforeach()

# Write only on change, so that CTest's view of the tests is not touched needlessly.
if(EXISTS ${OUT})
  file(READ ${OUT} old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE ${OUT} "${text}")
