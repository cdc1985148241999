# Test registration shared by every test folder.
find_package(GTest REQUIRED)
include(GoogleTest)

# Registers the GoogleTest program `target`: each of its tests becomes a ctest test labelled
# `label`. Programs named *_threads_test, or marked THREADED, also carry the label tsan: CI runs
# those under ThreadSanitizer.
function(vexacap_discover_tests target label)
  cmake_parse_arguments(PARSE_ARGV 2 arg "THREADED" "" "")
  gtest_discover_tests(${target} PROPERTIES LABELS ${label} TIMEOUT 300 DISCOVERY_TIMEOUT 60)
  if(arg_THREADED OR target MATCHES "_threads_test$")
    # A list of labels does not pass through the discovery's PROPERTIES: add tsan once the tests
    # are discovered.
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
    file(WRITE ${script} "foreach(t \${${target}_TESTS})\n"
      "  set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${label};tsan\")\nendforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
  endif()
endfunction()
