// The development servers on Boost.Asio with Beast's HTTP parser and
// serializer. Each connection is one chain of asynchronous steps (read a
// request, maybe wait, write the header, write the body in pieces), so the
// faults act on the real socket: a reset is a TCP RST, a stall sends nothing,
// a truncated body closes the connection early, a slow one paces the writes.
#include "tools/DevServers.h"
#include "tools/ServeIo.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>  // Boost 1.74's awaitable.hpp uses std::exchange without it

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/Log.h"
#include "engine/Text.h"
#include "tools/Faults.h"
#include "tools/GameServer.h"
#include "tools/StatusReply.h"
#include "tools/TranslateServer.h"
#include "tools/UrlParts.h"

namespace tools {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
namespace fs = std::filesystem;

namespace {

// Serves a packed content folder over HTTP, with one listener for the status reply and one per CDN
// host, and can run the game and translation services beside them. Starting checks the options and
// binds the ports before any thread handles connections. Each accepted connection becomes a
// session that reads a request, selects a fault, plans the answer, records it and sends it in
// chained callbacks. All of them share one state object, whose faults and status overrides can be
// swapped while requests run. Stopping joins the threads before it destroys the listeners and the
// io_context.
constexpr size_t kMaxLoggedRequests = 100000;
// Largest piece of a body read and written at once, so a big file is never loaded whole.
constexpr size_t kChunk = 128 * 1024;
constexpr const char* kStatusPath = "/api/v1/server/status/";

// State every connection reads; lives until the last connection is gone.
struct Shared {
  fs::path cdnRoot;  // canonical; empty when OUT/cdn/ is missing
  nlohmann::json basePayload;
  std::vector<std::string> cdnUrls;
  bool logRequests = false;

  // Guards faults, status and log. The fields above are filled by start before the connection
  // threads exist and only read afterwards, so they are read without the lock.
  mutable std::mutex mutex;
  // Replaced as a whole and never edited, so a reader that took the pointer keeps its set alive
  // when another is installed.
  std::shared_ptr<const FaultSet> faults = std::make_shared<FaultSet>();
  StatusOverrides status;
  std::deque<ServedRequest> log;

