// The TCP client on Boost.Asio. Every socket operation runs on the one
// completion thread (posted there from the main thread), so a connection
// needs no strand; the main thread only posts work and cuts links. A
// connection is one coroutine there: resolve and connect, each under its own
// time limit, then the reads; writes are queued beside it, one at a time.
#include "network/SocketClient.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <deque>
#include <exception>
#include <stdexcept>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "engine/Application.h"
#include "engine/Log.h"
#include "core/AppConst.h"
#include "core/Folders.h"
#include "core/HostLog.h"
#include "network/NetIo.h"
#include "network/NetworkManager.h"

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

void setTimeout(tcp::socket& socket, int option, int ms) {
  if (ms <= 0) return;
  timeval tv{};
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  ::setsockopt(socket.native_handle(), SOL_SOCKET, option, &tv, sizeof tv);
}

}  // namespace

struct SocketClient::Connection : std::enable_shared_from_this<Connection> {
  Connection(std::shared_ptr<MessageCodec> codec, const NetSettings& settings)
      : socket(netio::Context()), resolver(netio::Context()), codec(std::move(codec)), settings(settings),
        link(std::make_shared<netio::Link>()), byteBuffer(MAX_READ) {}

  tcp::socket socket;
  tcp::resolver resolver;
  std::shared_ptr<MessageCodec> codec;
  NetSettings settings;
  std::shared_ptr<netio::Link> link;
  // Runs the owner's connect callback on the main thread (a no-op once the owner is gone).
  std::function<void()> connectCall;
  std::atomic<bool> open{false};
  std::atomic<bool> settled{false};  // the connect succeeded or failed
  std::atomic<bool> reading{false};  // reads go on (no end of stream, no receive failure)
  // A read is being decoded: an answer it took off the unanswered list is
  // not in the queue yet.
  std::atomic<int> handingOver{0};
  // The outstanding read's buffer belongs to its connection.
  std::vector<uint8_t> byteBuffer;
  std::deque<std::vector<uint8_t>> writes;
  bool writing = false;
  // The reads' pause while the queue is over the receive budget.
  netio::RoomWait room;

  // The connection's one coroutine: the connect, then the reads. `self`, a
  // parameter so the frame holds it before the body first runs, keeps the
  // connection alive as long as the coroutine.
  asio::awaitable<void> Run(std::shared_ptr<Connection> self, std::string host, int port, AddressFamily family) {
    try {
      co_await Open(host, port, family);
    } catch (const netio::Abandoned&) {
      Shutdown();
      co_return;
    } catch (const netio::StepFailed& e) {
      // Refused, unreachable, timed out: logged only; the scripts notice the missing 101.
      ConnectFailed(host, port, e.what());
      co_return;
    }
    Opened();
    co_await ReceiveData();
  }

  // Resolve and connect, each step under its own time limit.
  asio::awaitable<void> Open(const std::string& host, int port, AddressFamily family) {
    boost::system::error_code ec;
    auto token = asio::redirect_error(asio::use_awaitable, ec);
    const tcp protocol = family == AddressFamily::InterNetworkV6 ? tcp::v6() : tcp::v4();
    const std::string service = std::to_string(port);

    // Resolve: a name server that does not answer.
    tcp::resolver::results_type addresses;
    {
      netio::StepDeadline deadline(settings.stepTimeoutMs, [this] { resolver.cancel(); });
      addresses = co_await resolver.async_resolve(protocol, host, service, token);
      deadline.settle(ec, asio::error::timed_out);
    }
    netio::CheckStep(*link, ec);

    // Connect: an address that drops the connection's first packets.
    {
      netio::StepDeadline deadline(settings.stepTimeoutMs, [this] {
        boost::system::error_code ignored;
        socket.close(ignored);
      });
      co_await asio::async_connect(socket, addresses, token);
      deadline.settle(ec, asio::error::timed_out);
    }
    netio::CheckStep(*link, ec);
  }

  void ConnectFailed(const std::string& host, int port, const std::string& why) {
    settled = true;
    engine::Log::error("Socket Error:" + why + "_" + std::to_string(static_cast<int>(engine::Application::internetReachability())) +
                       " ip=" + host + ",port=" + std::to_string(port));
  }

  void Opened() {
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    setTimeout(socket, SO_SNDTIMEO, settings.sendTimeoutMs);
    setTimeout(socket, SO_RCVTIMEO, settings.receiveTimeoutMs);
    open = true;
    reading = true;
    // One hold of the queue's lock: a Close on the main thread comes before all three or after.
    std::lock_guard lock(NetworkManager::LockObject());
    link->OnMain([] { AppConst::loggedIn = true; });
    link->Event(Protocal::Connect, "");
    link->OnMain(connectCall);
    // Settled only with 101 in the queue: until then the main thread expects it.
    settled = true;
  }

  // One read at a time: the next begins only after the last chunk was
  // decoded and queued, so the frame decoder has one user. While the queue
  // is over the receive budget no read is outstanding: the kernel's buffers
  // fill and its flow control holds the server back.
  asio::awaitable<void> ReceiveData() {
    boost::system::error_code ec;
    auto token = asio::redirect_error(asio::use_awaitable, ec);
    const size_t budget = settings.receiveBudgetBytes;
    std::vector<std::pair<int, std::string>> messages;
    for (;;) {
      co_await room.Wait(budget);
      if (!link->live()) co_return;
      const size_t n = co_await socket.async_read_some(asio::buffer(byteBuffer), token);
      if (!link->live()) co_return;
      if (ec == asio::error::eof || (!ec && n == 0)) {
        // The server closed the stream: no event, no further read.
        open = false;
        reading = false;
        co_return;
      }
      if (ec) {
        ReceiveFailed(ec.message());
        co_return;
      }
      messages.clear();
      // An answer is off the unanswered list before its event is queued: counted here meanwhile.
      ++handingOver;
      FrameDecoder::Result result = codec->Receive(byteBuffer.data(), n, [&](int event, std::string text) {
        messages.emplace_back(event, std::move(text));
      });
      co_await netio::HandOver(*link, room, messages, budget);
      --handingOver;
      if (!link->live()) co_return;
      if (!result.ok) {
        ReceiveFailed(result.error);
        co_return;
      }
    }
  }

