# kitefin.exe: a GUI-subsystem program (it still writes to the console or pipe it was started
# from), with the WebView2 loader beside it.
file(GLOB win_shell_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/shell/win/*.cpp)
add_library(kitefin_win_shell STATIC ${win_shell_sources} ${icon_source})
# WebView2.h asks for "EventToken.h"; MinGW spells it in lower case.
set(webview2_shim ${CMAKE_CURRENT_BINARY_DIR}/webview2-shim)
file(WRITE ${webview2_shim}/EventToken.h "#include <eventtoken.h>\n")
target_include_directories(kitefin_win_shell SYSTEM PUBLIC ${KITEFIN_WEBVIEW2_INCLUDE_DIR} ${webview2_shim})
target_link_libraries(kitefin_win_shell PUBLIC kitefin_core kitefin_assets user32 gdi32 comctl32 shell32 shlwapi ole32 dwmapi)

add_executable(kitefin WIN32 src/main.cpp)
target_link_libraries(kitefin PRIVATE kitefin_win_shell kitefin_core)
add_custom_command(TARGET kitefin POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${KITEFIN_WEBVIEW2_LOADER} $<TARGET_FILE_DIR:kitefin>/)

# The per-user installer, with Debian's makensis.
find_program(MAKENSIS makensis REQUIRED)
set(installer ${CMAKE_CURRENT_BINARY_DIR}/kitefin-setup.exe)
add_custom_command(OUTPUT ${installer}
  COMMAND ${MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION} -DPROGRAM_DIR=$<TARGET_FILE_DIR:kitefin>
          -DOUTFILE=${installer} ${PROJECT_SOURCE_DIR}/installer/kitefin.nsi
  DEPENDS kitefin ${PROJECT_SOURCE_DIR}/installer/kitefin.nsi
  COMMENT "Making the installer")
add_custom_target(installer ALL DEPENDS ${installer})