  std::shared_ptr<const FaultSet> currentFaults() const {
    std::lock_guard lock(mutex);
    return faults;
  }
  StatusOverrides currentStatus() const {
    std::lock_guard lock(mutex);
    return status;
  }
  // The line is logged before the lock is taken, so a slow log does not hold up other connections.
  // A faulted request is logged even with logRequests off. Past 100000 entries the oldest is
  // dropped.
  void record(ServedRequest r) {
    if (logRequests || !r.fault.empty()) {
      std::string line = "serve: " + r.host + " " + r.method + " " + r.target + " -> " + std::to_string(r.status);
      if (!r.fault.empty()) line += " (fault " + r.fault + ")";
      engine::Log::info(line);
    }
    std::lock_guard lock(mutex);
    log.push_back(std::move(r));
    if (log.size() > kMaxLoggedRequests) log.pop_front();
  }
};

enum class Role { Status, Cdn };

struct HostInfo {
  Role role;
  std::string name;  // "status", "cdn0", ...
};

// Owns one file descriptor and closes it on destruction or when given another. Copying is off
// because two owners would close the same number twice.
struct FileHandle {
  int fd = -1;
  FileHandle() = default;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { reset(); }
  void reset(int next = -1) {
    if (fd >= 0) ::close(fd);
    fd = next;
  }
};

// Compares the lower-cased extension, so "A.PNG" is image/png too.
const char* contentTypeFor(const fs::path& path) {
  const std::string ext = engine::ToLowerAscii(path.extension().string());
  if (ext == ".txt") return "text/plain";
  if (ext == ".json") return "application/json";
  if (ext == ".png") return "image/png";
  if (ext == ".html") return "text/html";
  if (ext == ".zip" || ext == ".apk") return "application/zip";
  return "application/octet-stream";
}

// One "bytes=" range against a resource of `size` bytes.
enum class RangeResult { None, Ok, Unsatisfiable };
// Sets first and last, both inclusive, only when it returns Ok. None means that the header is
// ignored and the whole file sent. For 1000 bytes, "bytes=200-299" gives 200 and 299, "bytes=200-"
// gives 200 and 999, "bytes=-200" gives 800 and 999, and "bytes=1000-" is unsatisfiable.
RangeResult parseRange(std::string_view header, int64_t size, int64_t& first, int64_t& last) {
  if (!header.starts_with("bytes=")) return RangeResult::None;
  std::string_view ranges = header.substr(6);
  if (ranges.find(',') != std::string_view::npos) return RangeResult::None;  // several ranges: send it whole
  auto dash = ranges.find('-');
  if (dash == std::string_view::npos) return RangeResult::None;
  auto number = [](std::string_view s, int64_t& v) {
    // Eighteen digits fit in int64_t, so the loop below cannot overflow.
    if (s.empty() || s.size() > 18) return false;
    v = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    return true;
  };
  std::string_view a = ranges.substr(0, dash), b = ranges.substr(dash + 1);
  int64_t x = 0, y = 0;
  if (a.empty()) {  // "-N": the last N bytes
    if (!number(b, y)) return RangeResult::None;
    if (y == 0 || size == 0) return RangeResult::Unsatisfiable;
    // A suffix longer than the file means all of it: "-5000" of 1000 bytes starts at 0.
    first = std::max<int64_t>(0, size - y);
    last = size - 1;
    return RangeResult::Ok;
  }
  if (!number(a, x)) return RangeResult::None;
  if (!b.empty()) {
    if (!number(b, y) || y < x) return RangeResult::None;
  } else {
    // For an empty file this gives -1, but x is at least 0, so the next check answers
    // Unsatisfiable.
    y = size - 1;
  }
  if (x >= size) return RangeResult::Unsatisfiable;
  first = x;
  // An end past the file is cut: "0-4999" of 1000 bytes sends 0 to 999.
  last = std::min(y, size - 1);
  return RangeResult::Ok;
}

// What to answer.
struct Plan {
  http::status status = http::status::ok;
  std::vector<std::pair<std::string, std::string>> fields;
  std::string memory;  // the body when it is not a file
  // When this holds an open descriptor, sendBody reads from it and ignores memory.
  FileHandle file;
  int64_t fileOffset = 0;
  int64_t length = 0;  // body length announced
};

// Turns the plan into a short text answer whatever it held before. Closing the file makes sendBody
// use memory, and the fields are replaced, so a caller must add further fields after this call.
void textPlan(Plan& plan, http::status status, std::string text) {
  plan.status = status;
  plan.file.reset();
  plan.memory = std::move(text);
  plan.length = static_cast<int64_t>(plan.memory.size());
  plan.fields = {{"Content-Type", "text/plain"}};
}

// One connection, from its first request to its close. Each pending callback holds a shared_ptr to
// the session, so it lives while an operation is outstanding and is destroyed once a path starts
// no new one. At most one operation is pending at a time, which is why the members need no lock
// although several threads run the io_context.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, std::shared_ptr<Shared> shared, HostInfo host)
      : socket_(std::move(socket)), timer_(socket_.get_executor()), shared_(std::move(shared)),
        host_(std::move(host)) {}

  void run() { readRequest(); }

 private:
  void readRequest() {
    // A Beast parser handles a single message, so each request gets a new one. buffer_ is kept, as
    // it may already hold the start of the next request.
    parser_.emplace();
    // A request beyond these limits, 1 MiB of body and 16 KiB of header, comes back as an error
    // and gets the 400 in onRequest.
    parser_->body_limit(1 << 20);
    parser_->header_limit(16 * 1024);
    http::async_read(socket_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, size_t) { self->onRequest(ec); });
  }

