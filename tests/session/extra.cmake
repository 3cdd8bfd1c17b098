target_link_libraries(${name}_tests PRIVATE kelvor_sim)
# The export tests load the built library as a host does.
add_dependencies(${name}_tests kelvor)
target_compile_definitions(${name}_tests PRIVATE KELVOR_LIBRARY_PATH="$<TARGET_FILE:kelvor>")
