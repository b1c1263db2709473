// HttpDownLoad: downloads one URL into one file on a background thread,
// resuming after the bytes already in the file (a HEAD for the size, then a
// ranged GET). The main thread reads the progress fields without locks.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

class HttpDownLoad {
 public:
  HttpDownLoad() = default;
  ~HttpDownLoad();  // closes and joins the thread
  HttpDownLoad(const HttpDownLoad&) = delete;
  HttpDownLoad& operator=(const HttpDownLoad&) = delete;

  std::string url;
  std::string savePath;
  std::function<void()> callBack;     // called on the download thread when the file is complete
  std::function<void()> errCallback;  // kept, never called
  std::atomic<int64_t> totalLength{0};
  std::atomic<int64_t> fileLength{0};
  std::atomic<float> progress{0};
  std::atomic<bool> isDone{false};
  std::atomic<int> error{0};  // 1 after a transport error
  std::atomic<bool> isStop{false};
  std::atomic<bool> isClose{false};
  std::thread loadThread;

  void DownLoad(const std::string& url, const std::string& savePath, std::function<void()> callBack,
                std::function<void()> errCallback);
  // On the calling thread: HEAD for the size, forget a partial file of a
  // changed archive (key "zipFileSize"), then start the transfer thread.
  void CreateLoadThread();
  // Stops the transfer (from either thread); totalLength becomes 0.
  void Close();
  // Waits for the transfer thread (main thread only).
  void Join();

 private:
  void Transfer();
};
