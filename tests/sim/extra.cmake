target_link_libraries(sim_tests PRIVATE kelvor_sim)
add_dependencies(sim_tests kelvor-printer-sim)
target_compile_definitions(sim_tests PRIVATE KELVOR_PRINTER_SIM="$<TARGET_FILE:kelvor-printer-sim>")
# The printed barcodes are read back with a reader of their own, not the
# scanner stand-in's.
find_package(ZXing REQUIRED)
if(NOT TARGET PkgConfig::KELVOR_TEST_PNG)
  pkg_check_modules(KELVOR_TEST_PNG REQUIRED IMPORTED_TARGET libpng)
endif()
target_link_libraries(sim_tests PRIVATE ZXing::ZXing PkgConfig::KELVOR_TEST_PNG)
target_compile_definitions(sim_tests PRIVATE ZX_USE_UTF8)