  void onRequest(beast::error_code ec) {
    if (ec) {
      if (ec != http::error::end_of_stream && ec != asio::error::eof && ec != asio::error::operation_aborted &&
          ec != asio::error::connection_reset) {
        // A request we cannot parse gets a 400 before the connection closes.
        keepAlive_ = false;
        // head_ and fault_ may still hold the previous request's values, which could drop the body
        // of the 400 or apply an old fault to it.
        head_ = false;
        plan_ = std::make_unique<Plan>();
        textPlan(*plan_, http::status::bad_request, "Bad Request\n");
        fault_ = {};
        writeHeader();
        return;
      }
      close();
      return;
    }
    const auto& req = parser_->get();
    keepAlive_ = req.keep_alive();
    head_ = req.method() == http::verb::head;
    std::string target(req.target());
    const std::string rawPath(TargetPath(target));
    std::string path;
    bool decoded = PercentDecode(rawPath, path);

    // The lookup uses the path without leading slashes, "a/b.txt" for "/a/b.txt". A path that does
    // not decode is looked up in its raw form.
    std::string faultPath = decoded ? path : rawPath;
    while (!faultPath.empty() && faultPath.front() == '/') faultPath.erase(0, 1);
    fault_ = shared_->currentFaults()->select(host_.name, faultPath);
    StatusOverrides statusOverrides;
    if (host_.role == Role::Status) {
      // A copy, so what the fault changes below holds for this answer alone.
      statusOverrides = shared_->currentStatus();
      if (fault_.kind == FaultKind::PayloadError) statusOverrides.error = fault_.text;
      if (fault_.kind == FaultKind::Maintain) statusOverrides.cdnStatus = 1;
      if (fault_.kind == FaultKind::Garbage) statusOverrides.notMessagePack = true;
    }

    plan_ = std::make_unique<Plan>();
    if (req.method() != http::verb::get && req.method() != http::verb::head) {
      textPlan(*plan_, http::status::method_not_allowed, "Method Not Allowed\n");
      plan_->fields.emplace_back("Allow", "GET, HEAD");
    } else if (rawPath.empty() || rawPath.front() != '/' || !decoded) {
      textPlan(*plan_, http::status::bad_request, "Bad Request\n");
    } else if (host_.role == Role::Cdn) {
      auto range = req[http::field::range];
      planFile(path, std::string_view(range.data(), range.size()));
    } else {
      planStatus(path, statusOverrides);
    }
    // Comes after planning, so the injected status replaces whatever was planned, even a file.
    if (fault_.kind == FaultKind::Status) textPlan(*plan_, static_cast<http::status>(fault_.status), "Injected fault\n");

    ServedRequest record;
    record.host = host_.name;
    record.method = std::string(req.method_string());
    record.target = target;
    record.range = std::string(req[http::field::range]);
    // A reset sends no status and is recorded as 0. The entry is made before the answer goes out,
    // so a stalled or truncated answer shows its planned status.
    record.status = fault_.kind == FaultKind::Reset ? 0 : static_cast<int>(plan_->status);
    if (fault_.kind != FaultKind::None) record.fault = describeFault(fault_);
    shared_->record(std::move(record));

    if (fault_.kind == FaultKind::Reset) {
      reset();
      return;
    }
    double delay = 0;
    // A stall without a byte count holds back the header; one with a count is left to sendBody. On
    // the status host the override's delay is added: 2 s and 1 s make 3 s.
    if (fault_.kind == FaultKind::Stall && fault_.afterBytes < 0) delay = fault_.seconds;
    if (host_.role == Role::Status) delay += statusOverrides.delaySeconds;
    if (delay > 0) {
      wait(delay, [](Session& s) { s.writeHeader(); });
      return;
    }
    writeHeader();
  }

