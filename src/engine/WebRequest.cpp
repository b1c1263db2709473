// engine::WebRequest: the request object, the registry of running requests and
// the per-frame poll. Transfers themselves live in the transports.
#include "engine/WebRequest.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <new>

#include <curl/curl.h>

#include "engine/BodyFile.h"
#include "engine/CurlGlobal.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Text.h"
#include "engine/Time.h"

namespace engine {

namespace {

constexpr double kSaveGraceSeconds = 0.02;
constexpr double kShortestWaitSeconds = 0.0002;

std::shared_ptr<WebTransport>& transportOverride() {
  static std::shared_ptr<WebTransport> transport;
  return transport;
}

}  // namespace

const char* webMethodName(WebMethod method) {
  switch (method) {
    case WebMethod::Get: return "GET";
    case WebMethod::Head: return "HEAD";
    case WebMethod::Post: return "POST";
  }
  return "GET";
}

std::shared_ptr<Texture> DownloadHandler::texture() const {
  if (!textureTried_) {
    textureTried_ = true;
    texture_ = Texture::FromPng(data_.data(), data_.size());
  }
  return texture_;
}

struct WebRequest::Impl {
  WebRequestInfo info;
  bool wantsTexture = false;
  bool sent = false;
  bool done = false;
  std::string error;
  long responseCode = 0;
  HeaderList headers;
  DownloadHandler handler;
  int64_t finalBytes = 0;
  bool tooLarge = false;
  std::shared_ptr<detail::BodyFileJob> bodyFile;  // set by saveBodyTo before sending
  bool bodyFileClosing = false;  // the transfer is through; its file is being finished
  double closingSince = 0;       // unscaled game time when it went through
  bool closedAtSend = false;     // went through in SendWebRequest: its first poll treats it as through in that poll
  SavedBody saved;
  // The transport that started the transfer; kept so a test swapping transports
  // does not orphan requests already running.
  std::shared_ptr<WebTransport> transport;
  WebTransferState state;
  std::unique_ptr<WebTransfer> transfer;

