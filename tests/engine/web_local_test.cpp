// WebRequest without a network: file:// and jar:file:// reads, bad URLs, the
// scripted transport, URL escaping and PNG textures.
// Cases are written with designated initializers; the fields left out keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include "engine/Texture.h"
#include "engine/WebRequest.h"
#include "engine/web_test_util.h"
#include "support/TempFolder.h"

using engine::ScriptedResponse;
using engine::ScriptedWebTransport;
using engine::WebRequest;
using webtest::pollDone;

namespace {

// Builds its inputs byte by byte, PNG images and zip packages, and serves them to WebRequest from
// a temporary folder or from a scripted transport. A request is only registered by SendWebRequest;
// each PollAll is one frame that moves the running ones on, so a result shows after a poll and not
// inside the send. fetch does both steps for the tests that want just the outcome, while others
// call PollAll themselves to check single frames. The transport and the opened packages are shared
// by all requests, which is why the fixture resets both after each test.
std::string be32(uint32_t v) {
  return {char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
}

// One PNG chunk: the length counts the data alone, while the CRC covers type and data. A chunk
// without data is thus 12 bytes long, with length 0 and a CRC over its four type letters.
std::string chunk(const std::string& type, const std::string& data) {
  std::string body = type + data;
  uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size()));
  return be32(static_cast<uint32_t>(data.size())) + body + be32(crc);
}

// Signature, IHDR and IEND with no pixel data between them, which is enough for code that reads
// the size from the header. The five bytes after width and height say 8 bits per channel, RGBA,
// and default compression, filter and no interlacing.
std::string makePng(uint32_t w, uint32_t h) {
  // The explicit length 5 is needed because the literal contains zero bytes, at which the string
  // would otherwise end.
  std::string ihdr = be32(w) + be32(h) + std::string("\x08\x06\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IEND", "");
}

// A zip at `path` holding `entries` (name -> bytes).
void writeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  int err = 0;
  // ZIP_TRUNCATE drops what an existing archive held, so writing to the same path twice leaves
  // just the second set of entries.
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  // ASSERT leaves this helper but not the test that called it; the test goes on without its
  // package.
  ASSERT_NE(z, nullptr);
  for (const auto& [name, bytes] : entries) {
    // The final 0 tells libzip not to free the buffer, which still belongs to the string in
    // `entries`.
    zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
    ASSERT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE), 0);
  }
  ASSERT_EQ(zip_close(z), 0);  // the buffers are read here, while `entries` is alive
}

class WebLocal : public ::testing::Test {
 protected:
  void TearDown() override {
    WebRequest::setTransportForTests(nullptr);
    // Packages stay open between requests. They are closed here, before the folder that holds them
    // goes away with the fixture's members.
    WebRequest::closePackageArchives();
  }

  // Sends a GET and polls it to the end; asserts it did not finish inside the send.
  std::unique_ptr<WebRequest> fetch(const std::string& url) {
    auto request = WebRequest::Get(url);
    request->SendWebRequest();
    // Callers rely on setting things up after the send, so even a URL that is wrong from the start
    // has to fail in a later poll.
    EXPECT_FALSE(request->isDone()) << "completed inside SendWebRequest: " << url;
    EXPECT_TRUE(pollDone(*request)) << "never finished: " << url;
    return request;
  }

  testsupport::TempFolder dir{"velmor-web"};
};

TEST_F(WebLocal, FileUrlReadsTheFileAtTheNextPoll) {
  std::string body = webtest::patternBytes(70000);
  std::string path = dir.write("data/res/file.bin", body);
  auto request = WebRequest::Get("file://" + path);
  request->SendWebRequest();
  EXPECT_FALSE(request->isDone());
  EXPECT_EQ(WebRequest::activeCount(), 1u);
  // A single poll reads the whole file, all 70000 bytes, and takes the request off the active
  // list.
  WebRequest::PollAll();
  ASSERT_TRUE(request->isDone());
  EXPECT_EQ(request->error(), "");
  EXPECT_TRUE(request->downloadHandler().data() == std::vector<uint8_t>(body.begin(), body.end()));
  EXPECT_EQ(request->downloadedBytes(), 70000);
  EXPECT_FLOAT_EQ(request->downloadProgress(), 1.0f);
  EXPECT_EQ(WebRequest::activeCount(), 0u);
}

