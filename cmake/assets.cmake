# The embedded web interface: every file of ui/dist, Brotli-compressed into
# constant tables of one generated source, with a perfect hash over the keys.
set(ZANDREL_UI_DIST "${CMAKE_SOURCE_DIR}/ui/dist" CACHE PATH "The web interface's build output that the core embeds")

# A host tool that runs during the build; sanitizers would only slow it down.
add_executable(embed_assets ${CMAKE_SOURCE_DIR}/tools/embed_assets/main.cpp)
target_include_directories(embed_assets PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(embed_assets PRIVATE PkgConfig::BROTLI OpenSSL::Crypto)
target_compile_options(embed_assets PRIVATE -fno-sanitize=all)
target_link_options(embed_assets PRIVATE -fno-sanitize=all)
set_target_properties(embed_assets PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

# CONFIGURE_DEPENDS re-globs on every build, so an added or removed file (or
# the folder appearing after the first web build) regenerates the table.
file(GLOB_RECURSE zandrel_ui_files CONFIGURE_DEPENDS ${ZANDREL_UI_DIST}/*)
set(zandrel_asset_table ${CMAKE_BINARY_DIR}/generated/embedded_asset_table.cpp)
add_custom_command(
  OUTPUT ${zandrel_asset_table}
  COMMAND embed_assets ${ZANDREL_UI_DIST} ${zandrel_asset_table}
  DEPENDS embed_assets ${zandrel_ui_files}
  COMMENT "Embedding the web interface from ${ZANDREL_UI_DIST}"
  VERBATIM)

add_library(zandrel_assets STATIC ${zandrel_asset_table})
target_include_directories(zandrel_assets PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(zandrel_assets PUBLIC PkgConfig::BROTLI)
