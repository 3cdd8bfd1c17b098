add_library(ProbeLibrary SHARED ${CMAKE_CURRENT_SOURCE_DIR}/platform/probe_library.c)
set_target_properties(ProbeLibrary PROPERTIES PREFIX "" OUTPUT_NAME ProbeLib)
add_dependencies(${name}_tests ProbeLibrary)
target_compile_definitions(${name}_tests PRIVATE PROBE_LIBRARY="$<TARGET_FILE:ProbeLibrary>")
# The Env contract's tests, which env_posix_test.cc runs against the POSIX
# backend.
target_sources(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support/env_contract.cc)
