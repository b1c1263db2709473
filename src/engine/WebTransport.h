// The seam under engine::WebRequest: a transport starts transfers and fills
// their state; WebRequest::PollAll drives it once per frame on the main thread.
// The real transport (libcurl multi, file://, jar:file://) lives in
// WebRequest.cpp; ScriptedWebTransport lets unit tests answer URLs by script.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace engine {

enum class WebMethod { Get, Head, Post };
const char* webMethodName(WebMethod method);

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// What is sent.
struct WebRequestInfo {
  WebMethod method = WebMethod::Get;
  std::string url;
  HeaderList headers;
  std::string body;      // POST only (already encoded)
  int timeoutSeconds = 0;  // 0 = no time-out
  int64_t maxBodyBytes = -1;  // a longer body ends the transfer (tooLarge); -1 = no limit
  std::string caFile;  // https: trust the certificates of this PEM file instead of the system's; "" = the system's
};

// Where the body of a request saved as it arrives waits for its writer. A
// transport asks before it takes more bytes; while the sink refuses, it
// stops reading (the connection's flow control then holds the sender back)
// and asks again at its next poll. The sink wakes the frame loop
// (FrameWake) once it has room again.
class BodySink {
 public:
  virtual ~BodySink() = default;
  // Whether `more` bytes may join the `inHand` of the state's body not yet
  // handed over. Refusing, it remembers to wake the frame loop when it has room.
  virtual bool accepts(size_t inHand, size_t more) = 0;
};

// How a wait for a transport's work ended.
enum class WaitResult {
  NothingToWaitFor,  // no transfer of this kind is running: the wait returned at once
  Timeout,           // the deadline came first
  Activity,          // bytes or a completion (or a timer of the transport) came first
};

// What a transfer reports. Written by the transport only from inside
// WebRequest::PollAll (pollFrame or poll), so the main thread reads it without locks.
struct WebTransferState {
  bool done = false;
  std::string error;       // transport failure text; empty when a response arrived
  long responseCode = 0;
  std::string statusLine;  // "HTTP/1.1 404 Not Found"; used as the error text for codes >= 400
  HeaderList headers;      // of the final response
  std::vector<uint8_t> body;
  int64_t received = 0;    // body bytes so far
  int64_t expected = -1;   // announced body length; -1 while unknown
  bool tooLarge = false;   // ended because the body is longer than maxBodyBytes (error says so)
  BodySink* sink = nullptr;  // set when the body is saved as it arrives; outlives the transfer
};

// The error text of a transfer ended by its body limit.
std::string bodyLimitError(int64_t limit);

// One running transfer; destroying it aborts it.
class WebTransfer {
 public:
  virtual ~WebTransfer() = default;
  // Once per PollAll while the state is not done, after the transport's pollFrame.
  virtual void poll() {}
  // Whether the next poll completes it without waiting for anything (a local read).
  virtual bool ready() const { return false; }
};

class WebTransport {
 public:
  virtual ~WebTransport() = default;
  // May fill `state` (even mark it done) at once: WebRequest looks at it only in PollAll.
  // `state` outlives the returned transfer.
  virtual std::unique_ptr<WebTransfer> start(const WebRequestInfo& request, WebTransferState& state) = 0;
  // Once per PollAll while any request of this transport runs.
  virtual void pollFrame() {}
  // Between frames, main thread: blocks until a running transfer of this
  // transport has work for the next poll, or until `deadline`. A
  // FrameWake::signal ends the wait early (as Activity or Timeout).
  virtual WaitResult waitForActivity(std::chrono::steady_clock::time_point deadline) {
    (void)deadline;
    return WaitResult::NothingToWaitFor;
  }
};

// "OK", "Not Found", ... for building status lines; "" for unknown codes.
const char* httpReasonPhrase(long code);

struct ScriptedResponse {
  long code = 200;
  HeaderList headers;
  std::string body;
  std::string error;        // a transport error (then code and body are ignored)
  int delayFrames = 0;      // polls before completion (0 = done at the first poll); -1 = never completes
  int64_t bytesPerFrame = 0;  // > 0: the body trickles in at this rate per poll before completing
};

// Answers requests from a script: exact URL first, then the handler, then the
// fallback transport; anything else gets "HTTP/1.1 404 Not Found".
class ScriptedWebTransport : public WebTransport {
 public:
  using Handler = std::function<std::optional<ScriptedResponse>(const WebRequestInfo&)>;

  void respond(std::string url, ScriptedResponse response);
  void setHandler(Handler handler);
  void setFallback(std::shared_ptr<WebTransport> fallback);
  // Every request started so far, in order.
  const std::vector<WebRequestInfo>& requests() const { return requests_; }
  // How many of them are still running.
  size_t running() const { return *running_; }

  std::unique_ptr<WebTransfer> start(const WebRequestInfo& request, WebTransferState& state) override;
  void pollFrame() override;

 private:
  std::map<std::string, ScriptedResponse> responses_;
  Handler handler_;
  std::shared_ptr<WebTransport> fallback_;
  std::vector<WebRequestInfo> requests_;
  std::shared_ptr<size_t> running_ = std::make_shared<size_t>(0);
};

}  // namespace engine