  // Finds the file under cdnRoot and works out which bytes to send; sendBody reads them later. A
  // path that is malformed, empty, missing or outside the root, or that names no regular file,
  // gets the same 404.
  void planFile(const std::string& path, std::string_view rangeHeader) {
    Plan& plan = *plan_;
    std::vector<std::string> segments;
    if (!PathSegments(path, segments)) {
      textPlan(plan, http::status::not_found, "Not Found\n");
      return;
    }
    fs::path relative;
    for (const std::string& segment : segments) relative /= segment;
    if (shared_->cdnRoot.empty() || relative.empty()) {
      textPlan(plan, http::status::not_found, "Not Found\n");
      return;
    }
    std::error_code ec;
    // weakly_canonical accepts a path whose tail does not exist, so a missing file is caught by
    // the regular-file test. The slash after the root keeps a sibling like "/x/cdn-old" from
    // passing as part of "/x/cdn".
    fs::path full = fs::weakly_canonical(shared_->cdnRoot / relative, ec);
    // A symlink inside the root must not lead out of it.
    auto rootText = shared_->cdnRoot.native() + "/";
    if (ec || !full.native().starts_with(rootText) || !fs::is_regular_file(full, ec)) {
      textPlan(plan, http::status::not_found, "Not Found\n");
      return;
    }
    int fd = ::open(full.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      textPlan(plan, http::status::not_found, "Not Found\n");
      return;
    }
    // The plan owns the descriptor from here on, so the error answers below close it through
    // textPlan.
    plan.file.reset(fd);
    // Leaves the file offset at the end, which does not matter because sendBody uses pread with
    // explicit offsets.
    int64_t size = static_cast<int64_t>(::lseek(fd, 0, SEEK_END));
    if (size < 0) {
      textPlan(plan, http::status::internal_server_error, "Cannot read file\n");
      return;
    }
    plan.fields = {{"Content-Type", contentTypeFor(full)}, {"Accept-Ranges", "bytes"}};
    int64_t first = 0, last = 0;
    switch (rangeHeader.empty() ? RangeResult::None : parseRange(rangeHeader, size, first, last)) {
      case RangeResult::None:
        plan.status = http::status::ok;
        plan.fileOffset = 0;
        plan.length = size;
        break;
      case RangeResult::Ok:
        plan.status = http::status::partial_content;
        plan.fileOffset = first;
        // Both ends are inclusive: 200 to 299 is 100 bytes.
        plan.length = last - first + 1;
        plan.fields.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                                      std::to_string(size));
        break;
      case RangeResult::Unsatisfiable:
        // textPlan clears the fields, so Content-Range, which tells the client the real size, is
        // added after it.
        textPlan(plan, http::status::range_not_satisfiable, "Range Not Satisfiable\n");
        plan.fields.emplace_back("Content-Range", "bytes */" + std::to_string(size));
        break;
    }
  }

  void planStatus(const std::string& path, const StatusOverrides& overrides) {
    Plan& plan = *plan_;
    // The status path is accepted with or without its final slash.
    if (path != kStatusPath && path != std::string_view(kStatusPath).substr(0, strlen(kStatusPath) - 1)) {
      textPlan(plan, http::status::not_found, "Not Found\n");
      return;
    }
    plan.status = http::status::ok;
    if (overrides.notMessagePack) {
      plan.memory = notMessagePackBody();
      plan.fields = {{"Content-Type", "text/plain"}};
    } else {
      nlohmann::json reply = nlohmann::json::object();
      reply["d"] = servedPayload(shared_->basePayload, overrides, shared_->cdnUrls);
      plan.memory = jsonToMessagePack(reply);
      plan.fields = {{"Content-Type", "application/x-msgpack"}};
    }
    plan.length = static_cast<int64_t>(plan.memory.size());
  }

  // Starts the answer that plan_ describes and resets the counters sendBody works with.
  // Content-Length is the full planned length even for HEAD and for a truncation, so the client
  // can tell that a cut body is short.
  void writeHeader() {
    response_.emplace();
    response_->version(11);
    response_->result(plan_->status);
    response_->set(http::field::server, "velmor-serve");
    for (const auto& [name, value] : plan_->fields) response_->set(name, value);
    response_->content_length(static_cast<uint64_t>(plan_->length));
    bool truncating = fault_.kind == FaultKind::Truncate && !head_;
    response_->keep_alive(keepAlive_ && !truncating);
    sent_ = 0;
    stalled_ = false;
    truncateAt_ = -1;
    // The cut stays below the full length so that something is missing: for 1000 bytes, a count of
    // 5000 cuts at 999 and no count cuts at 500.
    if (truncating)
      truncateAt_ = fault_.afterBytes >= 0 ? std::min(fault_.afterBytes, std::max<int64_t>(0, plan_->length - 1))
                                           : plan_->length / 2;
    // The serializer refers to the response, so it is created once the last field is set.
    serializer_.emplace(*response_);
    http::async_write_header(socket_, *serializer_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return self->close();
      self->sendBody();
    });
  }

  // Sends one piece and is called again when that write or a timer completes, until sent_ reaches
  // the planned length. The faults shrink n, so a piece ends exactly at the byte where a cut or
  // stall is due.
  void sendBody() {
    Plan& plan = *plan_;
    if (head_ || sent_ >= plan.length) return finishResponse();
    int64_t n = std::min<int64_t>(plan.length - sent_, kChunk);
    if (truncateAt_ >= 0) {
      if (sent_ >= truncateAt_) return closeGracefully();
      n = std::min(n, truncateAt_ - sent_);
    }
    if (fault_.kind == FaultKind::Stall && fault_.afterBytes >= 0 && !stalled_) {
      if (sent_ >= fault_.afterBytes) {
        // Makes the pause happen once. Without it the call after the timer would find the same
        // sent_ and stall again.
        stalled_ = true;
        return wait(fault_.seconds, [](Session& s) { s.sendBody(); });
      }
      n = std::min(n, fault_.afterBytes - sent_);
    }
    std::chrono::nanoseconds pace{0};
    if (fault_.kind == FaultKind::Slow) {
      // About a twentieth of a second of data, at least one byte. At 1000 bytes per second a piece
      // is 50 bytes every 50 ms; at 10 it is 1 byte every 100 ms.
      n = std::min<int64_t>(n, std::max<int64_t>(1, fault_.rate / 20));
      pace = std::chrono::nanoseconds(n * 1000000000LL / fault_.rate);
    }
    chunk_.resize(static_cast<size_t>(n));
    if (plan.file.fd >= 0) {
      ssize_t got = ::pread(plan.file.fd, chunk_.data(), chunk_.size(), plan.fileOffset + sent_);
      if (got <= 0) return close();  // the file shrank under us: the client sees a short body
      // A read may return less than asked; the next piece then continues from the bytes really
      // sent.
      chunk_.resize(static_cast<size_t>(got));
    } else {
      std::memcpy(chunk_.data(), plan.memory.data() + sent_, chunk_.size());
    }
    auto started = std::chrono::steady_clock::now();
    asio::async_write(socket_, asio::buffer(chunk_),
                      [self = shared_from_this(), pace, started](beast::error_code ec, size_t written) {
                        if (ec) return self->close();
                        self->sent_ += static_cast<int64_t>(written);
                        if (pace.count() > 0) {
                          // The time the write took counts towards the pace: a 50 ms piece written
                          // in 10 ms waits 40 ms more.
                          auto left = pace - (std::chrono::steady_clock::now() - started);
                          if (left.count() > 0) {
                            self->timer_.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(left));
                            self->timer_.async_wait([self](beast::error_code ec) {
                              if (ec) return self->close();
                              self->sendBody();
                            });
                            return;
                          }
                        }
                        self->sendBody();
                      });
  }

  void finishResponse() {
    // Closes the file before the connection waits for its next request.
    plan_.reset();
    if (keepAlive_) return readRequest();
    closeGracefully();
  }

  template <typename Next>
  void wait(double seconds, Next next) {
    timer_.expires_after(std::chrono::microseconds(static_cast<int64_t>(seconds * 1e6)));
    timer_.async_wait([self = shared_from_this(), next](beast::error_code ec) {
      if (ec) return self->close();
      next(*self);
    });
  }

  void reset() {
    beast::error_code ec;
    // Lingering with a zero timeout makes close send a TCP RST instead of the usual FIN.
    socket_.set_option(asio::socket_base::linger(true, 0), ec);
    socket_.close(ec);
  }

  void closeGracefully() {
    beast::error_code ec;
    // Queues a FIN behind the bytes already written, so the client can read them and then sees the
    // stream end.
    socket_.shutdown(tcp::socket::shutdown_send, ec);
    socket_.close(ec);
  }

  void close() {
    beast::error_code ec;
    socket_.close(ec);
  }

  tcp::socket socket_;
  // Declared after socket_, because the constructor takes the timer's executor from that member.
  asio::steady_timer timer_;
  std::shared_ptr<Shared> shared_;
  HostInfo host_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  // The response and its serializer must outlive the asynchronous header write.
  std::optional<http::response<http::empty_body>> response_;
  std::optional<http::response_serializer<http::empty_body>> serializer_;
  std::unique_ptr<Plan> plan_;
  Fault fault_;
  bool keepAlive_ = false;
  bool head_ = false;
  bool stalled_ = false;
  int64_t sent_ = 0;
  int64_t truncateAt_ = -1;
  std::vector<char> chunk_;
};

