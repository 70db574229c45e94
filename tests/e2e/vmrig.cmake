# The second mouse on real input devices, in a virtual machine of the test's own: the guest's
# image is made from Debian's packages (and kept while its inputs stay the same), booted under
# software emulation, and its USB devices are moved from outside. It is the longest test (a
# first image is made from downloads), so it starts first and the rest runs beside it.
add_test(NAME e2e.SecondMouseOnRealDevicesInATestMachine
  COMMAND python3 "${CMAKE_CURRENT_SOURCE_DIR}/vm/second_mouse.py" "$<TARGET_FILE:larkspindle>"
    "${CMAKE_CURRENT_SOURCE_DIR}")
set_tests_properties(e2e.SecondMouseOnRealDevicesInATestMachine PROPERTIES
  LABELS e2e TIMEOUT 1500 COST 100000 RESOURCE_LOCK test-machine)
# The image's maker on its own, with stand-ins for the tools that build a guest: the mirror
# comes from apt's configuration alone, and only this checkout's older images are removed.
add_test(NAME vm.TheTestMachinesImageTakesAptsMirrorAndRemovesOnlyItsOwnImages
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/vm/image_test.sh")
set_tests_properties(vm.TheTestMachinesImageTakesAptsMirrorAndRemovesOnlyItsOwnImages
  PROPERTIES TIMEOUT 60)
# Two second mice of one name, plugging with motion at once, the advice for a mouse whose node
# the user's group may not read, and clicks, in the test machine, the program run by a user in
# the input group. A boot of its own: it runs beside the others rather than after them, each
# machine with its own monitor socket and a throw-away copy of the disk. A few plugs and clicks
# here; LARK_VM_FIGURES=1 makes it 20 plugs and 100 clicks (about a quarter of an hour).
add_test(NAME e2e.TwinMicePlugsAndClicksOnRealDevicesInATestMachine
  COMMAND python3 "${CMAKE_CURRENT_SOURCE_DIR}/vm/twin_mice.py" "$<TARGET_FILE:larkspindle>"
    "${CMAKE_CURRENT_SOURCE_DIR}")
set_tests_properties(e2e.TwinMicePlugsAndClicksOnRealDevicesInATestMachine PROPERTIES
  LABELS e2e TIMEOUT 1500 COST 110000)
