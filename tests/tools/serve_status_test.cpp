// The status gateway: the MessagePack reply with its payload under "d", the
// JSON types kept, cdn_domain filled in, and the per-run overrides.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gtest/gtest.h>

#include <msgpack.hpp>
#include <nlohmann/json.hpp>

#include "engine/WebRequest.h"
#include "tools/DevServers.h"
#include "tools/serve_test_util.h"

using engine::WebRequest;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Starts the servers on a temporary content folder, asks the status address for a reply and
// compares the fields unpacked from it. A test that needs its own status.json writes it before
// start(); after that query() sends a request, unpack() decodes the body and field() looks up the
// payload under "d" and then the keys inside it. Some tests then change overrides or fault rules
// on the running servers and query again, without a restart.
const char* kStatusJson = R"({
  "r_ver": "20240101", "content": "notice", "loading": {"Server_Maintain": "maint"},
  "abkey": 77, "trial_ver": "1.0.1|1.0.2", "ver": "1.0.0", "res_ver": 12, "open_gameload": 1,
  "cdn_dir": "demo", "neg": -5, "ratio": 0.5, "flag": true, "none": null, "big": 5000000000
})";

class StatusGateway : public ::testing::Test {
 protected:
  void start(tools::ServeOptions options = {}) {
    options.content = content_.out();
    // A list with a single entry becomes two ports of 0, which lets the system pick free ones; a
    // list of another length is used as given.
    if (options.cdnPorts.size() == 1) options.cdnPorts = {0, 0};
    std::string error;
    ASSERT_TRUE(servers_.start(options, &error)) << error;
  }

  // GETs the status address like the launcher does; returns the request.
  std::unique_ptr<WebRequest> query(const std::string& suffix = "/api/v1/server/status/?cc=4&lang=en") {
    auto request = WebRequest::Get(servers_.statusUrl() + suffix);
    request->SendWebRequest();
    // Being done is not success: a 404 or a reset connection also ends here, and the caller looks
    // at the code or error.
    EXPECT_TRUE(webtest::pollDone(*request));
    return request;
  }

  // The map under "d" of a reply, as an owned handle.
  static msgpack::object_handle unpack(const WebRequest& request) {
    const auto& data = request.downloadHandler().data();
    // The handle's zone keeps the decoded values, so the request may be destroyed, as in
    // unpack(*query()), while the handle is in use.
    return msgpack::unpack(reinterpret_cast<const char*>(data.data()), data.size());
  }

  // Gives null both for a missing key and for a value that is not a map. The pointer leads into
  // the unpacked handle's memory, so the handle must outlive it.
  static const msgpack::object* field(const msgpack::object& map, const std::string& key) {
    if (map.type != msgpack::type::MAP) return nullptr;
    for (uint32_t i = 0; i < map.via.map.size; ++i) {
      const auto& kv = map.via.map.ptr[i];
      // The key type is tested first because as<std::string>() throws on a key that is not a
      // string.
      if (kv.key.type == msgpack::type::STR && kv.key.as<std::string>() == key) return &kv.val;
    }
    return nullptr;
  }

  // Declared before servers_, so it is destroyed after them and the folder outlives the servers
  // started on it.
  servetest::Content content_;
  tools::DevServers servers_;
};

