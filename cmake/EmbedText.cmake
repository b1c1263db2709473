# Turns a text file of the source tree into a C++ function returning its bytes,
# so a built binary carries the file wherever it is installed.
#   cmake -DINPUT=FILE -DOUTPUT=FILE.cpp -DHEADER=tools/X.h -DNAMESPACE=tools -DFUNCTION=name -P EmbedText.cmake
# The generated file defines `std::string_view NAMESPACE::FUNCTION()`.
foreach(var INPUT OUTPUT HEADER NAMESPACE FUNCTION)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "EmbedText.cmake: ${var} not given")
  endif()
endforeach()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR size "${hexLength} / 2")
# Sixteen bytes a line (CMake's expressions have no {n}: spell the line out).
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REPEAT "0x[0-9a-f][0-9a-f]," 16 line)
string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")

file(WRITE "${OUTPUT}.new"
"// Generated from ${INPUT} by cmake/EmbedText.cmake; edit that file instead.
#include \"${HEADER}\"

namespace ${NAMESPACE} {

namespace {
const unsigned char kBytes[${size} + 1] = {
    ${bytes}0};
}  // namespace

std::string_view ${FUNCTION}() { return std::string_view(reinterpret_cast<const char*>(kBytes), ${size}); }

}  // namespace ${NAMESPACE}
")
execute_process(COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${OUTPUT}.new" "${OUTPUT}")
file(REMOVE "${OUTPUT}.new")
