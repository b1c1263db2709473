// The clients against the development game server on loopback (kernel-chosen
// ports): round trips over TCP and WebSocket, pushed messages, gzip, frames
// split at random points, the server's misbehaviour on demand, the cap on
// incoming frames, and `velmor serve`'s line naming both ports.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "network/SocketClient.h"
#include "network/WebSocketClient.h"
#include "network/net_fixture.h"
#include "tools/DevServers.h"
#include "tools/Faults.h"
#include "tools/GameServer.h"
#include "tools/Serve.h"
#include "support/TempFolder.h"

namespace {

using namespace net_test;

// Puts a real game server on loopback beneath the client fixture. Tests call start(), then
// connect, send through manager() and pump frames until the expected event is delivered; events()
// shows the whole order.
class GameServerTest : public NetFixture {
 protected:
  void TearDown() override {
    // The clients go first, while their server still exists.
    NetFixture::TearDown();
    server.stop();
  }

  void start(const std::string& faults = "", size_t gzipAbove = 1024) {
    std::string error;
    auto config = tools::parseFaults(faults, &error);
    ASSERT_TRUE(config) << error;
    // The callback given to the server holds this shared pointer, so the rules live on after
    // start() returns.
    auto set = std::make_shared<const tools::FaultSet>(std::move(config->rules));
    tools::GameServer::Options options;
    options.gzipAbove = gzipAbove;
    // A fixed seed starts the server's random choices, such as the split points, from the same
    // state in each test.
    options.seed = 7;
    ASSERT_TRUE(server.start(options, [set] { return set; }, &error)) << error;
  }

  void connectTcp() {
    // Waits for the count to rise and not just for a Connect event, because on a reconnect the old
    // event is still in the record.
    const size_t before = count(Protocal::Connect);
    manager().SocketClient().ConnectServer("127.0.0.1", server.tcpPort());
    ASSERT_TRUE(pumpUntil([&] { return count(Protocal::Connect) > before; }));
  }

  void connectWs() {
    manager().SetWebSocketEnable(true);
    // The address must be set before SendConnect(), which takes no argument.
    AppConst::SocketAddress = server.wsUrl();
    const size_t before = count(Protocal::Connect);
    manager().SendConnect();
    ASSERT_TRUE(pumpUntil([&] { return count(Protocal::Connect) > before; }));
  }

  // Returns the first delivery of the event, or null if there is none. The pointer goes into
  // delivered, so use it before pumping further frames; callers wait on has() first.
  const Delivered* find(int event) const {
    for (const auto& d : delivered)
      if (d.event == event) return &d;
    return nullptr;
  }

  tools::GameServer server;
};

// Runs each test twice: the parameter is true for WebSocket and false for TCP.
class BothTransports : public GameServerTest, public ::testing::WithParamInterface<bool> {
 protected:
  void connect() {
    if (GetParam()) {
      connectWs();
    } else {
      connectTcp();
    }
  }
};

TEST_P(BothTransports, EachRequestIsAnsweredWithItsFieldsUnderCommandPlusOne) {
  start();
  connect();
  manager().SendMsgPack(R"({"c":10001,"n":3,"name":"小明","d":{"a":1}})");
  ASSERT_TRUE(pumpUntil([&] { return has(10002); }));
  // Answers keep the order of the request's fields but turn every value into a string, so 3
  // becomes "3" and the nested object becomes its JSON text.
  EXPECT_EQ(find(10002)->text, R"({"m":10002,"c":"10001","n":"3","name":"小明","d":"{\"a\":1}"})");
  // Empty once the answer has cleared the request from the unanswered list.
  EXPECT_EQ(manager().GetUnBackMsgs(), std::nullopt);
  // Heartbeats: unlisted, answered silently.
  manager().SendMsgPack(R"({"c":10229})");
  ASSERT_TRUE(pumpUntil([&] { return has(10230); }));
  EXPECT_FALSE(log.contains("接收消息 <<----- 10230"));
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[0].transport, GetParam() ? "ws" : "tcp");
  EXPECT_EQ(server.requests()[0].command, "10001");
}

