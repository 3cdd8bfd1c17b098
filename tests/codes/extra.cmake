# The code table reads the library's sources and the tests' own declarations
# from the source tree.
target_sources(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/codes/code_scan.cc)
target_compile_definitions(${name}_tests PRIVATE KELVOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
# The explanations of kelvor explain are held against the code table.
target_link_libraries(${name}_tests PRIVATE kelvor_command)
# The explained results are held against the exports' own, run on dumps of
# the invented printer history with the database decoder stand-in.
target_link_libraries(${name}_tests PRIVATE kelvor_history)
add_dependencies(${name}_tests KelvorD)
