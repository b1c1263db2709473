// The resumable one-file download of the asset library.
#include "update/HttpDownLoad.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/RangedDownload.h"
#include "core/HostLog.h"

// Fetches one URL into one file, continuing after the bytes already on disk. DownLoad stores the
// request and asks for the size on the caller's thread, then Transfer appends the rest on
// loadThread. Progress and the stop flag pass between the threads as atomics, but url and savePath
// are plain strings that Transfer reads, so they must not change while it runs. Destruction raises
// the stop flag before joining, since the join would otherwise wait for the whole transfer.
HttpDownLoad::~HttpDownLoad() {
  Close();
  Join();
}

void HttpDownLoad::DownLoad(const std::string& u, const std::string& path, std::function<void()> done,
                            std::function<void()> failed) {
  url = u;
  savePath = path;
  callBack = std::move(done);
  errCallback = std::move(failed);
  CreateLoadThread();
}

void HttpDownLoad::Close() {
  isStop = true;  // the ranged download looks at it between chunks and polls
  // May run on the download thread: the engine log is the thread-safe one.
  engine::Log::info("HttpDownLoad Close");
  totalLength = 0;
  isClose = true;
}

void HttpDownLoad::Join() {
  // A call from loadThread itself, for instance inside callBack, skips the join, because a thread
  // cannot wait for its own end.
  if (loadThread.joinable() && loadThread.get_id() != std::this_thread::get_id()) loadThread.join();
}

void HttpDownLoad::CreateLoadThread() {
  // Assigning to loadThread while it is still joinable would terminate the process, and the flags
  // below may be reset only once the old transfer has ended.
  Join();
  isStop = false;
  isClose = false;
  error = 0;
  isDone = false;
  int64_t length = 0;
  engine::RangedDownloadOptions options;
  auto head = engine::headContentLength(url, isStop, options);
  if (head.ok())
    length = head.contentLength > 0 ? head.contentLength : 0;
  else
    HostLog::Log("HttpDownLoad HEAD failed: " + head.error);
  totalLength = length;

  // The stored length identifies the archive: with "5000" stored and 6000 now reported, the
  // partial file is deleted and Transfer starts at offset 0.
  const std::string previous = engine::PlayerPrefs::GetString("zipFileSize", "");
  const std::string current = std::to_string(length);
  engine::PlayerPrefs::SetString("zipFileSize", current);
  HostLog::Log("zipFileSize:" + previous + "_" + current);
  std::error_code ec;
  // A changed archive is never resumed.
  if (previous != current && std::filesystem::exists(savePath, ec)) std::filesystem::remove(savePath, ec);

  loadThread = std::thread([this] { Transfer(); });
}

void HttpDownLoad::Transfer() {
  // Copied once, because Close sets totalLength to 0 and may run during the transfer.
  const int64_t total = totalLength.load();
  int fd = ::open(savePath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    engine::Log::error("HttpDownLoad: cannot open " + savePath + ": " + std::strerror(errno));
    Close();
    error = 1;
    return;
  }
  struct stat st{};
  int64_t have = ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
  fileLength = have;
  bool transportError = false;
  if (have < total) {
    engine::RangedDownloadOptions options;  // 8000 ms connect and read time-outs, 1024-byte chunks
    std::string writeError;
    auto sink = [&](const uint8_t* data, size_t size) {
      // write may accept fewer bytes than offered, so the loop advances until the chunk is used
      // up.
      while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
          if (errno == EINTR) continue;
          writeError = std::strerror(errno);
          return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
        have += n;
      }
      fileLength = have;
      progress = static_cast<float>(static_cast<double>(have) / static_cast<double>(total));
      return true;
    };
    auto result = engine::downloadFromOffset(url, have, sink, isStop, options);
    if (result.status == engine::RangedStatus::Error) {
      transportError = true;
      Close();
      engine::Log::info("WebException:" + (writeError.empty() ? result.error : writeError));
      error = 1;
    }
  } else {
    progress = 1.0f;
  }
  ::fsync(fd);
  ::close(fd);
  // Complete only when every byte is there: a float ratio rounds to 1 early on big files.
  if (!transportError && (have >= total)) {
    progress = 1.0f;
    isDone = true;
    if (callBack) callBack();
  }
  Close();
}
