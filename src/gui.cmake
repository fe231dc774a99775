# The desktop application: the shell over GTK 3 and WebKitGTK 4.1, start-up,
# the tray, and the pages embedded into one self-contained executable.
find_package(PkgConfig REQUIRED)
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKITGTK REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)

# Deployment values of the update installer. The key is the public half only;
# the default is our release key (id E399154CA293BC0F).
set(QUARROW_UPDATE_ENDPOINT "https://updates.quarrow.app/updates/quarrow/latest.json"
    CACHE STRING "Update manifest address")
set(QUARROW_UPDATE_PUBKEY "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRTM5OTE1NENBMjkzQkMwRgpSV1FQdkpPaVRCV1o0elIxMWs0Q05SQVVwOXhsZFpVSUlCdWhGa3F0MFBVRDN4Z2xodFdSQjdRSQo="
    CACHE STRING "minisign public key (base64 of the .pub file) that update signatures must verify against")

set(QK_GEN_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_SOURCE_DIR}/config/build_settings.h.in
               ${QK_GEN_DIR}/quarrow_build_settings.h @ONLY)

# Build-time generator: compresses the front end's pages and draws the icon.
add_executable(qk_embed ${CMAKE_SOURCE_DIR}/src/shell/embed_assets.cpp)
target_link_libraries(qk_embed PRIVATE PkgConfig::BROTLI)

# CONFIGURE_DEPENDS re-globs on every build, so pages that appear after the
# first configure (the front end built later) are picked up.
file(GLOB QK_DIST_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/frontend/dist/*)
add_custom_command(
  OUTPUT ${QK_GEN_DIR}/embedded_assets.cpp
  COMMAND qk_embed ${QK_GEN_DIR}/embedded_assets.cpp ${CMAKE_SOURCE_DIR}/frontend/dist
          ${CMAKE_SOURCE_DIR}/src/shell/page_api.js ${CMAKE_SOURCE_DIR}/config/app.json
  DEPENDS qk_embed ${QK_DIST_FILES} ${CMAKE_SOURCE_DIR}/src/shell/page_api.js
          ${CMAKE_SOURCE_DIR}/config/app.json
  COMMENT "Embedding pages, page API, configuration and icon"
  VERBATIM)

file(GLOB QK_SHELL_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/src/shell/*.cpp
  ${CMAKE_SOURCE_DIR}/src/lib/*.cpp
  ${CMAKE_SOURCE_DIR}/src/ozkit/gtk_*.cpp)
list(FILTER QK_SHELL_SOURCES EXCLUDE REGEX "/src/shell/embed_assets\\.cpp$")
list(FILTER QK_SHELL_SOURCES EXCLUDE REGEX "/src/lib/main\\.cpp$")
list(FILTER QK_SHELL_SOURCES EXCLUDE REGEX "${QUARROW_OTHER_PLATFORM}\\.(cpp|mm)$")

add_library(qk_shell STATIC
  ${QK_SHELL_SOURCES}
  ${CMAKE_SOURCE_DIR}/src/focus_fallback.cpp
  ${QK_GEN_DIR}/embedded_assets.cpp)
target_include_directories(qk_shell PUBLIC ${CMAKE_SOURCE_DIR}/src ${QK_GEN_DIR})
target_link_libraries(qk_shell PUBLIC qk_commands qk_ozkit nlohmann_json::nlohmann_json
  PkgConfig::GTK3 PkgConfig::WEBKITGTK PkgConfig::BROTLI Threads::Threads)
target_link_libraries(qk_shell PUBLIC qk_updater)

add_executable(quarrow ${CMAKE_SOURCE_DIR}/src/lib/main.cpp)
target_link_libraries(quarrow PRIVATE qk_shell)

if(QUARROW_TESTS)
  # The application with the hooks of the whole-application tests (a page
  # script, an ignored command, the update server), read from the
  # environment. The hooks live in its own source only.
  add_executable(quarrow-test ${CMAKE_SOURCE_DIR}/tests/system/test_app.cpp)
  target_link_libraries(quarrow-test PRIVATE qk_shell)

  # The shipped program must not carry them: neither their code nor the names
  # they are read by. quarrow-test is the control that the search sees them.
  add_test(NAME ShippedProgram.CarriesNoTestHooks
    COMMAND sh -c "strings -a \"$1\" | grep -q QUARROW_TEST_ || exit 2; \
                   if strings -a \"$0\" | grep QUARROW_TEST_; then exit 1; fi"
            $<TARGET_FILE:quarrow> $<TARGET_FILE:quarrow-test>)
  set_tests_properties(ShippedProgram.CarriesNoTestHooks PROPERTIES LABELS shipped)
endif()
