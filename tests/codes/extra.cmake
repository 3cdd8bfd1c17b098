# The registry is held against the tests' own declarations and the library's
# sources, read from the source tree.
target_compile_definitions(${name}_tests PRIVATE KELVOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
# kelvor explain's reading of the registry is checked with it.
target_link_libraries(${name}_tests PRIVATE kelvor_command)
# The explained results are held against the exports' own, run on dumps of
# the invented printer history with the database decoder stand-in.
target_link_libraries(${name}_tests PRIVATE kelvor_history)
add_dependencies(${name}_tests KelvorD)
