# Writes the C++ source that defines IconImage (icon_images.h) over the GIF
# files icon1.gif .. iconN.gif, byte for byte.
#   cmake -DICONS_DIR=<folder of the GIF files> -DICON_COUNT=<N> -DOUTPUT=<source>
#         -P embed_icons.cmake

set(source "// Made by embed_icons.cmake from pages/icons/iconN.gif; edit the pictures, not this.\n")
string(APPEND source "#include \"pages/icons/icon_images.h\"\n\n#include <array>\n\n")
string(APPEND source "namespace tarnbrook {\n\nnamespace {\n")
set(table "")
string(REPEAT "0x[0-9a-f][0-9a-f], " 12 line_of_bytes)
foreach(n RANGE 1 ${ICON_COUNT})
  set(gif ${ICONS_DIR}/icon${n}.gif)
  if(NOT EXISTS ${gif})
    message(FATAL_ERROR "${gif} is missing: run scripts/make_icons.sh")
  endif()
  file(READ ${gif} hex HEX)
  if(hex STREQUAL "")
    message(FATAL_ERROR "${gif} is empty: run scripts/make_icons.sh")
  endif()
  # Each byte as 0xNN, twelve to a line.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " bytes ${hex})
  string(REGEX REPLACE "(${line_of_bytes})" "\\1\n" bytes ${bytes})
  string(REGEX REPLACE " \n" "\n    " bytes ${bytes})
  string(STRIP "${bytes}" bytes)
  string(APPEND source "\nconstexpr std::uint8_t kIcon${n}[] = {\n    ${bytes}\n};\n")
  string(APPEND table "    kIcon${n},\n")
endforeach()
string(APPEND source "
constexpr std::array<std::span<const std::uint8_t>, ${ICON_COUNT}> kIcons = {
${table}};

}  // namespace

std::span<const std::uint8_t> IconImage(int n) {
    if (n < 1 || n > static_cast<int>(kIcons.size())) return {};
    return kIcons[static_cast<std::size_t>(n - 1)];
}

}  // namespace tarnbrook
")

file(WRITE ${OUTPUT} "${source}")
