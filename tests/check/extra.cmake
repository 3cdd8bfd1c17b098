# The checker runs as the built kelvor program. The table of the layout is
# compiled in too, to be held to its own sums; the type-E files that the
# generations really produce come from dumps of the invented printer history,
# through the stand-in decoders.
add_dependencies(${name}_tests kelvor_cli KelvorD LeituraMFDBin)
target_compile_definitions(${name}_tests PRIVATE KELVOR_CLI="$<TARGET_FILE:kelvor_cli>")
target_link_libraries(${name}_tests PRIVATE kelvor_command)
target_link_libraries(${name}_tests PRIVATE kelvor_history)
# kelvor check digests a file on a thread of its own beside the checks: the
# tests of how it reads join the threaded ones that run under ThreadSanitizer.
if(KELVOR_SANITIZE MATCHES "thread")
  add_test(NAME check.ReadingThreads COMMAND ${name}_tests --gtest_filter=DigestPoolTest.*:CheckReadingTest.*
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(check.ReadingThreads PROPERTIES LABELS "check;threads")
endif()
