# Turns the GenICam descriptions into byte arrays compiled into the producer,
# each found by its resource id. Run as:
#   cmake -DOUTPUT=<file.cpp> -DENTRIES=<id>=<file.xml>,... -P embed.cmake
set(body "// Made from the description files at build time.\n#include \"resources/descriptions.h\"\n\nnamespace VRN_GenTL {\nnamespace {\n")
set(table "")
string(REPLACE "," ";" ENTRIES "${ENTRIES}")
foreach(entry IN LISTS ENTRIES)
  string(REPLACE "=" ";" parts "${entry}")
  list(GET parts 0 id)
  list(GET parts 1 file)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")
  string(APPEND body "const uint8_t description${id}[] = {\n${bytes}};\n")
  string(APPEND table "      {${id}, {description${id}, ${size}}},\n")
endforeach()
string(APPEND body "\nstruct Entry {\n  uint16_t id;\n  EmbeddedDescription description;\n};\n"
  "const Entry kDescriptions[] = {\n${table}};\n\n}  // namespace\n\n"
  "const EmbeddedDescription* FindDescription(uint16_t resourceId) {\n"
  "  for (const auto& entry : kDescriptions)\n"
  "    if (entry.id == resourceId) return &entry.description;\n"
  "  return nullptr;\n}\n\n}  // namespace VRN_GenTL\n")
file(WRITE "${OUTPUT}" "${body}")
