// The development game server on Boost.Asio (TCP) and Boost.Beast
// (WebSocket), one thread for both. Each connection reads requests, turns
// each into a short list of output steps (write, wait, close, reset) and
// plays them in order, so faults act on the real socket and answers keep
// their order even when one of them is stalled.
#include "tools/GameServer.h"
#include "tools/ServeIo.h"

#include <utility>  // Boost 1.74 needs it before Asio under C++20

#include <algorithm>
#include <atomic>
#include <charconv>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <msgpack.hpp>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include "engine/Log.h"
#include "tools/Faults.h"
#include "tools/UrlParts.h"

namespace tools {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Bytes = std::vector<uint8_t>;

namespace {

// Oldest entries go first: record() adds the new request and then drops one from the front, so the
// log holds the latest 100000 requests.
constexpr size_t kMaxLoggedRequests = 100000;
// Ends each request on TCP. On WebSocket the message boundary already does that, so there the
// three bytes are optional and are cut off when present.
constexpr uint8_t kTerminator[3] = {0x0D, 0x0D, 0x0A};
// Between the pieces of a split answer on TCP, so the client reads them apart.
constexpr auto kSplitGap = std::chrono::milliseconds(2);

// Returns an empty vector on failure, which Frame() takes as the signal to send the body
// uncompressed. 16 added to the window bits makes zlib write a gzip header and trailer instead of
// the zlib ones.
Bytes gzip(const Bytes& plain) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  // deflateBound gives the worst-case size, so one deflate call with Z_FINISH can take the whole
  // input. The vector is cut to the real length afterwards.
  Bytes out(deflateBound(&zs, plain.size()));
  zs.next_in = const_cast<Bytef*>(plain.data());
  zs.avail_in = static_cast<uInt>(plain.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return rc == Z_STREAM_END ? out : Bytes{};
}

// One step of a connection's output.
struct Step {
  // What happens once the step's bytes are written: go on to the next step, close in an orderly
  // way, or reset. Close and Reset discard whatever is still queued behind the step.
  enum class Then { Next, Close, Reset };
  Bytes bytes;  // one write (TCP) or one message (WebSocket); may be empty
  std::chrono::milliseconds delay{0};
  Then then = Then::Next;
};

class Session;

// What every connection shares; outlives them.
struct Core {
  GameServer::Options options;
  GameServer::FaultSource faults;
  std::atomic<uint32_t> sessionCount{0};  // seeds each connection's split points
  // Counts sessions from constructor to destructor, so a WebSocket still in its handshake is
  // included. Atomic because GameServer::sessions() reads it without going through the server
  // thread.
  std::atomic<size_t> open{0};
  std::vector<std::weak_ptr<Session>> sessions;  // server thread only

  mutable std::mutex mutex;
  std::deque<GameRequest> log;

  // Runs on the server thread while requests() and clearRequests() may be called from others,
  // hence the mutex. The log line is written before the lock is taken, so readers do not wait for
  // it.
  void record(GameRequest r) {
    if (!r.fault.empty()) engine::Log::info("serve: game " + r.transport + " c=" + r.command + " (fault " + r.fault + ")");
    std::lock_guard lock(mutex);
    log.push_back(std::move(r));
    if (log.size() > kMaxLoggedRequests) log.pop_front();
  }

  // Asks the source again for each request, so a changed rule set applies from the next request
  // on. Call it once per request: select() advances the every-K counters. An empty command, which
  // is what an unreadable request leaves, matches no rule and counts for none.
  Fault faultFor(const std::string& command) const {
    if (!faults || command.empty()) return {};
    auto set = faults();
    return set ? set->select("game", command) : Fault{};
  }
};

// One connection's output queue; the subclasses supply the transport. Everything here runs on the
// server thread, so the members need no lock. Pending asynchronous handlers hold a shared_ptr to
// the session and keep it alive; once it has none left, it is destroyed. That is also why it must
// be created with make_shared.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(std::shared_ptr<Core> core, asio::io_context& io, const char* transport)
      : core_(std::move(core)), timer_(io), transport_(transport),
        rng_(core_->options.seed + core_->sessionCount.fetch_add(1)) {
    ++core_->open;
  }
  virtual ~Session() { --core_->open; }

