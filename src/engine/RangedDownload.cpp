// The blocking ranged download on a private libcurl multi handle, so the
// calling thread can look at its stop flag between short waits.
#include "engine/RangedDownload.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "engine/CurlGlobal.h"
#include "engine/Text.h"

namespace engine {

namespace {

using Clock = std::chrono::steady_clock;

// Accepts only a complete, non-negative number: "500" gives 500, while "", "12a", "-1" and the "*"
// of an unknown total give false and leave `out` alone. The copy supplies the terminating zero
// that strtoll needs.
bool parseInt64(std::string_view digits, int64_t& out) {
  if (digits.empty()) return false;
  const std::string text(digits);
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (!end || *end != '\0' || v < 0) return false;
  out = v;
  return true;
}

// State shared by run and the two libcurl callbacks. The callbacks run inside curl_multi_perform
// on the calling thread, so only the stop flag has to be atomic. It keeps references to the
// caller's flag and options, which must outlive the transfer.
struct Transfer {
  const std::atomic<bool>& stop;
  const RangedDownloadOptions& options;
  const ChunkSink* sink = nullptr;
  int64_t offset = 0;
  CURL* easy = nullptr;

  std::string statusLine;
  std::string contentRange;
  int64_t contentLength = -1;
  int64_t toSkip = -1;  // decided at the first body byte
  int64_t delivered = 0;
  Clock::time_point lastBytes = Clock::now();
  bool stopped = false;
  bool sinkFailed = false;
  std::string abortError;  // why the write callback refused the body

  Transfer(const std::atomic<bool>& s, const RangedDownloadOptions& o) : stop(s), options(o) {}

  static size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    std::string_view line(data, n);
    t->lastBytes = Clock::now();
    // Each response in a redirect chain starts with its own status line. Clearing the fields here
    // keeps a redirect's length or range from being taken for that of the final response.
    if (StartsWithIgnoreCase(line, "HTTP/")) {
      t->statusLine = Trim(line);
      t->contentRange.clear();
      t->contentLength = -1;
    } else if (StartsWithIgnoreCase(line, "content-range:")) {
      t->contentRange = Trim(line.substr(14));
    } else if (StartsWithIgnoreCase(line, "content-length:")) {
      int64_t v = 0;
      if (parseInt64(Trim(line.substr(15)), v)) t->contentLength = v;
    }
    return n;
  }

  // Decides, at the first body byte, whether the body is the one we asked for.
  bool checkResponse() {
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 400) {
      abortError = statusLine.empty() ? "HTTP " + std::to_string(code) : statusLine;
      return false;
    }
    // A partial reply is accepted only if it starts exactly at the requested offset: for offset
    // 500, "bytes 500-999/1000" passes and "bytes 0-999/1000" is refused. Otherwise bytes would
    // land in the wrong place in the caller's data.
    if (code == 206) {
      // "bytes START-END/TOTAL"
      long long start = -1;
      if (std::sscanf(contentRange.c_str(), "bytes %lld-", &start) != 1 || start != offset) {
        abortError = "Unexpected Content-Range \"" + contentRange + "\" for offset " + std::to_string(offset);
        return false;
      }
      toSkip = 0;
    } else {
      toSkip = offset;  // the server sent the whole resource
    }
    return true;
  }

  // Returning fewer bytes than were given makes libcurl abort with a write error. The flags or
  // abortError set before that tell run the real cause.
  static size_t onWrite(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    t->lastBytes = Clock::now();
    if (t->toSkip < 0 && !t->checkResponse()) return 0;
    size_t pos = 0;
    if (t->toSkip > 0) {
      // The skip can span several blocks. With 1000 bytes to skip and blocks of 600, the first
      // block is dropped whole, and the second loses 400 and delivers 200.
      size_t skip = static_cast<size_t>(std::min<int64_t>(t->toSkip, static_cast<int64_t>(n)));
      t->toSkip -= static_cast<int64_t>(skip);
      pos = skip;
    }
    // At least 1, since a chunk size of 0 would never advance pos.
    const size_t chunk = std::max<size_t>(1, t->options.chunkSize);
    while (pos < n) {
      // Checked before each chunk, so a stop takes effect within a large block too. Chunks already
      // accepted stay counted.
      if (t->stop.load(std::memory_order_relaxed)) {
        t->stopped = true;
        return 0;
      }
      size_t len = std::min(chunk, n - pos);
      if (!t->sink || !(*t->sink)(reinterpret_cast<const uint8_t*>(data) + pos, len)) {
        t->sinkFailed = true;
        return 0;
      }
      // Counted only after the sink accepts the chunk, so skipped and rejected bytes are left out
      // of bytesReceived.
      t->delivered += static_cast<int64_t>(len);
      pos += len;
    }
    return n;
  }
};

