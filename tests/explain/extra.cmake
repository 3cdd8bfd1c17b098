# kelvor explain runs as the built program; its table is compiled in as well,
# to hold the program's listing against.
add_dependencies(${name}_tests kelvor_cli)
target_compile_definitions(${name}_tests PRIVATE KELVOR_CLI="$<TARGET_FILE:kelvor_cli>")
target_link_libraries(${name}_tests PRIVATE kelvor_command)