  virtual void start() = 0;

  // False before a WebSocket handshake completed and after a close.
  bool ready() const { return ready_ && !closed_; }

  // Queues the frame behind answers still waiting, so a push does not overtake a stalled answer.
  // Fault rules are not consulted here.
  void push(const Bytes& frame) {
    if (!ready()) return;
    play({Step{frame}});
  }

 protected:
  // Starts one asynchronous write and reports success through done. The implementations do not
  // copy bytes, so the buffer must stay in place until then; next() passes the front step's own
  // buffer for that reason.
  virtual void write(const Bytes& bytes, std::function<void(bool)> done) = 0;
  virtual void closeNow(bool reset) = 0;
  // TCP pieces need a gap to arrive apart; WebSocket messages do not.
  virtual bool gapsBetweenPieces() const = 0;

  // The steps that answer one request.
  void request(const uint8_t* data, size_t size) {
    std::string command;
    // Answer() comes first because it also yields the command that the fault rules match on. It
    // leaves the command empty when the request cannot be read.
    Bytes body = GameServer::Answer(data, size, &command);
    const Fault fault = core_->faultFor(command);
    core_->record({transport_, command, fault.kind == FaultKind::None ? "" : describeFault(fault)});
    if (body.empty()) {
      engine::Log::warning(std::string("serve: game ") + transport_ + ": unreadable request of " + std::to_string(size) + " bytes");
      // An unreadable request gets no reply, but it is logged and the connection stays open for
      // the next one.
      return;
    }
    Bytes frame = GameServer::Frame(body, core_->options.gzipAbove);
    std::vector<Step> steps;
    switch (fault.kind) {
      // A step without bytes skips the write and goes straight to its ending. It still waits its
      // turn, so answers queued earlier are sent before the connection closes.
      case FaultKind::Close: steps.push_back({{}, {}, Step::Then::Close}); break;
      case FaultKind::Reset: steps.push_back({{}, {}, Step::Then::Reset}); break;
      case FaultKind::Garbage: {
        // A well-formed header around bytes no MessagePack object starts with.
        Bytes junk(8, 0xC1);
        // SIZE_MAX as the threshold keeps the junk uncompressed, so the client meets the bad bytes
        // directly after the header.
        steps.push_back({GameServer::Frame(junk, SIZE_MAX)});
        break;
      }
      // The header survives, because it sits at the front, and still announces the full length.
      // With a 20-byte body the frame has 25 bytes: 12 are sent, 5 of header and 7 of body, and
      // then the connection closes.
      case FaultKind::Truncate: steps.push_back({Bytes(frame.begin(), frame.begin() + frame.size() / 2), {}, Step::Then::Close}); break;
      case FaultKind::Stall:
        // The delay is kept in whole milliseconds: 1.5 seconds becomes 1500. Later answers on this
        // connection wait as well, since the steps are played in order.
        steps.push_back({std::move(frame), std::chrono::milliseconds(static_cast<int64_t>(fault.seconds * 1000))});
        break;
      case FaultKind::Split: {
        for (Bytes& piece : split(frame)) {
          // The first piece goes out at once and only the following ones wait. Here steps.empty()
          // is true just for the first piece.
          steps.push_back({std::move(piece), steps.empty() || !gapsBetweenPieces() ? std::chrono::milliseconds(0) : kSplitGap});
        }
        break;
      }
      // Kinds that mean nothing on the game connection, such as Status or Slow, end up here and
      // the request is answered normally.
      default: steps.push_back({std::move(frame)}); break;
    }
    play(std::move(steps));
  }

