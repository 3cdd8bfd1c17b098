# The type-E tests make their dumps from the invented printer history, drive
# the simulated printer for the road from a download, and load the database
# decoder and the MFD reader stand-ins at run time.
target_link_libraries(${name}_tests PRIVATE kelvor_history kelvor_sim)
add_dependencies(${name}_tests KelvorD KelvorDPartial LeituraMFDBin)
