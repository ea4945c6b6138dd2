# The page-side scripts of the GTK shell (src/shell/page/*.js), embedded at build
# time into one generated header, "shell_page_scripts.hpp": one std::string_view
# per file, named after it ("bridge.js" -> page_script_bridge). The in-app
# browser's tab menu page (src/browser/tab_menu.html) goes the same way into
# "browser_pages.hpp" (page_tab_menu).
#
# Included from CMakeLists.txt after the backend targets; the same file also runs
# in script mode (cmake -P) to write a header.

if(CMAKE_SCRIPT_MODE_FILE)
  # Script mode: OUTPUT, SOURCES (a ;-separated list), NAMESPACE and PREFIX come in as -D values.
  set(text "#pragma once\n// Generated at build time; edit the embedded files instead.\n#include <string_view>\nnamespace ${NAMESPACE} {\n")
  foreach(source IN LISTS SOURCES)
    get_filename_component(stem ${source} NAME_WE)
    string(MAKE_C_IDENTIFIER ${stem} name)
    file(READ ${source} bytes HEX)
    string(LENGTH "${bytes}" hex_length)
    math(EXPR length "${hex_length} / 2")
    # Bytes, not a string literal: no delimiter or escape in the script can break it.
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${bytes}")
    string(APPEND text "inline constexpr char ${PREFIX}${name}_bytes[] = {${bytes}'\\0'};\n")
    string(APPEND text "inline constexpr std::string_view ${PREFIX}${name}{${PREFIX}${name}_bytes, ${length}};\n")
  endforeach()
  string(APPEND text "}  // namespace ${NAMESPACE}\n")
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
            -DNAMESPACE=shell::gtk -DPREFIX=page_script_ -P ${CMAKE_CURRENT_LIST_FILE}
    DEPENDS ${zandrel_page_scripts} ${CMAKE_CURRENT_LIST_FILE}
    COMMENT "Embedding the shell's page-side scripts"
    VERBATIM)
  add_custom_target(zandrel_page_scripts DEPENDS ${zandrel_page_header})
  add_dependencies(zandrel_shell_gtk zandrel_page_scripts)
  target_include_directories(zandrel_shell_gtk PRIVATE ${zandrel_page_header_dir})
endif()

if(TARGET zandrel_browser)
  set(zandrel_browser_pages ${CMAKE_SOURCE_DIR}/src/browser/tab_menu.html)
  set(zandrel_browser_header_dir ${CMAKE_BINARY_DIR}/generated/browser_pages)
  set(zandrel_browser_header ${zandrel_browser_header_dir}/browser_pages.hpp)
  add_custom_command(
    OUTPUT ${zandrel_browser_header}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${zandrel_browser_header} "-DSOURCES=${zandrel_browser_pages}"
            -DNAMESPACE=browser -DPREFIX=page_ -P ${CMAKE_CURRENT_LIST_FILE}
    DEPENDS ${zandrel_browser_pages} ${CMAKE_CURRENT_LIST_FILE}
    COMMENT "Embedding the in-app browser's pages"
    VERBATIM)
  add_custom_target(zandrel_browser_pages DEPENDS ${zandrel_browser_header})
  add_dependencies(zandrel_browser zandrel_browser_pages)
  target_include_directories(zandrel_browser PRIVATE ${zandrel_browser_header_dir})
endif()
