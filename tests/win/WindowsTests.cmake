# The Windows build's tests, cross-compiled and run under wine (tests/win/wine-run.sh is the
# emulator). Every test's prefix is a copy of one booted first, by the `wine_prefix` set-up test,
# so no test spends its time limits booting one.
set(windows_tests_dir ${CMAKE_CURRENT_LIST_DIR})
set(wine_run ${windows_tests_dir}/wine-run.sh)
set(wine_template ${PROJECT_BINARY_DIR}/wineprefix-template)
add_test(NAME wine_prefix COMMAND ${CMAKE_COMMAND} -E env KITEFIN_WINEPREFIX=${wine_template}
         ${wine_run} --prefix-only)
set_tests_properties(wine_prefix PROPERTIES TIMEOUT 300 FIXTURES_SETUP wine_prefix)

function(uses_wine_prefix test)
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT KITEFIN_WINEPREFIX_TEMPLATE=${wine_template})
  set_property(TEST ${test} PROPERTY FIXTURES_REQUIRED wine_prefix)
endfunction()
# The tests read checked-in files and start programs by host path: wine sees the host's root as Z:.
set(host_root "Z:")

# Left out of the Windows build, by file:
set(windows_excluded_fixtures
  # fork/exec, poll and signals; the serving program is checked under wine by the browser
  # tests and the Windows fallback test instead
  ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/child_process.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/serve_process.cpp
  # POSIX sockets
  ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/event_stream_client.cpp
  # rlimits and chattr, for the store tests left out below
  ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/fs_faults.cpp)
set(windows_excluded_tests
  # start `kitefin serve` or the store peer through the fixtures above
  ${CMAKE_CURRENT_SOURCE_DIR}/unit/serve_process_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/unit/kv_store_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/unit/ai/ai_serve_process_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/unit/ai/ai_commands_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/unit/extra/reports_bridge_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/unit/extra/stock_data_bridge_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/unit/extra/market_boards_bridge_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/unit/quote/quote_bridge_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/unit/feed/feed_bridge_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/unit/kline/kline_bridge_test.cpp
  # poll() and the POSIX event-stream client
  ${CMAKE_CURRENT_SOURCE_DIR}/unit/bridge_server_test.cpp
  # setenv and the XDG places; the Windows data directory is tested in unit/win/
  ${CMAKE_CURRENT_SOURCE_DIR}/unit/data_dir_test.cpp
  # the Linux secret stores (Secret Service, mode-0600 file) and the XDG autostart file; their
  # Windows counterparts are in unit/win/
  ${CMAKE_CURRENT_SOURCE_DIR}/unit/secrets_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/unit/shell_facilities_test.cpp)

# Two shards, so both cores work; each is one wine process running its half of the suite.
function(windows_unit_tests target)
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR ${wine_run})
  foreach(index 0 1)
    add_test(NAME ${target}_shard${index} COMMAND ${target} --gtest_brief=1)
    set_tests_properties(${target}_shard${index} PROPERTIES TIMEOUT 900 LABELS cpp
      ENVIRONMENT "GTEST_TOTAL_SHARDS=2;GTEST_SHARD_INDEX=${index}")
    uses_wine_prefix(${target}_shard${index})
  endforeach()
endfunction()

