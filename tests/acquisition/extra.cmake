target_link_libraries(${name}_tests PRIVATE kelvor_sim)
# The MFD reading loads the stand-in reader at run time.
add_dependencies(${name}_tests LeituraMFDBin)