TEST_F(WebLocal, PackageEntriesAreReadOneByOne) {
  std::string apk = dir.file("game.apk");
  std::string big = webtest::patternBytes(300000, 3);
  writeZip(apk, {{"assets/files.txt", "a|b|1\n"}, {"assets/sub/big.bin", big}, {"AndroidManifest.xml", "<m/>"}});

  // "assets/sub" is just the front part of another entry's name. The zip has no entry called that,
  // so it is reported like any unknown name.
  struct Case {
    std::string entry;
    std::string body;   // expected body when no error
    std::string error;  // a fragment of the expected error
  } cases[] = {
      {"assets/files.txt", "a|b|1\n", ""},
      {"assets/sub/big.bin", big, ""},
      {"assets/missing.txt", "", "Package entry not found: assets/missing.txt"},
      {"assets/sub", "", "Package entry not found"},
  };
  for (const auto& c : cases) {
    // "!/" divides the path of the package on disk from the name of the entry inside it.
    auto request = fetch("jar:file://" + apk + "!/" + c.entry);
    if (c.error.empty()) {
      EXPECT_EQ(request->error(), "") << c.entry;
      EXPECT_TRUE(request->downloadHandler().text() == c.body) << c.entry;
    } else {
      EXPECT_NE(request->error().find(c.error), std::string::npos) << c.entry << ": " << request->error();
    }
  }
}

TEST_F(WebLocal, EveryTransportHoldsABodyToItsLimit) {
  // One body exactly at the limit of 100 bytes and one a single byte past it, sent through each of
  // the three kinds of URL.
  const std::string fits(100, 'f'), over(101, 'o');
  const std::string apk = dir.file("game.apk");
  writeZip(apk, {{"assets/fits.bin", fits}, {"assets/over.bin", over}});
  auto transport = std::make_shared<ScriptedWebTransport>();
  transport->respond("http://cdn/fits", ScriptedResponse{.body = fits});
  transport->respond("http://cdn/over", ScriptedResponse{.body = over});
  // No frame brings more than 30 bytes, so the limit has to be applied to the whole body and not
  // to a single piece.
  transport->respond("http://cdn/trickle", ScriptedResponse{.body = std::string(400, 't'), .bytesPerFrame = 30});
  // The file and jar URLs have no scripted response and go on to the default transport, so one
  // table can cover them all.
  transport->setFallback(WebRequest::defaultTransport());
  WebRequest::setTransportForTests(transport);
  struct Case {
    std::string url;
    bool tooLarge;
  } cases[] = {
      {"file://" + dir.write("fits.bin", fits), false},
      {"file://" + dir.write("over.bin", over), true},
      {"jar:file://" + apk + "!/assets/fits.bin", false},
      {"jar:file://" + apk + "!/assets/over.bin", true},
      {"http://cdn/fits", false},
      {"http://cdn/over", true},
      {"http://cdn/trickle", true},
  };
  for (const auto& c : cases) {
    auto request = WebRequest::Get(c.url);
    request->setMaxBodySize(100);
    request->SendWebRequest();
    ASSERT_TRUE(pollDone(*request)) << c.url;
    EXPECT_EQ(request->bodyTooLarge(), c.tooLarge) << c.url;
    if (c.tooLarge) {
      EXPECT_EQ(request->error(), "Response body larger than the limit of 100 bytes") << c.url;
      EXPECT_TRUE(request->downloadHandler().data().empty()) << c.url;
    } else {
      EXPECT_EQ(request->error(), "") << c.url;
      EXPECT_EQ(request->downloadHandler().text(), fits) << c.url;
    }
  }
  // A refused body must also end the work in the transport: the trickling response may not go on
  // running there.
  EXPECT_EQ(transport->running(), 0u);
}