// Accepts connections for one host and gives each its own Session. listen must succeed before
// accept starts the loop. The pending accept holds a shared_ptr to the listener and so keeps it
// alive.
class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(asio::io_context& io, std::shared_ptr<Shared> shared, HostInfo host)
      : acceptor_(io), shared_(std::move(shared)), host_(std::move(host)) {}

  bool listen(const tcp::endpoint& endpoint, std::string& error) {
    beast::error_code ec;
    acceptor_.open(endpoint.protocol(), ec);
    // Lets a restart bind a port that still has old connections in TIME_WAIT. Each step runs only
    // if the earlier ones worked, so ec keeps the first failure.
    if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      error = "cannot listen on " + endpoint.address().to_string() + ":" + std::to_string(endpoint.port()) + " for " +
              host_.name + ": " + ec.message();
      return false;
    }
    // Asks the socket, because with port 0 the kernel chose the number.
    port_ = acceptor_.local_endpoint().port();
    return true;
  }

  void accept() {
    acceptor_.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
      // Starting no further accept is what ends the loop after a close.
      if (ec == asio::error::operation_aborted || !self->acceptor_.is_open()) return;
      if (!ec) {
        beast::error_code ignored;
        // Header and body are separate writes; without no_delay a small body could wait for the
        // header's acknowledgement.
        socket.set_option(tcp::no_delay(true), ignored);
        std::make_shared<Session>(std::move(socket), self->shared_, self->host_)->run();
      }
      self->accept();
    });
  }

  void close() {
    beast::error_code ec;
    acceptor_.close(ec);
  }

  int port() const { return port_; }

 private:
  tcp::acceptor acceptor_;
  std::shared_ptr<Shared> shared_;
  HostInfo host_;
  int port_ = 0;
};

}  // namespace