  bool running() const { return sent && !done; }
  // Ends a transfer whose body went past the limit, whatever its transport.
  void checkBodyLimit();
  // This poll's bytes go to the writer.
  void handOffBody();
  // A saved body whose transfer is through: the writer closes and renames
  // it, and the request is done once the file is in place. False when the
  // transfer is not through, failed, or keeps its body in memory.
  bool beginClosing();
  void finish();
  void abort(const char* why);
  void unregister();
  static std::vector<Impl*>& registry();
};

// Requests sent and not yet done. Only PollAll, SendWebRequest and Dispose touch it.
std::vector<WebRequest::Impl*>& WebRequest::Impl::registry() {
  static auto* running = new std::vector<Impl*>();  // never destroyed: requests may outlive static destruction
  return *running;
}

void WebRequest::Impl::unregister() {
  auto& reg = registry();
  reg.erase(std::remove(reg.begin(), reg.end(), this), reg.end());
}

void WebRequest::Impl::checkBodyLimit() {
  const int64_t limit = info.maxBodyBytes;
  if (limit < 0 || info.method == WebMethod::Head || state.tooLarge) return;
  if (state.received <= limit) return;  // an announced length is the transport's to judge (a redirect's is no body)
  if (state.done && !state.error.empty()) return;  // failed anyway
  transfer.reset();  // before marking it done: a transport may count its own running transfers
  state.tooLarge = true;
  state.done = true;
  state.error = bodyLimitError(limit);
  state.body.clear();
}

void WebRequest::Impl::handOffBody() {
  if (!bodyFile || state.body.empty()) return;
  bodyFile->append(std::move(state.body));
  state.body.clear();
}

bool WebRequest::Impl::beginClosing() {
  if (!state.done || !bodyFile || !state.error.empty() || state.responseCode >= 400) return false;
  bodyFile->finish();
  bodyFileClosing = true;
  closingSince = Time::unscaledTime();
  return true;
}

void WebRequest::Impl::finish() {
  transfer.reset();
  transport.reset();
  done = true;
  responseCode = state.responseCode;
  headers = std::move(state.headers);
  finalBytes = state.received;
  tooLarge = state.tooLarge;
  if (tooLarge) state.body.clear();  // never part of a body
  if (bodyFileClosing) {
    bodyFile->wait();  // usually long done: the writers had a frame
    saved = bodyFile->result();
  } else if (bodyFile) {
    bodyFile->cancel();  // a failed transfer leaves the destination alone
  }
  handler.data_ = std::move(state.body);
  if (!state.error.empty()) {
    error = std::move(state.error);
  } else if (responseCode >= 400) {
    error = !state.statusLine.empty() ? state.statusLine : "HTTP " + std::to_string(responseCode);
  } else if (wantsTexture && !handler.texture()) {
    std::string why;
    Texture::FromPng(handler.data_.data(), handler.data_.size(), &why);
    error = "Failed to decode texture: " + why;
  }
}

void WebRequest::Impl::abort(const char* why) {
  if (!running()) return;
  transfer.reset();
  transport.reset();
  done = true;
  error = why;
  responseCode = 0;
  finalBytes = state.received;
  if (bodyFile) bodyFile->cancel();
  unregister();
}

WebRequest::WebRequest(WebMethod method, std::string url) : impl_(std::make_unique<Impl>()) {
  impl_->info.method = method;
  impl_->info.url = std::move(url);
}

WebRequest::~WebRequest() { Dispose(); }

std::unique_ptr<WebRequest> WebRequest::Get(std::string url) {
  return std::make_unique<WebRequest>(WebMethod::Get, std::move(url));
}

std::unique_ptr<WebRequest> WebRequest::Head(std::string url) {
  return std::make_unique<WebRequest>(WebMethod::Head, std::move(url));
}

std::unique_ptr<WebRequest> WebRequest::Post(std::string url, const FormFields& form) {
  auto request = std::make_unique<WebRequest>(WebMethod::Post, std::move(url));
  request->impl_->info.body = encodeForm(form);
  request->SetRequestHeader("Content-Type", "application/x-www-form-urlencoded");
  return request;
}

std::unique_ptr<WebRequest> WebRequest::GetTexture(std::string url) {
  auto request = Get(std::move(url));
  request->impl_->wantsTexture = true;
  return request;
}

void WebRequest::SetRequestHeader(std::string name, std::string value) {
  for (auto& [n, v] : impl_->info.headers) {
    if (EqualsIgnoreCase(n, name)) {
      v = std::move(value);
      return;
    }
  }
  impl_->info.headers.emplace_back(std::move(name), std::move(value));
}

void WebRequest::setTimeout(int seconds) { impl_->info.timeoutSeconds = std::max(0, seconds); }
int WebRequest::timeout() const { return impl_->info.timeoutSeconds; }

void WebRequest::setCaFile(std::string path) {
  if (!impl_->sent) impl_->info.caFile = std::move(path);
}
const std::string& WebRequest::caFile() const { return impl_->info.caFile; }

void WebRequest::saveBodyTo(std::string path, ExpectedBody expected) {
  if (impl_->sent) return;  // the first bytes may already be in memory
  impl_->bodyFile = std::make_shared<detail::BodyFileJob>(std::move(path), std::move(expected));
  impl_->state.sink = impl_->bodyFile.get();
}

void WebRequest::setSaveBacklog(size_t perBody, size_t total) { detail::BodyFileJob::setBacklog(perBody, total); }
size_t WebRequest::saveBacklogPerBody() { return detail::BodyFileJob::backlogPerBody(); }
size_t WebRequest::saveBacklogTotal() { return detail::BodyFileJob::backlogTotal(); }
size_t WebRequest::saveBacklogBytes() { return detail::BodyFileJob::backlogBytes(); }

const SavedBody& WebRequest::savedBody() const { return impl_->saved; }

void WebRequest::setMaxBodySize(int64_t bytes) {
  if (impl_->sent) return;
  impl_->info.maxBodyBytes = bytes < 0 ? -1 : bytes;
}
int64_t WebRequest::maxBodySize() const { return impl_->info.maxBodyBytes; }
bool WebRequest::bodyTooLarge() const { return impl_->tooLarge; }

WebRequest& WebRequest::SendWebRequest() {
  Impl& impl = *impl_;
  if (impl.sent) return *this;
  impl.sent = true;
  impl.transport = transportOverride() ? transportOverride() : defaultTransport();
  try {
    impl.transfer = impl.transport->start(impl.info, impl.state);
  } catch (const std::exception& e) {
    // Reported like any transport failure, at the next poll.
    impl.transfer.reset();
    impl.state.error = std::string("Cannot start request: ") + e.what();
    impl.state.done = true;
  }
  // A saved body that one poll reads whole without waiting (a package entry,
  // a local file) is read now, so its writer works while the frame goes on;
  // the request is done at a poll once the file is in place, as it would be.
  if (impl.bodyFile && impl.transfer && !impl.state.done && impl.transfer->ready()) {
    try {
      impl.transfer->poll();
    } catch (const std::exception& e) {
      impl.state.error = std::string("Request failed: ") + e.what();
      impl.state.done = true;
    }
    impl.checkBodyLimit();
    impl.handOffBody();
    impl.closedAtSend = impl.beginClosing();
  }
  Impl::registry().push_back(&impl);
  return *this;
}

void WebRequest::Dispose() {
  if (impl_) impl_->abort("Request aborted");
}

const std::string& WebRequest::url() const { return impl_->info.url; }
WebMethod WebRequest::method() const { return impl_->info.method; }
bool WebRequest::isSent() const { return impl_->sent; }
bool WebRequest::isDone() const { return impl_->done; }
const std::string& WebRequest::error() const { return impl_->error; }
long WebRequest::responseCode() const { return impl_->responseCode; }

int64_t WebRequest::downloadedBytes() const {
  return impl_->done ? impl_->finalBytes : impl_->state.received;
}

float WebRequest::downloadProgress() const {
  if (impl_->done) return 1.0f;
  const auto& st = impl_->state;
  if (st.expected <= 0) return 0.0f;
  return std::clamp(static_cast<float>(static_cast<double>(st.received) / static_cast<double>(st.expected)), 0.0f, 1.0f);
}

std::string WebRequest::GetResponseHeader(std::string_view name) const {
  for (const auto& [n, v] : impl_->headers)
    if (EqualsIgnoreCase(n, name)) return v;
  return {};
}

const HeaderList& WebRequest::responseHeaders() const { return impl_->headers; }
const DownloadHandler& WebRequest::downloadHandler() const { return impl_->handler; }

std::vector<uint8_t> WebRequest::takeBody() {
  if (!impl_->done) return {};
  impl_->handler.texture_.reset();
  impl_->handler.textureTried_ = false;
  return std::move(impl_->handler.data_);
}

void WebRequest::PollAll() {
  auto& reg = Impl::registry();
  if (reg.empty()) return;
  // Each transport advances its shared work (one multi handle) once per frame.
  std::vector<WebTransport*> transports;
  for (Impl* impl : reg) {
    WebTransport* t = impl->transport.get();
    if (t && std::find(transports.begin(), transports.end(), t) == transports.end()) transports.push_back(t);
  }
  for (WebTransport* t : transports) {
    try {
      t->pollFrame();
    } catch (const std::exception& e) {
      Log::error(std::string("web transport poll failed: ") + e.what());
    }
  }
  // No user code runs below, so the registry cannot change while we walk a copy.
  std::vector<Impl*> snapshot = reg;
  std::vector<Impl*> closing;  // bodies whose last byte came in this poll
  for (Impl* impl : snapshot) {
    if (impl->bodyFileClosing && impl->closedAtSend) {
      // Read whole when it was sent: done now when its writer is through,
      // else taken as one whose last byte came in this poll.
      impl->closedAtSend = false;
      if (impl->bodyFile->idle()) {
        impl->finish();
        impl->unregister();
      } else {
        closing.push_back(impl);
      }
      continue;
    }
    if (impl->bodyFileClosing) {
      // Not through within an earlier frame's budget: frames run on while the
      // writer finishes, for up to a frame of game time at 50 fps; then this
      // one waits for it.
      if (!impl->bodyFile->idle() && Time::unscaledTime() - impl->closingSince < kSaveGraceSeconds) continue;
      impl->finish();
      impl->unregister();
      continue;
    }
    if (!impl->state.done && impl->transfer) {
      try {
        impl->transfer->poll();
      } catch (const std::exception& e) {
        impl->state.error = std::string("Request failed: ") + e.what();
        impl->state.done = true;
      }
    }
    impl->checkBodyLimit();
    impl->handOffBody();
    if (impl->state.done) {
      if (impl->beginClosing()) {
        // Done once the writer has put the file in place (below).
        closing.push_back(impl);
        continue;
      }
      impl->finish();
      impl->unregister();
    }
  }
  // What the frame can spare: at a fixed frame rate the writers are usually
  // through within it and the file is done in this frame, as it would be if
  // this thread had written it; at an uncapped rate the frames run on instead.
  const double budget = closing.empty() ? 0 : Engine::instance().clock().waitBudget();
  // A sleep shorter than the system's timer slack would oversleep its budget.
  if (budget < kShortestWaitSeconds) return;
  const bool forever = std::isinf(budget);
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(forever ? 0 : budget));
  for (Impl* impl : closing) {
    if (forever) {
      impl->bodyFile->wait();
    } else if (!impl->bodyFile->waitUntil(deadline)) {
      continue;
    }
    impl->finish();
    impl->unregister();
  }
}

