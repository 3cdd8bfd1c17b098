target_link_libraries(${name}_tests PRIVATE kelvor_sim)
# The export tests load the built library as a host does.
add_dependencies(${name}_tests kelvor)
target_compile_definitions(${name}_tests PRIVATE KELVOR_LIBRARY_PATH="$<TARGET_FILE:kelvor>")
# A host writes a type-E file: the dump from the invented history, the
# database decoder stand-in loaded from the current folder.
target_link_libraries(${name}_tests PRIVATE kelvor_history)
add_dependencies(${name}_tests KelvorD)
# Calls that overlap scan payload files with the scanner stand-in.
add_dependencies(${name}_tests ScanPDF417)
