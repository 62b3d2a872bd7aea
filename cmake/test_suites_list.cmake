# Run by CTest (script mode) through a test program's include file: lists the
# program's suites when the program is newer than the list, then adds them.
if(NOT EXISTS "${KERBONIX_SUITE_PROGRAM}")
  # Not built: one failing entry says so instead of the suites going missing.
  add_test("${KERBONIX_SUITE_PREFIX}/NOT_BUILT" "${KERBONIX_SUITE_PREFIX}_NOT_BUILT")
  return()
endif()

if(NOT EXISTS "${KERBONIX_SUITE_LIST}" OR "${KERBONIX_SUITE_PROGRAM}" IS_NEWER_THAN "${KERBONIX_SUITE_LIST}")
  # Listing a sanitizer build's tests takes seconds on a busy machine.
  execute_process(COMMAND "${KERBONIX_SUITE_PROGRAM}" --gtest_list_tests
    OUTPUT_VARIABLE listing ERROR_VARIABLE listing_errors RESULT_VARIABLE status TIMEOUT 120)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${KERBONIX_SUITE_PROGRAM} failed (${status}):\n${listing}\n${listing_errors}")
  endif()
  # Suite lines start in the first column and end their name with a dot; test
  # lines are indented. Parameterised suites read "Prefix/Suite.  # TypeParam = …".
  string(REPLACE ";" "," listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(content "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
      set(name "${KERBONIX_SUITE_PREFIX}/${suite}")
      string(APPEND content
        "add_test([==[${name}]==] [==[${KERBONIX_SUITE_PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n"
        "set_tests_properties([==[${name}]==] PROPERTIES ENVIRONMENT [==[${KERBONIX_SUITE_ENVIRONMENT}]==])\n")
    endif()
  endforeach()
  if(content STREQUAL "")
    message(FATAL_ERROR "${KERBONIX_SUITE_PROGRAM} lists no test suite.")
  endif()
  file(WRITE "${KERBONIX_SUITE_LIST}" "${content}")
endif()
include("${KERBONIX_SUITE_LIST}")
