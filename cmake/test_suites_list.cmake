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
  set(suites "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( .*)?$")
      list(APPEND suites "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  # Neighbouring suites share one process, a few at a time: a sanitizer
  # build's process costs a quarter of a second to start, which a thousand
  # one-suite processes paid for nothing. Entries stay small so that a long
  # program still spreads over every core.
  set(per_entry "${KERBONIX_SUITES_PER_ENTRY}")
  if(NOT per_entry MATCHES "^[1-9][0-9]*$")
    set(per_entry 4)
  endif()
  set(content "")
  set(group "")
  set(count 0)
  list(LENGTH suites total)
  set(index 0)
  foreach(suite IN LISTS suites)
    list(APPEND group "${suite}")
    math(EXPR count "${count} + 1")
    math(EXPR index "${index} + 1")
    if(count EQUAL per_entry OR index EQUAL total)
      string(REPLACE ";" "+" joined "${group}")
      set(name "${KERBONIX_SUITE_PREFIX}/${joined}")
      string(REPLACE ";" ".*:" filter "${group}")
      string(APPEND content
        "add_test([==[${name}]==] [==[${KERBONIX_SUITE_PROGRAM}]==] [==[--gtest_filter=${filter}.*]==])\n"
        "set_tests_properties([==[${name}]==] PROPERTIES ENVIRONMENT [==[${KERBONIX_SUITE_ENVIRONMENT}]==])\n")
      set(group "")
      set(count 0)
    endif()
  endforeach()
  if(content STREQUAL "")
    message(FATAL_ERROR "${KERBONIX_SUITE_PROGRAM} lists no test suite.")
  endif()
  file(WRITE "${KERBONIX_SUITE_LIST}" "${content}")
endif()
include("${KERBONIX_SUITE_LIST}")