  // Cuts the frame into 2 to 4 non-empty pieces that join up to the original. For 10 bytes and
  // cuts drawn as 7 and 3, sorting gives 3 and 7, and the pieces are 3, 4 and 3 bytes long.
  std::vector<Bytes> split(const Bytes& frame) {
    if (frame.size() < 2) return {frame};
    // The cap at the frame size matters for the loop below: n bytes have only n - 1 distinct inner
    // cut points, and asking for more would make it spin forever.
    const size_t pieces = std::min<size_t>(frame.size(), 2 + rng_() % 3);
    std::vector<size_t> cuts;
    while (cuts.size() < pieces - 1) {
      size_t at = 1 + rng_() % (frame.size() - 1);
      if (std::find(cuts.begin(), cuts.end(), at) == cuts.end()) cuts.push_back(at);
    }
    std::sort(cuts.begin(), cuts.end());
    std::vector<Bytes> out;
    size_t from = 0;
    for (size_t at : cuts) {
      out.emplace_back(frame.begin() + from, frame.begin() + at);
      from = at;
    }
    out.emplace_back(frame.begin() + from, frame.end());
    return out;
  }

  // Starts the queue only when it is idle. While a wait or write is pending, its completion leads
  // back to next(), which picks up the new steps; starting again here would put two writes on the
  // socket at once.
  void play(std::vector<Step> steps) {
    for (Step& s : steps) steps_.push_back(std::move(s));
    if (!busy_) next();
  }

  // Plays the front step: first its delay, then its bytes, then its ending. The step stays at the
  // front until finishStep() removes it, and appending to a deque does not move existing elements,
  // so the write's buffer stays valid while more steps are queued.
  void next() {
    if (closed_ || steps_.empty()) {
      busy_ = false;
      return;
    }
    busy_ = true;
    if (steps_.front().delay.count() > 0) {
      timer_.expires_after(steps_.front().delay);
      // Cleared so that the call from the timer finds no delay on the same step and moves on to
      // writing it. Otherwise the step would wait again and again.
      steps_.front().delay = {};
      timer_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
        if (ec) return;
        self->next();
      });
      return;
    }
    if (steps_.front().bytes.empty()) return finishStep();
    write(steps_.front().bytes, [self = shared_from_this()](bool ok) {
      if (!ok) return self->closeNow(false);
      self->finishStep();
    });
  }

  void finishStep() {
    // Copied before the pop, which destroys the step.
    const Step::Then then = steps_.front().then;
    steps_.pop_front();
    if (then != Step::Then::Next) return closeNow(then == Step::Then::Reset);
    next();
  }

  // Must run at the start of closeNow(): from here on ready() is false and next() stops.
  // Cancelling the timer ends a stall early and releases the reference its handler holds on the
  // session.
  void markClosed() {
    closed_ = true;
    steps_.clear();
    timer_.cancel();
  }

  // Keep this declared before rng_. Members are initialised in declaration order, and the seed is
  // read through core_ because the constructor's parameter has already been moved from.
  std::shared_ptr<Core> core_;
  asio::steady_timer timer_;
  const char* transport_;
  std::mt19937 rng_;
  std::deque<Step> steps_;
  bool busy_ = false;
  bool closed_ = false;
  bool ready_ = false;
};

class TcpSession : public Session {
 public:
  TcpSession(std::shared_ptr<Core> core, asio::io_context& io, tcp::socket socket)
      : Session(std::move(core), io, "tcp"), socket_(std::move(socket)) {}

  void start() override {
    ready_ = true;
    read();
  }

 protected:
  bool gapsBetweenPieces() const override { return true; }

  void write(const Bytes& bytes, std::function<void(bool)> done) override {
    asio::async_write(socket_, asio::buffer(bytes),
                      [self = shared_from_this(), done](const boost::system::error_code& ec, size_t) { done(!ec); });
  }

  void closeNow(bool reset) override {
    markClosed();
    boost::system::error_code ignored;
    if (reset) {
      // Lingering for zero seconds makes close() drop unsent data and send a TCP reset instead of
      // the normal end of stream.
      socket_.set_option(asio::socket_base::linger(true, 0), ignored);
    } else {
      socket_.shutdown(tcp::socket::shutdown_send, ignored);
    }
    socket_.close(ignored);
  }