  void ReceiveFailed(const std::string& why) {
    reading = false;
    engine::Log::error(why);
    link->Event(Protocal::Exception, "");
  }

  void Write(std::vector<uint8_t> bytes) {
    if (!socket.is_open()) return;
    writes.push_back(std::move(bytes));
    if (!writing) WriteNext();
  }

  // One write at a time: two outstanding writes on one socket may interleave.
  void WriteNext() {
    writing = true;
    auto self = shared_from_this();
    asio::async_write(socket, asio::buffer(writes.front()), [self](const boost::system::error_code& ec, size_t) {
      if (ec) {
        if (self->link->live()) engine::Log::error("OnWrite.............................." + ec.message());
        self->writes.clear();
        self->writing = false;
        return;
      }
      self->writes.pop_front();
      if (self->writes.empty()) {
        self->writing = false;
      } else {
        self->WriteNext();
      }
    });
  }

  void Shutdown() {
    open = false;
    boost::system::error_code ignored;
    resolver.cancel();
    room.Cancel();
    if (socket.is_open()) {
      socket.shutdown(tcp::socket::shutdown_both, ignored);
      socket.close(ignored);
    }
  }
};

SocketClient::SocketClient(NetSettings settings)
    : settings_(std::move(settings)),
      codec_(std::make_shared<MessageCodec>(MessageCodec::Transport::Tcp, settings_.maxMessageBytes)) {}

SocketClient::~SocketClient() { DropClient(); }

void SocketClient::OnRegister() {
  // The codec (the working reader of the frame decoder) exists from the start.
}

void SocketClient::SendConnect() { ConnectServer(AppConst::SocketAddress, AppConst::SocketPort); }

bool SocketClient::connected() const { return client_ && client_->open; }

bool SocketClient::awaitingServer() const {
  if (!client_) return false;
  if (!client_->settled) return true;
  // The list first: an answer taken off it is counted in handingOver
  // until its event is queued.
  const bool unanswered = codec_->unBackMsg.Count() > 0;
  return client_->reading && (unanswered || client_->handingOver > 0);
}

void SocketClient::DropClient() {
  if (!client_) return;
  client_->link->Cut();
  netio::Post([c = client_] { c->Shutdown(); });
  client_.reset();
}

std::pair<std::string, AddressFamily> SocketClient::GetIPType(const std::string& host) {
  std::pair<std::string, AddressFamily> result{host, AddressFamily::InterNetwork};
  try {
    std::string answer;
    if (ipTypeQuery) {
      answer = ipTypeQuery(host);
    } else {
      NetworkManager* manager = NetworkManager::Instance();
      if (!manager) throw std::runtime_error("no network manager");
      answer = manager->GetIPv6(host);
    }
    const size_t split = answer.find("&&");
    if (split != std::string::npos) {
      const std::string first = answer.substr(0, split);
      std::string second = answer.substr(split + 2);
      second = second.substr(0, second.find("&&"));
      if (second == "ipv6") result = {first, AddressFamily::InterNetworkV6};
    }
  } catch (const std::exception& e) {
    HostLog::LogErrorFormat("GetIPv6 error: {0}", {e.what()});
  }
  return result;
}

void SocketClient::ConnectServer(const std::string& host, int port) {
  // An attempt still connecting is dropped too: its late completion must not
  // announce a connection nobody asked for any more.
  DropClient();
  AppConst::loggedIn = false;
  netio::Post([codec = codec_] { codec->ResetDecoder(); });
  try {
    auto [used, family] = GetIPType(host);
    if (used.empty()) used = host;
    HostLog::Log("convertedFamily:" + used + "__" + std::to_string(port));
    if (port < 0 || port > 65535) throw std::invalid_argument("port " + std::to_string(port) + " out of range");
    client_ = std::make_shared<Connection>(codec_, settings_);
    client_->connectCall = [alive = std::weak_ptr<int>(alive_), this] {
      if (alive.lock() && connectCall) connectCall();
    };
    netio::Post([c = client_, used = used, port, family = family] {
      // What escapes the coroutine goes where an escaping handler goes: the completion thread's log.
      asio::co_spawn(netio::Context(), c->Run(c, used, port, family), [](std::exception_ptr e) {
        if (e) std::rethrow_exception(e);
      });
    });
  } catch (const std::exception& e) {
    Close();
    HostLog::LogError("Socket Error:" + std::string(e.what()) + "_" + std::to_string(Folders::GetNetwork()) + " ip=" + host +
                   ",port=" + std::to_string(port));
  }
}

void SocketClient::SendMsgPack(const std::string& json) {
  if (!AppConst::loggedIn) return;
  MessageCodec::Outgoing out = codec_->Encode(json);
  if (out.listed) HostLog::Log("发送消息 ----->> " + out.command);
  if (!client_ || !client_->open) return;
  netio::Post([c = client_, bytes = std::move(out.bytes)]() mutable { c->Write(std::move(bytes)); });
}

void SocketClient::Close() {
  DropClient();
  netio::Post([codec = codec_] { codec->ResetDecoder(); });
  AppConst::loggedIn = false;
  HostLog::Log(".............................close");
}
