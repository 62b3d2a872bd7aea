# Registers the GoogleTest suites of a test program as CTest tests, a few
# neighbouring suites to an entry.
#
# A sanitizer build pays about a quarter of a second to start a test process
# (the sanitizers map and register the program's library at every load), so
# one process per few suites rather than per test or per suite takes that cost
# some 300 times a run instead of 2,000. A failing entry's output names the
# failing test; `ctest -R <Suite>` still picks a suite's entry.
#
# The suites are listed when CTest runs (as gtest_discover_tests' PRE_TEST mode
# does), and listed again only when the program is newer than the list.
set(KERBONIX_SUITES_PER_ENTRY 4 CACHE STRING "Test suites that share one CTest entry (one process)")
set(KERBONIX_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/test_suites_list.cmake)

# kerbonix_add_test_suites(<target> <prefix> [ENVIRONMENT <var=value>...])
# Suites S1 … S4 of <target> become the CTest test "<prefix>/S1+S2+S3+S4".
function(kerbonix_add_test_suites target prefix)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "ENVIRONMENT")
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  string(REPLACE ";" "\\;" environment "${arg_ENVIRONMENT}")
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(KERBONIX_SUITE_PROGRAM [==[$<TARGET_FILE:${target}>]==])
set(KERBONIX_SUITE_PREFIX [==[${prefix}]==])
set(KERBONIX_SUITE_ENVIRONMENT [==[${environment}]==])
set(KERBONIX_SUITE_LIST [==[${list_file}]==])
set(KERBONIX_SUITES_PER_ENTRY [==[${KERBONIX_SUITES_PER_ENTRY}]==])
include([==[${KERBONIX_TEST_SUITES_SCRIPT}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
