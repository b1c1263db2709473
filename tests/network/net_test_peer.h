// Loopback peers for the client tests: a TCP server and a WebSocket server
// (Beast) on their own thread, each recording what arrives and sending what
// the test tells it to, plus a bounded frame pump.
#pragma once

#include <chrono>
#include <condition_variable>
#include <array>
#include <deque>
#include <future>
#include <optional>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "network/CodecTestUtil.h"

namespace net_test {

using codec_test::Bytes;
namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

// Polls `done` every millisecond for at most `ms`.
inline bool waitFor(const std::function<bool()>& done, int ms = 5000) {
  // The steady clock keeps the limit right when the system time is changed.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    // Tested only after done() has returned false, so the condition is tried at least once even
    // with a limit of 0.
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// One accepted connection, as the peer sees it.
struct PeerConnection {
  // Guards the fields below: the peer thread writes them while the test thread reads them.
  std::mutex mutex;
  // Everything read so far, in order. For a WebSocket this is the payloads joined together,
  // without their boundaries.
  Bytes received;
  std::vector<Bytes> messages;  // WebSocket: one entry per message
  // Set when the pending read ends with any error, so a close from the peer's side sets it as
  // well.
  bool closedByClient = false;
};

// Holds what both servers share: one io_context run by one thread, and a record for each accepted
// connection. The test thread reads the records under locks and hands its own actions to the peer
// thread through runOnPeer. A derived class opens its acceptor and starts accepting before it
// calls startThread, and calls stopThread in its own destructor.
class PeerBase {
 public:
  // Derived members are already destroyed at this point, so the derived destructors stop the
  // thread first and this call then finds nothing to join.
  virtual ~PeerBase() { stopThread(); }

  int port() const { return port_; }

  size_t connections() const {
    std::lock_guard lock(mutex_);
    return connections_.size();
  }
  bool waitConnections(size_t n, int ms = 5000) {
    return waitFor([&] { return connections() >= n; }, ms);
  }
  // The shared pointer lets the caller read the record after the list lock is released; the record
  // has its own mutex.
  std::shared_ptr<PeerConnection> connection(size_t i) const {
    std::lock_guard lock(mutex_);
    return i < connections_.size() ? connections_[i] : nullptr;
  }
  Bytes received(size_t i) const {
    auto c = connection(i);
    // An index not accepted yet counts as empty, so waitReceived can be called before the client
    // has connected.
    if (!c) return {};
    std::lock_guard lock(c->mutex);
    // Returns a copy made under the lock, because the peer thread may still be appending.
    return c->received;
  }
  bool waitReceived(size_t i, size_t bytes, int ms = 5000) {
    return waitFor([&] { return received(i).size() >= bytes; }, ms);
  }
  bool closedByClient(size_t i) const {
    auto c = connection(i);
    if (!c) return false;
    std::lock_guard lock(c->mutex);
    return c->closedByClient;
  }
  bool waitClosedByClient(size_t i, int ms = 5000) {
    return waitFor([&] { return closedByClient(i); }, ms);
  }

 protected:
  void startThread() {
    // The work guard keeps run() from returning while no operation is pending.
    work_.emplace(io_.get_executor());
    thread_ = std::thread([this] { io_.run(); });
  }
  void stopThread() {
    // Makes a second call harmless, which happens each time a derived destructor is followed by
    // the base one.
    if (!thread_.joinable()) return;
    work_.reset();
    // Dropping the guard is not enough, since a pending accept or read would keep run() going.
    // stop() makes it return without waiting for them.
    io_.stop();
    thread_.join();
  }
  // Runs `f` on the peer thread and waits for it.
  void runOnPeer(std::function<void()> f) {
    std::promise<void> done;
    asio::post(io_, [&] {
      f();
      done.set_value();
    });
    done.get_future().wait_for(std::chrono::seconds(5));
  }
  // Opens `acceptor` on a free port of `address`, which port() then names.
  void listenOn(tcp::acceptor& acceptor, const std::string& address = "127.0.0.1") {
    // Port 0 lets the system choose a free port, so tests do not collide over a fixed number.
    tcp::endpoint endpoint(asio::ip::make_address(address), 0);
    acceptor.open(endpoint.protocol());
    acceptor.set_option(asio::socket_base::reuse_address(true));
    acceptor.bind(endpoint);
    // From here the system completes connections by itself, so a client can see itself connected
    // before the accept handler has run.
    acceptor.listen();
    port_ = acceptor.local_endpoint().port();
  }
  std::shared_ptr<PeerConnection> addConnection() {
    auto c = std::make_shared<PeerConnection>();
    std::lock_guard lock(mutex_);
    // The record is added in the same handler that stores the socket or stream, so both lists use
    // the same index.
    connections_.push_back(c);
    return c;
  }

  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<PeerConnection>> connections_;
  int port_ = 0;
};

class TcpPeer : public PeerBase {
 public:
  // io_ belongs to the base class and is therefore built before the acceptor that uses it.
  explicit TcpPeer(const std::string& address = "127.0.0.1") : acceptor_(io_) {
    listenOn(acceptor_, address);
    accept();
    // Started last: the calls above still run on the test thread and must not overlap with
    // handlers.
    startThread();
  }
  // Joins the thread while the acceptor and sockets still exist, because the handlers use them
  // through `this`.
  ~TcpPeer() override { stopThread(); }

  // Writes the bytes whole, in one write, to connection i.
  void send(size_t i, const Bytes& bytes) {
    runOnPeer([&] {
      boost::system::error_code ec;
      // An unknown index or a failed write is ignored, so a test may send to a client that has
      // already closed.
      if (i < sockets_.size()) asio::write(*sockets_[i], asio::buffer(bytes), ec);
    });
  }
  // Closes connection i from the peer side.
  void close(size_t i) {
    runOnPeer([&] {
      boost::system::error_code ec;
      if (i < sockets_.size()) sockets_[i]->close(ec);
    });
  }

 private:
  void accept() {
    acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
      // Ends the accept loop; no further accept is started after an error.
      if (ec) return;
      // Turns off Nagle's algorithm, so small writes leave at once and are not held back to be
      // joined with later ones.
      socket.set_option(tcp::no_delay(true));
      auto s = std::make_shared<tcp::socket>(std::move(socket));
      sockets_.push_back(s);
      read(s, addConnection());
      accept();
    });
  }
  void read(std::shared_ptr<tcp::socket> s, std::shared_ptr<PeerConnection> c) {
    // The handler holds the buffer, so the memory lives as long as the read that fills it.
    auto buffer = std::make_shared<std::array<uint8_t, 4096>>();
    s->async_read_some(asio::buffer(*buffer), [this, s, c, buffer](boost::system::error_code ec, size_t n) {
      std::lock_guard lock(c->mutex);
      if (ec) {
        c->closedByClient = true;
        return;
      }
      c->received.insert(c->received.end(), buffer->begin(), buffer->begin() + n);
      // Called with the lock held. That cannot deadlock, since async_read_some only starts the
      // read and its handler runs later from io_.run().
      read(s, c);
    });
  }

