# End-to-end tests: the real application (the `zandrel` executable, as a
# process) on a private desktop the tests start and stop: Xvfb, a D-Bus
# session bus with a status-notifier watcher, WebKitWebDriver. The test
# binary links nothing of the application.
if(TARGET zandrel)
  pkg_check_modules(E2E_GIO REQUIRED IMPORTED_TARGET gio-2.0)
  find_package(X11 REQUIRED)
  file(GLOB e2e_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/*.cpp)
  set(e2e_tests ${e2e_sources})
  list(FILTER e2e_sources EXCLUDE REGEX "/test_[^/]*\\.cpp$")
  list(FILTER e2e_tests INCLUDE REGEX "/test_[^/]*\\.cpp$")
  # The desktop, the driver, the stand-ins' start-up and the helpers the tests share
  # (pictures, the outside page, the user at the window), for both test programs.
  add_library(e2e_support OBJECT ${e2e_sources})
  target_include_directories(e2e_support PUBLIC ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(e2e_support PUBLIC GTest::gtest CURL::libcurl nlohmann_json::nlohmann_json
                                           PkgConfig::E2E_GIO X11::X11 X11::Xtst Threads::Threads)
  # The stand-ins live in the source tree; the screenshots of a run are kept
  # in the build tree (git-ignored) for a person to look at.
  target_compile_definitions(e2e_support PUBLIC ZANDREL_APP="$<TARGET_FILE:zandrel>"
                                                ZANDREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                                ZANDREL_E2E_ARTIFACTS="${CMAKE_BINARY_DIR}/artifacts")
  add_executable(test_e2e ${e2e_tests})
  target_link_libraries(test_e2e PRIVATE e2e_support GTest::gtest_main)
  add_dependencies(test_e2e zandrel)
  # One desktop at a time: the tests share its X server and bus. A first start installs
  # every tool under the sanitizers, which on a busy machine takes minutes.
  gtest_discover_tests(test_e2e DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 900 RUN_SERIAL TRUE LABELS e2e)

  # The user's whole road, one long walk through every screen.
  add_executable(test_road ${CMAKE_SOURCE_DIR}/tests/e2e/road/test_road.cpp)
  target_link_libraries(test_road PRIVATE e2e_support GTest::gtest_main)
  add_dependencies(test_road zandrel)
  gtest_discover_tests(test_road DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 1500 RUN_SERIAL TRUE LABELS e2e)

  # The window half of bench/year_of_data.sh: no test, it prints figures.
  add_executable(screens_window_bench ${CMAKE_SOURCE_DIR}/bench/screens_window.cpp)
  target_link_libraries(screens_window_bench PRIVATE e2e_support GTest::gtest_main)
  add_dependencies(screens_window_bench zandrel)
endif()

# The status-bar menu's tests drive the quit confirmation, which lives with
# the run-event handler in the app area.
if(TARGET test_status_menu)
  target_link_libraries(test_status_menu PRIVATE zandrel_app)
endif()
