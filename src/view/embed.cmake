# Writes OUTPUT, a C++ file holding each of FILES (in folder SOURCE) as bytes, for page.h.
# Run as: cmake -DSOURCE=... -DOUTPUT=... -DFILES="a;b" -P embed.cmake
set(types_html "text/html; charset=utf-8")
set(types_css "text/css; charset=utf-8")
set(types_js "text/javascript; charset=utf-8")
set(types_svg "image/svg+xml")
set(arrays "")
set(table "")
set(index 0)
foreach(name ${FILES})
  file(READ ${SOURCE}/${name} hex HEX)
  string(LENGTH "${hex}" length)
  math(EXPR size "${length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n"
         bytes "${bytes}")
  get_filename_component(extension ${name} LAST_EXT)
  string(SUBSTRING ${extension} 1 -1 extension)
  string(APPEND arrays "const unsigned char File${index}[] = {\n${bytes}0};\n")
  string(APPEND table "    {\"${name}\", \"${types_${extension}}\", File${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT}.new "// Made by embed.cmake from the page's files.
#include \"view/page.h\"

namespace tracetext::view {

namespace {
${arrays}
const TPageFile Files[] = {
${table}};
} // namespace

const TPageFile* FindPageFile(std::string_view Name) {
    for (const TPageFile& F : Files)
        if (F.Name == Name) return &F;
    return nullptr;
}

} // namespace tracetext::view
")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
