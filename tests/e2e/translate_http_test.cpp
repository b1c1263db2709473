// The HTTP route of the translation manager from scripts, against the
// translation service of `velmor serve` on loopback: what the script sends
// arrives at the service as it was written, the translation comes back to the
// script's function, and failures show one on-screen line that never holds
// the service key. The service's address and authorities file come from the
// package meta-data, as on a device.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/WebRequest.h"
#include "network/net_test_proxy.h"
#include "support/TestCerts.h"
#include "support/TempFolder.h"
#include "tools/Faults.h"
#include "tools/TranslateServer.h"
#include "ui/TranslateFixture.h"

namespace {

// Runs Lua snippets that call the translation manager while a real translation service listens in
// the same process. A test starts the service with serve() or serveTls(), then boot() hands its
// address to the manager through the meta-data, and run() executes the script. Requests progress
// while frames are stepped, so the tests use stepUntil() when an answer is due and settle() when
// none should reach the script. Results are read from Lua globals, the on-screen lines and the
// service's record of requests.
class TranslateHttp : public TranslateFixture {
 protected:
  void TearDown() override {
    service.stop();
    TranslateFixture::TearDown();
  }
  void serve(tools::TranslateServiceOptions options = {}) {
    std::string error;
    ASSERT_TRUE(service.start(options, &error)) << error;
  }
  // The service over TLS, with a new loopback certificate (kept in `cert`).
  void serveTls() {
    cert = testsupport::makeLoopbackCert(folder.str(), "service");
    ASSERT_TRUE(cert.ok()) << cert.error;
    tools::TranslateServiceOptions options;
    options.certFile = cert.cert;
    options.keyFile = cert.key;
    serve(options);
  }
  // The Android profile with the service (and authorities file) in its meta-data.
  void boot(const std::string& url, const std::string& caFile = "") {
    // With no caFile the key is left out of the JSON altogether, rather than being given as an
    // empty string.
    meta = R"({"translateUrl": ")" + url + R"(")" +
                         (caFile.empty() ? std::string() : R"(, "translateCaFile": ")" + caFile + R"(")") + "}";
    onAndroid(meta);
    startManager();
  }
  // Steps frames (letting loopback answer in between) until the Lua expression holds; bounded.
  bool stepUntil(const std::string& expression, int frames = 3000) {
    // The expression is tested before each step and once more after the last one, so an answer
    // that arrives in the final frame still counts. With 3000 frames and a sleep of 1 ms each, the
    // wait lasts at least 3 seconds before it fails.
    for (int i = 0; i < frames; ++i) {
      if (truthy(expression)) return true;
      step();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return truthy(expression);
  }
  // Steps until no translation request is in flight.
  void settle() {
    // Waits on the number of active requests, since a failed request sets nothing in Lua to wait
    // for. The two extra steps give a callback that should not run the time to do so before a test
    // checks that it did not.
    for (int i = 0; i < 3000 && engine::WebRequest::activeCount() > 0; ++i) {
      step();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    step(2);
  }
  static std::string luaString(const std::string& text) {
    std::string out = "'";
    // Each byte becomes a three-digit decimal escape, so quotes, backslashes and UTF-8 need no
    // special care. The fixed width matters because Lua reads up to three digits: byte 0xC3 gives
    // \195, and a digit after it is not drawn in. The loop variable is unsigned so that such bytes
    // do not turn negative.
    for (unsigned char c : text) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03u", c);
      out += buf;
    }
    return out + "'";
  }

  tools::TranslateService service;
  std::string meta;
  testsupport::TempFolder folder{"velmor-translate"};
  testsupport::TestCert cert;
};

TEST_F(TranslateHttp, WhatTheScriptSendsArrivesUnchangedAndTheTranslationComesBack) {
  // The key mixes characters that have a meaning in a query with a non-ASCII letter. It ends in a
  // plain word, which the log check at the end finds whether the key was written raw or encoded.
  const std::string key = "k+y/=&%\xC3\xA9 secret";
  tools::TranslateServiceOptions options;
  options.apiKey = key;
  serve(options);
  boot(service.url());
  // Each text but the plain ones would change if it were encoded wrongly or decoded twice: x%20y
  // must not become "x y", and q=x&key=y&cid=z must not add parameters. One literal is split after
  // \x9F because a hex escape takes in all hex digits that follow, which would include the e.
  const std::vector<std::string> texts = {"a&b=c",         "1+1=2",   "100% sure", "x%20y",
                                          "gr\xC3\xBC\xC3\x9F" "e \xE4\xBD\xA0\xE5\xA5\xBD", "a||b", "q=x&key=y&cid=z",
                                          "hello",         ""};
  // Answers come back in any order: count them, since `#got` of a table with
  // holes may already name its last index.
  std::string calls = "got, answered = {}, 0\nlocal tm = LuaHelper.GetTranslateManager()\n";
  // Each callback has its own index written into the script, from 1 up as Lua counts, so an answer
  // is tied to its text whatever order the answers come in.
  for (size_t i = 0; i < texts.size(); ++i)
    calls += "tm:Translate(" + luaString(texts[i]) + ", 'en', 'zh-CN', function(t) got[" + std::to_string(i + 1) +
             "] = t; answered = answered + 1 end, " + luaString(key) + ", 'client&id=7')\n";
  run(calls);
  ASSERT_TRUE(stepUntil("answered == " + std::to_string(texts.size()))) << allLines();

  const auto seen = service.requests();
  ASSERT_EQ(seen.size(), texts.size());
  std::vector<std::string> arrived;
  for (const auto& r : seen) {
    arrived.push_back(r.q);
    // The service was given the expected key, and a wrong one gets 403, so 200 also shows that the
    // key arrived intact.
    EXPECT_EQ(r.status, 200) << r.target;
    EXPECT_EQ(r.targetLanguage, "zh-CN");
    EXPECT_EQ(r.sourceLanguage, "en");
    EXPECT_EQ(r.cid, "client&id=7");
    // Exactly these five names, in this order, show that no & or = inside a value was taken for a
    // separator.
    EXPECT_EQ(r.parameters, (std::vector<std::string>{"q", "target", "source", "key", "cid"})) << r.target;
  }
  // Requests may arrive in any order, so both lists are sorted; comparing them still catches a
  // lost, doubled or altered text.
  std::sort(arrived.begin(), arrived.end());
  std::vector<std::string> sent = texts;
  std::sort(sent.begin(), sent.end());
  EXPECT_EQ(arrived, sent);
  for (size_t i = 0; i < texts.size(); ++i) {
    // The service knows "hello"; the other texts come back behind the language tag, so the empty
    // one gives "[zh-CN] ".
    const std::string expected = texts[i] == "hello" ? "你好" : "[zh-CN] " + texts[i];
    EXPECT_TRUE(truthy("got[" + std::to_string(i + 1) + "] == " + luaString(expected))) << texts[i];
  }
  EXPECT_EQ(allLines().find("secret"), std::string::npos) << allLines();
}

TEST_F(TranslateHttp, AnHttpFailureShowsOneLineWithoutTheKeyAndCallsNothing) {
  tools::TranslateServiceOptions options;
  options.apiKey = "the-right-key";
  serve(options);
  boot(service.url());
  run(R"(
    calls = 0
    TranslateManager.Instance:Translate('hello', 'en', 'fr', function() calls = calls + 1 end,
                                        'wrong-secret-key', 'c1')
  )");
  settle();
  EXPECT_TRUE(truthy("calls == 0"));
  // The line shows the whole request address with the value after key= left empty, while the other
  // parameters stay readable.
  EXPECT_EQ(onScreen(), (std::vector<std::string>{"ERROR:HTTP/1.1 403 Forbidden_" + service.url() +
                                                  "/language/translate/v2?q=hello&target=fr&source=en&key=&cid=c1"}));
  EXPECT_EQ(allLines().find("wrong-secret-key"), std::string::npos) << allLines();
}

TEST_F(TranslateHttp, AServiceThatIsNotThereShowsOneLineWithoutTheKey) {
  serve();
  // Starting and stopping the service yields a port on which nothing listens any more.
  const std::string url = service.url();
  service.stop();  // the port is closed now
  // The address gets a trailing slash here, yet the line expected below has a single slash before
  // "language".
  boot(url + "/");
  run("TranslateManager.Instance:Translate('hello', 'en', 'fr', function() called = true end, 'secret-value-1', '')");
  settle();
  EXPECT_TRUE(truthy("called == nil"));
  const auto lines = onScreen();
  ASSERT_EQ(lines.size(), 1u) << allLines();
  // Only the start and the end are compared; the reason between them comes from the failed
  // connection and is not fixed here.
  EXPECT_TRUE(lines[0].starts_with("ERROR:")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with("_" + url + "/language/translate/v2?q=hello&target=fr&source=en&key=&cid="))
      << lines[0];
  EXPECT_EQ(allLines().find("secret-value-1"), std::string::npos) << allLines();
}

TEST_F(TranslateHttp, AnAnswerWithoutATranslationCallsNothing) {
  auto faults = tools::parseFaults("translate:*=garbage", nullptr);
  ASSERT_TRUE(faults);
  // The lambda holds its own shared pointer, so the fault set lives as long as the options or a
  // copy of them.
  auto set = std::make_shared<const tools::FaultSet>(faults->rules);
  tools::TranslateServiceOptions options;
  options.faults = [set] { return set; };
  serve(options);
  boot(service.url());
  run("TranslateManager.Instance:Translate('hello', 'en', 'fr', function() called = true end, 'k', 'c')");
  settle();
  EXPECT_TRUE(truthy("called == nil"));
  EXPECT_TRUE(onScreen().empty()) << allLines();
  // A reply that cannot be read is logged as one error but, unlike an HTTP failure, shows nothing
  // on screen.
  EXPECT_EQ(linesAt(engine::LogLevel::Error), 1u) << allLines();
  // Without a function the answer is taken and dropped.
  run("TranslateManager.Instance:Translate('hello', 'en', 'fr', nil, 'k', 'c')");
  settle();
  EXPECT_EQ(service.requests().size(), 2u);
}

TEST(TranslateAnswer, OnlyTheServicesShapeIsATranslation) {
  struct Case {
    const char* body;
    const char* text;  // null: not a translation
  };
  // The first translation wins when there are several, and an empty text is still a translation.
  // The other bodies each break the shape at one level, from no JSON at all down to a
  // translatedText that is a number or null.
  const Case cases[] = {
      {R"({"data": {"translations": [{"translatedText": "bonjour"}, {"translatedText": "salut"}]}})", "bonjour"},
      {R"({"data": {"translations": [{"translatedText": ""}]}})", ""},
      {"", nullptr},
      {"<html>Bad Gateway</html>", nullptr},
      {R"({"data": {"translations": [{"translatedText": "cut)", nullptr},
      {"[]", nullptr},
      {"{}", nullptr},
      {R"({"data": []})", nullptr},
      {R"({"data": {"translations": {}}})", nullptr},
      {R"({"data": {"translations": []}})", nullptr},
      {R"({"data": {"translations": [{}]}})", nullptr},
      {R"({"data": {"translations": ["bonjour"]}})", nullptr},
      {R"({"data": {"translations": [{"translatedText": 5}]}})", nullptr},
      {R"({"data": {"translations": [{"translatedText": null}]}})", nullptr},
  };
  for (const auto& c : cases) {
    std::string text, why;
    const bool ok = TranslateManager::ParseTranslation(c.body, text, why);
    EXPECT_EQ(ok, c.text != nullptr) << c.body;
    if (ok && c.text) {
      EXPECT_EQ(text, c.text) << c.body;
    } else if (!ok) {
      // A refused body must come with a reason.
      EXPECT_FALSE(why.empty()) << c.body;
    }
  }
}

TEST_F(TranslateHttp, AnHttpsServiceIsTrustedThroughTheCaFileOfTheMetaData) {
  // An ASSERT that fails inside a helper does not stop the test, so this wrapper does.
  ASSERT_NO_FATAL_FAILURE(serveTls());
  ASSERT_TRUE(service.url().starts_with("https://"));

  boot(service.url(), cert.cert);
  run("TranslateManager.Instance:Translate('thank you', 'en', 'fr', function(t) got = t end, 'tls-secret', 'c')");
  ASSERT_TRUE(stepUntil("got ~= nil")) << allLines();
  EXPECT_TRUE(truthy("got == 'merci'"));
  EXPECT_TRUE(onScreen().empty()) << allLines();
  EXPECT_EQ(allLines().find("tls-secret"), std::string::npos) << allLines();
}

TEST_F(TranslateHttp, AnHttpsServiceWithoutItsAuthorityIsRefused) {
  ASSERT_NO_FATAL_FAILURE(serveTls());
  const testsupport::TestCert other = testsupport::makeLoopbackCert(folder.str(), "other");
  ASSERT_TRUE(other.ok()) << other.error;
  for (const std::string& ca : {std::string(), other.cert}) {
    SCOPED_TRACE(ca.empty() ? "the system's authorities" : "another authority");
    // CaFile is static and would carry a value over from an earlier boot, so it is cleared before
    // each pass. The first pass names no authority and the second names an unrelated certificate.
    TranslateManager::CaFile.clear();
    boot(service.url(), ca);
    run("TranslateManager.Instance:Translate('hello', 'en', 'fr', function() called = true end, 'tls-secret', 'c')");
    settle();
    EXPECT_TRUE(truthy("called == nil"));
    const auto lines = onScreen();
    ASSERT_EQ(lines.size(), 1u) << allLines();
    EXPECT_TRUE(lines[0].starts_with("ERROR:")) << lines[0];
    EXPECT_NE(lines[0].find("certificate"), std::string::npos) << lines[0];
    EXPECT_EQ(allLines().find("tls-secret"), std::string::npos) << allLines();
    // The handshake failed before a request was sent, so the key never reached the service.
    EXPECT_TRUE(service.requests().empty());
  }
}

// Through the engine's proxy an https service is reached by a tunnel: the
// proxy reads only the host and port, never the query with the key.
TEST_F(TranslateHttp, AProxyBeforeAnHttpsServiceSeesNoKey) {
  ASSERT_NO_FATAL_FAILURE(serveTls());
  net_test::ConnectProxy proxy;
  // Proxy variables inherited from the environment are removed, since a no_proxy entry for
  // loopback could bypass the test's proxy.
  for (const char* name : {"HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) ::unsetenv(name);
  ::setenv("https_proxy", proxy.url().c_str(), 1);
  boot(service.url(), cert.cert);
  run("TranslateManager.Instance:Translate('hello', 'en', 'de', function(t) got = t end, 'proxied-secret', 'c')");
  // The result is kept so that https_proxy can be unset before a failing ASSERT leaves the test.
  const bool answered = stepUntil("got ~= nil");
  ::unsetenv("https_proxy");
  ASSERT_TRUE(answered) << allLines();
  EXPECT_TRUE(truthy("got == 'hallo'"));
  const auto seen = proxy.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "CONNECT");
  EXPECT_EQ(seen[0].target, "127.0.0.1:" + std::to_string(service.port()));
  EXPECT_EQ(allLines().find("proxied-secret"), std::string::npos) << allLines();
}

}  // namespace
