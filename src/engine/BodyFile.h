// Bodies saved to disk as they arrive: a web request hands each poll's bytes
// to a small pool of writer threads, which write them to a temporary file
// beside the destination and rename the file into place (only a body of the
// expected length and digest, when those are given), while hasher threads
// digest the same bytes beside them; so the main thread neither copies a
// body into the page cache, nor digests it, nor waits on the file system.
// The bytes waiting for a writer are bounded per body and in all: the job is
// its transfer's BodySink. Used by WebRequest only.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/WebRequest.h"

namespace engine::detail {

class BodyFileJob : public std::enable_shared_from_this<BodyFileJob>, public BodySink {
 public:
  BodyFileJob(std::string destination, ExpectedBody expected);
  ~BodyFileJob() override;
  BodyFileJob(const BodyFileJob&) = delete;
  BodyFileJob& operator=(const BodyFileJob&) = delete;

  // Main thread. The next bytes of the body.
  void append(std::vector<uint8_t> bytes);
  // Main thread. Every byte was given: close the file and finish the digest.
  void finish();
  // Main thread. Nothing of this body is wanted: its temporary file goes.
  void cancel();
  // Main thread. Blocks until the writer has handled everything given so far.
  void wait();
  // Main thread. Whether it has, without blocking.
  bool idle() const;
  // Main thread. Waits for that until `deadline` at the latest; whether it has.
  bool waitUntil(std::chrono::steady_clock::time_point deadline);
  // After finish() and wait(): where the body is, or why it is not.
  SavedBody result() const;

  // The transport, main thread: room for `more` bytes beside `inHand`.
  bool accepts(size_t inHand, size_t more) override;
  // Bytes given and not yet written and hashed, for this body.
  size_t backlog() const { return backlog_.load(); }

  static void setBacklog(size_t perBody, size_t total);
  static size_t backlogPerBody();
  static size_t backlogTotal();
  static size_t backlogBytes();

  enum class Op { Data, Hash, Finish, Cancel };
  struct Chunk;

 private:
  friend class BodyFileWriters;

  void post(Op op, std::shared_ptr<Chunk> chunk = {});
  // Writer thread, one operation at a time for a job.
  void handle(Op op, const std::shared_ptr<Chunk>& chunk);
  // Hasher thread, in order for a job.
  void hash(const std::shared_ptr<Chunk>& chunk);
  // Whichever thread lets go of a chunk last.
  void release(size_t bytes);
  bool open();
  void fail(std::string message, int err);
  void discard();

  // Whether the whole body is the expected one; `why` when not.
  bool matchesExpected(std::string& why) const;

  const std::string destination_;
  const ExpectedBody expected_;
  size_t writer_ = 0;  // the thread that handles this job, so its operations stay in order
  size_t hasher_ = 0;  // the thread that digests its bytes, in order too
  std::atomic<size_t> backlog_{0};

  // Writer side (read by the main thread only after wait()).
  int fd_ = -1;
  bool closed_ = false;   // finished, failed or cancelled: nothing more is written
  bool inPlace_ = false;  // writing into a device or pipe at the destination
  bool saved_ = false;    // the whole body is at the destination
  bool rejected_ = false; // whole, but not the expected body: discarded
  std::string tempPath_;
  int64_t length_ = 0;
  int err_ = 0;
  std::string message_;
  std::string md5_;
  struct Digest;
  std::unique_ptr<Digest> digest_;

  mutable std::mutex mutex_;
  std::condition_variable idle_, hashed_;
  int pending_ = 0;  // writer operations not yet handled
  int hashing_ = 0;  // chunks not yet digested
};

}  // namespace engine::detail
