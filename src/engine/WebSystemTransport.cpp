// The real web transport: http(s) through one shared libcurl multi handle,
// file://PATH read from disk, and jar:file://PACKAGE!/ENTRY read as one entry
// of the package zip. Everything here runs on the main thread inside PollAll.
#include <curl/curl.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>

#include "engine/CurlGlobal.h"
#include "engine/FrameWake.h"
#include "engine/Log.h"
#include "engine/Text.h"
#include "engine/WebRequest.h"

namespace engine {

namespace detail {
void ensureCurlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}
}  // namespace detail

namespace {

constexpr int64_t kMaxReserve = 64 << 20;  // never trust a Content-Length with more than this up front
constexpr long kReceiveBuffer = 128 * 1024;
// The size comes from the archive's directory: a corrupt one must not make us allocate gigabytes.
constexpr zip_uint64_t kMaxPackageEntry = zip_uint64_t(1) << 30;

std::string lowerScheme(const std::string& url) {
  // "jar:file://..." has the scheme "jar".
  auto colon = url.find(':');
  if (colon == std::string::npos || url.find("://") == std::string::npos) return {};
  return ToLowerAscii(std::string_view(url).substr(0, colon));
}

// ---- curl ----------------------------------------------------------------

struct CurlMulti {
  CURLM* handle = nullptr;
  CurlMulti() {
    detail::ensureCurlGlobalInit();
    handle = curl_multi_init();
  }
  ~CurlMulti() {
    if (handle) curl_multi_cleanup(handle);
  }
};

class CurlTransfer : public WebTransfer {
 public:
  CurlTransfer(std::shared_ptr<CurlMulti> multi, const WebRequestInfo& info, WebTransferState& state)
      : multi_(std::move(multi)),
        state_(state),
        postBody_(info.body),
        maxBody_(info.method == WebMethod::Head ? -1 : info.maxBodyBytes) {
    errbuf_[0] = '\0';
    easy_ = curl_easy_init();
    if (!easy_ || !multi_->handle) {
      fail("Cannot create HTTP transfer");
      return;
    }
    curl_easy_setopt(easy_, CURLOPT_URL, info.url.c_str());
    curl_easy_setopt(easy_, CURLOPT_PRIVATE, this);
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errbuf_);
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlTransfer::onWrite);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlTransfer::onHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, 32L);
    // A redirect must not turn an HTTP request into a read of local files.
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    curl_easy_setopt(easy_, CURLOPT_USERAGENT, "velmor/0.1");
    if (info.timeoutSeconds > 0) curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, long(info.timeoutSeconds) * 1000L);
    if (!info.caFile.empty()) curl_easy_setopt(easy_, CURLOPT_CAINFO, info.caFile.c_str());
    switch (info.method) {
      case WebMethod::Get: break;
      case WebMethod::Head: curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L); break;
      case WebMethod::Post:
        curl_easy_setopt(easy_, CURLOPT_POST, 1L);
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(postBody_.size()));
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, postBody_.data());
        headers_ = curl_slist_append(headers_, "Expect:");
        break;
    }
    for (const auto& [name, value] : info.headers) {
      std::string line = name + ": " + value;
      if (value.empty()) line = name + ";";  // curl's form for "send this header empty"
      headers_ = curl_slist_append(headers_, line.c_str());
    }
    if (headers_) curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
    if (curl_multi_add_handle(multi_->handle, easy_) != CURLM_OK) {
      fail("Cannot start HTTP transfer");
      return;
    }
    added_ = true;
  }

  ~CurlTransfer() override { release(); }

  // A transfer stopped for want of room in front of its writer goes on once there is some.
  void poll() override {
    if (paused_ && easy_ && roomAgain()) {
      paused_ = false;
      curl_easy_pause(easy_, CURLPAUSE_CONT);  // may hand over the bytes it kept, and stop again
    }
  }
  bool ready() const override { return paused_ && easy_ && roomAgain(); }
  bool paused() const { return paused_; }
  // Called once when the transfer lets go of its handle.
  void onRelease(std::function<void()> released) { released_ = std::move(released); }

  void complete(CURLcode code) {
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    state_.responseCode = status;
    if (state_.tooLarge) {
      state_.error = bodyLimitError(maxBody_);  // curl only saw a refused write
    } else if (code != CURLE_OK) {
      state_.error = errbuf_[0] ? Trim(errbuf_) : curl_easy_strerror(code);
    }
    state_.done = true;
    // Hands the connection back to the shared cache at once.
    release();
  }

 private:
  void fail(const char* text) {
    state_.error = text;
    state_.done = true;
  }

  void release() {
    if (released_) {
      auto released = std::move(released_);
      released_ = nullptr;
      released();
    }
    if (easy_) {
      if (added_) curl_multi_remove_handle(multi_->handle, easy_);
      curl_easy_cleanup(easy_);
      easy_ = nullptr;
    }
    added_ = false;
    if (headers_) {
      curl_slist_free_all(headers_);
      headers_ = nullptr;
    }
  }

  bool roomAgain() const { return !state_.sink || state_.sink->accepts(state_.body.size(), size_t(kReceiveBuffer)); }

  static size_t onWrite(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<CurlTransfer*>(user);
    size_t n = size * count;
    if (self->maxBody_ >= 0 && self->state_.received + static_cast<int64_t>(n) > self->maxBody_) {
      // Nothing past the limit is kept or read: the transfer ends here.
      self->state_.tooLarge = true;
      return 0;
    }
    auto& body = self->state_.body;
    if (self->state_.sink && n > 0 && !self->state_.sink->accepts(body.size(), n)) {
      // The writer is behind: curl keeps these bytes and reads no more until poll() resumes it.
      self->paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    body.insert(body.end(), reinterpret_cast<uint8_t*>(data), reinterpret_cast<uint8_t*>(data) + n);
    self->state_.received += static_cast<int64_t>(n);
    return n;
  }

  static size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<CurlTransfer*>(user);
    size_t n = size * count;
    std::string_view line(data, n);
    auto& st = self->state_;
    if (StartsWithIgnoreCase(line, "HTTP/")) {
      // A new response (after a redirect or a 100 Continue): keep only the last one's headers.
      st.statusLine = Trim(line);
      st.headers.clear();
      st.expected = -1;
      return n;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    std::string name(Trim(line.substr(0, colon)));
    std::string value(Trim(line.substr(colon + 1)));
    if (EqualsIgnoreCase(name, "content-length")) {
      char* end = nullptr;
      long long length = std::strtoll(value.c_str(), &end, 10);
      if (end && *end == '\0' && length >= 0) {
        // A redirect's own body is never read; any other announced length over the limit ends it now.
        if (self->maxBody_ >= 0 && length > self->maxBody_ && !self->redirecting()) {
          st.tooLarge = true;
          return 0;
        }
        st.expected = length;
        // A body saved as it arrives leaves memory a poll's worth at a time.
        if (st.body.empty() && !st.sink) st.body.reserve(static_cast<size_t>(std::min<int64_t>(length, kMaxReserve)));
      }
    }
    st.headers.emplace_back(std::move(name), std::move(value));
    return n;
  }

  // The status line being read is a 3xx answer.
  bool redirecting() const {
    const std::string& line = state_.statusLine;
    const size_t space = line.find(' ');
    return space != std::string::npos && space + 1 < line.size() && line[space + 1] == '3';
  }

  std::shared_ptr<CurlMulti> multi_;
  WebTransferState& state_;
  std::string postBody_;  // curl reads POSTFIELDS in place: it must live as long as the transfer
  int64_t maxBody_ = -1;
  CURL* easy_ = nullptr;
  curl_slist* headers_ = nullptr;
  bool added_ = false;
  bool paused_ = false;
  std::function<void()> released_;
  char errbuf_[CURL_ERROR_SIZE];
};

