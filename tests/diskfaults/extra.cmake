# The disk-fault tests mount file systems of their own (when the suite runs as
# root), drive the simulated printer, make the inputs from the invented
# printer history, load the database decoder, the MFD reader and the scanner
# stand-ins at run time and run kelvor seal as a program of its own.
target_sources(${name}_tests PRIVATE ${dir}/disk_fixture.cc)
target_link_libraries(${name}_tests PRIVATE kelvor_history kelvor_sim)
add_dependencies(${name}_tests KelvorD LeituraMFDBin ScanPDF417 kelvor_cli)
target_compile_definitions(${name}_tests PRIVATE KELVOR_CLI="$<TARGET_FILE:kelvor_cli>")