TEST_F(WebLocal, ARewrittenPackageIsReopened) {
  std::string apk = dir.file("game.apk");
  writeZip(apk, {{"assets/v.txt", "one"}});
  // This read opens the package, which may then be kept open; the reads after the rewrite must not
  // be answered from that first archive.
  EXPECT_EQ(fetch("jar:file://" + apk + "!/assets/v.txt")->downloadHandler().text(), "one");
  // Same path, new archive (and a different size, so the change shows even within one mtime tick).
  writeZip(apk, {{"assets/v.txt", "second version"}, {"assets/w.txt", "w"}});
  EXPECT_EQ(fetch("jar:file://" + apk + "!/assets/v.txt")->downloadHandler().text(), "second version");
  // This entry exists only in the second archive, so finding it shows that the list of entries was
  // read anew as well.
  EXPECT_EQ(fetch("jar:file://" + apk + "!/assets/w.txt")->downloadHandler().text(), "w");
}

TEST_F(WebLocal, BadUrlsEndWithAnError) {
  std::string notZip = dir.write("not.apk", "this is no zip archive");
  // A jar URL without "!/", or with no package path before it, is malformed; one that is well
  // formed but names an absent file or something other than a zip fails on opening. Port 99999 is
  // past the highest TCP port, 65535.
  struct Case {
    std::string url;
    std::string error;  // fragment
  } cases[] = {
      {"file://" + dir.file("absent.txt"), "Cannot read file"},
      {"file://" + dir.str(), "not a regular file"},
      {"file://", "Malformed file URL"},
      {"jar:file://" + dir.file("absent.apk") + "!/assets/x", "Cannot open package"},
      {"jar:file://" + notZip + "!/assets/x", "Cannot open package"},
      {"jar:file://" + notZip, "Malformed jar URL"},
      {"jar:file://!/assets/x", "Malformed jar URL"},
      {"ftp://127.0.0.1/x", "Unsupported URL scheme: ftp"},
      {"gopher://127.0.0.1/x", "Unsupported URL scheme: gopher"},
      {"no scheme at all", "Malformed URL"},
      {"", "Malformed URL"},
      {"http://", ""},
      {"http://[::1/x", ""},
      {"http://127.0.0.1:99999/x", ""},
  };
  for (const auto& c : cases) {
    // fetch also checks that none of these fails inside the send: the error comes with a poll,
    // like any other result.
    auto request = fetch(c.url);
    ASSERT_TRUE(request->isDone()) << c.url;
    EXPECT_FALSE(request->error().empty()) << c.url;
    EXPECT_NE(request->error().find(c.error), std::string::npos) << c.url << ": " << request->error();
  }
}

TEST_F(WebLocal, PostToALocalUrlIsRefused) {
  std::string path = dir.write("f.txt", "x");
  auto request = WebRequest::Post("file://" + path, {{"a", "1"}});
  request->SendWebRequest();
  ASSERT_TRUE(pollDone(*request));
  // The refusal arrives as the request's error after polling, just as a failed transfer would.
  EXPECT_NE(request->error().find("POST is not supported"), std::string::npos);
}

TEST_F(WebLocal, UnsentRequestsAreNotPolled) {
  auto request = WebRequest::Get("file://" + dir.write("f.txt", "x"));
  // The request exists but was not sent, so this poll has nothing to do with it and the file stays
  // unread.
  WebRequest::PollAll();
  EXPECT_FALSE(request->isSent());
  EXPECT_FALSE(request->isDone());
  EXPECT_EQ(WebRequest::activeCount(), 0u);
}