TEST_P(BothTransports, LargeAnswersComeGzippedAndWhole) {
  // The limit of 64 bytes is far below the 5000-character answer, so it is sent compressed.
  start("", 64);
  connect();
  const std::string big(5000, 'b');
  manager().SendMsgPack(R"({"c":20001,"big":")" + big + R"("})");
  ASSERT_TRUE(pumpUntil([&] { return has(20002); }));
  EXPECT_EQ(find(20002)->text, R"({"m":20002,"c":"20001","big":")" + big + R"("})");
}

TEST_P(BothTransports, AnswersSplitAtRandomPointsArriveWholeAndInOrder) {
  start("game:*=split");
  connect();
  // The commands run from 30000 to 30038 in steps of two, so the answers run from 30001 to 30039
  // and none of them equals another request's command.
  for (int i = 0; i < 20; ++i) manager().SendMsgPack(R"({"c":)" + std::to_string(30000 + 2 * i) + R"(,"i":)" + std::to_string(i) + "}");
  // Waiting for the last answer is enough only because answers keep their order, which the loop
  // below checks.
  ASSERT_TRUE(pumpUntil([&] { return has(30039); }));
  std::vector<int> answers;
  for (const auto& d : delivered)
    if (d.event != Protocal::Connect) answers.push_back(d.event);
  ASSERT_EQ(answers.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(answers[i], 30001 + 2 * i);
  EXPECT_GT(log.count("消息包....................."), 0u);
  EXPECT_EQ(server.requests()[0].fault, "split");
}

TEST_P(BothTransports, PushedMessagesReachTheClient) {
  start();
  connect();
  // Tried again until it returns 1, since the server may register the session slightly after the
  // client has seen its connect.
  ASSERT_TRUE(waitFor([&] { return server.push(R"({"m":40001,"x":[1,2],"s":"hi"})") == 1; }));
  ASSERT_TRUE(pumpUntil([&] { return has(40001); }));
  EXPECT_EQ(find(40001)->text, R"({"m":40001,"x":[1,2],"s":"hi"})");
  // A message without m has no event number and is sent to nobody, though a client is connected.
  EXPECT_EQ(server.push(R"({"x":1})"), 0u);
}

TEST_P(BothTransports, AClosedConnectionIsSilentAndAReconnectWorks) {
  start("game:50001=close");
  connect();
  manager().SendMsgPack(R"({"c":50001})");
  // Watches the server's side, because the client gives no event to wait for when the connection
  // closes.
  ASSERT_TRUE(waitFor([&] { return !server.requests().empty() && server.sessions() == 0; }));
  // Pumps a little longer so that an unwanted event would have time to show up.
  pumpFor(50);
  EXPECT_EQ(events(), (std::vector<int>{101}));
  EXPECT_EQ(manager().GetUnBackMsgs(), (std::vector<std::string>{R"({"c":50001})"}));
  // The scripts notice the silence and connect again; the list survived.
  connect();
  manager().SendMsgPack(R"({"c":50003})");
  ASSERT_TRUE(pumpUntil([&] { return has(50004); }));
  // The answer to 50003 removes only its own request; 50001 was never answered and stays listed
  // across the reconnect.
  EXPECT_EQ(manager().GetUnBackMsgs(), (std::vector<std::string>{R"({"c":50001})"}));
}

TEST_P(BothTransports, StalledAnswersKeepTheirOrder) {
  start("game:60001=stall0.3");
  connect();
  const auto sent = std::chrono::steady_clock::now();
  manager().SendMsgPack(R"({"c":60001})");
  manager().SendMsgPack(R"({"c":60003})");
  ASSERT_TRUE(pumpUntil([&] { return has(60004); }));
  // Checks 250 ms and not the full 300, which leaves room for timing differences.
  EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(250));
  // The second request has no fault, yet its answer must not overtake the stalled one on the same
  // connection.
  EXPECT_EQ(events(), (std::vector<int>{101, 60002, 60004}));
}

