// A small scripted HTTP/1.1 server on 127.0.0.1 for web tests: each request is
// answered by a handler that says what to send and how (delays, trickled
// bodies, a body cut short, no Content-Length, another announced length, a
// body that never ends). Blocking Asio + Beast, one
// thread per connection; the destructor wakes and joins every thread.
#pragma once

#include <sys/socket.h>

#include <utility>  // Boost 1.74's Asio needs it under C++20

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace webtest {

struct Request {
  std::string method;
  std::string target;
  std::string body;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? "" : it->second;
  }
};

struct Reply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int delayMs = 0;               // wait before sending anything
  int64_t sendOnly = -1;         // send only this many body bytes, then close
  bool noContentLength = false;  // body ends when the connection closes
  size_t chunkSize = 0;          // > 0: send the body in pieces of this size ...
  int chunkDelayMs = 0;          // ... with this pause after each
  int64_t announce = -1;         // >= 0: the Content-Length sent, whatever the body
  int64_t endless = 0;           // > 0: after the body, filler bytes until the client hangs up (at most this many)
};

class Server {
 public:
  using Handler = std::function<Reply(const Request&)>;

  explicit Server(Handler handler) : handler_(std::move(handler)), acceptor_(io_) {
    namespace asio = boost::asio;
    asio::ip::tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(ep.protocol());
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    acceptor_.bind(ep);
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    acceptThread_ = std::thread([this] { acceptLoop(); });
  }

  ~Server() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    if (acceptThread_.joinable()) acceptThread_.join();
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      for (auto& s : sockets_) ::shutdown(s->native_handle(), SHUT_RDWR);
      threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
  }

  int port() const { return port_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  int connections() const { return connections_.load(); }
  // Body bytes written to sockets so far, every reply counted.
  int64_t bytesSent() const { return bytesSent_.load(); }

 private:
  void acceptLoop() {
    for (;;) {
      auto socket = std::make_shared<boost::asio::ip::tcp::socket>(io_);
      boost::system::error_code ec;
      acceptor_.accept(*socket, ec);
      std::lock_guard lock(mutex_);
      if (ec || stopping_) return;
      ++connections_;
      sockets_.push_back(socket);  // kept open until the end so its descriptor is never reused under us
      threads_.emplace_back([this, socket] { serve(*socket); });
    }
  }

  // Sleeps unless the server stops first; false when stopping.
  bool pause(int ms) {
    std::unique_lock lock(mutex_);
    return !wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
  }

  void serve(boost::asio::ip::tcp::socket& socket) {
    namespace http = boost::beast::http;
    boost::beast::flat_buffer buffer;
    for (;;) {
      http::request<http::string_body> req;
      boost::system::error_code ec;
      http::read(socket, buffer, req, ec);
      if (ec) break;
      Request r;
      r.method = std::string(req.method_string());
      r.target = std::string(req.target());
      r.body = req.body();
      for (const auto& field : req) {
        std::string name(field.name_string());
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        r.headers[name] = std::string(field.value());
      }
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(r);
      }
      Reply reply = handler_(r);
      if (reply.delayMs > 0 && !pause(reply.delayMs)) break;
      http::response<http::empty_body> res;
      res.version(11);
      res.result(static_cast<unsigned>(reply.status));
      for (const auto& [n, v] : reply.headers) res.set(n, v);
      bool closeAfter = reply.noContentLength || reply.sendOnly >= 0 || reply.endless > 0 || !req.keep_alive();
      if (reply.announce >= 0) res.content_length(static_cast<uint64_t>(reply.announce));
      else if (!reply.noContentLength) res.content_length(reply.body.size());
      res.keep_alive(!closeAfter);
      http::response_serializer<http::empty_body> sr(res);
      http::write_header(socket, sr, ec);
      if (ec) break;
      bool isHead = req.method() == http::verb::head;
      size_t total = isHead ? 0 : reply.body.size();
      if (reply.sendOnly >= 0) total = std::min(total, static_cast<size_t>(reply.sendOnly));
      size_t step = reply.chunkSize > 0 ? reply.chunkSize : std::max<size_t>(total, 1);
      bool ok = true;
      for (size_t sent = 0; sent < total && ok;) {
        size_t n = std::min(step, total - sent);
        boost::asio::write(socket, boost::asio::buffer(reply.body.data() + sent, n), ec);
        if (ec) ok = false;
        sent += n;
        bytesSent_ += static_cast<int64_t>(n);
        if (ok && reply.chunkDelayMs > 0 && sent < total && !pause(reply.chunkDelayMs)) ok = false;
      }
      if (ok && !isHead && reply.endless > 0) {
        const std::string filler(64 * 1024, 'z');
        for (int64_t more = 0; more < reply.endless && !ec;) {
          const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(filler.size()), reply.endless - more));
          const size_t written = boost::asio::write(socket, boost::asio::buffer(filler.data(), n), ec);
          more += static_cast<int64_t>(written);
          bytesSent_ += static_cast<int64_t>(written);
        }
        ok = false;
      }
      if (!ok || closeAfter) break;
    }
    boost::system::error_code ignored;
    socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
  }

  Handler handler_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  int port_ = 0;
  std::thread acceptThread_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
  std::vector<std::shared_ptr<boost::asio::ip::tcp::socket>> sockets_;
  std::vector<Request> requests_;
  std::atomic<int> connections_{0};
  std::atomic<int64_t> bytesSent_{0};
};

}  // namespace webtest
