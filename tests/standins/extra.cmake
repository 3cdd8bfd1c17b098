# The tests make their images with the printer history and load the database
# decoder stand-in (both variants) from the build's lib folder.
target_link_libraries(${name}_tests PRIVATE kelvor_history ${CMAKE_DL_LIBS})
add_dependencies(${name}_tests KelvorD KelvorDPartial)
