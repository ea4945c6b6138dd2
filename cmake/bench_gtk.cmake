# The round-trip floor of the page-side interface: a bare WebKitGTK window
# whose message handler only echoes. It measures the engine alone, so it links
# GTK and WebKit and nothing of the application.
pkg_check_modules(BENCH_WEBKIT REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
add_executable(webkit_echo_floor ${CMAKE_SOURCE_DIR}/bench/webkit_echo_floor.cpp)
target_link_libraries(webkit_echo_floor PRIVATE PkgConfig::BENCH_WEBKIT)
