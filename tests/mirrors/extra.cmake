# The mirror tests make their dumps from the invented printer history and load
# the database decoder stand-in at run time.
target_link_libraries(${name}_tests PRIVATE kelvor_history)
add_dependencies(${name}_tests KelvorD)
