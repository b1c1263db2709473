// WebRequest::saveBodyTo: the file the writer threads put in place, and its
// digest, must be the body, whatever way it came in (many small reads, no
// announced length, a local file, a scripted transport); a failed transfer or
// a disposed request leaves the destination as it was and no temporary file,
// and so does a whole body that is not the expected one or one past its limit;
// a folder that is missing is made, one that cannot be is reported; a device
// at the destination is written in place; a writer that cannot keep up holds
// its transfer back within the backlog bounds.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "engine/Bytes.h"
#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/WebRequest.h"
#include "engine/web_test_server.h"
#include "engine/web_test_util.h"
#include "support/TempFolder.h"

using engine::WebRequest;
using webtest::pollDone;
using webtest::Reply;
using webtest::Request;
using webtest::Server;

namespace {

std::string md5Of(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr);
  return engine::HexLower(digest, len);
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

size_t entriesIn(const std::string& folder) {  // hidden temporary files included
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return 0;
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

// A dropped temporary file goes a moment after the request lets go.
bool holdsWithin(const std::string& folder, size_t entries) {
  for (int i = 0; i < 2000; ++i) {
    if (entriesIn(folder) == entries) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

std::unique_ptr<WebRequest> savedGet(const std::string& url, const std::string& destination) {
  auto request = WebRequest::Get(url);
  request->saveBodyTo(destination);
  request->SendWebRequest();
  EXPECT_TRUE(pollDone(*request)) << "never finished: " << url;
  return request;
}

class WebSavedBody : public ::testing::Test {
 protected:
  testsupport::TempFolder dir{"velmor-web"};
  std::string folder = dir.file("out");
  std::string destination = folder + "/f.bin";
};

TEST_F(WebSavedBody, TheFileInPlaceHoldsTheBodyAndItsDigest) {
  const std::string body = webtest::patternBytes(300000, 3);
  struct Case {
    std::string name;
    Reply reply;
  } cases[] = {
      {"one write", Reply{.body = body}},
      // Many reads, several polls apart: the writer gets the body piece by piece.
      {"small pieces", Reply{.body = body, .chunkSize = 7000, .chunkDelayMs = 1}},
      {"no announced length", Reply{.body = body, .noContentLength = true, .chunkSize = 50000, .chunkDelayMs = 1}},
      {"empty body", Reply{.body = ""}},
  };
  for (const auto& c : cases) {
    dir.write("out/f.bin", "the previous file");
    Server server([&](const Request&) { return c.reply; });
    auto request = savedGet(server.url("/f"), destination);
    ASSERT_EQ(request->error(), "") << c.name;
    const engine::SavedBody& saved = request->savedBody();
    EXPECT_TRUE(saved.saved) << c.name << ": " << saved.message;
    EXPECT_FALSE(saved.inPlace) << c.name;
    EXPECT_EQ(saved.err, 0) << c.name;
    EXPECT_EQ(readAll(destination), c.reply.body) << c.name;
    EXPECT_EQ(saved.length, static_cast<int64_t>(c.reply.body.size())) << c.name;
    EXPECT_EQ(saved.md5, md5Of(c.reply.body)) << c.name;
    EXPECT_TRUE(request->downloadHandler().data().empty()) << c.name << ": kept in memory as well";
    EXPECT_EQ(entriesIn(folder), 1u) << c.name << ": a temporary file stayed";
  }
}

TEST_F(WebSavedBody, FailedTransfersAndDisposedRequestsLeaveTheDestinationAlone) {
  const std::string body = webtest::patternBytes(200000);
  Server server([&](const Request& r) {
    if (r.target == "/short") return Reply{.body = body, .sendOnly = 20000};
    if (r.target == "/missing") return Reply{.status = 404, .body = "gone"};
    return Reply{.body = body, .chunkSize = 1000, .chunkDelayMs = 5};
  });
  dir.write("out/f.bin", "the previous file");
  for (const char* target : {"/short", "/missing"}) {
    auto request = savedGet(server.url(target), destination);
    EXPECT_NE(request->error(), "") << target;
    EXPECT_FALSE(request->savedBody().saved) << target;
    EXPECT_TRUE(holdsWithin(folder, 1)) << target;
    EXPECT_EQ(readAll(destination), "the previous file") << target;
  }

  auto slow = WebRequest::Get(server.url("/slow"));
  slow->saveBodyTo(destination);
  slow->SendWebRequest();
  ASSERT_TRUE(webtest::pollUntil([&] { return slow->downloadedBytes() > 0 && entriesIn(folder) > 1; }));
  slow->Dispose();
  EXPECT_TRUE(slow->isDone());
  EXPECT_FALSE(slow->savedBody().saved);
  EXPECT_TRUE(holdsWithin(folder, 1));
  EXPECT_EQ(readAll(destination), "the previous file");
}

TEST_F(WebSavedBody, OnlyTheExpectedBodyTakesTheName) {
  const std::string body = webtest::patternBytes(40000, 4);
  std::string other = body;
  other[1234] = static_cast<char>(other[1234] ^ 0x55);
  const std::string md5 = md5Of(body);
  std::string upper = md5;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const int64_t size = static_cast<int64_t>(body.size());
  struct Case {
    std::string name;
    Reply reply;
    engine::ExpectedBody expected;
    bool saved;
  } cases[] = {
      // The connection's close ends it: whole as far as the transport can tell, but short.
      {"short, no announced length", Reply{.body = body.substr(0, 30000), .noContentLength = true}, {size, md5}, false},
      {"same length, other bytes", Reply{.body = other}, {size, md5}, false},
      {"other bytes, only the digest asked", Reply{.body = other, .noContentLength = true}, {-1, md5}, false},
      {"longer, only the length asked", Reply{.body = body + "++"}, {size, ""}, false},
      {"the expected body", Reply{.body = body, .chunkSize = 5000, .chunkDelayMs = 1}, {size, md5}, true},
      {"the expected body, digest in capitals", Reply{.body = body, .noContentLength = true}, {size, upper}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("out/f.bin", "the previous file");
    Server server([&](const Request&) { return c.reply; });
    auto request = WebRequest::Get(server.url("/f"));
    request->saveBodyTo(destination, c.expected);
    request->SendWebRequest();
    ASSERT_TRUE(pollDone(*request));
    EXPECT_EQ(request->error(), "");
    const engine::SavedBody& saved = request->savedBody();
    EXPECT_EQ(saved.saved, c.saved);
    EXPECT_EQ(saved.rejected, !c.saved);
    EXPECT_EQ(saved.length, static_cast<int64_t>(c.reply.body.size()));
    EXPECT_EQ(saved.md5, md5Of(c.reply.body));
    EXPECT_EQ(readAll(destination), c.saved ? body : "the previous file");
    if (!c.saved) {
      EXPECT_NE(saved.message.find(destination + ": body of "), std::string::npos) << saved.message;
    }
    EXPECT_TRUE(holdsWithin(folder, 1)) << "a temporary file stayed";
  }
}

TEST_F(WebSavedBody, WithoutADigestAskedForNoneIsTakenUnlessAnMd5IsChecked) {
  const std::string body = webtest::patternBytes(70000, 5);
  std::string other = body;
  other[77] = static_cast<char>(other[77] ^ 0x11);
  struct Case {
    std::string name;
    std::string sent;
    std::string md5;  // to check
    bool saved;
    std::string savedMd5;
  } cases[] = {
      {"nothing to check", body, "", true, ""},
      {"an md5 to check, the right bytes", body, md5Of(body), true, md5Of(body)},
      {"an md5 to check, other bytes", other, md5Of(body), false, md5Of(other)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("out/f.bin", "the previous file");
    Server server([&](const Request&) { return Reply{.body = c.sent, .chunkSize = 9000, .chunkDelayMs = 1}; });
    engine::ExpectedBody expected;
    expected.md5 = c.md5;
    expected.digest = false;
    auto request = WebRequest::Get(server.url("/f"));
    request->saveBodyTo(destination, expected);
    request->SendWebRequest();
    ASSERT_TRUE(pollDone(*request));
    const engine::SavedBody& saved = request->savedBody();
    EXPECT_EQ(saved.saved, c.saved) << saved.message;
    EXPECT_EQ(saved.md5, c.savedMd5);
    EXPECT_EQ(saved.length, static_cast<int64_t>(c.sent.size()));
    EXPECT_EQ(readAll(destination), c.saved ? body : "the previous file");
  }
}

TEST_F(WebSavedBody, ABodyPastItsLimitLeavesTheDestinationAlone) {
  const std::string body = webtest::patternBytes(514, 2);
  struct Case {
    std::string name;
    Reply reply;
  } cases[] = {
      {"1.5 GB announced", Reply{.body = body, .announce = int64_t(1536) << 20, .endless = int64_t(256) << 20}},
      {"no length, never ends", Reply{.body = body, .noContentLength = true, .endless = int64_t(256) << 20}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("out/f.bin", "the previous file");
    Server server([&](const Request&) { return c.reply; });
    auto request = WebRequest::Get(server.url("/f"));
    request->setMaxBodySize(514);
    request->saveBodyTo(destination, {514, md5Of(body)});
    request->SendWebRequest();
    ASSERT_TRUE(pollDone(*request));
    EXPECT_TRUE(request->bodyTooLarge());
    EXPECT_EQ(request->error(), "Response body larger than the limit of 514 bytes");
    EXPECT_FALSE(request->savedBody().saved);
    EXPECT_EQ(readAll(destination), "the previous file");
    EXPECT_TRUE(holdsWithin(folder, 1)) << "a temporary file stayed";
    EXPECT_LT(server.bytesSent(), int64_t(64) << 20);
  }
}

TEST_F(WebSavedBody, AskedTooLateTheBodyStaysInMemory) {
  Server server([&](const Request&) { return Reply{.body = "abc"}; });
  auto late = WebRequest::Get(server.url("/f"));
  late->SendWebRequest();
  late->saveBodyTo(destination);
  ASSERT_TRUE(pollDone(*late));
  EXPECT_EQ(late->downloadHandler().text(), "abc");
  EXPECT_FALSE(late->savedBody().saved);
  EXPECT_EQ(entriesIn(folder), 0u);
}

TEST_F(WebSavedBody, MissingFoldersAreMadeBlockedOnesReportedDevicesWrittenInPlace) {
  Server server([&](const Request&) { return Reply{.body = "deep"}; });
  auto deep = savedGet(server.url("/f"), dir.file("a/b/c/f.bin"));
  EXPECT_TRUE(deep->savedBody().saved);
  EXPECT_EQ(readAll(dir.file("a/b/c/f.bin")), "deep");

  dir.write("blocked", "a file where the folder should be");
  auto blocked = savedGet(server.url("/f"), dir.file("blocked/f.bin"));
  EXPECT_EQ(blocked->error(), "") << "the transfer itself was fine";
  EXPECT_FALSE(blocked->savedBody().saved);
  EXPECT_NE(blocked->savedBody().err, 0);
  EXPECT_NE(blocked->savedBody().message.find("cannot create folder " + dir.file("blocked")), std::string::npos)
      << blocked->savedBody().message;

  std::filesystem::create_symlink("/dev/null", dir.file("null"));
  auto sunk = savedGet(server.url("/f"), dir.file("null"));
  EXPECT_TRUE(sunk->savedBody().saved);
  EXPECT_TRUE(sunk->savedBody().inPlace);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("null"))) << "the link was replaced";

  std::filesystem::create_symlink("/dev/full", dir.file("full"));
  auto full = savedGet(server.url("/f"), dir.file("full"));
  EXPECT_FALSE(full->savedBody().saved);
  EXPECT_EQ(full->savedBody().err, ENOSPC);
}

// A pipe nobody reads yet stands for a writer stuck in writeback: the
// transfer stops reading once the bytes waiting for the writer reach their
// bound (rather than piling the whole body up in memory), and goes on to the
// end once the writer drains.
TEST_F(WebSavedBody, ATransferWaitsForItsWriterWithinTheBacklogBound) {
  const size_t perBody = 256 << 10, total = 1 << 20;
  const std::string body = webtest::patternBytes(6 << 20, 3);
  Server server([&](const Request&) { return Reply{.body = body}; });
  const size_t oldPerBody = WebRequest::saveBacklogPerBody(), oldTotal = WebRequest::saveBacklogTotal();
  WebRequest::setSaveBacklog(perBody, total);
  const std::string pipe = dir.file("pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);  // so the writer's open does not block
  ASSERT_GE(reader, 0);

  // A clock whose polls never wait for a writer: the stuck one must not stop this thread.
  engine::Engine::instance().setClock(std::make_unique<engine::WallClock>(30));
  auto request = WebRequest::Get(server.url("/big"));
  request->saveBodyTo(pipe);
  request->SendWebRequest();
  size_t most = 0;
  for (int i = 0; i < 300; ++i) {
    WebRequest::PollAll();
    most = std::max(most, WebRequest::saveBacklogBytes());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(request->isDone());
  // The bound, plus the one read that may always come when nothing waits.
  EXPECT_LE(most, perBody + (128 << 10));
  EXPECT_LT(request->downloadedBytes(), int64_t(total)) << "read on while the writer was stuck";

  std::string got;
  std::thread drain([&] {
    char buffer[65536];
    // Until the whole body came, or 10 s without bytes (an end of file before the writer opened the pipe is none).
    for (int idle = 0; idle < 10000 && got.size() < body.size();) {
      pollfd p{reader, POLLIN, 0};
      const ssize_t n = ::poll(&p, 1, 1) > 0 ? ::read(reader, buffer, sizeof buffer) : 0;
      if (n > 0) {
        got.append(buffer, size_t(n));
        idle = 0;
      } else {
        ++idle;
        if (n == 0 && (p.revents & POLLHUP)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  });
  EXPECT_TRUE(pollDone(*request, std::chrono::milliseconds(20000)));
  drain.join();
  ::close(reader);
  WebRequest::setSaveBacklog(oldPerBody, oldTotal);
  engine::Engine::instance().setClock(std::make_unique<engine::SteppedClock>());
  EXPECT_EQ(request->error(), "");
  EXPECT_TRUE(request->savedBody().saved);
  EXPECT_TRUE(request->savedBody().inPlace);
  EXPECT_EQ(request->savedBody().md5, md5Of(body));
  EXPECT_EQ(got.size(), body.size());
  EXPECT_TRUE(got == body);
  EXPECT_EQ(WebRequest::saveBacklogBytes(), 0u);
}

// Temporary files are made readable by all in the one call that creates them.
TEST_F(WebSavedBody, SavedFilesAreReadableByAll) {
  Server server([&](const Request&) { return Reply{.body = "mode"}; });
  const mode_t old = ::umask(022);
  auto saved = savedGet(server.url("/f"), destination);
  ::umask(old);
  struct stat st{};
  ASSERT_EQ(::stat(destination.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(WebSavedBody, LocalFilesAreSavedToo) {
  const std::string bytes = webtest::patternBytes(70000, 9);
  const std::string path = dir.write("in/b.bin", bytes);
  auto request = savedGet("file://" + path, destination);
  EXPECT_EQ(request->savedBody().md5, md5Of(bytes));
  EXPECT_EQ(readAll(destination), bytes);
  auto absent = savedGet("file://" + dir.file("absent"), dir.file("out/g.bin"));
  EXPECT_NE(absent->error(), "");
  EXPECT_FALSE(absent->savedBody().saved);
  EXPECT_FALSE(std::filesystem::exists(dir.file("out/g.bin")));
}

TEST_F(WebSavedBody, ALocalFileIsReadWhenSentAndDoneAtTheFirstPollAfterItsWriter) {
  // Responsive pacing: a poll does not wait for the writers, so a body
  // whose writer only began in a poll would be done a poll later.
  engine::Engine::instance().setClock(std::make_unique<engine::WallClock>(30, engine::Pacing::Responsive));
  const std::string bytes = webtest::patternBytes(50000, 2);
  const std::string path = dir.write("in/c.bin", bytes);
  auto request = WebRequest::Get("file://" + path);
  request->saveBodyTo(destination);
  request->SendWebRequest();
  // No poll yet: the writer has the whole body and puts the file in place.
  for (int i = 0; i < 5000 && WebRequest::readyCount() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(WebRequest::readyCount(), 1u);
  EXPECT_EQ(readAll(destination), bytes);
  WebRequest::PollAll();
  EXPECT_TRUE(request->isDone());
  EXPECT_TRUE(request->savedBody().saved) << request->savedBody().message;
  engine::Engine::instance().setClock(std::make_unique<engine::SteppedClock>());
}

class WebSavedBodyScripted : public WebSavedBody {
 protected:
  void SetUp() override { WebRequest::setTransportForTests(transport); }
  void TearDown() override {
    WebRequest::setTransportForTests(nullptr);
    engine::Engine::instance().setClock(std::make_unique<engine::SteppedClock>());
  }
  std::shared_ptr<engine::ScriptedWebTransport> transport = std::make_shared<engine::ScriptedWebTransport>();
};

TEST_F(WebSavedBodyScripted, DoneInTheCompletingPollWhenTheClockCanWaitAndAFailureAlways) {
  const std::string body = webtest::patternBytes(9000, 5);
  engine::ScriptedResponse whole;
  whole.body = body;
  transport->respond("http://cdn.test/whole", whole);
  engine::ScriptedResponse failed;
  failed.error = "Connection refused";
  transport->respond("http://cdn.test/failed", failed);
  struct Case {
    const char* name;
    std::unique_ptr<engine::Clock> clock;
    bool doneAtOnce;
  };
  Case cases[] = {
      // Frames without real time: the poll waits for the writer, so every run counts the same frames.
      {"stepped", std::make_unique<engine::SteppedClock>(), true},
      // An uncapped rate has no time to spare: the frames run on while the file is closed.
      {"uncapped", std::make_unique<engine::WallClock>(1e9), false},
  };
  for (auto& c : cases) {
    engine::Engine::instance().setClock(std::move(c.clock));
    std::filesystem::remove(destination);
    auto saved = WebRequest::Get("http://cdn.test/whole");
    saved->saveBodyTo(destination);
    auto refused = WebRequest::Get("http://cdn.test/failed");
    refused->saveBodyTo(dir.file("out/refused.bin"));
    saved->SendWebRequest();
    refused->SendWebRequest();
    WebRequest::PollAll();
    EXPECT_TRUE(refused->isDone()) << c.name;
    EXPECT_EQ(refused->error(), "Connection refused") << c.name;
    EXPECT_EQ(saved->isDone(), c.doneAtOnce) << c.name;
    ASSERT_TRUE(pollDone(*saved)) << c.name;
    EXPECT_EQ(saved->savedBody().md5, md5Of(body)) << c.name;
    EXPECT_EQ(readAll(destination), body) << c.name;
    EXPECT_FALSE(std::filesystem::exists(dir.file("out/refused.bin"))) << c.name;
  }
}

}  // namespace
