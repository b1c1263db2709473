// WebRequest's running MD5 of the body: the digest taken as the bytes arrive
// must equal one taken over the finished body, whatever way the body came in
// (many small reads, no announced length, a local file, a scripted transport),
// and must be absent when not asked for or when the transfer failed.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "engine/WebRequest.h"
#include "engine/web_test_server.h"
#include "engine/web_test_util.h"

using engine::WebRequest;
using webtest::pollDone;
using webtest::Reply;
using webtest::Request;
using webtest::Server;

namespace {

// Compares two digests of the same bytes: the one a request builds while it receives, read through
// bodyMd5(), and the one OpenSSL computes here in a single call, written as lowercase hex.
// hashedGet switches hashing on before it sends and polls the request to its end, so a test can
// read the digest straight away. The scripted fixture installs its transport before a test and
// takes it out afterwards; the plain tests go through a loopback server or a file.
std::string md5Of(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    // The high four bits go first and leading zeros are kept, so byte 0x0a becomes "0a" and MD5's
    // 16 bytes give 32 characters.
    out.push_back(hex[digest[i] >> 4]);
    out.push_back(hex[digest[i] & 15]);
  }
  return out;
}

std::unique_ptr<WebRequest> hashedGet(const std::string& url, bool hash = true) {
  auto request = WebRequest::Get(url);
  // Has to come before the send: the switch is ignored once the request is under way, as the late
  // request further down shows.
  request->hashBody(hash);
  request->SendWebRequest();
  // EXPECT rather than ASSERT, because ASSERT can leave a function only if that function returns
  // void.
  EXPECT_TRUE(pollDone(*request)) << "never finished: " << url;
  return request;
}

class WebBodyMd5Scripted : public ::testing::Test {
 protected:
  void SetUp() override { WebRequest::setTransportForTests(transport); }
  void TearDown() override { WebRequest::setTransportForTests(nullptr); }
  // The fixture keeps its own reference, so a test can still add responses after SetUp has
  // installed the transport.
  std::shared_ptr<engine::ScriptedWebTransport> transport = std::make_shared<engine::ScriptedWebTransport>();
};

TEST(WebBodyMd5, DigestOfBodiesArrivingInPiecesMatchesTheWholeBody) {
  const std::string body = webtest::patternBytes(300000, 3);
  struct Case {
    std::string name;
    Reply reply;
  } cases[] = {
      {"one write", Reply{.body = body}},
      // Many reads, several polls apart: the digest is fed frame by frame.
      {"small pieces", Reply{.body = body, .chunkSize = 7000, .chunkDelayMs = 1}},
      {"no announced length", Reply{.body = body, .noContentLength = true, .chunkSize = 50000, .chunkDelayMs = 1}},
      {"empty body", Reply{.body = ""}},
  };
  for (const auto& c : cases) {
    Server server([&](const Request&) { return c.reply; });
    auto request = hashedGet(server.url("/f"));
    // Stops at a failed transfer: that gives no digest, and the comparison below would then point
    // at the hashing instead of the transfer.
    ASSERT_EQ(request->error(), "") << c.name;
    EXPECT_EQ(request->downloadHandler().text(), c.reply.body) << c.name;
    EXPECT_EQ(request->bodyMd5(), md5Of(c.reply.body)) << c.name;
  }
}

TEST(WebBodyMd5, NoDigestUnlessAskedBeforeSendingOrWhenTheTransferFailed) {
  const std::string body = webtest::patternBytes(50000);
  Server server([&](const Request& r) {
    // 50000 bytes are announced and 20000 sent; a digest of the part that did arrive must not be
    // handed out.
    if (r.target == "/short") return Reply{.body = body, .sendOnly = 20000};
    // This body arrives whole, so it is the status alone that withholds the digest.
    if (r.target == "/missing") return Reply{.status = 404, .body = "gone"};
    return Reply{.body = body};
  });
  EXPECT_EQ(hashedGet(server.url("/f"), false)->bodyMd5(), "") << "not asked";
  EXPECT_EQ(hashedGet(server.url("/short"))->bodyMd5(), "") << "cut short";
  EXPECT_EQ(hashedGet(server.url("/missing"))->bodyMd5(), "") << "error status";

  auto late = WebRequest::Get(server.url("/f"));
  late->SendWebRequest();
  late->hashBody(true);  // too late: the first bytes may be in already
  ASSERT_TRUE(pollDone(*late));
  EXPECT_EQ(late->bodyMd5(), "");

  auto off = WebRequest::Get(server.url("/f"));
  off->hashBody(true);
  // The last call before the send decides.
  off->hashBody(false);
  off->SendWebRequest();
  ASSERT_TRUE(pollDone(*off));
  EXPECT_EQ(off->bodyMd5(), "");
}

TEST(WebBodyMd5, DisposedRequestHasNoDigest) {
  Server server([&](const Request&) {
    // 200 pieces 5 ms apart take about a second, so Dispose lands in mid-transfer, after the first
    // bytes have come in.
    return Reply{.body = webtest::patternBytes(200000), .chunkSize = 1000, .chunkDelayMs = 5};
  });
  auto request = WebRequest::Get(server.url("/slow"));
  request->hashBody(true);
  request->SendWebRequest();
  ASSERT_TRUE(webtest::pollUntil([&] { return request->downloadedBytes() > 0; }));
  request->Dispose();
  EXPECT_TRUE(request->isDone());
  EXPECT_EQ(request->bodyMd5(), "");
}

TEST(WebBodyMd5, LocalFileBodiesAreHashedToo) {
  webtest::TempDir dir;
  const std::string bytes = webtest::patternBytes(70000, 9);
  const std::string path = dir.write("a/b.bin", bytes);
  EXPECT_EQ(hashedGet("file://" + path)->bodyMd5(), md5Of(bytes));
  EXPECT_EQ(hashedGet("file://" + dir.file("absent"))->bodyMd5(), "");
}

TEST_F(WebBodyMd5Scripted, TrickledAndWholeScriptedBodiesGiveTheSameDigest) {
  const std::string body = webtest::patternBytes(9000, 5);
  engine::ScriptedResponse trickle;
  trickle.body = body;
  // At 1000 bytes a frame the 9000 bytes reach the hash in nine pieces; the second response sets
  // no such rate.
  trickle.bytesPerFrame = 1000;
  transport->respond("http://cdn.test/trickle", trickle);
  engine::ScriptedResponse whole;
  whole.body = body;
  transport->respond("http://cdn.test/whole", whole);
  engine::ScriptedResponse failed;
  failed.error = "Connection refused";
  transport->respond("http://cdn.test/failed", failed);

  EXPECT_EQ(hashedGet("http://cdn.test/trickle")->bodyMd5(), md5Of(body));
  EXPECT_EQ(hashedGet("http://cdn.test/whole")->bodyMd5(), md5Of(body));
  EXPECT_EQ(hashedGet("http://cdn.test/failed")->bodyMd5(), "");
}

}  // namespace
