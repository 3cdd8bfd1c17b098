target_link_libraries(${name}_tests PRIVATE kelvor_history)
