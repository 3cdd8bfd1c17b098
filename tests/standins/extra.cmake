# The tests make their images with the printer history and load the database
# decoder stand-in (both variants) and the scanner stand-in (all three builds)
# from the build's lib folder; the scanner's images are printed by the
# simulator's printing and made or taken apart with libpng.
if(NOT TARGET PkgConfig::KELVOR_TEST_PNG)
  pkg_check_modules(KELVOR_TEST_PNG REQUIRED IMPORTED_TARGET libpng)
endif()
target_link_libraries(${name}_tests PRIVATE kelvor_history kelvor_sim PkgConfig::KELVOR_TEST_PNG ${CMAKE_DL_LIBS})
add_dependencies(${name}_tests KelvorD KelvorDPartial ScanPDF417 ScanPDF417NoScan ScanPDF417NoCallback)
