# The barcode tests print Z reductions of the invented printer history as
# PDF417 images with the simulator's printing, and load the scanner and the
# database decoder stand-ins at run time.
target_link_libraries(${name}_tests PRIVATE kelvor_history kelvor_sim)
add_dependencies(${name}_tests KelvorD ScanPDF417 ScanPDF417NoScan ScanPDF417NoCallback)
