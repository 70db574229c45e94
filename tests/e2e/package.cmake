# Installing the program as a Linux user does: the Debian package made, checked, installed with
# apt, run and purged. It changes the real system, so it runs alone (and only as root): the
# lock file keeps out another checkout's run on the same machine too, which would find the
# package installed and remove it under this one (-o: what the test leaves running does not
# hold the lock).
add_test(NAME e2e.TheDebianPackageInstallsRunsAndPurgesClean
  COMMAND flock -o -w 900 /tmp/larkspindle-e2e-package.lock
    bash "${CMAKE_CURRENT_SOURCE_DIR}/package.sh" "${CMAKE_SOURCE_DIR}")
# Its release build is the longest single test: a high cost makes CTest start it first.
set_tests_properties(e2e.TheDebianPackageInstallsRunsAndPurgesClean PROPERTIES LABELS e2e
  TIMEOUT 1500 RESOURCE_LOCK "system-package" COST 10000)

# A build tree says what it cannot do: no autostart entry, no update server, no check on its own.
add_test(NAME e2e.ABuildTreeSaysItCannotRegisterOrUpdate
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/in_netns.sh" bash
    "${CMAKE_CURRENT_SOURCE_DIR}/honest_controls.sh" "$<TARGET_FILE:larkspindle>")
set_tests_properties(e2e.ABuildTreeSaysItCannotRegisterOrUpdate PROPERTIES LABELS e2e TIMEOUT 180
  ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
