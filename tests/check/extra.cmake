# The checker runs as the built kelvor program. The table of the layout is
# compiled in too, to be held to its own sums; the type-E files that the
# generations really produce come from dumps of the invented printer history,
# through the stand-in decoders.
add_dependencies(${name}_tests kelvor_cli KelvorD LeituraMFDBin)
target_compile_definitions(${name}_tests PRIVATE KELVOR_CLI="$<TARGET_FILE:kelvor_cli>")
target_link_libraries(${name}_tests PRIVATE kelvor_command)
target_link_libraries(${name}_tests PRIVATE kelvor_history)
