# The page-side scripts of the GTK shell (src/shell/page/*.js), embedded at build
# time into one generated header, "shell_page_scripts.hpp": one std::string_view
# per file, named after it ("bridge.js" -> page_script_bridge).
#
# Included from CMakeLists.txt after the backend targets; the same file also runs
# in script mode (cmake -P) to write the header.

if(CMAKE_SCRIPT_MODE_FILE)
  # Script mode: OUTPUT and SOURCES (a ;-separated list) come in as -D values.
  set(text "#pragma once\n// Generated from src/shell/page at build time.\n#include <string_view>\nnamespace shell::gtk {\n")
  foreach(source IN LISTS SOURCES)
    get_filename_component(stem ${source} NAME_WE)
    string(MAKE_C_IDENTIFIER ${stem} name)
    file(READ ${source} bytes HEX)
    string(LENGTH "${bytes}" hex_length)
    math(EXPR length "${hex_length} / 2")
    # Bytes, not a string literal: no delimiter or escape in the script can break it.
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${bytes}")
    string(APPEND text "inline constexpr char page_script_${name}_bytes[] = {${bytes}'\\0'};\n")
    string(APPEND text "inline constexpr std::string_view page_script_${name}{page_script_${name}_bytes, ${length}};\n")
  endforeach()
  string(APPEND text "}  // namespace shell::gtk\n")
  file(WRITE ${OUTPUT}.tmp "${text}")
  file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
  file(REMOVE ${OUTPUT}.tmp)
  return()
endif()

if(TARGET zandrel_shell_gtk)
  file(GLOB zandrel_page_scripts CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/page/*.js)
  set(zandrel_page_header_dir ${CMAKE_BINARY_DIR}/generated/page_scripts)
  set(zandrel_page_header ${zandrel_page_header_dir}/shell_page_scripts.hpp)
  add_custom_command(
    OUTPUT ${zandrel_page_header}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${zandrel_page_header} "-DSOURCES=${zandrel_page_scripts}"
            -P ${CMAKE_CURRENT_LIST_FILE}
    DEPENDS ${zandrel_page_scripts} ${CMAKE_CURRENT_LIST_FILE}
    COMMENT "Embedding the shell's page-side scripts"
    VERBATIM)
  add_custom_target(zandrel_page_scripts DEPENDS ${zandrel_page_header})
  add_dependencies(zandrel_shell_gtk zandrel_page_scripts)
  target_include_directories(zandrel_shell_gtk PRIVATE ${zandrel_page_header_dir})
endif()
