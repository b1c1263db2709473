// IO.SaveAssetBundle.
#include "update/IO.h"

#include <exception>
#include <filesystem>

#include "core/HostLog.h"
#include "update/FileSafety.h"

// Stores a downloaded bundle: parent folders first, then a whole-file replacement. True means the
// bytes stand under the name, but they are durable only after the next SyncDeferredWrites. A path
// without a folder part skips folder creation, leaving ec clear.
bool IO::SaveAssetBundle(const std::string& localPath, const std::vector<uint8_t>& bytes) {
  std::error_code ec;
  auto parent = std::filesystem::path(localPath).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  if (ec) {
    HostLog::LogError("保存文件" + localPath + "失败，reason：" + ec.message());
    return false;
  }
  // Durable with the others before the next manifest write; no flush in the frame.
  auto result = update::WriteFileAtomic(localPath, bytes, update::Durability::Deferred);
  if (result.ok) return true;
  if (result.diskFull())
    HostLog::LogError("保存文件" + localPath + "失败，磁盘满了，reason：" + result.message);
  else
    HostLog::LogError("保存文件" + localPath + "失败，reason：" + result.message);
  return false;
}