// A stepped run waits for the server while the network manager expects a
// hand-over; it must keep expecting one until the event is in the queue, or
// the frames run on without it. Holding the queue's lock stops the
// completion thread just before it queues: the connection is open but 101
// not queued yet, then the answer is off the unanswered list but not queued.
TEST_P(BothTransports, TheManagerExpectsTheServerUntilItsEventIsQueued) {
  start();
  const engine::FrameService& service = manager();
  auto open = [&] { return GetParam() ? manager().webSocketClient().isOpen() : manager().SocketClient().connected(); };
  manager().SetWebSocketEnable(GetParam());
  // TCP takes a bare host and uses SocketPort, while the WebSocket address already contains its
  // port.
  AppConst::SocketAddress = GetParam() ? server.wsUrl() : "127.0.0.1";
  AppConst::SocketPort = server.tcpPort();
  {
    // The block ends before the next pumping wait; with the lock still held, 101 could never be
    // queued and that wait would run out.
    std::lock_guard hold(NetworkManager::LockObject());
    manager().SendConnect();
    ASSERT_TRUE(waitFor(open));
    EXPECT_EQ(NetworkManager::QueuedCount(), 0u);
    EXPECT_TRUE(service.expectsHandOver());
  }
  ASSERT_TRUE(pumpUntil([&] { return has(Protocal::Connect); }));
  // Once the event is delivered nothing is owed, and a stepped run may go on without waiting.
  EXPECT_FALSE(service.expectsHandOver());

  {
    std::lock_guard hold(NetworkManager::LockObject());
    manager().SendMsgPack(R"({"c":10001})");
    EXPECT_TRUE(service.expectsHandOver());
    // The request has left the unanswered list while its event can't be queued yet, so an
    // expectation based on that list alone would end too early.
    ASSERT_TRUE(waitFor([&] { return manager().GetUnBackMsgs() == std::nullopt; }));
    EXPECT_EQ(NetworkManager::QueuedCount(), 0u);
    EXPECT_TRUE(service.expectsHandOver());
  }
  ASSERT_TRUE(pumpUntil([&] { return has(10002); }));
  EXPECT_FALSE(service.expectsHandOver());
}

