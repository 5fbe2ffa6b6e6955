# Writes a C++ source that holds a text file's bytes as a string_view:
#   cmake -DINPUT=FILE -DOUTPUT=FILE.cpp -DNAMESPACE=NS -DSYMBOL=NAME -P embedtext.cmake
file(READ "${INPUT}" _hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," _bytes "${_hex}")
string(LENGTH "${_hex}" _hexLength)
math(EXPR _length "${_hexLength} / 2")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT}; do not edit.\n#include <string_view>\n\nnamespace ${NAMESPACE} {\n\n"
  "namespace {\nconstexpr char k${SYMBOL}Bytes[] = { ${_bytes} 0 };\n}\n\n"
  "std::string_view ${SYMBOL}() { return std::string_view(k${SYMBOL}Bytes, ${_length}); }\n\n} // namespace ${NAMESPACE}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
