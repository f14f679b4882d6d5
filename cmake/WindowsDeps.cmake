# The Windows build's dependencies, fetched by scripts/build-windows.sh into a cache outside the
# checkout: the SQLite amalgamation, the WebView2 SDK, and an include directory that exposes only
# Debian's Boost and nlohmann/json headers.
set(KITEFIN_WIN_SQLITE_DIR "" CACHE PATH "Folder holding sqlite3.c and sqlite3.h")
set(KITEFIN_WIN_WEBVIEW2_DIR "" CACHE PATH "The restored Microsoft.Web.WebView2 NuGet package")
set(KITEFIN_WIN_INCLUDE_DIR "" CACHE PATH "Folder exposing boost/ and nlohmann/")
foreach(dir KITEFIN_WIN_SQLITE_DIR KITEFIN_WIN_WEBVIEW2_DIR KITEFIN_WIN_INCLUDE_DIR)
  if(NOT IS_DIRECTORY "${${dir}}")
    message(FATAL_ERROR "${dir} is not set: build through scripts/build-windows.sh")
  endif()
endforeach()

# No MinGW DLL beside the program: the C and C++ runtimes and winpthread are linked in.
add_link_options(-static -static-libgcc -static-libstdc++)
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX)
# Asio's and Beast's headers declare more than MinGW's GCC warns quietly about. Every function and
# object in a section of its own, so the program's link can drop what it never uses.
add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-Wno-cast-function-type>
  $<$<COMPILE_LANGUAGE:C,CXX>:-ffunction-sections> $<$<COMPILE_LANGUAGE:C,CXX>:-fdata-sections>)

add_library(kitefin_sqlite STATIC ${KITEFIN_WIN_SQLITE_DIR}/sqlite3.c)
target_include_directories(kitefin_sqlite SYSTEM PUBLIC ${KITEFIN_WIN_SQLITE_DIR})
target_compile_definitions(kitefin_sqlite PRIVATE SQLITE_THREADSAFE=1 SQLITE_DQS=0 SQLITE_OMIT_LOAD_EXTENSION)
target_compile_options(kitefin_sqlite PRIVATE -w)
set_target_properties(kitefin_sqlite PROPERTIES UNITY_BUILD OFF)
add_library(SQLite::SQLite3 ALIAS kitefin_sqlite)

add_library(kitefin_windows_deps INTERFACE)
target_include_directories(kitefin_windows_deps SYSTEM INTERFACE ${KITEFIN_WIN_INCLUDE_DIR})
target_link_libraries(kitefin_windows_deps INTERFACE
  kitefin_sqlite Threads::Threads winhttp crypt32 advapi32 shell32 ole32 bcrypt ws2_32 mswsock)

set(KITEFIN_WEBVIEW2_INCLUDE_DIR ${KITEFIN_WIN_WEBVIEW2_DIR}/build/native/include)
set(KITEFIN_WEBVIEW2_LOADER ${KITEFIN_WIN_WEBVIEW2_DIR}/build/native/x64/WebView2Loader.dll)
