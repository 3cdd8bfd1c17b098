add_library(ProbeLibrary SHARED ${CMAKE_CURRENT_SOURCE_DIR}/platform/probe_library.c)
set_target_properties(ProbeLibrary PROPERTIES PREFIX "" OUTPUT_NAME ProbeLib)
add_dependencies(${name}_tests ProbeLibrary)
target_compile_definitions(${name}_tests PRIVATE PROBE_LIBRARY="$<TARGET_FILE:ProbeLibrary>")
