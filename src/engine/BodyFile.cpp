// The writer threads behind WebRequest::saveBodyTo. They touch nothing but
// their own temporary files and the jobs handed to them.
#include "engine/BodyFile.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <system_error>
#include <thread>

#include "engine/Bytes.h"
#include "engine/FrameWake.h"
#include "engine/Text.h"

namespace engine::detail {

struct BodyFileJob::Digest {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) == 1;
  ~Digest() { EVP_MD_CTX_free(ctx); }
};

namespace {
// Bounds on bytes given to the writers and not yet written and hashed.
std::atomic<size_t> g_perBody{size_t(8) << 20};
std::atomic<size_t> g_total{size_t(32) << 20};
std::atomic<size_t> g_backlog{0};
// A transport stopped reading for want of room; the next release wakes the frame loop.
std::atomic<bool> g_someoneWaits{false};
}  // namespace

// Bytes of one poll, shared by the writer and the hasher of a job; counted
// in the backlog until both let go.
struct BodyFileJob::Chunk {
  std::vector<uint8_t> bytes;
  std::shared_ptr<BodyFileJob> job;
  ~Chunk() {
    const size_t n = bytes.size();
    std::vector<uint8_t>().swap(bytes);  // the memory goes back before the room is announced
    job->release(n);
  }
};

// A few threads, each with its own queue; a job always goes to the same one.
// Two pools: the writers, and the hashers beside them.
class BodyFileWriters {
 public:
  static BodyFileWriters& writers() {
    // Never destroyed: requests may finish during static destruction, and the
    // threads wait on these queues for the whole run.
    // One core stays with the main thread; four writers keep five transfers busy.
    static auto* pool = new BodyFileWriters(std::clamp<size_t>(cores() - 1, 1, 4), true);
    return *pool;
  }
  static BodyFileWriters& hashers() {
    static auto* pool = new BodyFileWriters(std::clamp<size_t>(cores() / 4, 1, 2), false);
    return *pool;
  }

  size_t pick() { return queues_.empty() ? 0 : next_++ % queues_.size(); }

  void post(size_t worker, std::shared_ptr<BodyFileJob> job, BodyFileJob::Op op, std::shared_ptr<BodyFileJob::Chunk> chunk) {
    if (queues_.empty()) {  // no thread could be started: the caller does it
      run(*job, op, chunk);
      return;
    }
    Queue& q = *queues_[worker % queues_.size()];
    {
      std::lock_guard lock(q.mutex);
      q.items.push_back(Item{std::move(job), op, std::move(chunk)});
    }
    q.wake.notify_one();
  }

 private:
  struct Item {
    std::shared_ptr<BodyFileJob> job;
    BodyFileJob::Op op;
    std::shared_ptr<BodyFileJob::Chunk> chunk;  // after the job: goes first
  };
  struct Queue {
    std::mutex mutex;
    std::condition_variable wake, idle;
    std::deque<Item> items;
    bool busy = false;  // an item is being handled
  };

  static unsigned cores() { return std::max(2u, std::thread::hardware_concurrency()); }

  BodyFileWriters(size_t count, bool drainAtExit) {
    for (size_t i = 0; i < count; ++i) {
      auto queue = std::make_unique<Queue>();
      try {
        std::thread(&BodyFileWriters::loop, queue.get()).detach();
      } catch (const std::system_error&) {
        break;
      }
      queues_.push_back(std::move(queue));
    }
    if (!drainAtExit) return;
    // Registered after the digest library's own exit handler (set up by its
    // initialisation), so this one runs first: no writer or hasher is
    // inside the library while it is torn down.
    OPENSSL_init_crypto(0, nullptr);
    std::atexit([] {
      writers().drain(std::chrono::seconds(2));
      hashers().drain(std::chrono::seconds(1));
    });
  }

  static void run(BodyFileJob& job, BodyFileJob::Op op, const std::shared_ptr<BodyFileJob::Chunk>& chunk) {
    if (op == BodyFileJob::Op::Hash)
      job.hash(chunk);
    else
      job.handle(op, chunk);
  }

  // Waits until every queue is through, at most `limit` in all (a writer can
  // hang on a pipe nobody reads).
  void drain(std::chrono::steady_clock::duration limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (auto& q : queues_) {
      std::unique_lock lock(q->mutex);
      if (!q->idle.wait_until(lock, deadline, [&] { return q->items.empty() && !q->busy; })) return;
    }
  }

