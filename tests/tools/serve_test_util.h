// Helpers for tests of the development servers: a packed-content folder, a
// raw HTTP client for requests curl would normalise, and Debian's nginx
// serving a folder on a free loopback port as a reference server.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>  // Boost 1.74's Asio needs it under C++20

#include <boost/asio.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "engine/web_test_util.h"
#include "support/TempFolder.h"

namespace servetest {

// OUT/ as `velmor pack` leaves it: OUT/cdn/... and OUT/status.json.
class Content {
 public:
  Content() { std::filesystem::create_directories(dir_.file("out/cdn")); }
  std::string out() const { return dir_.file("out"); }
  std::string cdn() const { return dir_.file("out/cdn"); }
  std::string addCdnFile(const std::string& name, const std::string& bytes) const { return dir_.write("out/cdn/" + name, bytes); }
  void setStatusJson(const std::string& json) const { dir_.write("out/status.json", json); }
  std::string outside(const std::string& name, const std::string& bytes) const { return dir_.write(name, bytes); }
  const testsupport::TempFolder& dir() const { return dir_; }

 private:
  testsupport::TempFolder dir_{"velmor-web"};
};

// Sends `request` as is and returns everything the server sent until it closed
// (or 3 seconds passed).
inline std::string rawHttp(int port, const std::string& request) {
  namespace asio = boost::asio;
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
  if (ec) return "";
  timeval tv{3, 0};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  asio::write(socket, asio::buffer(request), ec);
  std::string response;
  char buf[4096];
  for (int i = 0; i < 10000; ++i) {
    ssize_t n = ::recv(socket.native_handle(), buf, sizeof buf, 0);
    if (n <= 0) break;
    response.append(buf, static_cast<size_t>(n));
  }
  return response;
}

// The status code of a raw response ("HTTP/1.1 404 ..." -> 404), 0 if none.
inline int rawStatus(const std::string& response) {
  if (response.size() < 12 || response.compare(0, 5, "HTTP/") != 0) return 0;
  return std::atoi(response.c_str() + 9);
}

inline int freeLoopbackPort() {
  namespace asio = boost::asio;
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

inline bool portAccepts(int port) {
  namespace asio = boost::asio;
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
  return !ec;
}

// Debian's nginx serving `root` on a loopback port, as a child process with
// its own configuration, pid file, logs and temp folders. Stopped by its pid.
class Nginx {
 public:
  static constexpr const char* kBinary = "/usr/sbin/nginx";
  static bool available() { return ::access(kBinary, X_OK) == 0; }

  bool start(const std::string& root) {
    std::filesystem::permissions(dir_.path(), std::filesystem::perms(0755));  // workers may run as another user
    for (int attempt = 0; attempt < 3 && pid_ <= 0; ++attempt) {
      port_ = freeLoopbackPort();
      writeConfig(root);
      pid_t pid = ::fork();
      if (pid == 0) {
        int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, 0);
        ::dup2(devnull, 1);
        std::string errorLog = dir_.file("error.log"), prefix = dir_.str(), conf = dir_.file("nginx.conf");
        ::execl(kBinary, kBinary, "-e", errorLog.c_str(), "-p", prefix.c_str(), "-c", conf.c_str(), (char*)nullptr);
        ::_exit(127);
      }
      if (pid < 0) return false;
      for (int i = 0; i < 500; ++i) {
        if (portAccepts(port_)) {
          pid_ = pid;
          return true;
        }
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) break;  // it gave up (port taken?): try another port
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (pid_ <= 0) stopPid(pid);
    }
    return pid_ > 0;
  }

  ~Nginx() {
    if (pid_ > 0) stopPid(pid_);
  }

  int port() const { return port_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::string errorLog() const {
    std::ifstream in(dir_.file("error.log"));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  void writeConfig(const std::string& root) {
    const std::string t = dir_.str();
    std::string conf = "daemon off;\nworker_processes 1;\n";
    conf += "pid " + t + "/nginx.pid;\nerror_log " + t + "/error.log;\n";
    if (::geteuid() == 0) conf += "user root;\n";
    conf += "events { worker_connections 256; }\n";
    conf += "http {\n  access_log off;\n  default_type application/octet-stream;\n";
    for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
      conf += std::string("  ") + temp + "_temp_path " + t + "/" + temp + ";\n";
    conf += "  server {\n    listen 127.0.0.1:" + std::to_string(port_) + ";\n    root " + root + ";\n  }\n}\n";
    std::ofstream(dir_.file("nginx.conf")) << conf;
  }

  static void stopPid(pid_t pid) {
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 300; ++i) {
      int status = 0;
      pid_t r = ::waitpid(pid, &status, WNOHANG);
      if (r == pid || r < 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }

  testsupport::TempFolder dir_{"velmor-web"};
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace servetest
