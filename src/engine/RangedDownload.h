// Blocking HTTP download of a resource from a byte offset to its end, for a
// caller on its own thread (the asset-library download): a HEAD for the
// length, then a GET with "Range: bytes=OFFSET-", the body handed to a sink in
// chunks of at most 1024 bytes. A stop flag set from another thread ends it
// within one chunk or one poll interval. Connect and read time-outs (read =
// no bytes for that long) default to 8000 ms.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace engine {

enum class RangedStatus { Ok, Error, Stopped };

struct RangedDownloadOptions {
  int connectTimeoutMs = 8000;
  int readTimeoutMs = 8000;
  int pollIntervalMs = 50;  // how long one wait for socket activity may last
  size_t chunkSize = 1024;  // largest piece handed to the sink
};

struct RangedDownloadResult {
  RangedStatus status = RangedStatus::Error;
  std::string error;           // empty unless status is Error
  long responseCode = 0;
  int64_t contentLength = -1;  // length of the whole resource when the server said it; -1 otherwise
  int64_t bytesReceived = 0;   // bytes handed to the sink
  bool ok() const { return status == RangedStatus::Ok; }
};

// Receives each chunk in order; false aborts the download as an error.
using ChunkSink = std::function<bool(const uint8_t* data, size_t size)>;

// HEAD `url`; on success contentLength is its Content-Length (-1 when absent).
RangedDownloadResult headContentLength(const std::string& url, const std::atomic<bool>& stop,
                                       const RangedDownloadOptions& options = {});

// GET `url` from byte `offset` to the end. A server that ignores the range and
// answers 200 gets its first `offset` bytes skipped, so the sink always sees
// the bytes from `offset` on.
RangedDownloadResult downloadFromOffset(const std::string& url, int64_t offset, const ChunkSink& sink,
                                        const std::atomic<bool>& stop, const RangedDownloadOptions& options = {});

const char* rangedStatusName(RangedStatus status);

}  // namespace engine
