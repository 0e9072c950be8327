# Writes the built-in scenario files into a header, so the library needs no files at run time.
# Called as: cmake -DOUTPUT=... -DFILES="a.txt|b.txt" -P EmbedScenarios.cmake
set(body "#pragma once\n\n// Generated from sim/scenarios; do not edit.\n\nnamespace sim {\n\n")
string(APPEND body "struct TBuiltinScenario {\n    const char* Name;\n    const char* Text;\n};\n\n")
string(APPEND body "inline constexpr TBuiltinScenario BuiltinScenarios[] = {\n")
string(REPLACE "|" ";" FILES "${FILES}")
foreach(file IN LISTS FILES)
    get_filename_component(name "${file}" NAME_WE)
    file(READ "${file}" text)
    string(APPEND body "    {\"${name}\", R\"scenario(${text})scenario\"},\n")
endforeach()
string(APPEND body "};\n\n}  // namespace sim\n")
file(WRITE "${OUTPUT}.tmp" "${body}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
