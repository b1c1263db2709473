// A loopback HTTP CONNECT proxy for the client tests (Asio and Beast, on its
// own thread): it records every request it reads, asks for Basic credentials
// when given some, and relays bytes both ways between the client and the
// target once the tunnel stands.
#pragma once

#include <boost/beast/http.hpp>

#include "network/net_test_peer.h"

namespace net_test {

// Accepts clients on a loopback port, reads one HTTP request from each and keeps a copy of it for
// the test. A request that is not CONNECT, has the wrong credentials or names no port is refused;
// otherwise the target is resolved and connected, and the reply tells the client how that went.
// After a 200 the session turns into two copy loops, one for each direction, until either side
// ends. Each step starts the next from its completion handler on the one peer thread, and the
// handlers share ownership of the session, so it goes away when the last of them is done.
class ConnectProxy : public PeerBase {
 public:
  struct Request {
    std::string method;
    std::string target;
    std::string host;
    std::string authorization;  // the Proxy-Authorization field, "" when absent
  };

  // `authorization`: the Proxy-Authorization value it accepts ("" accepts any request).
  explicit ConnectProxy(std::string authorization = "")
      : authorization_(std::move(authorization)), acceptor_(io_), resolver_(io_) {
    listenOn(acceptor_);
    accept();
    startThread();
  }
  ~ConnectProxy() override { stopThread(); }

  std::string url(const std::string& credentials = "") const {
    return "http://" + (credentials.empty() ? "" : credentials + "@") + "127.0.0.1:" + std::to_string(port_);
  }

  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    // A copy taken under the lock, because the peer thread may append at any time.
    return requests_;
  }
  bool waitRequests(size_t n, int ms = 5000) {
    return waitFor([&] { return requests().size() >= n; }, ms);
  }

 private:
  using Body = boost::beast::http::empty_body;

  struct Session {
    // The target socket uses the client's executor, so the handlers of both run on the peer thread
    // and need no lock between them.
    explicit Session(tcp::socket s) : client(std::move(s)), server(client.get_executor()) {}
    tcp::socket client;
    tcp::socket server;
    // May hold bytes past the end of the request when the client sends on without waiting for the
    // reply.
    beast::flat_buffer buffer;
    boost::beast::http::request<Body> request;
    boost::beast::http::response<Body> reply;
    // One chunk per direction, because both copy loops are active at once and would overwrite a
    // shared one.
    std::array<uint8_t, 4096> up{}, down{};
  };

  void accept() {
    acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
      if (ec) return;
      auto s = std::make_shared<Session>(std::move(socket));
      boost::beast::http::async_read(s->client, s->buffer, s->request,
                                     [this, s](beast::error_code ec, size_t) { onRequest(s, ec); });
      // The next client is accepted without waiting for this one's request, so a slow client holds
      // up nobody else.
      accept();
    });
  }

  void onRequest(std::shared_ptr<Session> s, beast::error_code ec) {
    if (ec) return;
    namespace http = boost::beast::http;
    // Copied into strings of its own, since the parsed fields are views into the session's
    // request. An absent field reads as "".
    Request seen{std::string(s->request.method_string()), std::string(s->request.target()),
                 std::string(s->request[http::field::host]), std::string(s->request[http::field::proxy_authorization])};
    {
      std::lock_guard lock(mutex_);
      // Recorded before the checks, so refused requests are counted by waitRequests as well.
      requests_.push_back(seen);
    }
    if (s->request.method() != http::verb::connect) return answer(s, http::status::method_not_allowed, false);
    // The whole field value is compared, scheme included, so the expected text has to look like
    // "Basic ..." and not like a bare user and password.
    if (!authorization_.empty() && seen.authorization != authorization_)
      return answer(s, http::status::proxy_authentication_required, false);
    // The last colon, because an IPv6 target has others: "[::1]:81" splits into "[::1]" and "81".
    const size_t colon = seen.target.rfind(':');
    if (colon == std::string::npos) return answer(s, http::status::bad_request, false);
    std::string host = seen.target.substr(0, colon);
    // The resolver takes IPv6 addresses without brackets: "[::1]" has 5 characters, and substr(1,
    // 3) leaves "::1".
    if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
    resolver_.async_resolve(host, seen.target.substr(colon + 1),
                            [this, s](boost::system::error_code ec, tcp::resolver::results_type results) {
                              if (ec) return answer(s, boost::beast::http::status::bad_gateway, false);
                              // Tries the resolved addresses in turn until one connects. The 200
                              // is sent only after that, so a client that reads it has a target
                              // behind the tunnel.
                              asio::async_connect(s->server, results,
                                                  [this, s](boost::system::error_code ec, const tcp::endpoint&) {
                                                    answer(s, ec ? boost::beast::http::status::bad_gateway
                                                                 : boost::beast::http::status::ok,
                                                           !ec);
                                                  });
                            });
  }

  void answer(std::shared_ptr<Session> s, boost::beast::http::status status, bool tunnel) {
    namespace http = boost::beast::http;
    // 11 stands for HTTP/1.1 in Beast.
    s->reply = {status, 11};
    if (status == http::status::ok) s->reply.reason("Connection Established");
    if (status == http::status::proxy_authentication_required)
      s->reply.set(http::field::proxy_authenticate, "Basic realm=\"test\"");
    // Tells the client that a refusal ends with its header. A tunnel reply gets no length, because
    // the bytes after it already belong to the target.
    if (!tunnel) s->reply.set(http::field::content_length, "0");
    http::async_write(s->client, s->reply, [this, s, tunnel](beast::error_code ec, size_t) {
      if (ec || !tunnel) {
        boost::system::error_code ignored;
        // A refusal ends the connection, so a client that wants to try again with credentials has
        // to connect anew.
        s->client.shutdown(tcp::socket::shutdown_both, ignored);
        return;
      }
      // Bytes read past the request belong to the tunnel.
      if (s->buffer.size() > 0) {
        boost::system::error_code ignored;
        // Written synchronously before the copy loops start, so these early bytes reach the target
        // ahead of anything read later.
        asio::write(s->server, s->buffer.data(), ignored);
        s->buffer.consume(s->buffer.size());
      }
      relay(s, s->client, s->server, s->up);
      relay(s, s->server, s->client, s->down);
    });
  }

  // Copies from `from` to `to` until either side ends, then closes both.
  void relay(std::shared_ptr<Session> s, tcp::socket& from, tcp::socket& to, std::array<uint8_t, 4096>& chunk) {
    // The references point into the session, which the captured `s` keeps alive for as long as an
    // operation is pending.
    from.async_read_some(asio::buffer(chunk), [this, s, &from, &to, &chunk](boost::system::error_code ec, size_t n) {
      if (ec) return end(s);
      // The next read starts only when all n bytes are written, which keeps the order and lets the
      // chunk be reused.
      asio::async_write(to, asio::buffer(chunk.data(), n), [this, s, &from, &to, &chunk](boost::system::error_code ec, size_t) {
        if (ec) return end(s);
        relay(s, from, to, chunk);
      });
    });
  }

  // Closing both sockets makes the other direction's pending operation fail, and it then comes
  // here too. The second close is harmless because its error is ignored.
  static void end(const std::shared_ptr<Session>& s) {
    boost::system::error_code ignored;
    s->client.close(ignored);
    s->server.close(ignored);
  }

  std::string authorization_;
  tcp::acceptor acceptor_;
  tcp::resolver resolver_;
  std::vector<Request> requests_;  // guarded by mutex_
};

}  // namespace net_test
