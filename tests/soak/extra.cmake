# The soak drives the simulated printer on a pseudo-terminal and loads the
# stand-in MFD reader at run time. Its length comes from KELVOR_SOAK_CYCLES
# (scripts/soak runs the full one); the suite runs the short default.
target_link_libraries(${name}_tests PRIVATE kelvor_sim)
add_dependencies(${name}_tests LeituraMFDBin)
# Its printers and fault thread keep several cores busy: counted as four
# tests, it leaves the tests that find a printer's rate on the real clock the
# time they need.
set(test_properties PROCESSORS 4)
