# Who is asking: the program's own binary naming and matching the programs that drive it.
# Each runs in a network namespace of its own, where the program's fixed ports are free.
set(lark_identity_dir "${CMAKE_CURRENT_SOURCE_DIR}")

add_test(NAME e2e.EachScriptIsAskedAboutUnderItsOwnName
  COMMAND bash "${lark_identity_dir}/in_netns.sh" bash "${lark_identity_dir}/identity_gate.sh"
    "$<TARGET_FILE:larkspindle>")
set_tests_properties(e2e.EachScriptIsAskedAboutUnderItsOwnName PROPERTIES LABELS e2e TIMEOUT 180
  ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")

add_test(NAME e2e.ProtectedApplicationsAreToldByTheirWindowClass
  COMMAND bash "${lark_identity_dir}/in_netns.sh" bash "${lark_identity_dir}/identity_desk.sh"
    "$<TARGET_FILE:larkspindle>")
set_tests_properties(e2e.ProtectedApplicationsAreToldByTheirWindowClass PROPERTIES LABELS e2e
  TIMEOUT 90 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")

foreach(variant IN ITEMS plain tree)
  add_test(NAME e2e.AnAgentPressesAndTypesIntoABackgroundChromiumPage.${variant}
    COMMAND bash "${lark_identity_dir}/in_netns.sh" bash "${lark_identity_dir}/identity_chromium.sh"
      "$<TARGET_FILE:larkspindle>" ${variant})
  set_tests_properties(e2e.AnAgentPressesAndTypesIntoABackgroundChromiumPage.${variant} PROPERTIES
    LABELS e2e TIMEOUT 120 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endforeach()
