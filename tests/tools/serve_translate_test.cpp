// The translation service of `velmor serve`: the service's JSON shape from
// its small table (unknown texts tagged), its refusals, the records and log
// lines that leave the service key out, its fault rules, and TLS with a
// certificate made for the test: trusted through a CA file, refused without.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/Log.h"
#include "engine/WebRequest.h"
#include "support/TestCerts.h"
#include "tools/DevServers.h"
#include "tools/Faults.h"
#include "tools/TranslateServer.h"
#include "tools/serve_test_util.h"

namespace {

using engine::WebRequest;

// Sends queries to the translation service and checks the JSON bodies, status codes, request
// records and log lines that result. get() waits for a request and flattens it into an Answer,
// from which translatedText() takes the text. start() must come before a test uses base, since
// base holds the port picked when the servers start. The key-stripping test calls its function
// directly, without servers, and the bad-certificate test calls servers.start() itself because it
// expects failure.
struct Answer {
  std::string error;
  long code = 0;
  std::string body;
};

Answer get(const std::string& url, const std::string& caFile = "") {
  auto request = WebRequest::Get(url);
  if (!caFile.empty()) request->setCaFile(caFile);
  request->SendWebRequest();
  // A request that is not done in time comes back as an error with code 0, so the caller's own
  // checks fail instead of reading an unfinished request.
  if (!webtest::pollDone(*request)) return {"no answer", 0, ""};
  return {request->error(), request->responseCode(), request->downloadHandler().text()};
}

std::string translatedText(const std::string& body) {
  auto json = nlohmann::json::parse(body, nullptr, false);
  // A body that is not JSON is returned with a mark, so the failed comparison prints it. A JSON
  // body without the text makes get throw.
  if (json.is_discarded()) return "(not JSON) " + body;
  return json["data"]["translations"][0]["translatedText"].get<std::string>();
}

class ServeTranslate : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Log::setStderrEnabled(false);
    content.setStatusJson(R"({"ver": "1.0.0", "res_ver": 1, "cdn_dir": "d", "abkey": 1})");
  }
  void TearDown() override {
    // Stopping first keeps lines logged during shutdown off stderr, which is turned on again
    // afterwards.
    servers.stop();
    engine::Log::setStderrEnabled(true);
  }
  void start(tools::ServeOptions options = {}) {
    options.content = content.out();
    // Tests whether a port was set, not whether it is 0: an unset one becomes 0, for which the
    // system picks a free port.
    if (!options.translatePort) options.translatePort = 0;
    std::string error;
    ASSERT_TRUE(servers.start(options, &error)) << error;
    base = servers.translateUrl() + "/language/translate/v2";
  }

  servetest::Content content;
  tools::DevServers servers;
  std::string base;
  engine::LogCapture log;
};

TEST_F(ServeTranslate, AnswersWithTheServicesShapeFromItsTable) {
  start();
  EXPECT_EQ(servers.translateUrl().rfind("http://127.0.0.1:", 0), 0u) << servers.translateUrl();
  EXPECT_NE(servers.describeJson().find(", \"translate\": \"" + servers.translateUrl() + "\"}"), std::string::npos)
      << servers.describeJson();
  struct Case {
    const char* query;
    const char* text;
  };
  // The lookup takes the whole text: "hello" is in the table, "hello there" is not and gets the
  // target language in brackets. Escapes are decoded after the query is split, so a%26b stays one
  // value, a&b, instead of ending q at the ampersand.
  const Case cases[] = {
      {"q=hello&target=fr&source=en", "bonjour"},
      {"q=good%20game&target=de&source=en", "gutes Spiel"},
      {"q=hello%20there&target=fr&source=en", "[fr] hello there"},
      {"q=a%26b%3Dc%2Bd%25e&target=es", "[es] a&b=c+d%e"},
      {"q=gr%C3%BC%C3%9Fe&target=en&source=de", "[en] grüße"},
      {"q=%FF%FE&target=fr", "[fr] \xEF\xBF\xBD\xEF\xBF\xBD"},  // not UTF-8: replaced, still JSON
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    Answer a = get(base + "?" + c.query + "&key=k&cid=7");
    ASSERT_EQ(a.error, "");
    EXPECT_EQ(a.code, 200);
    EXPECT_EQ(translatedText(a.body), c.text);
  }
}

