# Run by ctest before the tests (see orvex_add_test in tests/CMakeLists.txt):
# lists the tests of one test program and writes one ctest entry per test
# suite, so that a program starts once per suite rather than once per test.
# Starting a Qt program under the sanitizers costs far more than most tests.
#
# An entry is named after its suite ("Pipeline", "Fixtures/RealSpectrum");
# a suite of more than ORVEX_SUITE_CHUNK tests is split into entries of at
# most that many, named "Suite:1", "Suite:2", ..., so that the two halves of
# a long suite can run side by side and each stays well inside its limit.
# gtest names each test that fails in the entry's output, and each that it
# skipped: an entry is not marked skipped for one of its tests, which would
# hide a failure of another (ctest's skip rule wins over the exit status).
#
# Variables set by the caller:
#   ORVEX_SUITE_PROGRAM     the test program
#   ORVEX_SUITE_FILE        the ctest file to write
#   ORVEX_SUITE_PROPERTIES  the entries' properties, a list of name;value
#   ORVEX_SUITE_CHUNK       the most tests per entry (1: an entry per test)
#   ORVEX_SUITE_ALONE       tests ("Suite.Test") that get an entry of their own
#   ORVEX_SUITE_TIMEOUT     the limit for listing the tests
cmake_minimum_required(VERSION 3.16)

execute_process(
  COMMAND "${ORVEX_SUITE_PROGRAM}" --gtest_list_tests
  TIMEOUT ${ORVEX_SUITE_TIMEOUT}
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${ORVEX_SUITE_PROGRAM} --gtest_list_tests failed (${result}):\n${listing}")
endif()

# The test names as ctest code: a bracket argument that no name can end.
function(orvex_quote text out)
  set(eq "=")
  while(text MATCHES "]${eq}]")
    string(APPEND eq "=")
  endwhile()
  set(${out} "[${eq}[${text}]${eq}]" PARENT_SCOPE)
endfunction()

set(script "")
set(props "")
foreach(p IN LISTS ORVEX_SUITE_PROPERTIES)
  orvex_quote("${p}" q)
  string(APPEND props " ${q}")
endforeach()

macro(orvex_flush_suite)
  if(suite)
    # Tests named to run alone first; the suite's others stay together.
    set(together "")
    set(apart FALSE)
    foreach(t IN LISTS tests)
      if("${suite}.${t}" IN_LIST ORVEX_SUITE_ALONE)
        orvex_add_entry("${suite}.${t}" "${suite}.${t}")
        set(apart TRUE)
      else()
        list(APPEND together "${t}")
      endif()
    endforeach()
    set(tests "${together}")
    list(LENGTH tests count)
    if(ORVEX_SUITE_CHUNK EQUAL 1)
      # A program whose tests need a process each: named as gtest names them.
      foreach(t IN LISTS tests)
        orvex_add_entry("${suite}.${t}" "${suite}.${t}")
      endforeach()
    elseif(count GREATER ORVEX_SUITE_CHUNK)
      math(EXPR chunks "(${count} + ${ORVEX_SUITE_CHUNK} - 1) / ${ORVEX_SUITE_CHUNK}")
      # Even chunks: 11 tests are 6 and 5, not 10 and 1.
      math(EXPR per "(${count} + ${chunks} - 1) / ${chunks}")
      set(chunk 1)
      set(filter "")
      set(inchunk 0)
      foreach(t IN LISTS tests)
        if(inchunk EQUAL per)
          orvex_add_entry("${suite}:${chunk}" "${filter}")
          math(EXPR chunk "${chunk} + 1")
          set(filter "")
          set(inchunk 0)
        endif()
        if(filter)
          string(APPEND filter ":")
        endif()
        string(APPEND filter "${suite}.${t}")
        math(EXPR inchunk "${inchunk} + 1")
      endforeach()
      orvex_add_entry("${suite}:${chunk}" "${filter}")
    elseif(count GREATER 0 AND apart)
      list(JOIN tests ":${suite}." rest)
      orvex_add_entry("${suite}" "${suite}.${rest}")
    elseif(count GREATER 0)
      orvex_add_entry("${suite}" "${suite}.*")
    endif()
  endif()
  set(tests "")
endmacro()

function(orvex_add_entry name filter)
  orvex_quote("${name}" qname)
  orvex_quote("--gtest_filter=${filter}" qfilter)
  orvex_quote("${ORVEX_SUITE_PROGRAM}" qprogram)
  string(APPEND script "add_test(${qname} ${qprogram} ${qfilter} --gtest_also_run_disabled_tests)\n")
  string(APPEND script "set_tests_properties(${qname} PROPERTIES${props})\n")
  set(script "${script}" PARENT_SCOPE)
endfunction()

# "Suite." or "Prefix/Suite.  # TypeParam = ..." opens a suite; "  Test" or
# "  Test/0  # GetParam() = ..." names one of its tests. Lines are read one
# by one: parameters may hold any character, semicolons included.
string(REPLACE ";" "<semicolon>" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
set(tests "")
foreach(line IN LISTS lines)
  if(line MATCHES "^  ")
    string(REGEX REPLACE "^ +" "" test "${line}")
    string(REGEX REPLACE " +#.*$" "" test "${test}")
    list(APPEND tests "${test}")
  elseif(line MATCHES "^([^ #]+)\\.( *#.*)?$")
    orvex_flush_suite()
    set(suite "${CMAKE_MATCH_1}")
  endif()
endforeach()
orvex_flush_suite()

file(WRITE "${ORVEX_SUITE_FILE}" "${script}")