 private:
  void read() {
    socket_.async_read_some(asio::buffer(buffer_), [self = std::static_pointer_cast<TcpSession>(shared_from_this())](
                                                       const boost::system::error_code& ec, size_t n) {
      if (ec || self->closed_) return;
      self->pending_.insert(self->pending_.end(), self->buffer_.begin(), self->buffer_.begin() + n);
      // Answering may close the connection on the spot, for instance with a close fault on an idle
      // queue, so closed_ is tested again before going on.
      self->splitRequests();
      if (self->closed_) return;
      // Checked after complete requests have been taken out, so only the unfinished remainder
      // counts against the limit. Several whole requests arriving together do not trip it.
      if (self->pending_.size() > self->core_->options.maxRequestBytes) {
        engine::Log::warning("serve: game tcp: request without terminator past " +
                             std::to_string(self->core_->options.maxRequestBytes) + " bytes; closing");
        return self->closeNow(false);
      }
      self->read();
    });
  }

  // Handles each complete request in pending_ and keeps the unfinished tail for the next read. One
  // read may bring several requests, or only part of one.
  void splitRequests() {
    size_t start = 0;
    // Steps back two bytes because a terminator can be spread over two reads. If 10 bytes were
    // scanned and the last two are 0D 0D, the search resumes at index 8 and finds the match when
    // 0A arrives at index 10.
    size_t from = scanned_ > 2 ? scanned_ - 2 : 0;
    for (;;) {
      auto it = std::search(pending_.begin() + static_cast<std::ptrdiff_t>(from), pending_.end(), std::begin(kTerminator),
                            std::end(kTerminator));
      if (it == pending_.end()) break;
      const size_t end = static_cast<size_t>(it - pending_.begin());
      request(pending_.data() + start, end - start);
      if (closed_) return;
      start = from = end + 3;
    }
    // Erased once after the loop rather than per request, which saves moving the tail repeatedly.
    // The offsets in the loop rely on the buffer staying unchanged.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(start));
    scanned_ = pending_.size();
  }

  tcp::socket socket_;
  std::array<uint8_t, 8192> buffer_{};
  Bytes pending_;
  size_t scanned_ = 0;
};

class WsSession : public Session {
 public:
  WsSession(std::shared_ptr<Core> core, asio::io_context& io, tcp::socket socket)
      : Session(std::move(core), io, "ws"), ws_(std::move(socket)) {}

  void start() override {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    // A larger message makes the read fail, and read() then stops asking for more.
    ws_.read_message_max(core_->options.maxRequestBytes);
    ws_.async_accept([self = std::static_pointer_cast<WsSession>(shared_from_this())](const beast::error_code& ec) {
      if (ec) return;
      // Set only after the handshake, so a push that comes earlier skips this connection instead
      // of writing to a stream that is not open yet.
      self->ready_ = true;
      self->read();
    });
  }

 protected:
  bool gapsBetweenPieces() const override { return false; }

  void write(const Bytes& bytes, std::function<void(bool)> done) override {
    ws_.binary(true);
    ws_.async_write(asio::buffer(bytes),
                    [self = shared_from_this(), done](const beast::error_code& ec, size_t) { done(!ec); });
  }

  void closeNow(bool reset) override {
    markClosed();
    beast::error_code ignored;
    auto& socket = beast::get_lowest_layer(ws_).socket();
    // The closing handshake needs an open WebSocket, and a reset must not perform one. Both cases
    // go directly to the TCP socket underneath.
    if (reset || !ws_.is_open()) {
      if (reset) socket.set_option(asio::socket_base::linger(true, 0), ignored);
      socket.close(ignored);
      return;
    }
    ws_.async_close(websocket::close_code::normal, [self = std::static_pointer_cast<WsSession>(shared_from_this())](
                                                       const beast::error_code&) {
      beast::error_code ignored;
      beast::get_lowest_layer(self->ws_).socket().close(ignored);
    });
  }

