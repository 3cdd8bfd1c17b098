# The code table reads the library's sources and the tests' own declarations
# from the source tree.
target_sources(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/codes/code_scan.cc)
target_compile_definitions(${name}_tests PRIVATE KELVOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
