# The round-trip floor of the page-side interface: a bare WebKitGTK window
# whose message handler only echoes. It measures the engine alone, so it links
# GTK and WebKit and nothing of the application.
pkg_check_modules(BENCH_WEBKIT REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
add_executable(webkit_echo_floor ${CMAKE_SOURCE_DIR}/bench/webkit_echo_floor.cpp)
target_link_libraries(webkit_echo_floor PRIVATE PkgConfig::BENCH_WEBKIT)

# Build Studio's window under a builder's flood of output: the real application on a
# private desktop, driven as the end-to-end tests drive it.
if(TARGET e2e_support)
  add_executable(builder_flood ${CMAKE_SOURCE_DIR}/bench/builder_flood.cpp)
  target_link_libraries(builder_flood PRIVATE e2e_support)
  add_dependencies(builder_flood zandrel)
endif()
