# The second mouse on real input devices, in a virtual machine of the test's own: the guest's
# image is made from Debian's packages (and kept while its inputs stay the same), booted under
# software emulation, and its USB devices are moved from outside.
add_test(NAME e2e.SecondMouseOnRealDevicesInATestMachine
  COMMAND python3 "${CMAKE_CURRENT_SOURCE_DIR}/vm/second_mouse.py" "$<TARGET_FILE:larkspindle>"
    "${CMAKE_CURRENT_SOURCE_DIR}")
set_tests_properties(e2e.SecondMouseOnRealDevicesInATestMachine PROPERTIES
  LABELS e2e TIMEOUT 1200 RESOURCE_LOCK test-machine)