// ---- local schemes -----------------------------------------------------------

// A failure known at start; reported at the next poll like any other.
class FailedTransfer : public WebTransfer {
 public:
  FailedTransfer(WebTransferState& state, std::string error) {
    state.error = std::move(error);
    state.done = true;
  }
  bool ready() const override { return true; }
};

void readLocalFile(const std::string& path, int64_t maxBody, WebTransferState& state) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    state.error = "Cannot read file " + path + ": " + std::strerror(errno);
    state.responseCode = 404;
    return;
  }
  if (!S_ISREG(st.st_mode)) {
    state.error = "Cannot read file " + path + ": not a regular file";
    state.responseCode = 404;
    return;
  }
  if (maxBody >= 0 && static_cast<int64_t>(st.st_size) > maxBody) {
    state.error = bodyLimitError(maxBody);
    state.tooLarge = true;
    state.responseCode = 200;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    state.error = "Cannot read file " + path + ": " + std::strerror(errno);
    state.responseCode = 404;
    return;
  }
  state.expected = static_cast<int64_t>(st.st_size);
  state.body.resize(static_cast<size_t>(st.st_size));
  in.read(reinterpret_cast<char*>(state.body.data()), static_cast<std::streamsize>(state.body.size()));
  if (in.gcount() != static_cast<std::streamsize>(state.body.size())) {
    state.body.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    state.error = "Cannot read file " + path + ": short read";
    state.responseCode = 500;
    state.received = static_cast<int64_t>(state.body.size());
    return;
  }
  state.received = static_cast<int64_t>(state.body.size());
  state.responseCode = 200;
}