struct DevServers::Impl {
  // Shutdown leaves this in place, so the request log can still be read after a stop.
  std::shared_ptr<Shared> shared;
  std::unique_ptr<asio::io_context> io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::vector<std::thread> threads;
  std::shared_ptr<Listener> status;
  std::vector<std::shared_ptr<Listener>> cdns;
  std::string host;  // as written in URLs
  GameServer game;
  TranslateService translate;

  // Serves stop, the destructor and failed starts, so it must cope with a partly built state; a
  // null io means there is no HTTP side to take down. It must not run on one of the server
  // threads, which would then join itself.
  void shutdown() {
    game.stop();
    translate.stop();
    if (!io) return;
    work.reset();
    // Makes the loops return at once. Releasing the guard alone would not, as pending accepts and
    // open connections still count as work.
    io->stop();
    for (auto& t : threads)
      if (t.joinable()) t.join();
    threads.clear();
    // No thread runs handlers now, so the acceptors can be closed from here.
    if (status) status->close();
    for (auto& l : cdns) l->close();
    status.reset();
    cdns.clear();
    io.reset();  // destroys every pending handler, and with them the sessions and their sockets
  }
};

DevServers::DevServers() : impl_(std::make_unique<Impl>()) {}
DevServers::~DevServers() { stop(); }

