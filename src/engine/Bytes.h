// Small byte helpers shared across subsystems: lower-case hex of a digest,
// a write(2) loop that survives short writes and interruptions, and the name
// of the temporary file a whole-file writer fills beside its destination.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

// Two lower-case hex digits per byte.
std::string HexLower(const unsigned char* bytes, size_t size);

// Writes all `size` bytes to `fd`; false with `err` set to the errno of the
// failing call (EIO for a write that took nothing).
bool WriteAll(int fd, const void* data, size_t size, int& err);

// The mkstemp(3) template of the temporary file beside `path`:
// FOLDER/.NAME.tmpXXXXXX. Every writer that replaces a file by renaming a
// temporary one over it uses this form.
std::string TempTemplateBeside(const std::string& path);
// Whether a file name (no folder) has that form: "." + a non-empty name +
// ".tmp" + six letters or digits.
bool IsTempNameBeside(std::string_view fileName);

// Creates and opens (write only) a new temporary file of that form beside
// `path`, readable by all (0644 less the umask) as the files it replaces
// are, in one call: no chmod afterwards. Its name goes to `tempPath`. -1
// with errno set on failure (a missing folder gives ENOENT).
int CreateTempBeside(const std::string& path, std::string& tempPath);

}  // namespace engine
