# Registers each GoogleTest suite of a test program as one CTest test.
#
# A sanitizer build pays about a third of a second to start a test process (the
# program's library relocates a few million sanitizer records at every load), so
# one process per suite rather than per test takes that cost some 700 times a
# run instead of 2,000. A failing suite's output names the failing test.
#
# The suites are listed when CTest runs (as gtest_discover_tests' PRE_TEST mode
# does), and listed again only when the program is newer than the list.
set(KERBONIX_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/test_suites_list.cmake)

# kerbonix_add_test_suites(<target> <prefix> [ENVIRONMENT <var=value>...])
# Each suite S of <target> becomes the CTest test "<prefix>/S".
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
include([==[${KERBONIX_TEST_SUITES_SCRIPT}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