 private:
  void read() {
    ws_.async_read(buffer_, [self = std::static_pointer_cast<WsSession>(shared_from_this())](const beast::error_code& ec,
                                                                                              size_t) {
      if (ec || self->closed_) return;
      const auto data = self->buffer_.cdata();
      const auto* p = static_cast<const uint8_t*>(data.data());
      size_t n = data.size();
      if (n >= 3 && std::equal(p + n - 3, p + n, std::begin(kTerminator))) n -= 3;
      self->request(p, n);
      // async_read appends to the buffer, so the handled message must be removed or the next one
      // would be parsed together with it. This comes after request(), which reads from the
      // buffer's memory.
      self->buffer_.consume(self->buffer_.size());
      if (!self->closed_) self->read();
    });
  }

  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
};

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(asio::io_context& io, std::shared_ptr<Core> core, bool websocket)
      : io_(io), acceptor_(io), core_(std::move(core)), websocket_(websocket) {}

  // Each call runs only if the previous ones succeeded, so ec still holds the first failure when
  // the message is built.
  bool listen(const tcp::endpoint& endpoint, std::string& error) {
    beast::error_code ec;
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      error = "cannot listen on " + endpoint.address().to_string() + ":" + std::to_string(endpoint.port()) + " for the " +
              (websocket_ ? "WebSocket" : "TCP") + " game server: " + ec.message();
      return false;
    }
    // Read back from the socket because port 0 lets the system choose a free one.
    port_ = acceptor_.local_endpoint().port();
    return true;
  }

  void accept() {
    acceptor_.async_accept([self = shared_from_this()](const beast::error_code& ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted || !self->acceptor_.is_open()) return;
      if (!ec) {
        beast::error_code ignored;
        // Without this, small writes could be held back and merged, which would undo the
        // separation of split pieces.
        socket.set_option(tcp::no_delay(true), ignored);
        std::shared_ptr<Session> session;
        if (self->websocket_) {
          session = std::make_shared<WsSession>(self->core_, self->io_, std::move(socket));
        } else {
          session = std::make_shared<TcpSession>(self->core_, self->io_, std::move(socket));
        }
        auto& list = self->core_->sessions;
        // Sessions do not unregister themselves, so dead entries are cleared out whenever a new
        // connection arrives. The list holds weak pointers and does not keep a connection open.
        list.erase(std::remove_if(list.begin(), list.end(), [](const auto& w) { return w.expired(); }), list.end());
        list.push_back(session);
        session->start();
      }
      // Re-armed after a failed accept too; only a closed acceptor or an aborted operation ends
      // the chain.
      self->accept();
    });
  }

  void close() {
    beast::error_code ec;
    acceptor_.close(ec);
  }
  int port() const { return port_; }

 private:
  asio::io_context& io_;
  tcp::acceptor acceptor_;
  std::shared_ptr<Core> core_;
  bool websocket_;
  int port_ = 0;
};

// The decimal value of "c": a string of digits or an integer.
std::optional<int64_t> commandValue(const msgpack::object& o, std::string& text) {
  int64_t value = 0;
  if (o.type == msgpack::type::STR) {
    text.assign(o.via.str.ptr, o.via.str.size);
    const char* begin = o.via.str.ptr;
    const char* end = begin + o.via.str.size;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    // The whole string must be a number: "12a", " 12" and "" are refused. The text is kept as
    // sent, so "007" has the value 7 but fault patterns see "007".
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
  }
  if (o.type == msgpack::type::POSITIVE_INTEGER && o.via.u64 <= uint64_t(INT64_MAX)) {
    value = static_cast<int64_t>(o.via.u64);
  } else if (o.type == msgpack::type::NEGATIVE_INTEGER) {
    value = o.via.i64;
  } else {
    return std::nullopt;
  }
  text = std::to_string(value);
  return value;
}

}  // namespace