TEST_F(StatusGateway, ReplyIsAMessagePackMapWithTheJsonTypes) {
  content_.setStatusJson(kStatusJson);
  start();
  auto request = query();
  ASSERT_EQ(request->error(), "");
  EXPECT_EQ(request->GetResponseHeader("Content-Type"), "application/x-msgpack");
  auto handle = unpack(*request);
  const msgpack::object* d = field(handle.get(), "d");
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->type, msgpack::type::MAP);

  // The unpacker reports integers by sign, so 77 and -5 need different expected types although
  // JSON has one number type.
  struct Case {
    std::string key;
    msgpack::type::object_type type;
  } cases[] = {
      {"r_ver", msgpack::type::STR},   {"content", msgpack::type::STR},
      {"loading", msgpack::type::MAP}, {"abkey", msgpack::type::POSITIVE_INTEGER},
      {"res_ver", msgpack::type::POSITIVE_INTEGER}, {"neg", msgpack::type::NEGATIVE_INTEGER},
      {"ratio", msgpack::type::FLOAT64}, {"flag", msgpack::type::BOOLEAN},
      {"none", msgpack::type::NIL},    {"big", msgpack::type::POSITIVE_INTEGER},
      {"cdn_domain", msgpack::type::ARRAY},
  };
  for (const auto& c : cases) {
    const msgpack::object* v = field(*d, c.key);
    ASSERT_NE(v, nullptr) << c.key;
    EXPECT_EQ(v->type, c.type) << c.key;
  }
  EXPECT_EQ(field(*d, "abkey")->as<int>(), 77);
  EXPECT_EQ(field(*d, "neg")->as<int>(), -5);
  // 5000000000 is above 4294967295, the largest unsigned 32-bit value, so it shows that 64-bit
  // integers survive.
  EXPECT_EQ(field(*d, "big")->as<int64_t>(), 5000000000LL);
  EXPECT_EQ(field(*d, "trial_ver")->as<std::string>(), "1.0.1|1.0.2");
  EXPECT_EQ(field(*field(*d, "loading"), "Server_Maintain")->as<std::string>(), "maint");
  // No cdn_domain in status.json: the servers' own CDN hosts, in order.
  EXPECT_EQ(field(*d, "cdn_domain")->as<std::vector<std::string>>(), servers_.cdnUrls());
  // Two empty lists would compare equal as well, so the count is checked too.
  EXPECT_EQ(servers_.cdnUrls().size(), 2u);
}

