// The WebSocket client on Boost.Beast. One connection is one coroutine on the
// completion thread: resolve, connect, (a CONNECT tunnel through the
// engine's proxy,) (TLS handshake,) WebSocket handshake, each under its own
// time limit, then a read loop; writes are queued beside it so only one is
// outstanding. The message size cap is the frame cap of the TCP client, so
// neither transport buffers more than the setting allows.
#include "network/WebSocketClient.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <exception>
#include <optional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "engine/Log.h"
#include "engine/Text.h"
#include "engine/WebProxy.h"
#include "core/AppConst.h"
#include "core/HostLog.h"
#include "network/CodecUtil.h"
#include "network/NetIo.h"
#include "network/NetworkManager.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

class WebSocketClient::Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(std::shared_ptr<MessageCodec> codec, NetSettings settings, Url url, std::optional<engine::WebProxy> proxy)
      : codec(std::move(codec)), settings(std::move(settings)), url(std::move(url)), proxy(std::move(proxy)),
        link(std::make_shared<netio::Link>()) {}
  virtual ~Connection() = default;

  virtual void Start() = 0;
  virtual void Write(std::vector<uint8_t> bytes) = 0;
  virtual void Shutdown() = 0;

  std::shared_ptr<MessageCodec> codec;
  NetSettings settings;
  Url url;
  std::optional<engine::WebProxy> proxy;  // the tunnel's proxy, when the engine has one for this host
  std::shared_ptr<netio::Link> link;
  std::atomic<bool> open{false};
  std::atomic<bool> settled{false};  // opened, or failed on the way
  // A message is being decoded: an answer it took off the unanswered list
  // is not in the queue yet.
  std::atomic<int> handingOver{0};

 protected:
  void Fail(const std::string& text) {
    open = false;
    settled = true;
    if (link->live()) engine::Log::error("-An error occured: " + text + "\n");
  }

  void Opened() {
    open = true;
    engine::Log::info("websocket connect success");
    std::lock_guard lock(NetworkManager::LockObject());
    link->OnMain([] { AppConst::loggedIn = true; });
    link->Event(Protocal::Connect, "");
    // Settled only with 101 in the queue: until then the main thread expects it.
    settled = true;
  }

  // One binary message: its frames go to the queue, pausing while the queue
  // is over the receive budget. False when the stream lost its framing.
  asio::awaitable<bool> Received(const uint8_t* data, size_t size) {
    messages_.clear();
    ++handingOver;
    FrameDecoder::Result result =
        codec->Receive(data, size, [&](int event, std::string text) { messages_.emplace_back(event, std::move(text)); });
    co_await netio::HandOver(*link, room, messages_, settings.receiveBudgetBytes);
    --handingOver;
    if (!result.ok) Fail(result.error);
    co_return result.ok;
  }

  // The reads' pause while the queue is over the receive budget.
  netio::RoomWait room;

 private:
  std::vector<std::pair<int, std::string>> messages_;  // the message being handed over
};