bool DevServers::start(const ServeOptions& options, std::string* error) {
  std::string why;
  // Common way out for errors: shutdown takes back what has been started, and the reason is logged
  // and handed to the caller if it asked for it.
  auto failed = [&](std::string text) {
    impl_->shutdown();
    engine::Log::error("serve: " + text);
    if (error) *error = std::move(text);
    return false;
  };
  if (impl_->io) return failed("the servers are already running");

  std::error_code ec;
  if (options.content.empty() || !fs::is_directory(options.content, ec))
    return failed("content folder not found: " + options.content);
  auto shared = std::make_shared<Shared>();
  shared->logRequests = options.logRequests;
  fs::path cdn = fs::path(options.content) / "cdn";
  if (fs::is_directory(cdn, ec)) {
    shared->cdnRoot = fs::canonical(cdn, ec);
    if (ec) shared->cdnRoot.clear();
  } else {
    engine::Log::warning("serve: no cdn folder in " + options.content + ": the CDN hosts answer 404");
  }
  std::string statusFile = (fs::path(options.content) / "status.json").string();
  if (!loadStatusPayload(statusFile, shared->basePayload, why)) return failed(why);

  auto faults = parseFaults(options.faults, &why);
  if (!faults) return failed(why);
  shared->faults = std::make_shared<FaultSet>(std::move(faults->rules));
  shared->status = options.status;
  // Status settings from the fault rules win over options.status field by field; a field the rules
  // leave unset keeps the option's value.
  if (faults->hasStatus) {
    const StatusOverrides& f = faults->status;
    if (f.error) shared->status.error = f.error;
    if (f.cdnStatus) shared->status.cdnStatus = f.cdnStatus;
    if (f.delaySeconds > 0) shared->status.delaySeconds = f.delaySeconds;
    if (f.notMessagePack) shared->status.notMessagePack = true;
    if (!f.payloadJson.empty()) shared->status.payloadJson = f.payloadJson;
  }
  if (!shared->status.payloadJson.empty()) {
    // Parsing without exceptions turns bad JSON into a value that is no object, so it is reported
    // here and not at the first request.
    auto extra = nlohmann::json::parse(shared->status.payloadJson, nullptr, false);
    if (!extra.is_object()) return failed("status payload overrides must be a JSON object");
  }

  beast::error_code aec;
  auto address = asio::ip::make_address(options.bind, aec);
  if (aec) return failed("bad bind address \"" + options.bind + "\": " + aec.message());
  impl_->host = UrlHost(address);

  impl_->io = std::make_unique<asio::io_context>();
  impl_->shared = shared;
  // Checked before the cast below, which would wrap 70000 to 4464.
  if (options.statusPort < 0 || options.statusPort > 65535) return failed("bad status port");
  impl_->status = std::make_shared<Listener>(*impl_->io, shared, HostInfo{Role::Status, "status"});
  if (!impl_->status->listen(tcp::endpoint(address, static_cast<unsigned short>(options.statusPort)), why))
    return failed(why);
  std::vector<int> cdnPorts = options.cdnPorts.empty() ? std::vector<int>{0} : options.cdnPorts;
  for (size_t i = 0; i < cdnPorts.size(); ++i) {
    if (cdnPorts[i] < 0 || cdnPorts[i] > 65535) return failed("bad CDN port " + std::to_string(cdnPorts[i]));
    // Owned by impl_ at once: a failure below must not leave a listener alive past its io_context.
    impl_->cdns.push_back(std::make_shared<Listener>(*impl_->io, shared, HostInfo{Role::Cdn, "cdn" + std::to_string(i)}));
    Listener& listener = *impl_->cdns.back();
    if (!listener.listen(tcp::endpoint(address, static_cast<unsigned short>(cdnPorts[i])), why)) return failed(why);
    // Uses the port really bound, and the list is complete before any connection thread reads it.
    shared->cdnUrls.push_back("http://" + impl_->host + ":" + std::to_string(listener.port()));
  }

  if (options.gamePort || options.wsPort) {
    GameServer::Options game;
    game.bind = options.bind;
    // -1 stands for a server not asked for. A negative port in the options would look the same, so
    // the check below also tests the options themselves.
    game.tcpPort = options.gamePort ? *options.gamePort : -1;
    game.wsPort = options.wsPort ? *options.wsPort : -1;
    if (game.tcpPort > 65535 || game.wsPort > 65535 || (options.gamePort && *options.gamePort < 0) ||
        (options.wsPort && *options.wsPort < 0))
      return failed("bad game server port");
    game.gzipAbove = options.gameGzipAbove;
    game.seed = options.gameSeed;
    // The callback fetches the current set whenever it is called, so rules installed later by
    // setFaults are visible through it.
    if (!impl_->game.start(game, [shared] { return shared->currentFaults(); }, &why)) return failed(why);
  }

  if (options.translatePort) {
    TranslateServiceOptions translate;
    translate.bind = options.bind;
    translate.urlHost = impl_->host;
    translate.port = *options.translatePort;
    translate.certFile = options.tlsCert;
    translate.keyFile = options.tlsKey;
    translate.apiKey = options.translateApiKey;
    translate.faults = [shared] { return shared->currentFaults(); };
    translate.onRequest = [shared](const std::string& method, const std::string& target, int status,
                                   const std::string& fault) {
      shared->record({"translate", method, target, "", status, fault});
    };
    if (!impl_->translate.start(translate, &why)) return failed(why);
  } else if (!options.tlsCert.empty() || !options.tlsKey.empty()) {
    return failed("a TLS certificate or key is given but no translation service port");
  }

  // Accepting begins only after the checks, binds and services have succeeded; the handlers run
  // once the threads below exist.
  impl_->status->accept();
  for (auto& l : impl_->cdns) l->accept();
  impl_->work.emplace(impl_->io->get_executor());
  // 16 cores give 4 threads, and 0, which means unknown, gives 2.
  unsigned count = std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
  for (unsigned i = 0; i < count; ++i) {
    // The raw pointer stays valid because shutdown joins these threads before it resets io.
    impl_->threads.emplace_back([io = impl_->io.get()] { runServerLoop(*io, "http"); });
  }
  return true;
}