TEST_F(StatusGateway, AGivenCdnDomainIsKept) {
  content_.setStatusJson(R"({"cdn_domain": ["http://cdn.example"], "cdn_dir": "x"})");
  start();
  auto handle = unpack(*query());
  EXPECT_EQ(field(*field(handle.get(), "d"), "cdn_domain")->as<std::vector<std::string>>(),
            std::vector<std::string>{"http://cdn.example"});
}

TEST_F(StatusGateway, AddressesAndQueries) {
  start();
  struct Case {
    std::string suffix;
    long code;
  } cases[] = {
      {"/api/v1/server/status/?cc=4&lang=en", 200},
      {"/api/v1/server/status/?cc=4&lang=zh-CN&region=cn", 200},
      {"/api/v1/server/status/?cc=0&lang=", 200},
      {"/api/v1/server/status?cc=4", 200},
      {"/api/v1/server/other/", 404},
      {"/", 404},
  };
  for (const auto& c : cases) {
    auto request = query(c.suffix);
    EXPECT_EQ(request->responseCode(), c.code) << c.suffix;
  }
  // The queries ran one after another, so index 1 is the second case; its target still carries the
  // whole query string.
  auto served = servers_.requests();
  ASSERT_GE(served.size(), 2u);
  EXPECT_EQ(served[1].host, "status");
  EXPECT_EQ(served[1].target, "/api/v1/server/status/?cc=4&lang=zh-CN&region=cn");
}

TEST_F(StatusGateway, OverridesChangeThePayload) {
  content_.setStatusJson(R"({"ver": "1.0.0", "abkey": 1})");
  tools::ServeOptions options;
  options.status.error = "closed for the night";
  options.status.cdnStatus = 1;
  // abkey goes from 1 to 200 and ver is replaced, while extra is absent from status.json and is
  // added.
  options.status.payloadJson = R"({"abkey": 200, "ver": "2.0.0", "extra": [1, "two"]})";
  start(options);
  auto handle = unpack(*query());
  const msgpack::object& d = *field(handle.get(), "d");
  EXPECT_EQ(field(d, "error")->as<std::string>(), "closed for the night");
  EXPECT_EQ(field(d, "cdn_status")->as<int>(), 1);
  EXPECT_EQ(field(d, "abkey")->as<int>(), 200);
  EXPECT_EQ(field(d, "ver")->as<std::string>(), "2.0.0");
  EXPECT_EQ(field(d, "extra")->via.array.size, 2u);

  // Changed while running: back to the plain payload.
  servers_.setStatusOverrides({});
  auto plain = unpack(*query());
  // An absent error key and abkey back at 1 show that the overrides were laid over the payload
  // without altering it.
  EXPECT_EQ(field(*field(plain.get(), "d"), "error"), nullptr);
  EXPECT_EQ(field(*field(plain.get(), "d"), "abkey")->as<int>(), 1);
}

TEST_F(StatusGateway, DelayAndBodiesThatAreNotMessagePack) {
  tools::ServeOptions options;
  options.status.delaySeconds = 0.5;
  options.status.notMessagePack = true;
  start(options);
  auto started = Clock::now();
  auto request = query();
  // Checking 450 ms against a delay of 500 leaves 50 for timer rounding.
  EXPECT_GE(Clock::now() - started, 450ms);
  EXPECT_EQ(request->error(), "");
  const auto& data = request->downloadHandler().data();
  // unpack_error is the base of the parse and insufficient-bytes errors, so either way of failing
  // counts.
  EXPECT_THROW(msgpack::unpack(reinterpret_cast<const char*>(data.data()), data.size()), msgpack::unpack_error);
}

TEST_F(StatusGateway, FaultRulesForTheStatusHost) {
  content_.setStatusJson(R"({"ver": "1.0.0"})");
  tools::ServeOptions options;
  options.faults = "status:*=every2:maintain;status:*=error:Server closed";
  start(options);
  // Request 1: every2 does not fire, the error rule does. Request 2: maintenance.
  auto first = unpack(*query());
  EXPECT_EQ(field(*field(first.get(), "d"), "error")->as<std::string>(), "Server closed");
  EXPECT_EQ(field(*field(first.get(), "d"), "cdn_status"), nullptr);
  auto second = unpack(*query());
  EXPECT_EQ(field(*field(second.get(), "d"), "cdn_status")->as<int>(), 1);

  ASSERT_TRUE(servers_.setFaults("status:*=garbage"));
  auto garbage = query();
  const auto& data = garbage->downloadHandler().data();
  EXPECT_THROW(msgpack::unpack(reinterpret_cast<const char*>(data.data()), data.size()), msgpack::unpack_error);

  ASSERT_TRUE(servers_.setFaults("status:*=reset"));
  // A reset gives no HTTP status line, so the test asks just for some error text; status502 below
  // is a full reply whose status line becomes the error.
  EXPECT_FALSE(query()->error().empty());
  ASSERT_TRUE(servers_.setFaults("status:*=status502"));
  EXPECT_EQ(query()->error(), "HTTP/1.1 502 Bad Gateway");
  // A JSON rule file's "status" object replaces the overrides.
  ASSERT_TRUE(servers_.setFaults(R"({"status": {"cdn_status": 1}})"));
  auto maint = unpack(*query());
  EXPECT_EQ(field(*field(maint.get(), "d"), "cdn_status")->as<int>(), 1);
}

TEST_F(StatusGateway, MalformedStatusJsonStopsTheStart) {
  // The first is a syntax error; the other two are valid JSON whose top level is not an object,
  // and they are refused as well.
  for (const char* json : {"{ not json", "[1, 2]", "\"text\""}) {
    content_.setStatusJson(json);
    tools::DevServers servers;
    tools::ServeOptions options;
    options.content = content_.out();
    std::string error;
    EXPECT_FALSE(servers.start(options, &error)) << json;
    EXPECT_NE(error.find("status.json"), std::string::npos) << error;
  }
}

TEST(ServeLine, DescribesTheBoundPorts) {
  servetest::Content content;
  tools::DevServers servers;
  tools::ServeOptions options;
  options.content = content.out();
  options.cdnPorts = {0, 0};
  ASSERT_TRUE(servers.start(options));
  std::string expected = "{\"status\": \"http://127.0.0.1:" + std::to_string(servers.statusPort()) +
                         "\", \"cdn\": [\"http://127.0.0.1:" + std::to_string(servers.cdnPorts()[0]) +
                         "\", \"http://127.0.0.1:" + std::to_string(servers.cdnPorts()[1]) +
                         "\"], \"game\": null, \"ws\": null}";
  // Compared as text, so key order and spacing count as well as the values.
  EXPECT_EQ(servers.describeJson(), expected);
  auto parsed = nlohmann::json::parse(servers.describeJson());
  EXPECT_EQ(parsed["cdn"].size(), 2u);
}

}  // namespace
