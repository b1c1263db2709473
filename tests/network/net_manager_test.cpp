// The network manager: the locked queue and its delivery in the frame, the
// HTTP request routine, the statistics maps, the reconnect log tick and the
// manager's own lifetime.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "engine/Lifetime.h"
#include "engine/WebRequest.h"
#include "engine/WebTransport.h"
#include "network/MsgpackJson.h"
#include "network/SocketClient.h"
#include "network/net_fixture.h"

namespace {

using namespace net_test;

class NetworkManagerTest : public NetFixture {};

TEST_F(NetworkManagerTest, EventsFromAnotherThreadArriveInQueueOrderInOneFrame) {
  // Called for its side effect: the first call creates the object whose component drains the queue
  // during step().
  manager();
  std::thread producer([] {
    for (int event : {1, 2, 3}) NetworkManager::AddEvent(event, "t" + std::to_string(event));
  });
  // Joining before the step puts all three events in the queue first; otherwise the frame could
  // start with only some of them and the equal frame numbers below would not hold.
  producer.join();
  step();
  ASSERT_EQ(events(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(delivered[0].text, "t1");
  EXPECT_EQ(delivered[0].frame, delivered[2].frame);
  EXPECT_TRUE(log.contains(" 接收消息 <<----- 2"));
}

TEST_F(NetworkManagerTest, ScriptsQueueingDuringDeliverySeeTheirEventInTheSameFrame) {
  manager();
  std::thread other;
  std::atomic<bool> otherQueued{false};
  NetworkManager::SetNetworkHandler([&](int event, const std::string& text) {
    delivered.push_back({event, text, engine::Time::frameCount(), AppConst::loggedIn});
    if (event == 1) {
      // This call comes from inside the drain, on the thread that is delivering, so it must
      // neither block on the queue's lock nor be put off: event 2 follows event 1 within the same
      // step().
      NetworkManager::AddEvent(2, "from the script");
      // Another thread's event waits for the lock, so it comes in the next frame.
      other = std::thread([&] {
        NetworkManager::AddEvent(3, "from a thread");
        otherQueued = true;
      });
      // Keeps the handler running long enough for the other thread to reach AddEvent while the
      // drain is still going on. Without the pause the thread might start only after the drain,
      // and the test would show nothing about waiting.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  NetworkManager::AddEvent(1, "");
  step();
  // The join must come after step(), since the thread can get past AddEvent only when the drain is
  // over. It also comes before the assertions, because an ASSERT that returned early would destroy
  // a joinable thread and end the process.
  other.join();
  ASSERT_TRUE(otherQueued);
  ASSERT_EQ(events(), (std::vector<int>{1, 2}));
  EXPECT_EQ(delivered[0].frame, delivered[1].frame);
  step();
  ASSERT_EQ(events(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(delivered[2].frame, delivered[1].frame + 1);
}

TEST_F(NetworkManagerTest, TheQueuedTextReachesTheHandlerWithoutACopy) {
  manager();
  const char* handed = nullptr;
  std::string received;
  // Taking the text as an rvalue lets the handler keep the buffer itself; a const reference would
  // force a copy here.
  NetworkManager::SetNetworkHandler([&](int, std::string&& text) {
    handed = text.data();
    received = std::move(text);
  });
  // The text must be long enough to live on the heap. A short one would sit inside the string
  // object, so its address would change with each move and the pointer comparison would fail even
  // without a copy.
  std::string text(4096, 'x');
  const char* buffer = text.data();
  NetworkManager::AddEvent(1, std::move(text));
  step();
  EXPECT_EQ(handed, buffer);
  EXPECT_EQ(received, std::string(4096, 'x'));
}

// A handler that replaces or clears itself while it runs: it stays alive
// until it returns, and the events after it go to whatever is set then.
TEST_F(NetworkManagerTest, AHandlerReplacedDuringDeliveryFinishesAndTheRestGoToTheNewOne) {
  // Events 1, 2 and 3 are queued in both cases and the first handler sees only 1. Replaced, it
  // leaves 2 and 3 to its successor; cleared, it leaves them to be dropped, so `second` stays
  // empty.
  struct Case {
    const char* name;
    bool clear;
    std::vector<int> second;
  };
  manager();
  for (const Case& c : {Case{"replaced", false, {2, 3}}, Case{"cleared", true, {}}}) {
    SCOPED_TRACE(c.name);
    std::vector<int> first;
    std::vector<int> second;
    bool capturedAlive = false;
    // Reports the destruction of the handler's captures: the flag turns false when the last shared
    // copy goes.
    struct Sentinel {
      bool* alive;
      ~Sentinel() { *alive = false; }
    };
    bool alive = true;
    auto sentinel = std::make_shared<Sentinel>(&alive);
    NetworkManager::SetNetworkHandler([&, sentinel](int event, const std::string&) {
      first.push_back(event);
      if (c.clear) {
        NetworkManager::SetNetworkHandler(nullptr);
      } else {
        // The inner lambda refers to the test's own `second`, not to the closure that is running,
        // so it still works once that closure is gone.
        NetworkManager::SetNetworkHandler([&](int e, const std::string&) { second.push_back(e); });
      }
      // Read after the replacement on purpose: had setting the new handler destroyed the running
      // one at once, the flag would already be false.
      capturedAlive = alive;
    });
    // Leaves the handler as the sentinel's only owner; with this reference still held, `alive`
    // would stay true after the drain.
    sentinel.reset();
    for (int event : {1, 2, 3}) NetworkManager::AddEvent(event, "");
    step();
    EXPECT_TRUE(capturedAlive);
    EXPECT_FALSE(alive);  // the replaced handler is gone once the drain is done
    EXPECT_EQ(first, std::vector<int>{1});
    EXPECT_EQ(second, c.second);
    EXPECT_EQ(NetworkManager::QueuedCount(), 0u);
  }
}

TEST_F(NetworkManagerTest, WithoutScriptsDeliveryEmptiesTheQueueIntoNothing) {
  manager();
  NetworkManager::SetNetworkHandler(nullptr);
  NetworkManager::AddEvent(1, "lost");
  step();
  EXPECT_EQ(NetworkManager::QueuedCount(), 0u);
  // Installed after the drain, so an event held back for a later handler would show up here.
  NetworkManager::SetNetworkHandler([&](int event, const std::string& text) { delivered.push_back({event, text, 0, false}); });
  step();
  EXPECT_TRUE(delivered.empty());
}

TEST_F(NetworkManagerTest, AFailingHandlerDoesNotStopDelivery) {
  manager();
  NetworkManager::SetNetworkHandler([&](int event, const std::string& text) {
    // The exception must not escape the drain: its text goes to the log, event 1 is not delivered
    // again, and event 2 follows in the same frame.
    if (event == 1) throw std::runtime_error("script error");
    delivered.push_back({event, text, 0, false});
  });
  NetworkManager::AddEvent(1, "");
  NetworkManager::AddEvent(2, "");
  step();
  EXPECT_EQ(events(), (std::vector<int>{2}));
  EXPECT_TRUE(log.contains("script error"));
}

TEST_F(NetworkManagerTest, TheHeartbeatReplyIsDeliveredWithoutALogLine) {
  manager();
  NetworkManager::AddEvent(10230, "");
  // The control case: its log line shows that the missing line for 10230 is not just logging being
  // off.
  NetworkManager::AddEvent(10228, "");
  step();
  EXPECT_EQ(events(), (std::vector<int>{10230, 10228}));
  EXPECT_FALSE(log.contains("接收消息 <<----- 10230"));
  EXPECT_TRUE(log.contains("接收消息 <<----- 10228"));
}

TEST_F(NetworkManagerTest, GetUnBackMsgsIsNothingWhenNoRequestWaits) {
  EXPECT_EQ(manager().GetUnBackMsgs(), std::nullopt);
}

TEST_F(NetworkManagerTest, StatisticsMaps) {
  // Command 0 is left out of both maps, even with a length of 9.
  NetworkManager::DoWriteCmdCount(0);
  NetworkManager::DoWriteCmdLen(0, 9);
  EXPECT_TRUE(NetworkManager::CMD_CALL_COUNT().empty());
  EXPECT_TRUE(NetworkManager::CMD_BYTE_LEN().empty());
  // Lengths add up per command, 10 + 10 = 20, and leave the call count alone, so the single count
  // call below gives 1.
  NetworkManager::DoWriteCmdLen(5, 10);
  NetworkManager::DoWriteCmdLen(5, 10);
  NetworkManager::DoWriteCmdCount(5);
  EXPECT_EQ(NetworkManager::CMD_BYTE_LEN().at(5), 20);
  EXPECT_EQ(NetworkManager::CMD_CALL_COUNT().at(5), 1);
  // A TCP connect starts both maps empty; a WebSocket connect does not.
  manager().SetWebSocketEnable(true);
  AppConst::SocketAddress = "ws://127.0.0.1:1";
  manager().SendConnect();
  EXPECT_EQ(NetworkManager::CMD_BYTE_LEN().size(), 1u);
  manager().SetWebSocketEnable(false);
  AppConst::SocketAddress = "127.0.0.1";
  AppConst::SocketPort = 1;
  manager().SendConnect();
  EXPECT_TRUE(NetworkManager::CMD_BYTE_LEN().empty());
  EXPECT_TRUE(NetworkManager::CMD_CALL_COUNT().empty());
}

TEST_F(NetworkManagerTest, ScriptFunctionsOfTheNetworkModule) {
  std::vector<std::string> calls;
  NetworkManager::SetScriptCaller([&](const std::string& function, const ScriptArgs& args) -> std::optional<ScriptArgs> {
    calls.push_back(function);
    // std::get throws when the argument holds another type, which is why the call below spells out
    // int64_t.
    if (function == "Sum") return ScriptArgs{std::get<int64_t>(args.at(0)) + std::get<int64_t>(args.at(1))};
    return std::nullopt;
  });
  manager().OnInit();
  EXPECT_EQ(manager().CallMethod("Sum", {int64_t(2), int64_t(3)}), (ScriptArgs{int64_t(5)}));
  EXPECT_EQ(calls, (std::vector<std::string>{"Start", "Sum"}));
}

TEST_F(NetworkManagerTest, ReConnectTickLogsEveryTwoSecondsAndNeverReconnects) {
  // Each step advances the clock by 0.5 s, so four steps reach 2 s and eight reach 4 s without
  // real waiting.
  engine::Engine::instance().setClock(std::make_unique<engine::SteppedClock>(0.5));
  manager().ReConnectTick();
  for (int i = 0; i < 4; ++i) step();
  EXPECT_EQ(log.count("Timer3 is up !!! time=$"), 1u);
  EXPECT_TRUE(log.contains("Timer3 is up !!! time=$2"));
  for (int i = 0; i < 4; ++i) step();
  EXPECT_TRUE(log.contains("Timer3 is up !!! time=$4"));
  EXPECT_FALSE(manager().SocketClient().hasClient());
}

TEST_F(NetworkManagerTest, DestroyClosesTheSelectedClientAndStopsDelivering) {
  TcpPeer peer;
  // After the object is destroyed, neither this pointer nor the one cached by manager() may be
  // used; the later checks go through static functions.
  NetworkManager* net = &manager();
  EXPECT_EQ(NetworkManager::Instance(), net);
  net->SocketClient().ConnectServer("127.0.0.1", peer.port());
  ASSERT_TRUE(pumpUntil([&] { return has(Protocal::Connect); }));
  engine::Destroy(engine::GameObject::Find("GameManager"));
  step();
  EXPECT_EQ(NetworkManager::Instance(), nullptr);
  EXPECT_TRUE(log.contains("~NetworkManager was destroy"));
  EXPECT_TRUE(peer.waitClosedByClient(0));
  EXPECT_FALSE(AppConst::loggedIn);
  // Queueing still works without a manager, but nothing drains the queue, so the handler does not
  // see event 9.
  NetworkManager::AddEvent(9, "");
  step();
  EXPECT_FALSE(has(9));
}

// ---- HTTP ----

class NetworkManagerHttpTest : public NetFixture {
 protected:
  // The base set-up resets the host state, so the transport and address are set after it.
  void SetUp() override {
    NetFixture::SetUp();
    transport = std::make_shared<engine::ScriptedWebTransport>();
    engine::WebRequest::setTransportForTests(transport);
    AppConst::HttpAddress = "http://api.test";
  }
  void TearDown() override {
    engine::WebRequest::setTransportForTests(nullptr);
    NetFixture::TearDown();
  }
  // Ordered JSON keeps the fields as written, so the delivered text can be compared exactly; the
  // default type would sort "name" before "ok".
  static std::string msgpackBody(const std::string& json) {
    const auto bytes = nlohmann::ordered_json::to_msgpack(nlohmann::ordered_json::parse(json));
    return std::string(bytes.begin(), bytes.end());
  }
  static engine::ScriptedResponse ok(const std::string& body, int delayFrames = 0) {
    engine::ScriptedResponse r;
    r.body = body;
    r.delayFrames = delayFrames;
    return r;
  }
  std::shared_ptr<engine::ScriptedWebTransport> transport;
};

struct PlanCase {
  const char* address;
  const char* params;
  bool get;
  const char* url;
  std::vector<std::pair<std::string, std::string>> form;
};

// Planning needs no manager or frames, so this suite does without the network fixture and resets
// AppConst itself.
class HttpPlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(HttpPlanTest, UrlAndForm) {
  AppConst::HttpAddress = "http://api.test";
  const PlanCase& c = GetParam();
  NetworkManager::HttpPlan plan = NetworkManager::PlanHttp(c.address, c.params, c.get);
  EXPECT_EQ(plan.url, c.url);
  EXPECT_EQ(plan.form, c.form);
  AppConst::reset();
}

// A path is appended to HttpAddress, while a full http or https address stays as it is. In a
// query, names and values are percent-encoded ("a&b" becomes a%26b) and a nested object is sent as
// its JSON text; empty parameters add no "?". Form values stay unencoded in the plan, with 1.5 as
// "1.5".
INSTANTIATE_TEST_SUITE_P(
    Requests, HttpPlanTest,
    ::testing::Values(PlanCase{"/user/info", R"({"a":1,"b":"x"})", true, "http://api.test/user/info?a=1&b=x", {}},
                      PlanCase{"/q", R"({"k y":"a&b","n":{"z":1}})", true, "http://api.test/q?k%20y=a%26b&n=%7B%22z%22%3A1%7D", {}},
                      PlanCase{"/q", "", true, "http://api.test/q", {}},
                      PlanCase{"http://other.test/p", R"({"t":true})", false, "http://other.test/p", {{"t", "true"}}},
                      PlanCase{"https://secure.test/p", "", true, "https://secure.test/p", {}},
                      PlanCase{"/form", R"({"c":10001,"v":1.5})", false, "http://api.test/form", {{"c", "10001"}, {"v", "1.5"}}}));

TEST_F(NetworkManagerHttpTest, AnswerBecomesTheCallersEvent) {
  transport->respond("http://api.test/user/info?a=1&b=x", ok(msgpackBody(R"({"ok":1,"name":"n"})")));
  manager().ReqHttp("/user/info", 20001, R"({"a":1,"b":"x"})", true);
  EXPECT_TRUE(log.contains("http_get:http://api.test/user/info?a=1&b=x"));
  ASSERT_TRUE(pumpUntil([&] { return has(20001); }, 2000));
  EXPECT_EQ(delivered[0].text, R"({"ok":1,"name":"n"})");
  EXPECT_TRUE(log.contains(R"(Http_data:{"ok":1,"name":"n"})"));
}

TEST_F(NetworkManagerHttpTest, PostSendsTheFieldsAsAForm) {
  transport->respond("http://api.test/form", ok(msgpackBody(R"({"r":2})")));
  manager().ReqHttp("/form", 20003, R"({"a":1,"b":"x y"})", false);
  EXPECT_TRUE(log.contains("http_pos:http://api.test/form"));
  ASSERT_TRUE(pumpUntil([&] { return has(20003); }, 2000));
  ASSERT_EQ(transport->requests().size(), 1u);
  EXPECT_EQ(transport->requests()[0].method, engine::WebMethod::Post);
  // The encoding happens on sending, and a space becomes %20, not "+".
  EXPECT_EQ(transport->requests()[0].body, "a=1&b=x%20y");
}

TEST_F(NetworkManagerHttpTest, CommandZeroLogsButQueuesNothing) {
  transport->respond("http://api.test/z", ok(msgpackBody(R"({"x":1})")));
  manager().ReqHttp("/z", 0, "", true);
  // No event will come to wait for, so the log line marks the end of the request; the extra frames
  // after it would reveal a late event.
  ASSERT_TRUE(pumpUntil([&] { return log.contains(R"(Http_data:{"x":1})"); }, 2000));
  pumpFor(10);
  EXPECT_TRUE(delivered.empty());
}

TEST_F(NetworkManagerHttpTest, FailuresQueueNothing) {
  engine::ScriptedResponse missing;
  missing.code = 404;
  transport->respond("http://api.test/missing", missing);
  // 0xC1 is the one byte MessagePack leaves unused, so decoding fails although the request itself
  // succeeded.
  transport->respond("http://api.test/garbage", ok(std::string("\xC1", 1)));
  manager().ReqHttp("/missing", 7, "", true);
  manager().ReqHttp("/garbage", 8, "", true);
  // An array has no field names to build a query from, so this fails inside the call and its log
  // line is checked before a frame runs.
  manager().ReqHttp("/bad", 9, "[1,2]", true);
  EXPECT_TRUE(log.contains("9 _ "));
  ASSERT_TRUE(pumpUntil([&] { return log.contains("7 _ HTTP/1.1 404 Not Found") && log.contains("8 _ "); }, 2000));
  pumpFor(10);
  EXPECT_TRUE(delivered.empty());
}

TEST_F(NetworkManagerHttpTest, SeveralRequestsRunAtOnce) {
  // The answer to /a is held back three frames, so /b, asked second, finishes first. Requests run
  // one after another would give 1, 2.
  transport->respond("http://api.test/a", ok(msgpackBody(R"({"a":1})"), 3));
  transport->respond("http://api.test/b", ok(msgpackBody(R"({"b":1})")));
  manager().ReqHttp("/a", 1, "", true);
  manager().ReqHttp("/b", 2, "", true);
  ASSERT_TRUE(pumpUntil([&] { return has(1) && has(2); }, 2000));
  EXPECT_EQ(events(), (std::vector<int>{2, 1}));
}

}  // namespace
