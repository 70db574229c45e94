# An agent's quick actions on the real program (Xvfb with openbox): what a reply says holds
# for the next request, replies keep to their requests, and the cursor's window follows to
# the last place. In a network namespace of its own (fixed ports).
set(lark_agentfast_dir "${CMAKE_CURRENT_LIST_DIR}")
if(TARGET lark_qt_target)
  add_test(NAME e2e.QuickAgentActionsAnswerForThemselvesAndTheCursorFollowsToTheLast
    COMMAND bash "${lark_agentfast_dir}/in_netns.sh" bash "${lark_agentfast_dir}/agentfast_quick.sh"
      "$<TARGET_FILE:larkspindle>" "$<TARGET_FILE:lark_qt_target>")
  set_tests_properties(e2e.QuickAgentActionsAnswerForThemselvesAndTheCursorFollowsToTheLast
    PROPERTIES LABELS e2e TIMEOUT 120 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endif()
