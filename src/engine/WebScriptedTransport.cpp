// ScriptedWebTransport: answers web requests from a script, frame by frame,
// so subsystems that download can be tested without a server.
#include <algorithm>

#include "engine/WebTransport.h"

namespace engine {

// An unlisted code yields an empty string, not null, so a caller can test the first character.
const char* httpReasonPhrase(long code) {
  switch (code) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

std::string bodyLimitError(int64_t limit) {
  return "Response body larger than the limit of " + std::to_string(limit) + " bytes";
}

namespace {

// Replays one response over successive polls. It writes straight into the request's state, which
// must outlive it, and holds its own copy of the response, so a later respond() for the same URL
// does not affect it.
class ScriptedTransfer : public WebTransfer {
 public:
  ScriptedTransfer(ScriptedResponse response, WebTransferState& state, std::shared_ptr<size_t> running)
      : response_(std::move(response)), state_(state), running_(std::move(running)) {
    ++*running_;
    if (response_.error.empty()) state_.expected = static_cast<int64_t>(response_.body.size());
  }
  // A finished transfer was already taken off the count in poll(). An owner ending one early must
  // destroy it before setting done, or the count stays one too high.
  ~ScriptedTransfer() override {
    if (!state_.done) --*running_;
  }

  void poll() override {
    if (response_.delayFrames < 0) return;  // scripted to hang
    ++frames_;
    const int64_t total = static_cast<int64_t>(response_.body.size());
    // Only the count grows here; the body itself is handed over whole at the end. With 10 bytes at
    // 4 per frame, received goes 4, 8, 10, so a body limit of 5 ends the request at the second
    // poll.
    if (response_.error.empty() && response_.bytesPerFrame > 0 && state_.received < total)
      state_.received = std::min(total, state_.received + response_.bytesPerFrame);
    bool bodyIn = response_.bytesPerFrame <= 0 || state_.received >= total || !response_.error.empty();
    // Delay and delivery run side by side, and the longer one decides: a delay of 2 finishes at
    // the third poll at the earliest, a delay of 0 at the first.
    if (frames_ <= response_.delayFrames || !bodyIn) return;
    if (!response_.error.empty()) {
      state_.error = response_.error;
    } else {
      state_.responseCode = response_.code;
      state_.statusLine = "HTTP/1.1 " + std::to_string(response_.code);
      if (const char* reason = httpReasonPhrase(response_.code); *reason) state_.statusLine += std::string(" ") + reason;
      state_.headers = response_.headers;
      state_.body.assign(response_.body.begin(), response_.body.end());
      state_.received = total;
    }
    state_.done = true;
    --*running_;
  }

 private:
  ScriptedResponse response_;
  WebTransferState& state_;
  std::shared_ptr<size_t> running_;
  int frames_ = 0;
};

}  // namespace

void ScriptedWebTransport::respond(std::string url, ScriptedResponse response) {
  responses_[std::move(url)] = std::move(response);
}

void ScriptedWebTransport::setHandler(Handler handler) { handler_ = std::move(handler); }
void ScriptedWebTransport::setFallback(std::shared_ptr<WebTransport> fallback) { fallback_ = std::move(fallback); }

// Records the request, then takes the first source that answers: exact URL, handler (which may
// decline), fallback, and finally a 404. Fallback transfers are not in this transport's running
// count.
std::unique_ptr<WebTransfer> ScriptedWebTransport::start(const WebRequestInfo& request, WebTransferState& state) {
  requests_.push_back(request);
  if (auto it = responses_.find(request.url); it != responses_.end())
    return std::make_unique<ScriptedTransfer>(it->second, state, running_);
  if (handler_) {
    if (auto response = handler_(request)) return std::make_unique<ScriptedTransfer>(std::move(*response), state, running_);
  }
  if (fallback_) return fallback_->start(request, state);
  ScriptedResponse missing;
  missing.code = 404;
  missing.body = "Not Found";
  return std::make_unique<ScriptedTransfer>(std::move(missing), state, running_);
}

// PollAll sees only the transport a request was started on, so the fallback's shared work advances
// only if passed on here.
void ScriptedWebTransport::pollFrame() {
  if (fallback_) fallback_->pollFrame();
}

}  // namespace engine
