# kitefin.exe: a GUI-subsystem program (it still writes to the console or pipe it was started
# from), with the WebView2 loader beside it.
file(GLOB win_shell_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/shell/win/*.cpp)
add_library(kitefin_win_shell STATIC ${win_shell_sources} ${icon_source})
# WebView2.h asks for "EventToken.h"; MinGW spells it in lower case.
set(webview2_shim ${CMAKE_CURRENT_BINARY_DIR}/webview2-shim)
file(WRITE ${webview2_shim}/EventToken.h "#include <eventtoken.h>\n")
target_include_directories(kitefin_win_shell SYSTEM PUBLIC ${KITEFIN_WEBVIEW2_INCLUDE_DIR} ${webview2_shim})
target_link_libraries(kitefin_win_shell PUBLIC kitefin_core kitefin_assets user32 gdi32 comctl32 shell32 shlwapi ole32 dwmapi)

# The resources Explorer, the Start menu and the Apps list read: the program icon (made from
# icons/kitefin.png by ImageMagick, one image per size Windows asks for), the version block and
# the application manifest.
find_program(KITEFIN_CONVERT convert REQUIRED)
set(program_ico ${CMAKE_CURRENT_BINARY_DIR}/kitefin.ico)
add_custom_command(OUTPUT ${program_ico}
  COMMAND ${KITEFIN_CONVERT} ${PROJECT_SOURCE_DIR}/icons/kitefin.png
          -define icon:auto-resize=256,128,64,48,40,32,24,20,16 ${program_ico}
  DEPENDS ${PROJECT_SOURCE_DIR}/icons/kitefin.png
  COMMENT "Making the program icon")
set(program_manifest ${PROJECT_SOURCE_DIR}/resources/windows/kitefin.manifest)
set(version_numbers ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0)
set(program_rc ${CMAKE_CURRENT_BINARY_DIR}/kitefin.rc)
configure_file(${PROJECT_SOURCE_DIR}/resources/windows/kitefin.rc.in ${program_rc} @ONLY)
set_source_files_properties(${program_rc} PROPERTIES OBJECT_DEPENDS "${program_ico};${program_manifest}")

# The resource object is a source of the program itself: from a static library the linker would
# never pull it in, as nothing refers to it.
add_executable(kitefin WIN32 src/main.cpp ${program_rc} ${program_ico})
target_link_libraries(kitefin PRIVATE kitefin_win_shell kitefin_core)
# The shipped program: unused functions and data dropped, no symbols.
target_link_options(kitefin PRIVATE -Wl,--gc-sections -s)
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