namespace {

bool isIpLiteral(const std::string& host) {
  boost::system::error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

// host:port as a request names it, an IPv6 host in brackets.
std::string authority(const std::string& host, const std::string& port) {
  return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + port;
}

// "Basic " + base64(user:password).
std::string basicCredentials(const engine::WebProxy& proxy) {
  return "Basic " + CodecUtil::Base64Encode(proxy.user + ":" + proxy.password);
}

template <class Stream>
class WsConnection : public WebSocketClient::Connection {
 public:
  static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

  WsConnection(std::shared_ptr<MessageCodec> codec, NetSettings settings, WebSocketClient::Url url,
               std::optional<engine::WebProxy> proxy, std::shared_ptr<ssl::context> tls)
      : Connection(std::move(codec), std::move(settings), std::move(url), std::move(proxy)), tls_(std::move(tls)),
        resolver_(netio::Context()), ws_(makeStream()) {}

  void Start() override {
    // What escapes the coroutine goes where an escaping handler goes: the completion thread's log.
    asio::co_spawn(netio::Context(), Run(shared()), [](std::exception_ptr e) {
      if (e) std::rethrow_exception(e);
    });
  }

  void Write(std::vector<uint8_t> bytes) override {
    if (!open) return;
    writes_.push_back(std::move(bytes));
    if (!writing_) WriteNext();
  }

  void Shutdown() override {
    open = false;
    resolver_.cancel();
    room.Cancel();
    if (ws_.is_open()) {
      auto self = shared();
      ws_.async_close(websocket::close_code::normal, [self](const beast::error_code&) { self->CloseSocket(); });
    } else {
      CloseSocket();
    }
  }

 private:
  std::shared_ptr<WsConnection> shared() { return std::static_pointer_cast<WsConnection>(shared_from_this()); }

  websocket::stream<Stream> makeStream() {
    if constexpr (kTls) {
      return websocket::stream<Stream>(netio::Context(), *tls_);
    } else {
      return websocket::stream<Stream>(netio::Context());
    }
  }

  // The connection's one coroutine: the connect, then the reads. `self`, a
  // parameter so the frame holds it before the body first runs, keeps the
  // connection alive as long as the coroutine.
  asio::awaitable<void> Run(std::shared_ptr<WsConnection> self) {
    try {
      co_await Open();
    } catch (const netio::Abandoned&) {
      Shutdown();
      co_return;
    } catch (const netio::StepFailed& e) {
      // Logged only: the scripts notice the missing 101.
      Fail(e.what());
      co_return;
    }
    Opened();
    co_await Read();
  }

  // The stream steps' time limit (the resolve keeps its own).
  void Limit() {
    auto& stream = beast::get_lowest_layer(ws_);
    if (settings.stepTimeoutMs > 0) stream.expires_after(std::chrono::milliseconds(settings.stepTimeoutMs));
    else stream.expires_never();
  }

  // Resolve, connect, CONNECT through the proxy, TLS handshake, WebSocket
  // handshake: each step under its own time limit.
  asio::awaitable<void> Open() {
    beast::error_code ec;
    auto token = asio::redirect_error(asio::use_awaitable, ec);
    auto& stream = beast::get_lowest_layer(ws_);

    // Resolve: through a proxy the first hop is the proxy itself.
    const std::string host = proxy ? proxy->host : url.host;
    const std::string port = proxy ? std::to_string(proxy->port) : url.port;
    tcp::resolver::results_type addresses;
    {
      netio::StepDeadline deadline(settings.stepTimeoutMs, [this] { resolver_.cancel(); });
      addresses = co_await resolver_.async_resolve(host, port, token);
      deadline.settle(ec, beast::error::timeout);
    }
    netio::CheckStep(*link, ec);

    // Connect.
    Limit();
    co_await stream.async_connect(addresses, token);
    netio::CheckStep(*link, ec);
    beast::error_code ignored;
    stream.socket().set_option(tcp::no_delay(true), ignored);

    // The tunnel then carries the TLS and WebSocket handshakes as a direct
    // connection would.
    if (proxy) co_await Tunnel();

    // TLS handshake, checking the certificate against the server's name.
    if constexpr (kTls) {
      auto& tls = ws_.next_layer();
      if (!isIpLiteral(url.host)) SSL_set_tlsext_host_name(tls.native_handle(), url.host.c_str());
      tls.set_verify_mode(ssl::verify_peer);
      tls.set_verify_callback(ssl::host_name_verification(url.host));
      Limit();
      co_await tls.async_handshake(ssl::stream_base::client, token);
      netio::CheckStep(*link, ec);
    }

    // WebSocket handshake: the stream keeps its own time-outs from here on.
    stream.expires_never();
    websocket::stream_base::timeout timeouts = websocket::stream_base::timeout::suggested(beast::role_type::client);
    timeouts.handshake_timeout =
        settings.stepTimeoutMs > 0 ? std::chrono::milliseconds(settings.stepTimeoutMs) : websocket::stream_base::none();
    ws_.set_option(timeouts);
    ws_.read_message_max(static_cast<size_t>(std::max(0, settings.maxMessageBytes)));
    ws_.binary(true);
    std::string hostField = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
    const bool defaultPort = url.port == (kTls ? "443" : "80");
    if (!defaultPort) hostField += ":" + url.port;
    // Status 0 until a response is read: a response type starts at 200 OK,
    // which a handshake cut short would otherwise report as the server's answer.
    websocket::response_type response;
    response.result(0);
    co_await ws_.async_handshake(response, hostField, url.target, token);
    if (ec && link->live()) {
      const unsigned status = response.result_int();
      if (status != 0 && status != 101) throw netio::StepFailed(refusal(status, response.reason()));
    }
    netio::CheckStep(*link, ec);
  }

  // CONNECT to the server through the proxy, with the proxy's credentials.
  // The request and the reply share one time limit.
  asio::awaitable<void> Tunnel() {
    beast::error_code ec;
    auto token = asio::redirect_error(asio::use_awaitable, ec);
    auto& stream = beast::get_lowest_layer(ws_);
    Limit();
    {
      // The credentials are kept no longer than the write.
      const std::string target = authority(url.host, url.port);
      http::request<http::empty_body> request{http::verb::connect, target, 11};
      request.set(http::field::host, target);
      if (proxy->hasCredentials()) request.set(http::field::proxy_authorization, basicCredentials(*proxy));
      co_await http::async_write(stream, request, token);
    }
    netio::CheckStep(*link, ec);
    http::response_parser<http::empty_body> reply;
    reply.skip(true);  // a reply to CONNECT has no body
    beast::flat_buffer buffer;
    co_await http::async_read_header(stream, buffer, reply, token);
    stream.expires_never();
    netio::CheckStep(*link, ec);
    const auto& answer = reply.get();
    if (answer.result_int() / 100 != 2) throw netio::StepFailed(refusal(answer.result_int(), answer.reason()));
    // The client speaks first in both handshakes: bytes here are not ours.
    if (buffer.size() != 0) throw netio::StepFailed("the proxy sent data before the tunnel was used");
  }

  static std::string refusal(unsigned status, beast::string_view reason) {
    return "Unknown Error Status Code from Server: " + std::to_string(status) + " and Message: " + std::string(reason);
  }

  // Text messages are not part of the protocol.
  asio::awaitable<void> Read() {
    beast::error_code ec;
    auto token = asio::redirect_error(asio::use_awaitable, ec);
    for (;;) {
      // No read while the queue is over the budget: the kernel's flow control holds the server back.
      co_await room.Wait(settings.receiveBudgetBytes);
      if (!link->live()) co_return;
      co_await ws_.async_read(buffer_, token);
      if (!link->live()) co_return;
      if (ec) {
        open = false;
        if (ec == websocket::error::closed) {
          engine::Log::error("ws closed." + std::string(ws_.reason().reason.data(), ws_.reason().reason.size()));
        } else {
          Fail(ec.message());
        }
        co_return;
      }
      if (ws_.got_binary()) {
        const auto data = buffer_.cdata();
        if (!co_await Received(static_cast<const uint8_t*>(data.data()), data.size())) {
          buffer_.consume(buffer_.size());
          Shutdown();
          co_return;
        }
      }
      buffer_.consume(buffer_.size());
    }
  }

  void WriteNext() {
    writing_ = true;
    auto self = shared();
    ws_.async_write(asio::buffer(writes_.front()), [self](const beast::error_code& ec, size_t) {
      if (ec) {
        self->writes_.clear();
        self->writing_ = false;
        return self->Fail(ec.message());
      }
      self->writes_.pop_front();
      if (self->writes_.empty()) {
        self->writing_ = false;
      } else {
        self->WriteNext();
      }
    });
  }

  void CloseSocket() {
    open = false;
    beast::error_code ignored;
    auto& socket = beast::get_lowest_layer(ws_).socket();
    if (socket.is_open()) {
      socket.shutdown(tcp::socket::shutdown_both, ignored);
      socket.close(ignored);
    }
  }

  std::shared_ptr<ssl::context> tls_;  // before ws_: the TLS stream refers to it
  tcp::resolver resolver_;
  websocket::stream<Stream> ws_;
  // The read loop's message; the write queue, one write outstanding at a time.
  beast::flat_buffer buffer_;
  std::deque<std::vector<uint8_t>> writes_;
  bool writing_ = false;
};

std::shared_ptr<ssl::context> makeTlsContext(const NetSettings& settings) {
  auto context = std::make_shared<ssl::context>(ssl::context::tls_client);
  boost::system::error_code ec;
  context->set_default_verify_paths(ec);
  if (ec) engine::Log::warning("websocket: no system certificates: " + ec.message());
  if (!settings.caFile.empty()) {
    context->load_verify_file(settings.caFile, ec);
    if (ec) engine::Log::error("websocket: cannot read " + settings.caFile + ": " + ec.message());
  }
  return context;
}

}  // namespace

bool WebSocketClient::ParseUrl(const std::string& url, Url& out, std::string* why) {
  auto fail = [&](const std::string& text) {
    if (why) *why = text + ": " + url;
    return false;
  };
  size_t rest = 0;
  Url parsed;
  if (engine::StartsWithIgnoreCase(url, "ws://")) {
    rest = 5;
  } else if (engine::StartsWithIgnoreCase(url, "wss://")) {
    rest = 6;
    parsed.tls = true;
  } else {
    return fail("not a ws:// or wss:// address");
  }
  const size_t end = url.find_first_of("/?#", rest);
  const std::string authority = url.substr(rest, end == std::string::npos ? std::string::npos : end - rest);
  if (authority.find('@') != std::string::npos) return fail("credentials in the address are not supported");
  std::string portText;
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string::npos) return fail("unclosed [ in the host");
    parsed.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return fail("bad port");
      portText = authority.substr(close + 2);
    }
  } else {
    const size_t colon = authority.find(':');
    parsed.host = authority.substr(0, colon);
    if (colon != std::string::npos) portText = authority.substr(colon + 1);
  }
  if (parsed.host.empty()) return fail("no host");
  if (!portText.empty()) {
    if (portText.size() > 5 || !std::all_of(portText.begin(), portText.end(), ::isdigit) || std::stoi(portText) > 65535)
      return fail("bad port");
    parsed.port = portText;
  } else {
    parsed.port = parsed.tls ? "443" : "80";
  }
  parsed.target = end == std::string::npos ? "/" : url.substr(end);
  const size_t hash = parsed.target.find('#');
  if (hash != std::string::npos) parsed.target.erase(hash);
  if (parsed.target.empty() || parsed.target.front() != '/') parsed.target.insert(0, "/");
  out = std::move(parsed);
  return true;
}