// Builds the reply by echoing the request map with "m" set to the command plus one: {"c": "10001",
// "x": 5} becomes {"m": 10002, "c": "10001", "x": 5}. Returns empty bytes if the input is not a
// MessagePack map or has no usable "c".
Bytes GameServer::Answer(const uint8_t* request, size_t size, std::string* command) {
  if (command) command->clear();
  try {
    // Limits well above any real request keep a forged header from allocating much.
    msgpack::object_handle handle =
        msgpack::unpack(reinterpret_cast<const char*>(request), size, nullptr, nullptr,
                        msgpack::unpack_limit(4096, 4096, size, size, size, 64));
    const msgpack::object& map = handle.get();
    if (map.type != msgpack::type::MAP) return {};
    std::optional<int64_t> c;
    std::string text;
    size_t kept = 0;
    for (uint32_t i = 0; i < map.via.map.size; ++i) {
      const auto& kv = map.via.map.ptr[i];
      const bool isString = kv.key.type == msgpack::type::STR;
      const std::string_view key = isString ? std::string_view(kv.key.via.str.ptr, kv.key.via.str.size) : std::string_view();
      if (isString && key == "c") c = commandValue(kv.val, text);
      // Counts the entries that will be copied. The map header is written before its entries, so
      // this test must agree with the skip in the second loop, or the announced size would be
      // wrong.
      if (!(isString && key == "m")) ++kept;
    }
    // INT64_MAX is refused because adding one to it would overflow.
    if (!c || *c == INT64_MAX) return {};
    if (command) *command = text;
    msgpack::sbuffer out;
    msgpack::packer<msgpack::sbuffer> pk(out);
    pk.pack_map(static_cast<uint32_t>(kept + 1));
    pk.pack_str(1);
    pk.pack_str_body("m", 1);
    pk.pack(*c + 1);
    for (uint32_t i = 0; i < map.via.map.size; ++i) {
      const auto& kv = map.via.map.ptr[i];
      if (kv.key.type == msgpack::type::STR && std::string_view(kv.key.via.str.ptr, kv.key.via.str.size) == "m") continue;
      pk.pack(kv.key);
      pk.pack(kv.val);
    }
    const auto* p = reinterpret_cast<const uint8_t*>(out.data());
    return Bytes(p, p + out.size());
  } catch (const std::exception&) {
    return {};
  }
}

// Header of five bytes, then the payload: one flag byte, 1 for gzip, and the payload length as
// four bytes, highest first. A length of 300 is written as 00 00 01 2C. A body of exactly
// gzipAbove bytes stays uncompressed.
Bytes GameServer::Frame(const Bytes& body, size_t gzipAbove) {
  Bytes payload;
  bool compressed = false;
  if (body.size() > gzipAbove) {
    payload = gzip(body);
    compressed = !payload.empty();
  }
  const Bytes& p = compressed ? payload : body;
  // The length of what is actually sent, so the compressed size when gzip was used.
  const auto n = static_cast<uint32_t>(p.size());
  Bytes frame;
  frame.reserve(5 + p.size());
  frame.push_back(compressed ? 1 : 0);
  frame.push_back(uint8_t(n >> 24));
  frame.push_back(uint8_t(n >> 16));
  frame.push_back(uint8_t(n >> 8));
  frame.push_back(uint8_t(n));
  frame.insert(frame.end(), p.begin(), p.end());
  return frame;
}

struct GameServer::Impl {
  std::shared_ptr<Core> core;
  std::unique_ptr<asio::io_context> io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::thread thread;
  std::shared_ptr<Listener> tcp;
  std::shared_ptr<Listener> ws;
  std::string host;

  // The thread is joined before anything else is touched, because listeners and sessions belong to
  // it and have no lock. Does nothing when no io_context exists, so it can be called repeatedly.
  // The core is kept, and with it the request log, which can still be read after stopping.
  void shutdown() {
    if (!io) return;
    work.reset();
    io->stop();
    if (thread.joinable()) thread.join();
    if (tcp) tcp->close();
    if (ws) ws->close();
    tcp.reset();
    ws.reset();
    if (core) core->sessions.clear();
    io.reset();  // destroys the pending handlers, and with them the sessions
  }
};

GameServer::GameServer() : impl_(std::make_unique<Impl>()) {}
GameServer::~GameServer() { stop(); }