// Names the two runs by transport, so a failure reads Tcp or WebSocket instead of a number.
INSTANTIATE_TEST_SUITE_P(Transports, BothTransports, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WebSocket" : "Tcp"; });

TEST_F(GameServerTest, GarbageOnTcpIsEvent102AndReadingStops) {
  start("game:70001=garbage");
  connectTcp();
  manager().SendMsgPack(R"({"c":70001})");
  ASSERT_TRUE(pumpUntil([&] { return has(Protocal::Exception); }));
  // Sent after the bad frame to show that reading has ended: no 70004 may follow the 102.
  manager().SendMsgPack(R"({"c":70003})");
  pumpFor(50);
  EXPECT_EQ(events(), (std::vector<int>{101, 102}));
}

TEST_F(GameServerTest, GarbageOnWebSocketIsLoggedWithoutAnEvent) {
  start("game:70001=garbage");
  connectWs();
  manager().SendMsgPack(R"({"c":70001})");
  // Over WebSocket the log is the only sign of the bad frame, so the test waits for that and then
  // checks that no event came.
  ASSERT_TRUE(waitFor([&] { return log.contains("-An error occured: "); }));
  pumpFor(30);
  EXPECT_EQ(events(), (std::vector<int>{101}));
}

TEST_F(GameServerTest, AnAnswerOverTheClientsCapIsEvent102) {
  NetSettings settings;
  settings.maxMessageBytes = 1024;
  // Set before connecting, so that the connection runs with the small cap.
  NetworkManager::SetClientSettings(settings);
  // A limit of SIZE_MAX keeps the answer uncompressed. Two thousand equal letters would shrink
  // well below 1024 bytes and never hit the cap.
  start("", SIZE_MAX);
  connectTcp();
  manager().SendMsgPack(R"({"c":80001,"pad":")" + std::string(2000, 'p') + R"("})");
  ASSERT_TRUE(pumpUntil([&] { return has(Protocal::Exception); }));
  EXPECT_FALSE(has(80002));
  EXPECT_TRUE(log.contains("frame length"));
}

TEST_F(GameServerTest, AResetIsAReceiveErrorButATruncatedCloseIsSilent) {
  start("game:90001=reset;game:90003=truncate");
  connectTcp();
  manager().SendMsgPack(R"({"c":90001})");
  ASSERT_TRUE(pumpUntil([&] { return has(Protocal::Exception); }));
  connectTcp();
  manager().SendMsgPack(R"({"c":90003})");
  ASSERT_TRUE(waitFor([&] { return server.requests().size() >= 2 && server.sessions() == 0; }));
  pumpFor(30);
  // The 102 belongs to the reset and the second 101 to the reconnect; the truncated close adds
  // nothing.
  EXPECT_EQ(events(), (std::vector<int>{101, 102, 101}));
}

TEST(GameServerAnswer, OnlyMapsWithANumericCommandAreAnswered) {
  auto pack = [](const nlohmann::ordered_json& j) { return nlohmann::ordered_json::to_msgpack(j); };
  std::string command;
  // The data and the size come from two separate packings of the same value; both temporaries live
  // until the end of the full expression.
  EXPECT_FALSE(tools::GameServer::Answer(pack({{"c", 41}, {"m", 5}}).data(), pack({{"c", 41}, {"m", 5}}).size(), &command).empty());
  EXPECT_EQ(command, "41");
  for (const auto& bad : {pack({{"n", "1"}}), pack({{"c", "12a"}}), pack({{"c", 1.5}}), pack(nlohmann::ordered_json::array({1})),
                          std::vector<uint8_t>{0xDD, 0xFF, 0xFF, 0xFF, 0xFF}}) {
    EXPECT_TRUE(tools::GameServer::Answer(bad.data(), bad.size(), &command).empty());
    // The command is emptied as well, so the "41" of the earlier call can't be mistaken for this
    // one's.
    EXPECT_EQ(command, "");
  }
  const auto framed = tools::GameServer::Frame(std::vector<uint8_t>(100, 0x41), 64);
  // The first byte of a frame tells whether the body is compressed. The limit itself is still sent
  // plain: 100 bytes over a limit of 64 give 1, and exactly 64 give 0.
  EXPECT_EQ(framed[0], 1);
  EXPECT_EQ(tools::GameServer::Frame(std::vector<uint8_t>(64, 0x41), 64)[0], 0);
}

// ---- through the development servers and `velmor serve` ----

class DevGameServerTest : public GameServerTest {
 protected:
  void SetUp() override {
    GameServerTest::SetUp();
    std::filesystem::create_directories(root + "/out/cdn");
    std::ofstream(root + "/out/status.json") << R"({"ver":"1.0.0"})";
    options.content = root + "/out";
    // A value of 0 asks for a game server on a port the system chooses; an empty option means no
    // game server at all.
    options.gamePort = 0;
    options.wsPort = 0;
  }
  void TearDown() override {
    dev.stop();
    GameServerTest::TearDown();
  }
  testsupport::TempFolder folder{"velmor-net-e2e"};
  const std::string root = folder.str();
  tools::ServeOptions options;
  tools::DevServers dev;
};

TEST_F(DevGameServerTest, TheLineNamesBothPortsAndFaultsReachTheGameServer) {
  std::string error;
  ASSERT_TRUE(dev.start(options, &error)) << error;
  auto line = nlohmann::json::parse(dev.describeJson());
  EXPECT_EQ(line["game"], "127.0.0.1:" + std::to_string(dev.game().tcpPort()));
  EXPECT_EQ(line["ws"], "ws://127.0.0.1:" + std::to_string(dev.game().wsPort()));
  // Changes the rules on servers that are already running; the next request has to meet them.
  ASSERT_TRUE(dev.setFaults("game:*=close", &error)) << error;
  manager().SocketClient().ConnectServer("127.0.0.1", dev.game().tcpPort());
  ASSERT_TRUE(pumpUntil([&] { return has(Protocal::Connect); }));
  manager().SendMsgPack(R"({"c":1})");
  // The server may count the session after the client saw its connect: wait for the request itself.
  ASSERT_TRUE(waitFor([&] { return !dev.game().requests().empty() && dev.game().sessions() == 0; }));
  EXPECT_EQ(dev.game().requests().at(0).fault, "close");
}

TEST_F(DevGameServerTest, WithoutItsPortsThereIsNoGameServer) {
  options.gamePort.reset();
  options.wsPort.reset();
  std::string error;
  ASSERT_TRUE(dev.start(options, &error)) << error;
  auto line = nlohmann::json::parse(dev.describeJson());
  // The keys stay in the line with null values, so a reader can tell that there is no game server.
  EXPECT_TRUE(line["game"].is_null());
  EXPECT_TRUE(line["ws"].is_null());
}

TEST_F(DevGameServerTest, ServePrintsTheGamePortsAndAnswersOnThem) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child sends its stdout into the pipe and becomes the server. It leaves through _exit,
  // which skips the exit handlers and buffered output copied from the test process.
  if (pid == 0) {
    ::close(fds[0]);
    ::dup2(fds[1], 1);
    engine::Log::setStderrEnabled(false);
    ::_exit(tools::runServe(options));
  }
  ::close(fds[1]);
  std::string text;
  // Reads one byte at a time and stops at the newline. The poll of 10 ms keeps a silent child from
  // blocking the read, so the limit of 10 s still holds; c stays 0 when nothing came, which means
  // try again.
  ASSERT_TRUE(waitFor(
      [&] {
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        if (::poll(&p, 1, 10) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') text.push_back(c);
        return c == '\n';
      },
      10000));
  // Parses without exceptions: bad text gives a discarded value, which fails the is_object()
  // check.
  auto line = nlohmann::json::parse(text, nullptr, false);
  ASSERT_TRUE(line.is_object()) << text;
  const std::string game = line["game"].get<std::string>();
  manager().SocketClient().ConnectServer("127.0.0.1", std::stoi(game.substr(game.rfind(':') + 1)));
  ASSERT_TRUE(pumpUntil([&] { return has(Protocal::Connect); }));
  manager().SendMsgPack(R"({"c":11})");
  EXPECT_TRUE(pumpUntil([&] { return has(12); }));
  manager().SetWebSocketEnable(true);
  AppConst::SocketAddress = line["ws"].get<std::string>();
  manager().SendConnect();
  // The TCP connect was the first of the two, so a count of 2 means the WebSocket is open as well.
  ASSERT_TRUE(pumpUntil([&] { return count(Protocal::Connect) == 2; }));
  manager().SendMsgPack(R"({"c":13})");
  EXPECT_TRUE(pumpUntil([&] { return has(14); }));
  ::kill(pid, SIGTERM);
  int status = 0;
  // WNOHANG lets the wait time out if the child ignores SIGTERM; a blocking waitpid would hang the
  // test.
  const bool exited = waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 10000);
  // A child that didn't stop is killed and then collected, so no process outlives the test.
  if (!exited) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  // Checks exited first, because a child that had to be killed counts as a failure whatever its
  // status says.
  EXPECT_TRUE(exited && WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(fds[0]);
}

}  // namespace
