// The digest and file-size members of the script global `Util`.
// A Lua string given to md5file is a path.
#include "lua/bind/Class.h"
#include "update/FileDigest.h"

namespace lua {

void RegisterUtilDigests(State& state) {
  Class<StaticClass<"Util">>(state, "Util")
      .method("md5", &FileDigest::md5)
      .method("md5file", [](const std::string& path) { return FileDigest::md5file(path); })
      .method("md5fileFromPath", &FileDigest::md5fileFromPath)
      .method("BytesToString", &FileDigest::BytesToString)
      .method("convertToMd5", &FileDigest::convertToMd5)
      .method("sizefile", &FileDigest::sizefile)
      .method("md5andSize", &FileDigest::md5andSize)
      .method("Exists", &FileDigest::Exists);
}

}  // namespace lua
