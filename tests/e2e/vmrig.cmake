# The second mouse on real input devices, in a virtual machine of the test's own: the guest's
# image is made from Debian's packages (and kept while its inputs stay the same), booted under
# software emulation, and its USB devices are moved from outside. It is the longest test (a
# first image is made from downloads), so it starts first and the rest runs beside it.
add_test(NAME e2e.SecondMouseOnRealDevicesInATestMachine
  COMMAND python3 "${CMAKE_CURRENT_SOURCE_DIR}/vm/second_mouse.py" "$<TARGET_FILE:larkspindle>"
    "${CMAKE_CURRENT_SOURCE_DIR}")
set_tests_properties(e2e.SecondMouseOnRealDevicesInATestMachine PROPERTIES
  LABELS e2e TIMEOUT 1500 COST 100000 RESOURCE_LOCK test-machine)