TEST_F(WebLocal, DestroyingARunningRequestUnregistersIt) {
  auto transport = std::make_shared<ScriptedWebTransport>();
  // A delay of -1 keeps the response from ever coming, so the request is still running when its
  // scope ends.
  transport->respond("http://x/hang", ScriptedResponse{.delayFrames = -1});
  WebRequest::setTransportForTests(transport);
  {
    auto request = WebRequest::Get("http://x/hang");
    request->SendWebRequest();
    WebRequest::PollAll();
    EXPECT_EQ(WebRequest::activeCount(), 1u);
    EXPECT_EQ(transport->running(), 1u);
  }
  // The destructor has to take the request off the active list and stop it in the transport; a
  // later poll would otherwise reach a dead object.
  EXPECT_EQ(WebRequest::activeCount(), 0u);
  EXPECT_EQ(transport->running(), 0u);
  WebRequest::PollAll();  // must not touch the destroyed request
}

TEST_F(WebLocal, DisposeEndsTheRequestAsAborted) {
  auto transport = std::make_shared<ScriptedWebTransport>();
  transport->respond("http://x/hang", ScriptedResponse{.delayFrames = -1});
  WebRequest::setTransportForTests(transport);
  auto request = WebRequest::Get("http://x/hang");
  request->SendWebRequest();
  WebRequest::PollAll();
  // The response never comes, so this call is what ends the request, at once and without another
  // poll.
  request->Dispose();
  EXPECT_TRUE(request->isDone());
  EXPECT_EQ(request->error(), "Request aborted");
  EXPECT_EQ(WebRequest::activeCount(), 0u);
}

TEST_F(WebLocal, ScriptedResponsesArriveFrameByFrame) {
  auto transport = std::make_shared<ScriptedWebTransport>();
  // Ten bytes at 4 a frame arrive as 4, 8 and 10, so the first poll shows progress 0.4 and the
  // third finishes.
  transport->respond("http://cdn/a", ScriptedResponse{.code = 200, .headers = {{"X-Tag", "a"}}, .body = "0123456789",
                                                      .bytesPerFrame = 4});
  // Three frames pass with nothing, and the whole body comes in the fourth.
  transport->respond("http://cdn/late", ScriptedResponse{.body = "late", .delayFrames = 3});
  transport->respond("http://cdn/down", ScriptedResponse{.error = "Cannot connect to destination host"});
  transport->respond("http://cdn/gone", ScriptedResponse{.code = 410, .body = "gone"});
  WebRequest::setTransportForTests(transport);

  auto a = WebRequest::Get("http://cdn/a");
  auto late = WebRequest::Get("http://cdn/late");
  auto down = WebRequest::Get("http://cdn/down");
  auto gone = WebRequest::Get("http://cdn/gone");
  auto unknown = WebRequest::Get("http://cdn/unknown");
  for (auto* r : {a.get(), late.get(), down.get(), gone.get(), unknown.get()}) r->SendWebRequest();

  WebRequest::PollAll();  // frame 1
  EXPECT_FALSE(a->isDone());
  EXPECT_EQ(a->downloadedBytes(), 4);
  EXPECT_FLOAT_EQ(a->downloadProgress(), 0.4f);
  EXPECT_TRUE(down->isDone());
  EXPECT_EQ(down->error(), "Cannot connect to destination host");
  EXPECT_TRUE(gone->isDone());
  // The text for 410 has no reason phrase, while the 404 below does have one.
  EXPECT_EQ(gone->error(), "HTTP/1.1 410");
  EXPECT_EQ(gone->responseCode(), 410);
  EXPECT_EQ(gone->downloadHandler().text(), "gone");
  EXPECT_TRUE(unknown->isDone());
  // A URL that was given no response, with neither handler nor fallback set, is answered as not
  // found.
  EXPECT_EQ(unknown->error(), "HTTP/1.1 404 Not Found");
  EXPECT_FALSE(late->isDone());

  WebRequest::PollAll();  // frame 2
  EXPECT_EQ(a->downloadedBytes(), 8);
  WebRequest::PollAll();  // frame 3: the last 2 bytes, done
  EXPECT_TRUE(a->isDone());
  EXPECT_EQ(a->downloadHandler().text(), "0123456789");
  EXPECT_EQ(a->GetResponseHeader("x-tag"), "a");
  EXPECT_FALSE(late->isDone());
  WebRequest::PollAll();  // frame 4
  EXPECT_TRUE(late->isDone());
  EXPECT_EQ(late->downloadHandler().text(), "late");
  // Every request sent is recorded in the order of sending, the unanswered URL included, so entry
  // 0 is `a`.
  ASSERT_EQ(transport->requests().size(), 5u);
  EXPECT_EQ(transport->requests()[0].url, "http://cdn/a");
  EXPECT_EQ(transport->running(), 0u);
}