void DevServers::stop() { impl_->shutdown(); }
bool DevServers::running() const { return impl_->io != nullptr; }

int DevServers::statusPort() const { return impl_->status ? impl_->status->port() : 0; }

std::vector<int> DevServers::cdnPorts() const {
  std::vector<int> ports;
  for (const auto& l : impl_->cdns) ports.push_back(l->port());
  return ports;
}

std::string DevServers::statusUrl() const {
  if (!impl_->status) return {};
  return "http://" + impl_->host + ":" + std::to_string(impl_->status->port());
}

std::vector<std::string> DevServers::cdnUrls() const { return impl_->shared ? impl_->shared->cdnUrls : std::vector<std::string>{}; }

std::string DevServers::describeJson() const {
  // Written out by hand for the documented spacing; every value is a dumped JSON string.
  auto quote = [](const std::string& s) { return nlohmann::json(s).dump(); };
  std::string line = "{\"status\": " + (running() ? quote(statusUrl()) : "null") + ", \"cdn\": [";
  auto urls = cdnUrls();
  for (size_t i = 0; i < urls.size(); ++i) line += (i ? ", " : "") + quote(urls[i]);
  const GameServer& game = impl_->game;
  const bool up = running() && game.running();
  line += "], \"game\": " + (up && game.tcpPort() ? quote(game.tcpAddress()) : "null");
  line += ", \"ws\": " + (up && game.wsPort() ? quote(game.wsUrl()) : "null");
  // Unlike the other servers, which show as null when down, this one is left out.
  if (running() && impl_->translate.running()) line += ", \"translate\": " + quote(impl_->translate.url());
  line += "}";
  return line;
}

GameServer& DevServers::game() { return impl_->game; }
TranslateService& DevServers::translate() { return impl_->translate; }
std::string DevServers::translateUrl() const { return running() ? impl_->translate.url() : std::string(); }

// Parses before touching the shared state, so bad rules leave the current ones in force. The new
// set is built outside the lock, which covers just the swap.
bool DevServers::setFaults(std::string_view rules, std::string* error) {
  auto config = parseFaults(rules, error);
  if (!config || !impl_->shared) {
    if (config && error) *error = "the servers are not running";
    return false;
  }
  auto set = std::make_shared<FaultSet>(std::move(config->rules));
  std::lock_guard lock(impl_->shared->mutex);
  impl_->shared->faults = std::move(set);
  // Replaces the overrides as a whole, unlike the merge in start; rules without a status part
  // leave them alone.
  if (config->hasStatus) impl_->shared->status = config->status;
  return true;
}

// Takes effect from the next status request, since one already being answered works on its own
// copy.
void DevServers::setStatusOverrides(const StatusOverrides& overrides) {
  if (!impl_->shared) return;
  std::lock_guard lock(impl_->shared->mutex);
  impl_->shared->status = overrides;
}

// Returns a copy made under the lock, because sessions may append while the caller reads.
std::vector<ServedRequest> DevServers::requests() const {
  if (!impl_->shared) return {};
  std::lock_guard lock(impl_->shared->mutex);
  return {impl_->shared->log.begin(), impl_->shared->log.end()};
}

void DevServers::clearRequests() {
  if (!impl_->shared) return;
  std::lock_guard lock(impl_->shared->mutex);
  impl_->shared->log.clear();
}

}  // namespace tools
