# What the cursors' moves cost the X server on the running program: the real program on a real
# X server, in a network namespace of its own (fixed ports).
set(lark_servercpu_dir "${CMAKE_CURRENT_LIST_DIR}")
if(TARGET lark_xwindows)
  add_test(NAME e2e.EachMoveOfACursorIsToldToOneConnection
    COMMAND bash "${lark_servercpu_dir}/in_netns.sh" bash "${lark_servercpu_dir}/overlay_notices.sh"
      "$<TARGET_FILE:larkspindle>" "$<TARGET_FILE:lark_xwindows>")
  set_tests_properties(e2e.EachMoveOfACursorIsToldToOneConnection
    PROPERTIES LABELS e2e TIMEOUT 120 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endif()