# The pages in Chromium against `kitefin.exe serve` under wine, one entry per file as on Linux.
function(windows_browser_tests)
  find_program(NODE node REQUIRED)
  file(GLOB e2e_tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/e2e/*.test.mjs)
  # The store-fault file's faults are POSIX mechanisms (a file-size limit, an immutable directory).
  list(FILTER e2e_tests EXCLUDE REGEX "/storefaults\\.test\\.mjs$")
  foreach(file ${e2e_tests})
    get_filename_component(name ${file} NAME_WE)
    file(SIZE ${file} size)
    add_test(NAME e2e_wine_${name} COMMAND ${NODE} --test --test-concurrency=1 ${file}
             WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/tests/e2e)
    # A prefix per file: the Credential Manager of a prefix is shared by every program in it, so
    # an AI key one file stores would otherwise be seen by the next.
    set_tests_properties(e2e_wine_${name} PROPERTIES TIMEOUT 900 LABELS browser COST ${size}
      ENVIRONMENT "KITEFIN_BINARY=${windows_tests_dir}/kitefin-wine.sh;KITEFIN_WIN_EXE=$<TARGET_FILE:kitefin>;KITEFIN_WINEPREFIX=${PROJECT_BINARY_DIR}/wineprefix-e2e-${name};KITEFIN_START_TIMEOUT_MS=60000")
    uses_wine_prefix(e2e_wine_${name})
  endforeach()
endfunction()

# The installer, and an upgrade over a running program: the test makes the second installer itself
# (another version, a program file that differs) from the same script. `running_program` is a
# program with kitefin's running-window that can also refuse to quit; `shortcut_recorder` is wine's
# shell link with the properties it is told recorded (wine's own drops them).
function(windows_installer_test)
  add_executable(running_program ${windows_tests_dir}/running_program.cpp)
  add_library(shortcut_recorder MODULE ${windows_tests_dir}/shortcut_recorder.cpp)
  set_target_properties(shortcut_recorder PROPERTIES PREFIX "")
  target_link_libraries(shortcut_recorder PRIVATE ole32 uuid)
  add_test(NAME installer COMMAND ${windows_tests_dir}/installer_test.sh
           ${PROJECT_BINARY_DIR}/kitefin-setup.exe ${PROJECT_VERSION} ${PROJECT_SOURCE_DIR}/installer/kitefin.nsi
           $<TARGET_FILE_DIR:kitefin> $<TARGET_FILE:running_program> $<TARGET_FILE:shortcut_recorder>)
  set_tests_properties(installer PROPERTIES TIMEOUT 600 LABELS installer)
  uses_wine_prefix(installer)
endfunction()

# A stand-in WebView2Loader.dll with no browser behind it (tests/win/standin/loader.cpp), in a
# folder of its own: beside kitefin.exe is the real loader, which the installer packs.
function(windows_standin_loader)
  file(GLOB standin_sources CONFIGURE_DEPENDS ${windows_tests_dir}/standin/*.cpp)
  add_library(webview2_standin SHARED ${standin_sources} ${windows_tests_dir}/standin/WebView2Loader.def
              ${PROJECT_SOURCE_DIR}/src/lib/platform/win/win_text.cpp)
  set_target_properties(webview2_standin PROPERTIES OUTPUT_NAME WebView2Loader PREFIX ""
    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/standin ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/standin)
  target_include_directories(webview2_standin PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_include_directories(webview2_standin SYSTEM PRIVATE ${KITEFIN_WEBVIEW2_INCLUDE_DIR} ${webview2_shim})
  target_link_libraries(webview2_standin PRIVATE user32 ole32)
endfunction()

# The real kitefin.exe against the stand-in loader, on a display of its own so the keys a test
# sends reach no other test's windows, in a prefix of its own.
function(windows_shell_tests)
  find_program(XVFB_RUN xvfb-run REQUIRED)
  file(GLOB shell_test_sources CONFIGURE_DEPENDS ${windows_tests_dir}/shell/*.cpp)
  set(standin_paths ${CMAKE_CURRENT_BINARY_DIR}/standin_paths.cpp)
  file(GENERATE OUTPUT ${standin_paths} CONTENT "#include \"standin_program.h\"

namespace kitefin::testing {

const char* standin_loader_binary() { return \"${host_root}$<TARGET_FILE:webview2_standin>\"; }

}  // namespace kitefin::testing
")
  set_source_files_properties(${standin_paths} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  add_executable(win_shell_tests ${shell_test_sources} ${standin_paths})
  target_include_directories(win_shell_tests PRIVATE ${windows_tests_dir}/shell)
  target_link_libraries(win_shell_tests PRIVATE kitefin_testkit GTest::gtest_main user32)
  add_dependencies(win_shell_tests kitefin webview2_standin)
  # The self-check's deadline costs its whole 30 s: an entry of its own, run beside the others.
  foreach(entry IN ITEMS "win_shell;-ShellSelfCheckDeadline.*" "win_shell_self_check_deadline;ShellSelfCheckDeadline.*")
    list(GET entry 0 name)
    list(GET entry 1 filter)
    string(REPLACE "_" "-" prefix ${name})
    add_test(NAME ${name} COMMAND ${XVFB_RUN} -a -s "-screen 0 1920x1080x24" ${windows_tests_dir}/shell/run-unmanaged.sh
             $<TARGET_FILE:win_shell_tests> --gtest_brief=1 --gtest_filter=${filter})
    set_tests_properties(${name} PROPERTIES TIMEOUT 600 LABELS cpp
      ENVIRONMENT "KITEFIN_WINEPREFIX=${PROJECT_BINARY_DIR}/wineprefix-${prefix}")
    uses_wine_prefix(${name})
  endforeach()
endfunction()

# kitefin.exe's icon, version block and manifest, read from the built file.
function(windows_resources_test)
  find_program(NODE node REQUIRED)
  add_test(NAME resources COMMAND ${NODE} --test ${windows_tests_dir}/resources.test.mjs)
  set_tests_properties(resources PROPERTIES TIMEOUT 120 LABELS resources
    ENVIRONMENT "KITEFIN_WIN_EXE=$<TARGET_FILE:kitefin>;KITEFIN_WINEPREFIX=${PROJECT_BINARY_DIR}/wineprefix-resources")
  uses_wine_prefix(resources)
endfunction()
