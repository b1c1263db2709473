// Asynchronous web requests: GET, HEAD, POST of a URL-encoded form, for
// http(s)://, file://PATH and jar:file://PACKAGE!/ENTRY (one entry of the
// package zip). Requests progress only inside WebRequest::PollAll(), called
// once per frame on the main thread; callers read isDone(), error(), the
// received byte count and the body from the main thread. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/Texture.h"
#include "engine/WebTransport.h"

namespace engine {

// The body of a finished request.
class DownloadHandler {
 public:
  const std::vector<uint8_t>& data() const { return data_; }
  std::string text() const { return std::string(data_.begin(), data_.end()); }
  // The body read as a PNG texture; null when it is not one.
  std::shared_ptr<Texture> texture() const;

 private:
  friend class WebRequest;
  std::vector<uint8_t> data_;
  mutable std::shared_ptr<Texture> texture_;
  mutable bool textureTried_ = false;
};

// What a body saved with WebRequest::saveBodyTo must be to replace its
// destination: checked once it is whole, before the rename.
struct ExpectedBody {
  int64_t length = -1;  // -1: any length
  std::string md5;      // hex digest, either case; "": any bytes
  // False: nobody reads the saved body's digest, so none is taken
  // (savedBody().md5 stays empty). An md5 to check takes one anyway.
  bool digest = true;
};

// What became of a body asked for with WebRequest::saveBodyTo.
struct SavedBody {
  bool saved = false;     // the whole body is at the destination
  bool inPlace = false;   // written into a device or pipe there rather than replacing it
  bool rejected = false;  // whole, but not the expected body: the destination was left as it was
  int64_t length = 0;     // bytes written (for a rejected body: bytes received)
  std::string md5;        // lower-case hex of those bytes ("" when no digest was asked for)
  int err = 0;            // errno of a failed create, write or rename; the transfer itself may have been fine
  std::string message;    // "<what>: <reason>" for that failure or rejection
};

class WebRequest {
 public:
  using FormFields = std::vector<std::pair<std::string, std::string>>;

  WebRequest(WebMethod method, std::string url);
  ~WebRequest();  // aborts a running transfer
  WebRequest(const WebRequest&) = delete;
  WebRequest& operator=(const WebRequest&) = delete;

  // Not yet sent: set headers or a time-out, then SendWebRequest().
  static std::unique_ptr<WebRequest> Get(std::string url);
  static std::unique_ptr<WebRequest> Head(std::string url);
  static std::unique_ptr<WebRequest> Post(std::string url, const FormFields& form);
  // A GET whose body must be a PNG: a body that is not one makes error() non-empty.
  static std::unique_ptr<WebRequest> GetTexture(std::string url);

  void SetRequestHeader(std::string name, std::string value);
  // Whole-request time-out in seconds; 0 (the default) = none (only the
  // system's own limit on opening a connection applies).
  void setTimeout(int seconds);
  int timeout() const;
  // https only, before SendWebRequest: the server's certificate is checked
  // against the authorities in this PEM file instead of the system's store
  // (verification itself stays on); "" = the system's store.
  void setCaFile(std::string path);
  const std::string& caFile() const;
  // Opt-in, before SendWebRequest: the body is not kept in memory but saved
  // to `path` as it arrives, on writer threads: written to a temporary file
  // beside it (its folder made when missing), hashed, and renamed over `path`
  // once whole, so the name never shows part of a body; a device or pipe at
  // `path` is written in place. A good response is done once the file is in
  // place: in the poll that took its last byte when the writer is through
  // within the clock's wait budget (always on a stepped clock, mostly at a
  // fixed frame rate), otherwise at a later one; a failed or disposed one
  // leaves `path` as it was.
  // With `expected`, a whole body of another length or digest is not renamed
  // over `path` either (savedBody().rejected); a device or pipe, written as
  // the bytes come, cannot be spared.
  // Bytes waiting for the writers are bounded (setSaveBacklog): a transfer
  // whose body is at its bound, or that finds all bodies together at theirs,
  // stops reading until its writer has caught up.
  void saveBodyTo(std::string path, ExpectedBody expected = {});
  // The bounds on bytes received but not yet written, per saved body and
  // for all of them together (by default 8 MiB and 32 MiB); 0 keeps a bound
  // as it is. A body with nothing waiting may always take the next bytes.
  static void setSaveBacklog(size_t perBody, size_t total);
  static size_t saveBacklogPerBody();
  static size_t saveBacklogTotal();
  // Bytes of saved bodies in memory waiting for the writers now.
  static size_t saveBacklogBytes();
  // Once done: whether and how the body was saved, or why it was not.
  const SavedBody& savedBody() const;
  // Before SendWebRequest: a body longer than `bytes` ends the request with
  // the error "Response body larger than the limit of N bytes"; nothing past
  // the limit is read or kept, a longer announced length ends it at once.
  // -1 (the default): no limit.
  void setMaxBodySize(int64_t bytes);
  int64_t maxBodySize() const;
  // Once done: it ended because its body was longer than that limit.
  bool bodyTooLarge() const;

  // Starts the transfer; it completes at a later PollAll, never inside this call.
  // A second call does nothing.
  WebRequest& SendWebRequest();
  // Aborts a running transfer (it then ends done with the error "Request aborted").
  void Dispose();

  const std::string& url() const;
  WebMethod method() const;
  bool isSent() const;
  bool isDone() const;
  // Empty on success; transport failures, and HTTP codes >= 400 as their status line.
  const std::string& error() const;
  long responseCode() const;
  int64_t downloadedBytes() const;
  // 0..1 of the announced length; 0 while the length is unknown, 1 when done.
  float downloadProgress() const;
  // Case-insensitive; "" when absent. Headers of the final response.
  std::string GetResponseHeader(std::string_view name) const;
  const HeaderList& responseHeaders() const;
  const DownloadHandler& downloadHandler() const;
  // Once done: the body, moved out (the handler is left empty), for a caller
  // that transforms it in place instead of copying it.
  std::vector<uint8_t> takeBody();
  // For GetTexture requests (and any PNG body): the texture, or null.
  std::shared_ptr<Texture> texture() const { return downloadHandler().texture(); }

  // Advances every running request. Once per frame, main thread.
  static void PollAll();
  // Requests sent and not yet done.
  static size_t activeCount();
  // Running requests that the next PollAll can take further without waiting
  // for anything: a local read, a finished transfer, a saved file in place.
  static size_t readyCount();
  // Between frames: blocks until a running transfer has work for the next
  // poll (bytes on its socket, its end), or until `deadline`.
  static WaitResult waitForTransfers(std::chrono::steady_clock::time_point deadline);
  // Routes requests sent from now on to `transport` (null: back to the real one).
  static void setTransportForTests(std::shared_ptr<WebTransport> transport);
  // The real transport: libcurl for http(s), local reads for file:// and jar:file://.
  static std::shared_ptr<WebTransport> defaultTransport();
  // Drops cached open package archives (they are reopened on demand).
  static void closePackageArchives();

  // RFC 3986 percent-encoding of everything but unreserved characters.
  static std::string EscapeURL(std::string_view text);
  // "k1=v1&k2=v2", keys and values escaped.
  static std::string encodeForm(const FormFields& form);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