size_t WebRequest::activeCount() { return Impl::registry().size(); }

size_t WebRequest::readyCount() {
  size_t ready = 0;
  for (const Impl* impl : Impl::registry()) {
    if (impl->bodyFileClosing)
      ready += impl->bodyFile->idle() ? 1 : 0;
    else
      ready += impl->state.done || !impl->transfer || impl->transfer->ready() ? 1 : 0;
  }
  return ready;
}

WaitResult WebRequest::waitForTransfers(std::chrono::steady_clock::time_point deadline) {
  std::vector<WebTransport*> transports;
  for (const Impl* impl : Impl::registry()) {
    WebTransport* t = impl->transport.get();
    if (t && !impl->bodyFileClosing && std::find(transports.begin(), transports.end(), t) == transports.end())
      transports.push_back(t);
  }
  // One transport blocks (there is mostly only the real one); any others are asked without waiting.
  WaitResult result = WaitResult::NothingToWaitFor;
  for (WebTransport* t : transports) {
    const auto until = result == WaitResult::NothingToWaitFor ? deadline : std::chrono::steady_clock::now();
    WaitResult r = WaitResult::NothingToWaitFor;
    try {
      r = t->waitForActivity(until);
    } catch (const std::exception& e) {
      Log::error(std::string("web transport wait failed: ") + e.what());
    }
    if (r == WaitResult::Activity) return r;
    if (r == WaitResult::Timeout) result = r;
  }
  return result;
}

void WebRequest::setTransportForTests(std::shared_ptr<WebTransport> transport) {
  transportOverride() = std::move(transport);
}

std::string WebRequest::EscapeURL(std::string_view text) {
  // libcurl's encoder: everything but RFC 3986's unreserved characters, as %XX.
  detail::ensureCurlGlobalInit();
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const size_t piece = std::min<size_t>(text.size() - at, 1u << 30);
    char* escaped = curl_easy_escape(nullptr, text.data() + at, static_cast<int>(piece));
    if (!escaped) throw std::bad_alloc();
    out += escaped;
    curl_free(escaped);
    at += piece;
  }
  return out;
}

std::string WebRequest::encodeForm(const FormFields& form) {
  std::string body;
  for (const auto& [key, value] : form) {
    if (!body.empty()) body.push_back('&');
    body += EscapeURL(key);
    body.push_back('=');
    body += EscapeURL(value);
  }
  return body;
}

}  // namespace engine
