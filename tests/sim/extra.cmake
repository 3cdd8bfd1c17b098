target_link_libraries(sim_tests PRIVATE kelvor_sim)
add_dependencies(sim_tests kelvor-printer-sim)
target_compile_definitions(sim_tests PRIVATE KELVOR_PRINTER_SIM="$<TARGET_FILE:kelvor-printer-sim>")