  static void loop(Queue* q) {
    for (;;) {
      Item item;
      {
        std::unique_lock lock(q->mutex);
        q->wake.wait(lock, [&] { return !q->items.empty(); });
        item = std::move(q->items.front());
        q->items.pop_front();
        q->busy = true;
      }
      run(*item.job, item.op, item.chunk);
      item = Item{};  // the chunk and the job may go with their last item, outside the lock
      {
        std::lock_guard lock(q->mutex);
        q->busy = false;
      }
      q->idle.notify_all();
    }
  }

  std::vector<std::unique_ptr<Queue>> queues_;
  std::atomic<size_t> next_{0};
};

BodyFileJob::BodyFileJob(std::string destination, ExpectedBody expected)
    : destination_(std::move(destination)),
      expected_(std::move(expected)),
      writer_(BodyFileWriters::writers().pick()),
      hasher_(BodyFileWriters::hashers().pick()),
      digest_(expected_.digest || !expected_.md5.empty() ? std::make_unique<Digest>() : nullptr) {}

BodyFileJob::~BodyFileJob() {
  // Every request ends its job with a finish or a cancel; this only guards against one that did not.
  if (fd_ >= 0) ::close(fd_);
  if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
}

void BodyFileJob::post(Op op, std::shared_ptr<Chunk> chunk) {
  {
    std::lock_guard lock(mutex_);
    ++(op == Op::Hash ? hashing_ : pending_);
  }
  auto& pool = op == Op::Hash ? BodyFileWriters::hashers() : BodyFileWriters::writers();
  pool.post(op == Op::Hash ? hasher_ : writer_, shared_from_this(), op, std::move(chunk));
}

void BodyFileJob::append(std::vector<uint8_t> bytes) {
  if (bytes.empty()) return;
  const size_t n = bytes.size();
  backlog_ += n;
  g_backlog += n;
  auto chunk = std::make_shared<Chunk>();
  chunk->bytes = std::move(bytes);
  chunk->job = shared_from_this();
  if (digest_) post(Op::Hash, chunk);
  post(Op::Data, std::move(chunk));
}
void BodyFileJob::finish() { post(Op::Finish); }
void BodyFileJob::cancel() { post(Op::Cancel); }

bool BodyFileJob::accepts(size_t inHand, size_t more) {
  const auto fits = [&] {
    const size_t mine = backlog_.load();
    if (mine == 0 && inHand == 0) return true;  // a body with nothing waiting always gets its next bytes
    const size_t wanted = inHand + more;
    return mine + wanted <= g_perBody.load() && g_backlog.load() + wanted <= g_total.load();
  };
  if (fits()) return true;
  // Told before looking again: either the look sees a writer's release, or that writer sees this.
  g_someoneWaits.store(true);
  return fits();
}

void BodyFileJob::release(size_t bytes) {
  backlog_ -= bytes;
  g_backlog -= bytes;
  if (g_someoneWaits.exchange(false)) FrameWake::signal();
}

void BodyFileJob::setBacklog(size_t perBody, size_t total) {
  if (perBody > 0) g_perBody = perBody;
  if (total > 0) g_total = total;
}
size_t BodyFileJob::backlogPerBody() { return g_perBody.load(); }
size_t BodyFileJob::backlogTotal() { return g_total.load(); }
size_t BodyFileJob::backlogBytes() { return g_backlog.load(); }

void BodyFileJob::hash(const std::shared_ptr<Chunk>& chunk) {
  // Only this job's hasher touches the digest until the writer's Finish, which waits for it.
  if (digest_->ok && EVP_DigestUpdate(digest_->ctx, chunk->bytes.data(), chunk->bytes.size()) != 1) digest_->ok = false;
  {
    std::lock_guard lock(mutex_);
    --hashing_;
  }
  hashed_.notify_all();
}

void BodyFileJob::wait() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return pending_ == 0; });
}

bool BodyFileJob::waitUntil(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  return idle_.wait_until(lock, deadline, [&] { return pending_ == 0; });
}

bool BodyFileJob::idle() const {
  std::lock_guard lock(mutex_);
  return pending_ == 0;
}

SavedBody BodyFileJob::result() const {
  std::lock_guard lock(mutex_);  // pairs with the writer's last unlock
  SavedBody saved;
  saved.saved = saved_;
  saved.inPlace = inPlace_;
  saved.rejected = rejected_;
  saved.length = length_;
  saved.md5 = md5_;
  saved.err = err_;
  saved.message = message_;
  return saved;
}

