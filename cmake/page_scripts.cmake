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

# Embeds `SOURCES` into `HEADER` (in the build's generated/<HEADER stem> folder)
# for `TARGET`, in namespace `NAMESPACE`, each file as PREFIX + its stem.
function(zandrel_embed_pages TARGET HEADER NAMESPACE PREFIX)
  set(sources ${ARGN})
  get_filename_component(stem ${HEADER} NAME_WE)
  set(header_dir ${CMAKE_BINARY_DIR}/generated/${stem})
  add_custom_command(
    OUTPUT ${header_dir}/${HEADER}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${header_dir}/${HEADER} "-DSOURCES=${sources}"
            -DNAMESPACE=${NAMESPACE} -DPREFIX=${PREFIX} -P ${zandrel_page_scripts_file}
    DEPENDS ${sources} ${zandrel_page_scripts_file}
    COMMENT "Embedding ${HEADER}"
    VERBATIM)
  add_custom_target(${stem} DEPENDS ${header_dir}/${HEADER})
  add_dependencies(${TARGET} ${stem})
  target_include_directories(${TARGET} PRIVATE ${header_dir})
endfunction()
set(zandrel_page_scripts_file ${CMAKE_CURRENT_LIST_FILE})

if(TARGET zandrel_shell_gtk)
  file(GLOB zandrel_page_scripts CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/page/*.js)
  zandrel_embed_pages(zandrel_shell_gtk shell_page_scripts.hpp shell::gtk page_script_ ${zandrel_page_scripts})
endif()

if(TARGET zandrel_browser)
  zandrel_embed_pages(zandrel_browser browser_pages.hpp browser page_ ${CMAKE_SOURCE_DIR}/src/browser/tab_menu.html)
endif()
