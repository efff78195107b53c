# GoogleTest from Debian's sources, built with this build's compiler.
set(GTEST_SOURCE_DIR /usr/src/googletest/googletest CACHE PATH "GoogleTest sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
target_compile_options(gtest PRIVATE -Wno-error)
target_compile_options(gtest_main PRIVATE -Wno-error)

if(WIN32)
  # Every Windows test program runs under Wine in a prefix of this build folder,
  # never in the user's own ~/.wine.
  set(WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  set(WINE_HOME ${CMAKE_BINARY_DIR}/winehome)
  configure_file(${CMAKE_SOURCE_DIR}/tools/wine-run.in ${CMAKE_BINARY_DIR}/wine-run
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE @ONLY)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
  add_custom_command(OUTPUT ${WINE_PREFIX}/.ready
    COMMAND ${CMAKE_SOURCE_DIR}/tools/make-wineprefix ${WINE_PREFIX} ${WINE_HOME}
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/make-wineprefix
    COMMENT "Creating the Wine prefix of the tests")
  add_custom_target(wineprefix ALL DEPENDS ${WINE_PREFIX}/.ready)

  # One wineserver for the whole test run: each Wine start then costs ~0.1 s.
  add_test(NAME wineserver_start COMMAND ${CMAKE_BINARY_DIR}/wine-run --server-start)
  add_test(NAME wineserver_stop COMMAND ${CMAKE_BINARY_DIR}/wine-run --server-stop)
  set_tests_properties(wineserver_start PROPERTIES FIXTURES_SETUP wine)
  set_tests_properties(wineserver_stop PROPERTIES FIXTURES_CLEANUP wine)

  add_test(NAME exe_checks_windows COMMAND ${CMAKE_SOURCE_DIR}/tools/check-exe $<TARGET_FILE:desinstalador>)
  # What `make sign` does, with a throw-away certificate: the signed exe
  # verifies, a changed byte does not, and it still runs.
  add_test(NAME sign_windows COMMAND ${CMAKE_SOURCE_DIR}/tools/check-sign ${CMAKE_SOURCE_DIR}
                                     $<TARGET_FILE:desinstalador> ${CMAKE_BINARY_DIR}/wine-run)
  set_tests_properties(sign_windows PROPERTIES FIXTURES_REQUIRED wine)
endif()

# Small programs the tests start: look-alike processes, fake system tools.
file(GLOB HELPER_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/helpers/*.cpp)
set(HELPER_TARGETS)
foreach(src ${HELPER_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  # The support library brings the tests' way of starting a child process.
  target_link_libraries(${name} PRIVATE test_support)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/helpers)
  list(APPEND HELPER_TARGETS ${name})
endforeach()

file(GLOB SUPPORT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
list(FILTER SUPPORT_SOURCES EXCLUDE REGEX "_${OTHER_SUFFIX}\\.cpp$")
add_library(test_support STATIC ${SUPPORT_SOURCES})
target_include_directories(test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests/support)
target_link_libraries(test_support PUBLIC desinstalador_core gtest)
if(WIN32)
  # The helpers read their command lines back with CommandLineToArgvW; the
  # shortcut tests make .lnk files through the shell; the certificate tests
  # plant certificates with crypt32.
  target_link_libraries(test_support PUBLIC shell32 ole32 uuid crypt32)
endif()
target_compile_definitions(test_support PUBLIC
  DESINSTALADOR_BIN_DIR="${CMAKE_BINARY_DIR}"
  DESINSTALADOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

function(add_test_program name dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "_${OTHER_SUFFIX}_test\\.cpp$")
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE test_support gtest_main)
  add_dependencies(${name} desinstalador ${HELPER_TARGETS})
  # Both builds run under one CTest, so each test carries its platform's name.
  set(test ${name}_${PLATFORM_SUFFIX})
  if(WIN32)
    add_test(NAME ${test} COMMAND ${name} --gtest_color=no)
  else()
    # Native tests stop look-alike processes by their command line, and Wine
    # processes of the Windows tests show in Linux's process list too: each
    # native program gets a process namespace of its own.
    add_test(NAME ${test} COMMAND unshare --pid --fork --mount-proc $<TARGET_FILE:${name}> --gtest_color=no)
  endif()
  set_tests_properties(${test} PROPERTIES TIMEOUT 1200 LABELS ${PLATFORM_SUFFIX})
  if(WIN32)
    add_dependencies(${name} wineprefix)
    # One program at a time in the prefix: the registry and the well-known
    # folders are shared, and a removal run must not meet another test's keys.
    set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED wine RESOURCE_LOCK wineprefix)
  endif()
endfunction()

# PowerShell 7 and Pester, shared by both builds' tests (tools/powershell-setup).
set(POWERSHELL_DIR ${CMAKE_BINARY_DIR}/../powershell)

add_test_program(unit_tests unit)
if(WIN32)
  # The certificates the store tests plant, made by openssl.
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/certificates/root.sha1
    COMMAND ${CMAKE_SOURCE_DIR}/tools/make-test-certificates ${CMAKE_BINARY_DIR}/certificates
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/make-test-certificates
    COMMENT "Making the test certificates")
  add_custom_target(test_certificates DEPENDS ${CMAKE_BINARY_DIR}/certificates/root.sha1)
  add_dependencies(unit_tests test_certificates)
endif()
if(WIN32)
  # The relaunch command of this build through real PowerShell, its argument
  # lists read back by CommandLineToArgvW under Wine.
  add_test(NAME relaunch_powershell_windows
           COMMAND ${CMAKE_SOURCE_DIR}/tools/check-relaunch-powershell ${CMAKE_SOURCE_DIR} ${POWERSHELL_DIR}
                   ${CMAKE_BINARY_DIR}/wine-run $<TARGET_FILE:relaunch_table>)
  set_tests_properties(relaunch_powershell_windows PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900
                       FIXTURES_REQUIRED wine RESOURCE_LOCK wineprefix LABELS windows)
  # The fleet scripts through real PowerShell against this build's program,
  # which changes the prefix's machine like any removal run.
  add_test(NAME fleet_powershell_windows
           COMMAND ${CMAKE_SOURCE_DIR}/tools/check-fleet-powershell ${CMAKE_SOURCE_DIR} ${POWERSHELL_DIR}
                   ${CMAKE_BINARY_DIR}/wine-run $<TARGET_FILE:desinstalador>)
  set_tests_properties(fleet_powershell_windows PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900
                       FIXTURES_REQUIRED wine RESOURCE_LOCK wineprefix LABELS windows)
endif()
if(NOT WIN32)
  add_test(NAME layers_posix COMMAND ${CMAKE_SOURCE_DIR}/tools/check-layers ${CMAKE_SOURCE_DIR})
  # The layers check itself, on copies of the tree with a bad include planted.
  add_test(NAME layers_planted_posix COMMAND ${CMAKE_SOURCE_DIR}/tools/check-layers-planted ${CMAKE_SOURCE_DIR})
  add_test(NAME alvos_schema_posix COMMAND ${CMAKE_SOURCE_DIR}/tools/check-schema ${CMAKE_SOURCE_DIR})
  add_test(NAME fleet_playbook_posix COMMAND ${CMAKE_SOURCE_DIR}/tools/check-fleet ${CMAKE_SOURCE_DIR} playbook)
  set_tests_properties(fleet_playbook_posix PROPERTIES SKIP_RETURN_CODE 77)
  add_test(NAME fleet_summary_posix COMMAND ${CMAKE_SOURCE_DIR}/tools/check-fleet ${CMAKE_SOURCE_DIR} summary)
  # Real PowerShell and Pester from NuGet, installed under build/ by the test
  # itself; skipped (77) where dotnet is not installed.
  add_test(NAME fleet_powershell_posix
           COMMAND ${CMAKE_SOURCE_DIR}/tools/check-fleet-powershell ${CMAKE_SOURCE_DIR} ${POWERSHELL_DIR})
  set_tests_properties(fleet_powershell_posix PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900)
endif()
add_test_program(e2e_tests e2e)
if(WIN32)
  add_dependencies(e2e_tests test_certificates)
endif()

# The end-to-end tests keep a copy of every report they read; once they have
# run, each copy is checked against the report schema and read by the fleet
# summary script.
set(REPORTS_DIR ${CMAKE_BINARY_DIR}/reports)
add_test(NAME reports_clear_${PLATFORM_SUFFIX} COMMAND ${CMAKE_COMMAND} -E rm -rf ${REPORTS_DIR})
add_test(NAME reports_${PLATFORM_SUFFIX} COMMAND ${CMAKE_SOURCE_DIR}/tools/check-reports ${CMAKE_SOURCE_DIR} ${REPORTS_DIR})
set_tests_properties(reports_clear_${PLATFORM_SUFFIX} PROPERTIES FIXTURES_SETUP reports_folder_${PLATFORM_SUFFIX})
set_property(TEST e2e_tests_${PLATFORM_SUFFIX} APPEND PROPERTY FIXTURES_REQUIRED reports_folder_${PLATFORM_SUFFIX})
set_property(TEST e2e_tests_${PLATFORM_SUFFIX} APPEND PROPERTY FIXTURES_SETUP reports_${PLATFORM_SUFFIX})
set_tests_properties(reports_${PLATFORM_SUFFIX} PROPERTIES FIXTURES_REQUIRED reports_${PLATFORM_SUFFIX}
                     LABELS ${PLATFORM_SUFFIX})