void BodyFileJob::handle(Op op, const std::shared_ptr<Chunk>& chunk) {
  switch (op) {
    case Op::Hash:
      break;
    case Op::Data:
      if (err_ != 0 || !open()) break;
      if (int err = 0; !WriteAll(fd_, chunk->bytes.data(), chunk->bytes.size(), err)) {
        fail("write " + destination_ + ": " + std::strerror(err), err);
        break;
      }
      length_ += static_cast<int64_t>(chunk->bytes.size());
      break;
    case Op::Finish: {
      if (err_ != 0 || !open()) break;
      // Made durable with its batch (no sync of its own), before any manifest names it.
      const int closed = ::close(fd_);
      fd_ = -1;
      closed_ = true;
      if (closed != 0) {
        const int err = errno;
        fail("close " + destination_ + ": " + std::strerror(err), err);
        break;
      }
      {
        std::unique_lock lock(mutex_);
        hashed_.wait(lock, [&] { return hashing_ == 0; });  // the hasher never waits on a writer
      }
      unsigned char digest[EVP_MAX_MD_SIZE];
      unsigned int len = 0;
      if (digest_ && digest_->ok && EVP_DigestFinal_ex(digest_->ctx, digest, &len) == 1) md5_ = HexLower(digest, len);
      // Checked before the rename: a body that is not the expected one never takes the name.
      if (std::string why; !inPlace_ && !matchesExpected(why)) {
        rejected_ = true;
        message_ = destination_ + ": " + why;
        discard();
        break;
      }
      if (!inPlace_ && ::rename(tempPath_.c_str(), destination_.c_str()) != 0) {
        const int err = errno;
        fail("rename onto " + destination_ + ": " + std::strerror(err), err);
        break;
      }
      tempPath_.clear();
      saved_ = true;
      break;
    }
    case Op::Cancel:
      discard();
      break;
  }
  bool idle = false;
  {
    std::lock_guard lock(mutex_);
    idle = --pending_ == 0;
  }
  idle_.notify_all();
  // A finished (or dropped) body is through: its request can be done in the next frame.
  if (idle && op != Op::Data) FrameWake::signal();
}

// The temporary file beside the destination, its folder made when missing;
// or the destination itself when it is a device or a pipe, which a rename
// would not replace sensibly.
bool BodyFileJob::open() {
  if (fd_ >= 0) return true;
  if (closed_) return false;
  struct stat st{};
  if (::stat(destination_.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode))) {
    fd_ = ::open(destination_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) {
      const int err = errno;
      fail("open " + destination_ + ": " + std::strerror(err), err);
      return false;
    }
    inPlace_ = true;
    return true;
  }
  const size_t slash = destination_.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : destination_.substr(0, slash + 1);
  for (int attempt = 0; attempt < 2; ++attempt) {
    fd_ = CreateTempBeside(destination_, tempPath_);
    if (fd_ >= 0) break;
    const int err = errno;
    if (attempt == 0 && (err == ENOENT || err == ENOTDIR) && !folder.empty()) {
      std::error_code ec;
      std::filesystem::create_directories(folder, ec);
      if (!ec) continue;
      tempPath_.clear();
      fail("cannot create folder " + folder.substr(0, folder.size() - 1) + ": " + ec.message(),
           ec.value() != 0 ? ec.value() : err);
      return false;
    }
    const std::string tried = tempPath_;
    tempPath_.clear();
    fail("create " + tried + ": " + std::strerror(err), err);
    return false;
  }
  return true;
}

bool BodyFileJob::matchesExpected(std::string& why) const {
  const bool lengthOk = expected_.length < 0 || length_ == expected_.length;
  const bool md5Ok = expected_.md5.empty() || EqualsIgnoreCase(md5_, expected_.md5);
  if (lengthOk && md5Ok) return true;
  why = "body of " + std::to_string(length_) + " bytes with md5 " + (md5_.empty() ? "?" : md5_) + " is not the expected";
  if (expected_.length >= 0) why += " " + std::to_string(expected_.length) + " bytes";
  if (!expected_.md5.empty()) why += (expected_.length >= 0 ? " with md5 " : " md5 ") + expected_.md5;
  return false;
}

void BodyFileJob::fail(std::string message, int err) {
  err_ = err;
  message_ = std::move(message);
  discard();
}

void BodyFileJob::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
  tempPath_.clear();
  closed_ = true;  // nothing more is written for this job
}

}  // namespace engine::detail