class LocalFileTransfer : public WebTransfer {
 public:
  LocalFileTransfer(std::string path, int64_t maxBody, WebTransferState& state)
      : path_(std::move(path)), maxBody_(maxBody), state_(state) {}
  void poll() override {
    readLocalFile(path_, maxBody_, state_);
    state_.done = true;
  }
  bool ready() const override { return true; }

 private:
  std::string path_;
  int64_t maxBody_;
  WebTransferState& state_;
};

// Open package archives, kept between reads (the extractor reads hundreds of
// entries of one package). Reopened when the file on disk changes.
class PackageArchives {
 public:
  ~PackageArchives() { closeAll(); }

  zip_t* open(const std::string& path, std::string& error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      error = "Cannot open package " + path + ": " + std::strerror(errno);
      return nullptr;
    }
    auto it = open_.find(path);
    if (it != open_.end()) {
      if (it->second.size == st.st_size && it->second.mtime == st.st_mtim.tv_sec &&
          it->second.mtimeNs == st.st_mtim.tv_nsec)
        return it->second.archive;
      zip_discard(it->second.archive);
      open_.erase(it);
    }
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!archive) {
      zip_error_t ze;
      zip_error_init_with_code(&ze, code);
      error = "Cannot open package " + path + ": " + zip_error_strerror(&ze);
      zip_error_fini(&ze);
      return nullptr;
    }
    if (open_.size() >= kMaxOpen) {
      zip_discard(open_.begin()->second.archive);
      open_.erase(open_.begin());
    }
    open_[path] = Entry{archive, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    return archive;
  }

  void closeAll() {
    for (auto& [path, entry] : open_) zip_discard(entry.archive);
    open_.clear();
  }

 private:
  static constexpr size_t kMaxOpen = 4;
  struct Entry {
    zip_t* archive;
    off_t size;
    time_t mtime;
    long mtimeNs;
  };
  std::map<std::string, Entry> open_;
};

PackageArchives& packageArchives() {
  static auto* archives = new PackageArchives();  // main thread only; lives to the end
  return *archives;
}

void readPackageEntry(const std::string& package, const std::string& entry, int64_t maxBody, WebTransferState& state) {
  std::string error;
  zip_t* archive = packageArchives().open(package, error);
  if (!archive) {
    state.error = std::move(error);
    state.responseCode = 404;
    return;
  }
  zip_int64_t index = zip_name_locate(archive, entry.c_str(), 0);
  zip_stat_t zs;
  zip_stat_init(&zs);
  if (index < 0 || zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &zs) != 0 ||
      !(zs.valid & ZIP_STAT_SIZE)) {
    state.error = "Package entry not found: " + entry + " in " + package;
    state.responseCode = 404;
    return;
  }
  zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
  if (!file) {
    state.error = "Cannot read package entry " + entry + ": " + zip_strerror(archive);
    state.responseCode = 500;
    return;
  }
  if (zs.size > kMaxPackageEntry) {
    zip_fclose(file);
    state.error = "Package entry too large: " + entry;
    state.responseCode = 500;
    return;
  }
  if (maxBody >= 0 && zs.size > static_cast<zip_uint64_t>(maxBody)) {
    zip_fclose(file);
    state.error = bodyLimitError(maxBody);
    state.tooLarge = true;
    state.responseCode = 200;
    return;
  }
  state.expected = static_cast<int64_t>(zs.size);
  state.body.resize(static_cast<size_t>(zs.size));
  zip_int64_t total = 0;
  while (total < static_cast<zip_int64_t>(state.body.size())) {
    zip_int64_t n = zip_fread(file, state.body.data() + total, state.body.size() - static_cast<size_t>(total));
    if (n <= 0) break;
    total += n;
  }
  bool ok = total == static_cast<zip_int64_t>(zs.size);
  std::string readError = ok ? "" : zip_file_strerror(file);
  zip_fclose(file);
  state.body.resize(static_cast<size_t>(total));
  state.received = total;
  if (!ok) {
    state.error = "Cannot read package entry " + entry + ": " + (readError.empty() ? "short read" : readError);
    state.responseCode = 500;
    return;
  }
  state.responseCode = 200;
}

