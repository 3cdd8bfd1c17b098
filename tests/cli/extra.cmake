add_dependencies(${name}_tests kelvor_cli)
target_compile_definitions(${name}_tests PRIVATE KELVOR_CLI="$<TARGET_FILE:kelvor_cli>")