bool GameServer::start(const Options& options, FaultSource faults, std::string* error) {
  // Tears down what was already set up, so a WebSocket port that cannot be bound also releases the
  // TCP listener.
  auto failed = [&](std::string text) {
    impl_->shutdown();
    engine::Log::error("serve: " + text);
    if (error) *error = std::move(text);
    return false;
  };
  if (impl_->io) return failed("the game server is already running");
  beast::error_code ec;
  auto address = asio::ip::make_address(options.bind, ec);
  if (ec) return failed("bad bind address \"" + options.bind + "\": " + ec.message());
  // Checked here because the later cast to unsigned short would wrap: 65536 would turn into 0. A
  // negative port means that this transport is not offered.
  if (options.tcpPort > 65535 || options.wsPort > 65535) return failed("bad game server port");
  impl_->host = UrlHost(address);
  impl_->core = std::make_shared<Core>();
  impl_->core->options = options;
  impl_->core->faults = std::move(faults);
  impl_->io = std::make_unique<asio::io_context>();
  std::string why;
  if (options.tcpPort >= 0) {
    impl_->tcp = std::make_shared<Listener>(*impl_->io, impl_->core, false);
    if (!impl_->tcp->listen(tcp::endpoint(address, static_cast<unsigned short>(options.tcpPort)), why)) return failed(why);
  }
  if (options.wsPort >= 0) {
    impl_->ws = std::make_shared<Listener>(*impl_->io, impl_->core, true);
    if (!impl_->ws->listen(tcp::endpoint(address, static_cast<unsigned short>(options.wsPort)), why)) return failed(why);
  }
  // Accepting starts only after both ports are bound, so no client gets a connection from a server
  // that then fails to start.
  if (impl_->tcp) impl_->tcp->accept();
  if (impl_->ws) impl_->ws->accept();
  impl_->work.emplace(impl_->io->get_executor());
  // The raw pointer stays valid because shutdown() joins this thread before it destroys the
  // io_context.
  impl_->thread = std::thread([io = impl_->io.get()] { runServerLoop(*io, "game server"); });
  return true;
}

void GameServer::stop() { impl_->shutdown(); }
bool GameServer::running() const { return impl_->io != nullptr; }
int GameServer::tcpPort() const { return impl_->tcp ? impl_->tcp->port() : 0; }
int GameServer::wsPort() const { return impl_->ws ? impl_->ws->port() : 0; }

std::string GameServer::tcpAddress() const {
  return impl_->tcp ? impl_->host + ":" + std::to_string(impl_->tcp->port()) : std::string();
}

std::string GameServer::wsUrl() const {
  return impl_->ws ? "ws://" + impl_->host + ":" + std::to_string(impl_->ws->port()) : std::string();
}

// Returns how many ready connections the frame was queued for, not how many received it. Do not
// call it from the server thread, for example from the fault source: the posted work could not run
// until the wait had timed out.
size_t GameServer::push(const std::string& json) {
  if (!impl_->io) return 0;
  auto doc = nlohmann::ordered_json::parse(json, nullptr, false);
  if (!doc.is_object() || !doc.contains("m") || !doc["m"].is_number_integer()) {
    engine::Log::error("serve: game push needs a JSON object with an integer \"m\": " + json);
    return 0;
  }
  const Bytes frame = Frame(nlohmann::ordered_json::to_msgpack(doc), impl_->core->options.gzipAbove);
  // Shared with the posted handler, which may run after this function has given up waiting and
  // must still have a promise to fulfil.
  auto reached = std::make_shared<std::promise<size_t>>();
  auto result = reached->get_future();
  asio::post(*impl_->io, [core = impl_->core, frame, reached] {
    size_t n = 0;
    for (const auto& weak : core->sessions) {
      auto session = weak.lock();
      if (session && session->ready()) {
        session->push(frame);
        ++n;
      }
    }
    reached->set_value(n);
  });
  // After a timeout the result is 0, although the posted handler can still run later and send the
  // frame.
  if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return 0;
  return result.get();
}

size_t GameServer::sessions() const { return impl_->core ? impl_->core->open.load() : 0; }

std::vector<GameRequest> GameServer::requests() const {
  if (!impl_->core) return {};
  std::lock_guard lock(impl_->core->mutex);
  return {impl_->core->log.begin(), impl_->core->log.end()};
}

void GameServer::clearRequests() {
  if (!impl_->core) return;
  std::lock_guard lock(impl_->core->mutex);
  impl_->core->log.clear();
}

}  // namespace tools