WebSocketClient::WebSocketClient(NetSettings settings)
    : settings_(std::move(settings)),
      codec_(std::make_shared<MessageCodec>(MessageCodec::Transport::WebSocket, settings_.maxMessageBytes)) {}

WebSocketClient::~WebSocketClient() {
  if (!webSocket_) return;
  webSocket_->link->Cut();
  netio::Post([c = webSocket_] { c->Shutdown(); });
}

bool WebSocketClient::isOpen() const { return webSocket_ && webSocket_->open; }

bool WebSocketClient::awaitingServer() const {
  if (!webSocket_) return false;
  if (!webSocket_->settled) return true;
  // The list first: an answer taken off it is counted in handingOver
  // until its event is queued.
  const bool unanswered = codec_->unBackMsg.Count() > 0;
  return webSocket_->open && (unanswered || webSocket_->handingOver > 0);
}

void WebSocketClient::CloseWebSocket() {
  if (webSocket_) {
    HostLog::Log("CloseWebSocket");
    webSocket_->link->Cut();
    netio::Post([c = webSocket_] { c->Shutdown(); });
    webSocket_.reset();
  }
  netio::Post([codec = codec_] { codec->ResetDecoder(); });
}

void WebSocketClient::Connect() {
  HostLog::Log("websocket connecting..." + AppConst::SocketAddress);
  CloseWebSocket();
  Url url;
  std::string why;
  if (!ParseUrl(AppConst::SocketAddress, url, &why)) {
    HostLog::LogError("websocket Error:" + why);
    return;
  }
  // The engine's proxy for this host, as its web requests would take it.
  std::string proxyError;
  std::optional<engine::WebProxy> proxy = engine::WebProxy::forHost(url.tls, url.host, &proxyError);
  if (!proxyError.empty()) {
    HostLog::LogError("websocket Error:" + proxyError);
    return;
  }
  if (proxy) HostLog::Log("websocket proxy " + proxy->address());
  if (url.tls) {
    webSocket_ = std::make_shared<WsConnection<beast::ssl_stream<beast::tcp_stream>>>(
        codec_, settings_, url, std::move(proxy), makeTlsContext(settings_));
  } else {
    webSocket_ = std::make_shared<WsConnection<beast::tcp_stream>>(codec_, settings_, url, std::move(proxy), nullptr);
  }
  netio::Post([c = webSocket_] { c->Start(); });
}

void WebSocketClient::SendMsgPack(const std::string& json) {
  if (!AppConst::loggedIn) return;
  MessageCodec::Outgoing out = codec_->Encode(json);
  if (out.listed) HostLog::Log(" web 发送消息 ----->> " + out.command);
  if (!webSocket_ || !webSocket_->open) {
    HostLog::Log("websocket断开了，消息发送失败！");
    return;
  }
  netio::Post([c = webSocket_, bytes = std::move(out.bytes)]() mutable { c->Write(std::move(bytes)); });
}

void WebSocketClient::Close() {
  CloseWebSocket();
  AppConst::loggedIn = false;
}
