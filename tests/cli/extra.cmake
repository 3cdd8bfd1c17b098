add_dependencies(${name}_tests kelvor_cli KelvorD ScanPDF417)
target_compile_definitions(${name}_tests PRIVATE KELVOR_CLI="$<TARGET_FILE:kelvor_cli>"
                                                  KELVOR_REPOSITORY_README="${CMAKE_SOURCE_DIR}/README.md")
target_link_libraries(${name}_tests PRIVATE kelvor_sim)
