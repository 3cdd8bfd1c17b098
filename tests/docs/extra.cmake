# The command's manual page and bash completion, held against what the built
# command offers.
add_dependencies(${name}_tests kelvor_cli)
target_compile_definitions(${name}_tests PRIVATE KELVOR_CLI="$<TARGET_FILE:kelvor_cli>"
                           KELVOR_MAN_PAGE="${CMAKE_SOURCE_DIR}/doc/kelvor.1"
                           KELVOR_COMPLETION="${CMAKE_SOURCE_DIR}/completion/kelvor.bash")