TEST_F(ServeTranslate, RefusalsAreTheServicesErrorShapeWithoutTheKey) {
  tools::ServeOptions options;
  // "+", "/" and "=" in the key make its encoding matter: it matches when sent as
  // right%2Bkey%2F%3D.
  options.translateApiKey = "right+key/=";
  start(options);
  struct Case {
    std::string url;
    long code;
  };
  const Case cases[] = {
      {base + "?target=fr&key=right%2Bkey%2F%3D", 400},
      {base + "?q=hello&key=right%2Bkey%2F%3D", 400},
      {servers.translateUrl() + "/language/translate/v3?q=hello&target=fr&key=right%2Bkey%2F%3D", 404},
      {base + "?q=hello&target=fr&key=wrong-secret-value", 403},
      {base + "?q=hello&target=fr&key=right+key/=", 403},  // "+" in a query is a space
      {base + "?q=hello&target=fr", 403},
      {base + "?q=hello&target=fr&source=en&key=right%2Bkey%2F%3D&cid=1", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    Answer a = get(c.url);
    EXPECT_EQ(a.code, c.code);
    auto json = nlohmann::json::parse(a.body, nullptr, false);
    ASSERT_TRUE(json.is_object()) << a.body;
    if (c.code != 200) {
      EXPECT_EQ(json["error"]["code"], c.code) << a.body;
    }
    // "secret" comes from a wrong key sent by one case and "right" from the configured one, so
    // neither may be echoed.
    EXPECT_EQ(a.body.find("secret"), std::string::npos) << a.body;
    EXPECT_EQ(a.body.find("right"), std::string::npos) << a.body;
  }
}

TEST_F(ServeTranslate, RecordsAndLogLinesLeaveTheKeyOut) {
  tools::ServeOptions options;
  options.logRequests = true;
  // every2 lets the first request through and fires on the second, hence 200 and then 503.
  options.faults = "translate:*/v2=every2:status503";
  start(options);
  for (int i = 0; i < 2; ++i) {
    Answer a = get(base + "?q=hello&target=fr&source=en&key=the-secret-key-value&cid=42");
    EXPECT_EQ(a.code, i == 0 ? 200 : 503);
  }
  const std::vector<tools::TranslateServiceRequest> seen = servers.translate().requests();
  ASSERT_EQ(seen.size(), 2u);
  // The value is cut while the name stays in place, so a record still shows that a key was sent.
  EXPECT_EQ(seen[0].target, "/language/translate/v2?q=hello&target=fr&source=en&key=&cid=42");
  EXPECT_EQ(seen[0].parameters, (std::vector<std::string>{"q", "target", "source", "key", "cid"}));
  EXPECT_TRUE(seen[0].keyGiven);
  EXPECT_EQ(seen[0].cid, "42");
  const auto served = servers.requests();
  ASSERT_EQ(served.size(), 2u);
  EXPECT_EQ(served[1].host, "translate");
  EXPECT_EQ(served[1].status, 503);
  EXPECT_EQ(served[1].fault, "status503");
  EXPECT_EQ(served[1].target, seen[0].target);
  size_t lines = 0;
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.text.find("the-secret-key-value"), std::string::npos) << line.text;
    lines += line.text.find("serve: translate GET /language/translate/v2?q=hello") != std::string::npos;
  }
  EXPECT_EQ(lines, 2u);
}

TEST(TranslateServiceText, TheKeyIsLeftOutOfEveryFormOfTarget) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Names are compared whole and after decoding: k%65y is key because %65 is "e", while keys and
  // monkey are left alone. The spelling in the target is kept, a repeated key is emptied each
  // time, and a bare key gains "=".
  const Case cases[] = {
      {"/v2?q=a&key=s&cid=c", "/v2?q=a&key=&cid=c"},
      {"/v2?key=s", "/v2?key="},
      {"/v2?key=a&q=b&key=c", "/v2?key=&q=b&key="},
      {"/v2?k%65y=s&cid=1", "/v2?k%65y=&cid=1"},
      {"/v2?key", "/v2?key="},
      {"/v2?keys=1&monkey=2", "/v2?keys=1&monkey=2"},
      {"/v2", "/v2"},
  };
  for (const auto& c : cases) EXPECT_EQ(tools::TranslateService::WithoutKey(c.in), c.out) << c.in;
}

