// The WebSocket client on Boost.Beast. One connection is one chain of
// asynchronous steps on the completion thread: resolve, connect, (a CONNECT
// tunnel through the engine's proxy,) (TLS handshake,) WebSocket handshake,
// then a read loop; writes are queued so only one is outstanding. The message size cap is the frame cap of the
// TCP client, so neither transport buffers more than the setting allows.
#include "network/WebSocketClient.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <optional>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/evp.h>

#include "engine/Log.h"
#include "engine/Text.h"
#include "engine/WebProxy.h"
#include "core/AppConst.h"
#include "core/HostLog.h"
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

  // One binary message: its frames go to the queue. False when the stream lost its framing.
  bool Received(const uint8_t* data, size_t size) {
    std::vector<std::pair<int, std::string>> messages;
    ++handingOver;
    FrameDecoder::Result result =
        codec->Receive(data, size, [&](int event, std::string text) { messages.emplace_back(event, std::move(text)); });
    link->Events(messages);
    --handingOver;
    if (!result.ok) Fail(result.error);
    return result.ok;
  }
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
  const std::string pair = proxy.user + ":" + proxy.password;
  std::string encoded(4 * ((pair.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                reinterpret_cast<const unsigned char*>(pair.data()), static_cast<int>(pair.size()));
  encoded.resize(static_cast<size_t>(std::max(0, n)));
  return "Basic " + encoded;
}

// Long enough for a proxy across the world, short enough that a silent one
// does not hold the connection for ever.
constexpr std::chrono::seconds kTunnelTimeout{30};

template <class Stream>
class WsConnection : public WebSocketClient::Connection {
 public:
  static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

  WsConnection(std::shared_ptr<MessageCodec> codec, NetSettings settings, WebSocketClient::Url url,
               std::optional<engine::WebProxy> proxy, std::shared_ptr<ssl::context> tls)
      : Connection(std::move(codec), std::move(settings), std::move(url), std::move(proxy)), tls_(std::move(tls)),
        resolver_(netio::Context()), ws_(makeStream()) {}

  void Start() override {
    auto self = shared();
    // Through a proxy the first hop is the proxy itself.
    const std::string host = proxy ? proxy->host : url.host;
    const std::string port = proxy ? std::to_string(proxy->port) : url.port;
    resolver_.async_resolve(host, port,
                            [self](const beast::error_code& ec, tcp::resolver::results_type results) {
                              if (!self->link->live()) return;
                              if (ec) return self->Fail(ec.message());
                              beast::get_lowest_layer(self->ws_).async_connect(
                                  results, [self](const beast::error_code& ec, const tcp::endpoint&) { self->OnTcp(ec); });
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

  void OnTcp(const beast::error_code& ec) {
    if (!link->live()) return CloseSocket();
    if (ec) return Fail(ec.message());
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true), ignored);
    if (proxy) return Tunnel();
    Secure();
  }

  // CONNECT to the server through the proxy, with the proxy's credentials;
  // the tunnel then carries the TLS and WebSocket handshakes as a direct
  // connection would.
  void Tunnel() {
    const std::string target = authority(url.host, url.port);
    tunnelRequest_ = {http::verb::connect, target, 11};
    tunnelRequest_.set(http::field::host, target);
    if (proxy->hasCredentials()) tunnelRequest_.set(http::field::proxy_authorization, basicCredentials(*proxy));
    beast::get_lowest_layer(ws_).expires_after(kTunnelTimeout);
    auto self = shared();
    http::async_write(beast::get_lowest_layer(ws_), tunnelRequest_, [self](const beast::error_code& ec, size_t) {
      self->tunnelRequest_ = {};  // the credentials are kept no longer than needed
      if (!self->link->live()) return self->CloseSocket();
      if (ec) return self->Fail(ec.message());
      self->tunnelReply_.emplace();
      self->tunnelReply_->skip(true);  // a reply to CONNECT has no body
      http::async_read_header(beast::get_lowest_layer(self->ws_), self->tunnelBuffer_, *self->tunnelReply_,
                              [self](const beast::error_code& ec, size_t) { self->OnTunnel(ec); });
    });
  }

  void OnTunnel(const beast::error_code& ec) {
    beast::get_lowest_layer(ws_).expires_never();  // the WebSocket keeps its own time-outs
    if (!link->live()) return CloseSocket();
    if (ec) return Fail(ec.message());
    const auto& reply = tunnelReply_->get();
    if (reply.result_int() / 100 != 2) {
      return Fail("Unknown Error Status Code from Server: " + std::to_string(reply.result_int()) +
                  " and Message: " + std::string(reply.reason()));
    }
    // The client speaks first in both handshakes: bytes here are not ours.
    if (tunnelBuffer_.size() != 0) return Fail("the proxy sent data before the tunnel was used");
    tunnelReply_.reset();
    Secure();
  }

  void Secure() {
    if constexpr (kTls) {
      auto& stream = ws_.next_layer();
      if (!isIpLiteral(url.host)) SSL_set_tlsext_host_name(stream.native_handle(), url.host.c_str());
      stream.set_verify_mode(ssl::verify_peer);
      stream.set_verify_callback(ssl::host_name_verification(url.host));
      auto self = shared();
      stream.async_handshake(ssl::stream_base::client, [self](const beast::error_code& ec) {
        if (!self->link->live()) return self->CloseSocket();
        if (ec) return self->Fail(ec.message());
        self->Handshake();
      });
    } else {
      Handshake();
    }
  }

  void Handshake() {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
    ws_.read_message_max(static_cast<size_t>(std::max(0, settings.maxMessageBytes)));
    ws_.binary(true);
    std::string host = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
    const bool defaultPort = url.port == (kTls ? "443" : "80");
    if (!defaultPort) host += ":" + url.port;
    auto self = shared();
    ws_.async_handshake(response_, host, url.target, [self](const beast::error_code& ec) {
      if (!self->link->live()) return self->Shutdown();
      if (ec) {
        const unsigned status = self->response_.result_int();
        if (status != 0 && status != 101) {
          return self->Fail("Unknown Error Status Code from Server: " + std::to_string(status) +
                            " and Message: " + std::string(self->response_.reason()));
        }
        return self->Fail(ec.message());
      }
      self->Opened();
      self->Read();
    });
  }

  void Read() {
    auto self = shared();
    ws_.async_read(buffer_, [self](const beast::error_code& ec, size_t) { self->OnRead(ec); });
  }

  void OnRead(const beast::error_code& ec) {
    if (!link->live()) return;
    if (ec) {
      open = false;
      if (ec == websocket::error::closed) {
        engine::Log::error("ws closed." + std::string(ws_.reason().reason.data(), ws_.reason().reason.size()));
      } else {
        Fail(ec.message());
      }
      return;
    }
    // Text messages are not part of the protocol.
    if (ws_.got_binary()) {
      const auto data = buffer_.cdata();
      if (!Received(static_cast<const uint8_t*>(data.data()), data.size())) {
        buffer_.consume(buffer_.size());
        return Shutdown();
      }
    }
    buffer_.consume(buffer_.size());
    Read();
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
  beast::flat_buffer buffer_;
  websocket::response_type response_;
  std::deque<std::vector<uint8_t>> writes_;
  bool writing_ = false;
  // The CONNECT exchange: alive while its asynchronous write and read run.
  http::request<http::empty_body> tunnelRequest_;
  std::optional<http::response_parser<http::empty_body>> tunnelReply_;
  beast::flat_buffer tunnelBuffer_;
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
