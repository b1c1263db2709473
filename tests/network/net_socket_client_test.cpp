// The TCP client against a loopback peer: connection events and the logged-in
// flag, frames cut across reads, reconnects, receive failures, what is sent.
#include <gtest/gtest.h>

#include <thread>

#include "network/MsgpackJson.h"
#include "network/SocketClient.h"
#include "network/net_fixture.h"

namespace {

using namespace net_test;
using codec_test::Bytes;
using codec_test::Concat;

// Runs the manager's SocketClient against TcpPeer servers that live on their own threads. What the
// client receives is first queued and reaches the scripts only when the test pumps frames, so the
// tests wait in two ways: waitFor for state that changes without a pump, pumpUntil for events that
// must be delivered. The connect helper brings a client to the point where event 101 is delivered
// and the peer holds the connection, and most tests start from there. AppConst::loggedIn is shared
// state that the tests read beside the event list. Where nothing is supposed to happen, a test
// pumps for a fixed time and then compares the whole list.
class SocketClientTest : public NetFixture {
 protected:
  SocketClient& client() { return manager().SocketClient(); }

  // Connects to `peer` and waits until the scripts saw 101.
  void connect(TcpPeer& peer, size_t connection = 0) {
    // Counted before connecting, so a 101 that was already delivered is not taken for the new one.
    const size_t before = count(Protocal::Connect);
    client().ConnectServer("127.0.0.1", peer.port());
    ASSERT_TRUE(pumpUntil([&] { return count(Protocal::Connect) > before; }));
    // TcpPeer::send does nothing for an index it has not accepted yet, so bytes sent too early
    // would be lost without an error. `connection` is the index the caller will use, hence the
    // plus one.
    ASSERT_TRUE(peer.waitConnections(connection + 1));
  }
};

TEST_F(SocketClientTest, ConnectSetsLoggedInBeforeEvent101AndCallsBackAfterIt) {
  TcpPeer peer;
  std::vector<std::string> order;
  // The flag is read inside the handler, so each entry holds its value at the moment of delivery
  // and not after the pump has ended.
  NetworkManager::SetNetworkHandler([&](int event, const std::string&) {
    order.push_back("event " + std::to_string(event) + (AppConst::loggedIn ? " logged in" : " logged out"));
  });
  manager().SetConnectCall([&] { order.push_back("connectCall"); });
  client().ConnectServer("127.0.0.1", peer.port());
  // No frame has been pumped yet, so the flag has to be clear even if the socket has already
  // opened.
  EXPECT_FALSE(AppConst::loggedIn);
  ASSERT_TRUE(pumpUntil([&] { return order.size() >= 2; }));
  EXPECT_EQ(order, (std::vector<std::string>{"event 101 logged in", "connectCall"}));
  EXPECT_TRUE(client().connected());
  EXPECT_TRUE(log.contains("convertedFamily:127.0.0.1__" + std::to_string(peer.port())));
}

TEST_F(SocketClientTest, TwoWholeFramesAndAHeaderStartInOneRead) {
  TcpPeer peer;
  connect(peer);
  const Bytes third = MessageFrame(10003, "third");
  // One write carries two complete frames, the second built with the extra flag, and three bytes
  // of the next frame's header.
  peer.send(0, Concat({MessageFrame(10001, "one"), MessageFrame(10002, "two", true), Bytes(third.begin(), third.begin() + 3)}));
  // Waits on the queue without pumping. With both frames queued before the single step, the
  // same-frame check below does not depend on timing.
  ASSERT_TRUE(waitFor([] { return NetworkManager::QueuedCount() >= 2; }));
  step();
  ASSERT_EQ(delivered.size(), 3u);  // 101 and the two frames
  EXPECT_EQ(delivered[1].text, R"({"m":10001,"s":"one"})");
  EXPECT_EQ(delivered[2].text, R"({"m":10002,"s":"two"})");
  EXPECT_EQ(delivered[1].frame, delivered[2].frame);
  // The decoder is looked at from the test thread, so outstanding network work is drained first.
  ASSERT_TRUE(netio::Drain());
  // Both whole frames have been taken out, which leaves just the three bytes of the cut header.
  EXPECT_EQ(client().codec().decoder().state().pack.size(), 3u);

  // Sends everything but the first three bytes. It decodes only if the decoder kept those three
  // and joins the rest to them.
  peer.send(0, Bytes(third.begin() + 3, third.end()));
  ASSERT_TRUE(pumpUntil([&] { return has(10003); }));
  EXPECT_EQ(delivered.back().text, R"({"m":10003,"s":"third"})");
}

TEST_F(SocketClientTest, EventsQueuedByTheCompletionThreadArriveInOrderInOneFrame) {
  TcpPeer peer;
  connect(peer);
  // Three reads: each frame in its own write, none delivered until all are queued.
  for (int event : {201, 202, 203}) {
    peer.send(0, MessageFrame(event));
    // event - 200 gives 1, 2 and 3, the queue length expected after each send. Waiting here keeps
    // TCP from merging the three writes into one read.
    ASSERT_TRUE(waitFor([&] { return NetworkManager::QueuedCount() >= static_cast<size_t>(event - 200); }));
  }
  step();
  ASSERT_EQ(events(), (std::vector<int>{101, 201, 202, 203}));
  // Index 0 is the 101 from connect, so 1 and 3 are events 201 and 203. If the first and last
  // share a frame, the one between them does too.
  EXPECT_EQ(delivered[1].frame, delivered[3].frame);
}

TEST_F(SocketClientTest, ReconnectWhileConnectedDropsTheOldConnectionSilently) {
  TcpPeer first, second;
  connect(first);
  client().ConnectServer("127.0.0.1", second.port());
  // Replacing a live connection clears the flag inside ConnectServer, before the new connection
  // has been reported.
  EXPECT_FALSE(AppConst::loggedIn);
  // What the old connection still sends never reaches the scripts.
  first.send(0, MessageFrame(5001));
  // The old socket is closed by the client itself; the first peer sees this as its pending read
  // ending.
  ASSERT_TRUE(first.waitClosedByClient(0));
  ASSERT_TRUE(pumpUntil([&] { return count(Protocal::Connect) == 2; }));
  EXPECT_TRUE(AppConst::loggedIn);
  ASSERT_TRUE(second.waitConnections(1));
  second.send(0, MessageFrame(5002));
  ASSERT_TRUE(pumpUntil([&] { return has(5002); }));
  // The two 101s stand side by side: dropping the first connection adds no event of its own.
  EXPECT_EQ(events(), (std::vector<int>{101, 101, 5002}));
  EXPECT_FALSE(has(5001));
}

TEST_F(SocketClientTest, ServerCloseGivesNoEventAndLaterSendsAreStillListed) {
  TcpPeer peer;
  connect(peer);
  peer.close(0);
  // The absence of an event cannot be waited for, so frames are pumped for a fixed time before the
  // list is compared.
  pumpFor(100);
  EXPECT_EQ(events(), (std::vector<int>{101}));
  // A close by the server leaves the flag set, unlike Close() or a new ConnectServer, which clear
  // it.
  EXPECT_TRUE(AppConst::loggedIn);
  client().SendMsgPack(R"({"c":10001})");
  // The request is listed as unanswered although the peer is gone. Compare a send before the first
  // connection, which lists nothing.
  EXPECT_TRUE(client().unBackMsg().Contains("10001"));
}

TEST_F(SocketClientTest, SendBeforeTheConnectionOpensSendsAndListsNothing) {
  TcpPeer peer;
  client().SendMsgPack(R"({"c":10001})");
  EXPECT_EQ(client().unBackMsg().Count(), 0u);
  connect(peer);
  // Gives a message that was held back until the connection opened time to show up at the peer.
  pumpFor(30);
  EXPECT_TRUE(peer.received(0).empty());
}

TEST_F(SocketClientTest, MessagesGoOutAsStringMapsInTheOrderSent) {
  TcpPeer peer;
  connect(peer);
  client().SendMsgPack(R"({"c":10001,"n":3,"ok":true})");
  client().SendMsgPack(R"({"c":10229})");
  // Values travel as strings whatever their JSON type: 3 becomes "3" and true becomes "true". On
  // TCP each packed map is followed by the bytes 0D 0D 0A.
  const Bytes first = Concat({MsgpackJson::PackStringMap({{"c", "10001"}, {"n", "3"}, {"ok", "true"}}), Bytes{0x0D, 0x0D, 0x0A}});
  const Bytes second = Concat({MsgpackJson::PackStringMap({{"c", "10229"}}), Bytes{0x0D, 0x0D, 0x0A}});
  // TCP may deliver the two messages in any number of pieces, so the wait is for the total byte
  // count.
  ASSERT_TRUE(peer.waitReceived(0, first.size() + second.size()));
  EXPECT_EQ(peer.received(0), Concat({first, second}));
  EXPECT_TRUE(log.contains("发送消息 ----->> 10001"));
  // 10229 goes out like the other message but leaves no line in the log.
  EXPECT_FALSE(log.contains("发送消息 ----->> 10229"));
  // The reply answers the listed request.
  peer.send(0, MessageFrame(10002));
  ASSERT_TRUE(pumpUntil([&] { return has(10002); }));
  EXPECT_FALSE(client().unBackMsg().Contains("10001"));
}

TEST_F(SocketClientTest, CloseResetsAndIgnoresWhatArrivesAfter) {
  TcpPeer peer;
  connect(peer);
  const Bytes frame = MessageFrame(7001);
  // Leaves an unfinished frame with the client, so that Close has decoder state to clear.
  peer.send(0, Bytes(frame.begin(), frame.begin() + 4));
  ASSERT_TRUE(netio::Drain());
  pumpFor(20);
  client().Close();
  EXPECT_FALSE(AppConst::loggedIn);
  EXPECT_FALSE(client().hasClient());
  EXPECT_TRUE(log.contains(".............................close"));
  ASSERT_TRUE(peer.waitClosedByClient(0));
  // Lets work that was under way at the time of Close finish before the decoder is inspected.
  ASSERT_TRUE(netio::Drain());
  EXPECT_TRUE(client().codec().decoder().state().pack.empty());
  EXPECT_FALSE(client().codec().decoder().state().isReadHead);
}

// Receive failures: event 102 once, and nothing read after it.
struct BadInput {
  // Used as the suffix of the test name, so it has to be unique and made of letters, digits or
  // underscores, as GoogleTest requires.
  const char* name;
  Bytes bytes;
};

// Adds GetParam() to the existing fixture, so the parameterised tests keep client() and connect().
class ReceiveFailureTest : public SocketClientTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(ReceiveFailureTest, Event102ThenReadingStops) {
  NetSettings settings;
  settings.maxMessageBytes = 1024;
  // Set before the client is first used, so the connection below works under the small cap.
  NetworkManager::SetClientSettings(settings);
  TcpPeer peer;
  connect(peer);
  peer.send(0, GetParam().bytes);
  ASSERT_TRUE(pumpUntil([&] { return has(Protocal::Exception); }));
  // A well-formed frame after the bad one: if reading went on, 9001 would appear in the list
  // below.
  peer.send(0, MessageFrame(9001));
  pumpFor(50);
  EXPECT_EQ(events(), (std::vector<int>{101, 102}));
}

// 1025 is one byte over the cap of 1024, and 0x80000000 has the sign bit set, so it is negative as
// a signed 32-bit length. The next two bodies are valid msgpack but an integer and a map without
// "m". The last two carry flag 1 for gzip: four bytes that do not inflate, and 4000 equal
// characters that pack far below the cap and inflate past it.
INSTANTIATE_TEST_SUITE_P(
    Frames, ReceiveFailureTest,
    ::testing::Values(BadInput{"LengthOverTheCap", codec_test::Header(0, 1025)},
                      BadInput{"NegativeLength", codec_test::Header(0, 0x80000000u)},
                      BadInput{"BodyNotAMap", codec_test::Frame(codec_test::Pack([](auto& pk) { pk.pack(5); }))},
                      BadInput{"MapWithoutM", codec_test::Frame(codec_test::Pack([](auto& pk) { pk.pack_map(0); }))},
                      BadInput{"GzipThatIsNot", codec_test::Frame(Bytes{1, 2, 3, 4}, 1)},
                      BadInput{"GzipInflatingPastTheCap",
                               codec_test::Frame(codec_test::Gzip(codec_test::MessageBody(1, std::string(4000, 'x'))), 1)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SocketClientTest, FramesUpToTheCapAreDelivered) {
  NetSettings settings;
  settings.maxMessageBytes = 1024;
  NetworkManager::SetClientSettings(settings);
  TcpPeer peer;
  connect(peer);
  // The 11 bytes around the text are the map header (1), key "m" (2), 9002 as a 16-bit integer
  // (3), key "s" (2) and the string header for a 16-bit length (3). The text of 1013 bytes brings
  // the body to exactly the cap.
  Bytes body = codec_test::MessageBody(9002, std::string(1024 - 11, 'y'));
  ASSERT_EQ(body.size(), 1024u);
  peer.send(0, codec_test::Frame(body));
  ASSERT_TRUE(pumpUntil([&] { return has(9002); }));
}

// GetIPType: the manager's answer decides the family and the host.
struct IpAnswer {
  const char* answer;
  const char* host;
  AddressFamily family;
};

class GetIPTypeTest : public SocketClientTest, public ::testing::WithParamInterface<IpAnswer> {};

TEST_P(GetIPTypeTest, SplitsTheAnswer) {
  // Ignores the host it is asked about, so the result depends on the answer under test alone.
  client().ipTypeQuery = [](const std::string&) { return std::string(GetParam().answer); };
  const auto [host, family] = client().GetIPType("game.example");
  EXPECT_EQ(host, GetParam().host);
  EXPECT_EQ(family, GetParam().family);
}

// The answer splits at "&&" into host and family, and a third part is ignored. Without a family,
// or with one in other letter case ("IPV6"), the whole answer is dropped: the host asked for comes
// back with IPv4, not "other".
INSTANTIATE_TEST_SUITE_P(Answers, GetIPTypeTest,
                         ::testing::Values(IpAnswer{"game.example&&ipv4", "game.example", AddressFamily::InterNetwork},
                                           IpAnswer{"::1&&ipv6", "::1", AddressFamily::InterNetworkV6},
                                           IpAnswer{"other&&ipv6&&x", "other", AddressFamily::InterNetworkV6},
                                           IpAnswer{"other", "game.example", AddressFamily::InterNetwork},
                                           IpAnswer{"other&&IPV6", "game.example", AddressFamily::InterNetwork}));

TEST_F(SocketClientTest, GetIPTypeFailureKeepsTheHostOnIPv4) {
  SocketClient alone;  // no network manager to ask
  EXPECT_EQ(alone.GetIPType("h").second, AddressFamily::InterNetwork);
  EXPECT_TRUE(log.contains("GetIPv6 error: no network manager"));
  // The exception must stay inside GetIPType, which logs its text and falls back to the given host
  // on IPv4.
  client().ipTypeQuery = [](const std::string&) -> std::string { throw std::runtime_error("boom"); };
  EXPECT_EQ(client().GetIPType("h"), std::make_pair(std::string("h"), AddressFamily::InterNetwork));
  EXPECT_TRUE(log.contains("GetIPv6 error: boom"));
}

TEST_F(SocketClientTest, TheManagersAnswerKeepsIPv4SoAnIPv6HostIsNotReached) {
  boost::system::error_code ec;
  std::unique_ptr<TcpPeer> peer;
  try {
    // Opening or binding the acceptor throws on a machine without an IPv6 loopback; the test is
    // then skipped, not failed.
    peer = std::make_unique<TcpPeer>("::1");
  } catch (const std::exception&) {
    GTEST_SKIP() << "no IPv6 loopback";
  }
  client().ConnectServer("::1", peer->port());
  pumpFor(100);
  // With the manager's own answer the address is treated as IPv4, so "::1" never connects although
  // the peer is listening.
  EXPECT_FALSE(has(Protocal::Connect));
  EXPECT_FALSE(AppConst::loggedIn);

  // The same client and peer connect once the answer names ipv6, which shows that the family alone
  // made the difference.
  client().ipTypeQuery = [](const std::string& host) { return host + "&&ipv6"; };
  client().ConnectServer("::1", peer->port());
  ASSERT_TRUE(pumpUntil([&] { return has(Protocal::Connect); }));
  // The client may see its connect before the peer has accepted it.
  ASSERT_TRUE(peer->waitConnections(1));
  peer->send(0, MessageFrame(6001));
  ASSERT_TRUE(pumpUntil([&] { return has(6001); }));
}

TEST_F(SocketClientTest, FailedConnectsRaiseNoEvent) {
  int closedPort = 0;
  {
    // Borrows a free port from the system and gives it up at the end of the block, so that nothing
    // listens there when the client connects.
    TcpPeer gone;
    closedPort = gone.port();
  }
  client().ConnectServer("127.0.0.1", closedPort);
  pumpFor(100);
  EXPECT_TRUE(delivered.empty());
  EXPECT_FALSE(AppConst::loggedIn);
  EXPECT_TRUE(waitFor([&] { return log.contains("Socket Error:"); }));

  // A port that cannot exist fails at once: closed and logged.
  log.clear();
  client().ConnectServer("127.0.0.1", 70000);
  // Checked without pumping or waiting: 70000 is above 65535, so the call fails before any
  // connection is started.
  EXPECT_FALSE(client().hasClient());
  EXPECT_TRUE(log.contains("Socket Error:port 70000 out of range_"));
  EXPECT_TRUE(log.contains(" ip=127.0.0.1,port=70000"));
}

TEST_F(SocketClientTest, SendConnectUsesTheApplicationAddress) {
  TcpPeer peer;
  AppConst::SocketAddress = "127.0.0.1";
  AppConst::SocketPort = peer.port();
  // Takes no arguments; the host and port come from the two AppConst fields set just above.
  client().SendConnect();
  ASSERT_TRUE(pumpUntil([&] { return has(Protocal::Connect); }));
}

}  // namespace