  tcp::acceptor acceptor_;
  std::vector<std::shared_ptr<tcp::socket>> sockets_;  // peer thread only
};

class WsPeer : public PeerBase {
 public:
  using Stream = beast::websocket::stream<beast::tcp_stream>;

  WsPeer() : acceptor_(io_) {
    listenOn(acceptor_);
    accept();
    startThread();
  }
  ~WsPeer() override { stopThread(); }

  // The path is only there to give clients a target; the peer accepts a handshake for any path.
  std::string url() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/game"; }

  // One binary message to connection i.
  void send(size_t i, const Bytes& bytes, bool binary = true) {
    runOnPeer([&] {
      beast::error_code ec;
      // A message for an unknown or already closed stream is dropped without a sign to the caller.
      if (i >= streams_.size() || !streams_[i]->is_open()) return;
      streams_[i]->binary(binary);
      streams_[i]->write(asio::buffer(bytes), ec);
    });
  }
  void close(size_t i) {
    runOnPeer([&] {
      beast::error_code ec;
      if (i < streams_.size()) streams_[i]->close(beast::websocket::close_code::going_away, ec);
    });
  }
  std::vector<Bytes> messages(size_t i) const {
    auto c = connection(i);
    if (!c) return {};
    std::lock_guard lock(c->mutex);
    return c->messages;
  }
  bool waitMessages(size_t i, size_t n, int ms = 5000) {
    return waitFor([&] { return messages(i).size() >= n; }, ms);
  }

 private:
  void accept() {
    acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
      if (ec) return;
      auto ws = std::make_shared<Stream>(std::move(socket));
      // Synchronous on the peer thread: the test talks to one client at a time.
      ws->accept(ec);
      // Only a completed handshake gets an index, so connections() does not count sockets that
      // failed to become WebSockets.
      if (!ec) {
        streams_.push_back(ws);
        read(ws, addConnection());
      }
      accept();
    });
  }
  void read(std::shared_ptr<Stream> ws, std::shared_ptr<PeerConnection> c) {
    // A fresh buffer for each read, so it holds exactly one message when the handler runs.
    auto buffer = std::make_shared<beast::flat_buffer>();
    ws->async_read(*buffer, [this, ws, c, buffer](beast::error_code ec, size_t) {
      std::lock_guard lock(c->mutex);
      if (ec) {
        c->closedByClient = true;
        return;
      }
      // flat_buffer keeps its bytes in one contiguous block, so a pointer and a size cover the
      // message.
      const auto* p = static_cast<const uint8_t*>(buffer->cdata().data());
      c->messages.emplace_back(p, p + buffer->size());
      c->received.insert(c->received.end(), p, p + buffer->size());
      read(ws, c);
    });
  }

  tcp::acceptor acceptor_;
  std::vector<std::shared_ptr<Stream>> streams_;  // peer thread only
};

}  // namespace net_test