// Drives one transfer to its end on the calling thread. The loop can end by completion, by the
// stop flag or by the read time-out; the code after it turns that into a result and frees the
// handles on all three paths.
RangedDownloadResult run(const std::string& url, Transfer& t, bool head) {
  detail::ensureCurlGlobalInit();
  RangedDownloadResult result;
  CURL* easy = curl_easy_init();
  CURLM* multi = curl_multi_init();
  curl_slist* headers = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {0};
  if (!easy || !multi) {
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
    result.error = "Cannot create HTTP transfer";
    return result;
  }
  t.easy = easy;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  // Keeps libcurl from using signals for time-outs, which is unsuitable in a program with several
  // threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // Limits redirects as well, so a server cannot send the transfer on to another scheme such as
  // file.
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 8L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(std::max(1, t.options.connectTimeoutMs)));
  curl_easy_setopt(easy, CURLOPT_USERAGENT, "velmor/0.1");
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onWrite);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  if (head) {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    // The range is open-ended: offset 500 gives "bytes=500-", everything from byte 500 on. It is
    // sent for offset 0 too.
    std::string range = "Range: bytes=" + std::to_string(t.offset) + "-";
    headers = curl_slist_append(headers, range.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  }
  curl_multi_add_handle(multi, easy);

  bool connected = false;
  bool finished = false;
  CURLcode code = CURLE_OK;
  bool readTimedOut = false;
  while (!finished) {
    if (t.stop.load(std::memory_order_relaxed)) {
      t.stopped = true;
      break;
    }
    int running = 0;
    curl_multi_perform(multi, &running);
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
      if (msg->msg == CURLMSG_DONE) {
        code = msg->data.result;
        finished = true;
      }
    }
    if (finished) break;
    // Until a connection exists, only libcurl's own connect time-out applies. The connect time
    // stays 0 up to that point.
    if (!connected) {
      curl_off_t connectTime = 0;
      curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connectTime);
      if (connectTime > 0) {
        connected = true;
        t.lastBytes = Clock::now();  // the read time-out counts from the connection on
      }
    } else if (Clock::now() - t.lastBytes > std::chrono::milliseconds(t.options.readTimeoutMs)) {
      readTimedOut = true;
      break;
    }
    // Returns early when the socket has activity, so the interval limits how late a stop is
    // noticed, not the speed. The minimum of 1 ms keeps a zero setting from turning this into a
    // busy loop.
    curl_multi_poll(multi, nullptr, 0, std::max(1, t.options.pollIntervalMs), nullptr);
  }

  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &result.responseCode);
  result.bytesReceived = t.delivered;
  // An error reply without a body, such as any answer to HEAD, never reaches checkResponse and
  // ends as CURLE_OK, so the code is tested here again.
  if (finished && code == CURLE_OK && result.responseCode >= 400) {
    result.error = t.statusLine.empty() ? "HTTP " + std::to_string(result.responseCode) : t.statusLine;
  } else if (finished && code == CURLE_OK) {
    result.status = RangedStatus::Ok;
  } else if (t.stopped) {
    // A stop or a refusal inside onWrite also arrives as a finished transfer with a write error,
    // so these causes are tested before the general libcurl message.
    result.status = RangedStatus::Stopped;
  } else if (readTimedOut) {
    result.error = "Read timed out: no data for " + std::to_string(t.options.readTimeoutMs) + " ms";
  } else if (t.sinkFailed) {
    result.error = "Cannot store the received data";
  } else if (!t.abortError.empty()) {
    result.error = t.abortError;
  } else {
    result.error = errbuf[0] ? Trim(errbuf) : curl_easy_strerror(code);
  }

  // Length of the whole resource: the total of "bytes a-b/TOTAL", else what a full reply announced.
  if (const char* slash = std::strrchr(t.contentRange.c_str(), '/'); slash && result.responseCode == 206) {
    int64_t total = 0;
    // For "bytes 500-999/1000" the total is 1000, while Content-Length would count only the 500
    // bytes sent. An unknown total, "*", does not parse and leaves the field unset.
    if (parseInt64(Trim(slash + 1), total)) result.contentLength = total;
  } else if (t.contentLength >= 0 && result.responseCode < 300) {
    // Replies from 300 up are left out because their length describes an error or redirect page,
    // not the resource.
    result.contentLength = t.contentLength;
  }

  curl_multi_remove_handle(multi, easy);
  curl_easy_cleanup(easy);
  curl_multi_cleanup(multi);
  // libcurl does not copy the header list, so it is freed only after the easy handle that uses it.
  if (headers) curl_slist_free_all(headers);
  return result;
}

}  // namespace

const char* rangedStatusName(RangedStatus status) {
  switch (status) {
    case RangedStatus::Ok: return "ok";
    case RangedStatus::Error: return "error";
    case RangedStatus::Stopped: return "stopped";
  }
  // Reached only by a value outside the enumerators, which is reported as an error.
  return "error";
}

RangedDownloadResult headContentLength(const std::string& url, const std::atomic<bool>& stop,
                                       const RangedDownloadOptions& options) {
  // No sink and no offset are set: HEAD brings no body, so only the headers count.
  Transfer t(stop, options);
  return run(url, t, true);
}

RangedDownloadResult downloadFromOffset(const std::string& url, int64_t offset, const ChunkSink& sink,
                                        const std::atomic<bool>& stop, const RangedDownloadOptions& options) {
  Transfer t(stop, options);
  // Storing the address is fine because run returns only when the transfer is over.
  t.sink = &sink;
  // A negative offset is treated as the start of the resource.
  t.offset = std::max<int64_t>(0, offset);
  return run(url, t, false);
}

}  // namespace engine