TEST_F(WebLocal, ScriptedHandlerAndFallback) {
  std::string path = dir.write("local.txt", "from disk");
  auto transport = std::make_shared<ScriptedWebTransport>();
  transport->setHandler([](const engine::WebRequestInfo& info) -> std::optional<ScriptedResponse> {
    // Returning nullopt leaves the URL to the fallback, which is how the file request gets to the
    // disk.
    if (info.url.rfind("http://api/", 0) != 0) return std::nullopt;
    // Echoes method and body, so the test can check through the response what the transport was
    // given.
    return ScriptedResponse{.body = std::string(engine::webMethodName(info.method)) + " " + info.body};
  });
  transport->setFallback(WebRequest::defaultTransport());
  WebRequest::setTransportForTests(transport);

  auto post = WebRequest::Post("http://api/login", {{"user", "a b"}, {"pass", "x&y=z"}});
  auto file = WebRequest::Get("file://" + path);
  post->SendWebRequest();
  file->SendWebRequest();
  ASSERT_TRUE(webtest::pollUntil([&] { return post->isDone() && file->isDone(); }));
  EXPECT_EQ(post->downloadHandler().text(), "POST user=a%20b&pass=x%26y%3Dz");
  EXPECT_EQ(file->downloadHandler().text(), "from disk");
  // Entry 0 is the POST, which was sent first. The test sets no header itself: Post adds the
  // content type.
  EXPECT_EQ(transport->requests()[0].headers.at(0).second, "application/x-www-form-urlencoded");
}

TEST_F(WebLocal, SwappingTheTransportKeepsRunningRequestsOnTheirOwn) {
  auto transport = std::make_shared<ScriptedWebTransport>();
  // Two idle frames keep the request running across the swap below.
  transport->respond("http://x/a", ScriptedResponse{.body = "scripted", .delayFrames = 2});
  WebRequest::setTransportForTests(transport);
  auto request = WebRequest::Get("http://x/a");
  request->SendWebRequest();
  WebRequest::setTransportForTests(nullptr);
  transport.reset();  // the request keeps its transport alive
  ASSERT_TRUE(webtest::pollUntil([&] { return request->isDone(); }, std::chrono::milliseconds(2000)));
  EXPECT_EQ(request->downloadHandler().text(), "scripted");
}

