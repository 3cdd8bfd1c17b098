# The command tests run the kelvor program itself.
add_dependencies(signature_tests kelvor_cli)
target_compile_definitions(signature_tests PRIVATE KELVOR_PROGRAM="$<TARGET_FILE:kelvor_cli>")
# kelvor verify checks files on several threads: its tests join the threaded
# ones that run under ThreadSanitizer.
if(KELVOR_SANITIZE MATCHES "thread")
  add_test(NAME signature.VerifyCommandThreads COMMAND signature_tests --gtest_filter=KelvorVerifyTest.*
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(signature.VerifyCommandThreads PROPERTIES LABELS "signature;threads")
endif()