class PackageEntryTransfer : public WebTransfer {
 public:
  PackageEntryTransfer(std::string package, std::string entry, int64_t maxBody, WebTransferState& state)
      : package_(std::move(package)), entry_(std::move(entry)), maxBody_(maxBody), state_(state) {}
  void poll() override {
    readPackageEntry(package_, entry_, maxBody_, state_);
    state_.done = true;
  }
  bool ready() const override { return true; }

 private:
  std::string package_, entry_;
  int64_t maxBody_;
  WebTransferState& state_;
};

class SystemWebTransport : public WebTransport {
 public:
  SystemWebTransport() : multi_(std::make_shared<CurlMulti>()) {}

  std::unique_ptr<WebTransfer> start(const WebRequestInfo& info, WebTransferState& state) override {
    const std::string scheme = lowerScheme(info.url);
    if (scheme == "http" || scheme == "https") {
      auto transfer = std::make_unique<CurlTransfer>(multi_, info, state);
      ++*running_;
      transfer->onRelease([running = running_] { --*running; });
      // Start sending now, so that a reply can be in by the next frame's poll.
      // Completions stay queued in the multi handle until pollFrame reads them.
      int running = 0;
      curl_multi_perform(multi_->handle, &running);
      return transfer;
    }
    if (info.method == WebMethod::Post && (scheme == "file" || scheme == "jar"))
      return std::make_unique<FailedTransfer>(state, "POST is not supported for " + scheme + " URLs");
    if (scheme == "file") {
      std::string path = info.url.substr(7);
      if (path.empty()) return std::make_unique<FailedTransfer>(state, "Malformed file URL: " + info.url);
      return std::make_unique<LocalFileTransfer>(std::move(path), info.maxBodyBytes, state);
    }
    if (scheme == "jar") {
      // jar:file://PACKAGE!/ENTRY
      constexpr std::string_view prefix = "jar:file://";
      auto bang = info.url.find("!/");
      if (!StartsWithIgnoreCase(info.url, prefix) || bang == std::string::npos || bang <= prefix.size() ||
          bang + 2 >= info.url.size())
        return std::make_unique<FailedTransfer>(state, "Malformed jar URL: " + info.url);
      return std::make_unique<PackageEntryTransfer>(info.url.substr(prefix.size(), bang - prefix.size()),
                                                    info.url.substr(bang + 2), info.maxBodyBytes, state);
    }
    if (scheme.empty()) return std::make_unique<FailedTransfer>(state, "Malformed URL: " + info.url);
    return std::make_unique<FailedTransfer>(state, "Unsupported URL scheme: " + scheme);
  }

  WaitResult waitForActivity(std::chrono::steady_clock::time_point deadline) override {
    if (*running_ == 0) return WaitResult::NothingToWaitFor;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return WaitResult::Timeout;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    // Until bytes come on a socket curl reads (not a paused one), a timer of
    // curl's is due, or another thread wakes the frame loop.
    CURLM* handle = multi_->handle;
    FrameWake::setInterrupt([handle] { curl_multi_wakeup(handle); });
    if (FrameWake::pending()) {  // signalled before the interrupt was in place
      FrameWake::setInterrupt(nullptr);
      return WaitResult::Activity;
    }
    int fds = 0;
    const CURLMcode rc = curl_multi_poll(handle, nullptr, 0, static_cast<int>(std::min<long long>(ms, 1000)), &fds);
    FrameWake::setInterrupt(nullptr);
    if (rc != CURLM_OK) return WaitResult::NothingToWaitFor;
    // Back before its time: curl has something to do (bytes, a completion or a timer).
    return std::chrono::steady_clock::now() < deadline ? WaitResult::Activity : WaitResult::Timeout;
  }

  void pollFrame() override {
    int running = 0;
    CURLMcode rc = curl_multi_perform(multi_->handle, &running);
    if (rc != CURLM_OK) Log::error(std::string("curl_multi_perform: ") + curl_multi_strerror(rc));
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_->handle, &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      CurlTransfer* transfer = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &transfer);
      CURLcode result = msg->data.result;
      if (transfer) transfer->complete(result);  // removes the handle: msg is invalid after this
    }
  }

 private:
  std::shared_ptr<CurlMulti> multi_;
  std::shared_ptr<size_t> running_ = std::make_shared<size_t>(0);  // curl transfers not yet released
};

}  // namespace

std::shared_ptr<WebTransport> WebRequest::defaultTransport() {
  // Never destroyed: requests may still be alive during static destruction.
  static auto* transport = new std::shared_ptr<WebTransport>(std::make_shared<SystemWebTransport>());
  return *transport;
}

void WebRequest::closePackageArchives() { packageArchives().closeAll(); }

}  // namespace engine