TEST(WebEscape, EscapeUrlAndForms) {
  // Escaping works on bytes, not characters: a two-byte UTF-8 letter becomes two escapes. Letters,
  // digits and - _ . ~ stay as they are. The row with a zero byte gives its length, since a plain
  // literal would end there.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"abcXYZ019-_.~", "abcXYZ019-_.~"},
      {"a b", "a%20b"},
      {"x&y=z?#/", "x%26y%3Dz%3F%23%2F"},
      {"\xC3\xA9", "%C3%A9"},
      {std::string("\0\xFF", 2), "%00%FF"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(WebRequest::EscapeURL(c.in), c.out) << c.in;
  // Keys and values are escaped one by one and then joined, so the & inside "d&e" turns into %26
  // while the separators stay bare. The pairs keep their order.
  EXPECT_EQ(WebRequest::encodeForm({{"a", "1"}, {"b c", "d&e"}, {"", ""}}), "a=1&b%20c=d%26e&=");
  EXPECT_EQ(WebRequest::encodeForm({}), "");
}

TEST(WebTexture, PngHeaderIsReadAndBadDataRejected) {
  std::string good = makePng(1334, 750);
  std::string badCrc = good;
  // Signature, chunk length and type take 16 bytes, so offset 19 is the lowest byte of the width.
  // Flipping its last bit turns 1334 (0x536) into 1335 (0x537), a perfectly plausible size, and
  // only the CRC gives it away.
  badCrc[8 + 8 + 3] ^= 1;  // a width byte: the CRC no longer matches
  // The truncated header ends at byte 20, after the width and before the height. PNG sizes run
  // from 1 to 2^31 - 1, so 0 and 0x80000000 lie just outside. IHDR has to be the first chunk, even
  // if a well-formed one follows later.
  struct Case {
    std::string name;
    std::string bytes;
    bool ok;
    int w, h;
  } cases[] = {
      {"good", good, true, 1334, 750},
      {"one pixel", makePng(1, 1), true, 1, 1},
      {"empty", "", false, 0, 0},
      {"signature only", good.substr(0, 8), false, 0, 0},
      {"truncated header", good.substr(0, 20), false, 0, 0},
      {"jpeg", "\xFF\xD8\xFF\xE0 not a png at all, really not", false, 0, 0},
      {"bad crc", badCrc, false, 0, 0},
      {"zero width", makePng(0, 5), false, 0, 0},
      {"too wide", makePng(0x80000000u, 5), false, 0, 0},
      {"second chunk first", std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IEND", "") + chunk("IHDR", std::string(13, 1)),
       false, 0, 0},
  };
  for (const auto& c : cases) {
    std::string error;
    auto texture = engine::Texture::FromPng(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), &error);
    EXPECT_EQ(texture != nullptr, c.ok) << c.name;
    // The texture is tested as well, so a good image that fails to load is reported and not
    // dereferenced.
    if (c.ok && texture) {
      EXPECT_EQ(texture->width, c.w) << c.name;
      EXPECT_EQ(texture->height, c.h) << c.name;
    } else {
      EXPECT_FALSE(error.empty()) << c.name;
    }
  }
  // LoadImage keeps the texture as it was on bad data.
  engine::Texture t(1334, 750);
  EXPECT_FALSE(t.LoadImage(std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(t.width, 1334);
  std::string smallPng = makePng(64, 32);
  std::vector<uint8_t> small(smallPng.begin(), smallPng.end());
  // The same object takes on the new size, 1334 by 750 becoming 64 by 32, so whoever holds the
  // texture sees the new image.
  EXPECT_TRUE(t.LoadImage(small));
  EXPECT_EQ(t.width, 64);
  EXPECT_EQ(t.height, 32);
}

TEST_F(WebLocal, TextureRequests) {
  std::string png = dir.write("game/bg.png", makePng(320, 200));
  std::string text = dir.write("game/notes.txt", "not an image");
  // GetTexture decodes the body as part of the request, so bytes that are no image turn into the
  // request's own error.
  auto good = WebRequest::GetTexture("file://" + png);
  auto bad = WebRequest::GetTexture("file://" + text);
  auto plain = WebRequest::Get("file://" + text);
  for (auto* r : {good.get(), bad.get(), plain.get()}) r->SendWebRequest();
  ASSERT_TRUE(webtest::pollUntil([&] { return good->isDone() && bad->isDone() && plain->isDone(); }));
  EXPECT_EQ(good->error(), "");
  ASSERT_NE(good->texture(), nullptr);
  EXPECT_EQ(good->texture()->width, 320);
  EXPECT_EQ(good->texture()->height, 200);
  EXPECT_NE(bad->error().find("Failed to decode texture"), std::string::npos) << bad->error();
  EXPECT_EQ(bad->texture(), nullptr);
  // A plain GET of the same bytes is fine; only reading it as a texture fails.
  EXPECT_EQ(plain->error(), "");
  EXPECT_EQ(plain->texture(), nullptr);
}

}  // namespace
