// The translation service stand-in on cpp-httplib (with OpenSSL for TLS).
#include "tools/TranslateServer.h"

#include <httplib.h>

#include <chrono>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>

#include "engine/Log.h"
#include "tools/Faults.h"
#include "tools/UrlParts.h"

namespace tools {

namespace {

// Answers translation requests over HTTP or HTTPS from a small phrase table. start() binds the
// port on the caller's thread, then runs the accept loop on a thread of its own; handlers run on
// the server's threads, so the request log is shared under a mutex. Each request first gets its
// normal answer, which an injected fault may then replace, and is recorded with its key value
// removed. stop() and the destructor both end in Impl::shutdown.
constexpr const char* kPath = "/language/translate/v2";

// A few lines of chat in a few languages; everything else comes back tagged.
const std::map<std::pair<std::string, std::string>, std::string>& table() {
  // Built once on first use and never changed, so handler threads can read it without a lock.
  // Lookups are exact: "Hello" does not match "hello".
  static const std::map<std::pair<std::string, std::string>, std::string> t = {
      {{"hello", "fr"}, "bonjour"},       {{"hello", "de"}, "hallo"},
      {{"hello", "es"}, "hola"},          {{"good game", "fr"}, "bien joué"},
      {{"good game", "de"}, "gutes Spiel"}, {{"good game", "es"}, "buen juego"},
      {{"thank you", "fr"}, "merci"},     {{"thank you", "de"}, "danke"},
      {{"see you", "fr"}, "à bientôt"},   {{"hello", "zh-CN"}, "你好"},
  };
  return t;
}

// JSON text that survives any bytes a client sent (bad UTF-8 is replaced).
std::string dumpJson(const nlohmann::json& json) {
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string errorBody(int code, const std::string& message) {
  return dumpJson({{"error", {{"code", code}, {"message", message}}}});
}

// Each item of the query of `target` ("name=value", as written), in the order sent.
template <class F>
void forEachQueryItem(const std::string& target, F&& each) {
  const size_t q = target.find('?');
  if (q == std::string::npos) return;
  size_t at = q + 1;
  // `<=` lets a trailing empty item through: "?a=1&" yields "a=1" and then "". WithoutKey needs it
  // to rebuild the query as it was sent.
  while (at <= target.size()) {
    size_t end = target.find('&', at);
    if (end == std::string::npos) end = target.size();
    each(target.substr(at, end - at));
    at = end + 1;
  }
}

// The names of the query's parameters in the order sent (as written, not decoded).
std::vector<std::string> parameterNames(const std::string& target) {
  std::vector<std::string> names;
  forEachQueryItem(target, [&](const std::string& item) {
    // Without '=', find gives npos and the whole item is the name: "q=hi&flag" gives "q" and
    // "flag".
    if (!item.empty()) names.push_back(item.substr(0, item.find('=')));
  });
  return names;
}

}  // namespace

struct TranslateService::Impl {
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  TranslateServiceOptions options;
  int port = 0;
  bool tls = false;
  // Guards `requests` alone; start() sets the other fields before the listening thread exists.
  mutable std::mutex mutex;
  // Not cleared by shutdown(), so the log carries over a stop and a new start.
  std::vector<TranslateServiceRequest> requests;

  void answer(const httplib::Request& req, httplib::Response& res) {
    TranslateServiceRequest record;
    // Recorded before any check, so refused requests show up in the log as well.
    record.target = WithoutKey(req.target);
    record.parameters = parameterNames(req.target);
    record.q = req.get_param_value("q");
    record.targetLanguage = req.get_param_value("target");
    record.sourceLanguage = req.get_param_value("source");
    record.cid = req.get_param_value("cid");
    record.keyGiven = req.has_param("key");

    // Fault rules see the path without its leading slashes: "language/translate/v2".
    std::string path = req.path;
    while (!path.empty() && path.front() == '/') path.erase(0, 1);
    Fault fault;
    if (options.faults) {
      if (auto set = options.faults()) fault = set->select("translate", path);
    }
    const char* json = "application/json; charset=UTF-8";
    // The first failing check decides: a wrong path with a wrong key gets 404, not 403. An empty
    // options.apiKey accepts a request with any key or none.
    if (req.path != kPath) {
      res.status = 404;
      res.set_content(errorBody(404, "Not Found"), json);
    } else if (!req.has_param("q") || !req.has_param("target")) {
      res.status = 400;
      res.set_content(errorBody(400, std::string("Missing required field ") + (req.has_param("q") ? "target" : "q")),
                      json);
    } else if (!options.apiKey.empty() && req.get_param_value("key") != options.apiKey) {
      res.status = 403;
      res.set_content(errorBody(403, "API key not valid. Please pass a valid API key."), json);
    } else {
      res.status = 200;
      const std::string text = Translation(record.q, record.targetLanguage);
      res.set_content(dumpJson({{"data", {{"translations", {{{"translatedText", text}}}}}}}), json);
    }
    // Applied last, so a fault overrides refusals as well as translations. Garbage is valid JSON
    // with status 200 but an empty list; other kinds leave the normal answer in place.
    if (fault.kind == FaultKind::Status) {
      res.status = fault.status;
      res.set_content(errorBody(fault.status, "Injected fault"), json);
    } else if (fault.kind == FaultKind::Garbage) {
      res.status = 200;
      res.set_content(R"({"data": {"translations": []}})", json);
    }
    record.status = res.status;
    const std::string faultText = fault.kind == FaultKind::None ? "" : describeFault(fault);
    // Called before the lock is taken, so the callback may call requests() without deadlock. It
    // also has to come before the record is moved away.
    if (options.onRequest) options.onRequest(req.method, record.target, res.status, faultText);
    std::lock_guard lock(mutex);
    requests.push_back(std::move(record));
  }