TEST_F(ServeTranslate, FaultRulesThatApplyToTheService) {
  std::string error;
  EXPECT_FALSE(tools::parseFaults("translate:*=reset", &error));
  EXPECT_NE(error.find("does not apply to the translation service"), std::string::npos) << error;
  tools::ServeOptions options;
  options.faults = "translate:*=garbage";
  start(options);
  Answer a = get(base + "?q=hello&target=fr");
  EXPECT_EQ(a.code, 200);
  auto json = nlohmann::json::parse(a.body, nullptr, false);
  ASSERT_TRUE(json.is_object()) << a.body;
  // Here garbage is still a JSON object, with no translation in it.
  EXPECT_TRUE(json["data"]["translations"].empty()) << a.body;
}

TEST_F(ServeTranslate, TlsWithTheTestsCertificateIsTrustedOnlyThroughItsCaFile) {
  const testsupport::TestCert cert = testsupport::makeLoopbackCert(content.dir().str(), "service");
  ASSERT_TRUE(cert.ok()) << cert.error;
  const testsupport::TestCert other = testsupport::makeLoopbackCert(content.dir().str(), "other");
  ASSERT_TRUE(other.ok()) << other.error;
  tools::ServeOptions options;
  options.tlsCert = cert.cert;
  options.tlsKey = cert.key;
  start(options);
  ASSERT_EQ(servers.translateUrl().rfind("https://127.0.0.1:", 0), 0u) << servers.translateUrl();
  const std::string url = base + "?q=hello&target=fr&key=k";

  Answer trusted = get(url, cert.cert);
  EXPECT_EQ(trusted.error, "");
  EXPECT_EQ(translatedText(trusted.body), "bonjour");
  for (const std::string& ca : {std::string(), other.cert}) {
    SCOPED_TRACE("authorities: " + (ca.empty() ? std::string("the system's") : ca));
    Answer refused = get(url, ca);
    EXPECT_NE(refused.error, "");
    // The TLS handshake fails before any HTTP is exchanged, so there is neither a code nor a body.
    EXPECT_EQ(refused.code, 0);
    EXPECT_EQ(refused.body, "");
  }
  std::string plain = servers.translateUrl();
  // Swaps the five letters of "https" for "http", leaving address and port, so plain HTTP meets
  // the TLS port.
  plain.replace(0, 5, "http");
  EXPECT_NE(get(plain + "/language/translate/v2?q=hello&target=fr").code, 200);
}

TEST_F(ServeTranslate, ACertificateThatDoesNotLoadStopsTheStart) {
  const std::string bad = content.outside("bad.pem", "not a certificate\n");
  struct Case {
    std::string cert, key;
  };
  // Both files bad, then one path left empty at a time: half a pair is refused too, not treated as
  // no TLS.
  const Case cases[] = {{bad, bad}, {bad, ""}, {"", bad}};
  for (const auto& c : cases) {
    tools::ServeOptions options;
    options.content = content.out();
    options.translatePort = 0;
    options.tlsCert = c.cert;
    options.tlsKey = c.key;
    std::string error;
    EXPECT_FALSE(servers.start(options, &error));
    EXPECT_NE(error.find("TLS"), std::string::npos) << error;
    EXPECT_FALSE(servers.running());
  }
  // translatePort stays unset here; the helper start() would have filled in 0 and hidden this
  // refusal.
  tools::ServeOptions noPort;
  noPort.content = content.out();
  noPort.tlsCert = bad;
  noPort.tlsKey = bad;
  std::string error;
  EXPECT_FALSE(servers.start(noPort, &error));
  EXPECT_NE(error.find("no translation service port"), std::string::npos) << error;
}

}  // namespace
