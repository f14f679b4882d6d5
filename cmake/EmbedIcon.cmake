# Turns the program icon into a byte array: the windows and the tray use it without any
# file beside the program.
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUTPUT} "#include <cstddef>\n\nnamespace kitefin {\n\n"
  "extern const unsigned char kProgramIconPng[] = {${bytes}};\n"
  "extern const std::size_t kProgramIconPngSize = sizeof(kProgramIconPng);\n\n}  // namespace kitefin\n")
