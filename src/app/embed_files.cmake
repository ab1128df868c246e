# Turns files into C++ byte arrays: run as
#   cmake -DMANIFEST=<list file> -DOUTPUT=<file.cpp> -P embed_files.cmake
# The manifest holds one "served path|source file" per line. Each array gets a
# trailing zero byte so that an empty file still makes a valid array.
file(STRINGS "${MANIFEST}" entries)
set(arrays "")
set(table "")
set(index 0)
foreach(entry IN LISTS entries)
  string(FIND "${entry}" "|" bar)
  string(SUBSTRING "${entry}" 0 ${bar} served)
  math(EXPR from "${bar} + 1")
  string(SUBSTRING "${entry}" ${from} -1 source)
  file(READ "${source}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "const unsigned char file${index}[] = {\n    ${bytes}0x00};\n")
  string(APPEND table "      {\"${served}\", file${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(text "// Generated from the page files at build time; do not edit.
#include \"app/embedded_pages.hpp\"

namespace {
${arrays}}  // namespace

namespace tovira::app {

std::span<const EmbeddedFile> embedded_pages() {
  static const EmbeddedFile files[] = {
${table}  };
  return files;
}

}  // namespace tovira::app
")
file(WRITE "${OUTPUT}" "${text}")