  // The order matters: stop() ends the accept loop, join() waits for its thread, and only then is
  // the server freed, since that thread holds a reference to it. With nothing started each step is
  // skipped, so repeated calls do no harm.
  void shutdown() {
    if (server) server->stop();
    if (thread.joinable()) thread.join();
    server.reset();
    port = 0;
  }
};

TranslateService::TranslateService() : impl_(std::make_unique<Impl>()) {}
TranslateService::~TranslateService() { stop(); }

bool TranslateService::start(const TranslateServiceOptions& options, std::string* error) {
  // Failures leave through here, so no half-made server or thread remains when start() returns
  // false.
  auto failed = [&](const std::string& text) {
    impl_->shutdown();
    if (error) *error = text;
    return false;
  };
  if (impl_->server) return failed("the translation service is already running");
  // True when exactly one of the two is given; both empty means plain HTTP.
  if (options.certFile.empty() != options.keyFile.empty())
    return failed("the translation service needs both a TLS certificate and its key, or neither");
  impl_->options = options;
  impl_->tls = !options.certFile.empty();
  if (impl_->tls) {
    auto ssl = std::make_unique<httplib::SSLServer>(options.certFile.c_str(), options.keyFile.c_str());
    if (!ssl->is_valid())
      return failed("cannot load the TLS certificate " + options.certFile + " with the key " + options.keyFile);
    impl_->server = std::move(ssl);
  } else {
    impl_->server = std::make_unique<httplib::Server>();
  }
  httplib::Server& server = *impl_->server;
  // One request per connection: a stop never waits for an idle client's connection to time out.
  server.set_keep_alive_max_count(1);
  // Matches every GET path, so unknown ones also reach answer() and get its JSON 404 and a record.
  // The raw pointer stays valid because the destructor stops the server before impl_ goes.
  server.Get(".*", [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) { impl->answer(req, res); });
  if (options.port < 0 || options.port > 65535) return failed("bad translation service port");
  // Port 0 gives back the port the system picked, any other port gives itself, and a failed bind
  // gives -1.
  int port = options.port == 0 ? server.bind_to_any_port(options.bind) : (server.bind_to_port(options.bind, options.port) ? options.port : -1);
  if (port <= 0)
    return failed("cannot listen on " + options.bind + ":" + std::to_string(options.port) + " for translate");
  impl_->port = port;
  // Binding is already done, so a port in use is reported by start() itself and not lost on this
  // thread.
  impl_->thread = std::thread([&server] { server.listen_after_bind(); });
  // stop() does nothing to a server whose loop has not begun: wait for it (bounded).
  for (int i = 0; i < 5000 && !server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Reached after at most 5000 sleeps of 1 ms, about five seconds.
  if (!server.is_running()) return failed("the translation service did not start");
  return true;
}

void TranslateService::stop() { impl_->shutdown(); }
bool TranslateService::running() const { return impl_->server != nullptr; }
int TranslateService::port() const { return impl_->port; }
bool TranslateService::tls() const { return impl_->tls; }

std::string TranslateService::url() const {
  if (!impl_->server) return {};
  return std::string(impl_->tls ? "https" : "http") + "://" + impl_->options.urlHost + ":" + std::to_string(impl_->port);
}

std::vector<TranslateServiceRequest> TranslateService::requests() const {
  // The copy is made under the lock, so callers can read it while handlers add more.
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

std::string TranslateService::Translation(const std::string& text, const std::string& target) {
  // ("hello", "fr") gives "bonjour"; ("hi", "fr") is not in the table and gives "[fr] hi".
  if (auto it = table().find({text, target}); it != table().end()) return it->second;
  return "[" + target + "] " + text;
}

std::string TranslateService::WithoutKey(const std::string& target) {
  const size_t q = target.find('?');
  if (q == std::string::npos) return target;
  std::string out = target.substr(0, q + 1);
  bool first = true;
  forEachQueryItem(target, [&](std::string item) {
    const std::string name = item.substr(0, item.find('='));
    std::string decoded;
    // The name is also compared decoded, so "k%65y=abc" loses its value too and becomes "k%65y=".
    // "?q=hi&key=abc&target=fr" comes out as "?q=hi&key=&target=fr", with names and order kept.
    if (name == "key" || (PercentDecode(name, decoded) && decoded == "key")) item = name + "=";
    if (!first) out += '&';
    out += item;
    first = false;
  });
  return out;
}

}  // namespace tools
