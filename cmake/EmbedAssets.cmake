# Embeds every file under a folder into the program: an assembler file pulls the bytes in
# with .incbin, a generated table maps each relative path to its bytes. Nothing is read from
# disk at run time.
function(embed_assets target root)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE ${root} ${root}/*)
  list(SORT files)
  set(asm "\t.section .rodata\n")
  set(decls "")
  set(rows "")
  set(index 0)
  foreach(rel IN LISTS files)
    set(sym "kitefin_asset_${index}")
    string(APPEND asm "\t.global ${sym}_begin\n\t.global ${sym}_end\n\t.balign 16\n"
                      "${sym}_begin:\n\t.incbin \"${root}/${rel}\"\n${sym}_end:\n\t.byte 0\n")
    string(APPEND decls "extern const unsigned char ${sym}_begin[];\nextern const unsigned char ${sym}_end[];\n")
    string(APPEND rows "    {\"${rel}\", {reinterpret_cast<const char*>(${sym}_begin), "
                       "static_cast<std::size_t>(${sym}_end - ${sym}_begin)}},\n")
    list(APPEND deps ${root}/${rel})
    math(EXPR index "${index} + 1")
  endforeach()
  if(NOT WIN32)
    string(APPEND asm "\t.section .note.GNU-stack,\"\",@progbits\n")
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target})
  file(CONFIGURE OUTPUT ${out}/assets.S CONTENT "${asm}")
  string(CONCAT table
    "#include \"shell/assets.h\"\n\nextern \"C\" {\n${decls}}\n\nnamespace kitefin {\n\n"
    "const std::vector<Asset>& embedded_assets() {\n  static const std::vector<Asset> table{\n${rows}  };\n"
    "  return table;\n}\n\n}  // namespace kitefin\n")
  file(CONFIGURE OUTPUT ${out}/assets_table.cpp CONTENT "${table}" @ONLY)
  add_library(${target} STATIC ${out}/assets.S ${out}/assets_table.cpp)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  set_source_files_properties(${out}/assets.S PROPERTIES OBJECT_DEPENDS "${deps}")
endfunction()
