// The WebSocket client against a loopback Beast peer: opening, binary
// messages holding frames cut anywhere, replacing and closing connections,
// the message cap, a refused handshake, and the address forms it accepts.
#include <gtest/gtest.h>

#include "network/MsgpackJson.h"
#include "network/SocketClient.h"
#include "network/WebSocketClient.h"
#include "network/net_fixture.h"

namespace {

using namespace net_test;
using codec_test::Bytes;
using codec_test::Concat;

// Runs the manager's WebSocketClient against a Beast server and, for handshakes that must fail,
// against a plain TcpPeer that acts as the HTTP server. The client takes its address from
// AppConst::SocketAddress, so a test sets that before it connects. Script events arrive only
// through pumping, while errors and closes appear only in the log, and the tests wait there for
// them. The last part checks ParseUrl alone, without a connection.
class WebSocketClientTest : public NetFixture {
 protected:
  WebSocketClient& client() { return manager().webSocketClient(); }

  void connect(WsPeer& peer) {
    AppConst::SocketAddress = peer.url();
    // Counted first, so the wait below needs a new 101 and not one from an earlier connection.
    const size_t before = count(Protocal::Connect);
    client().Connect();
    ASSERT_TRUE(pumpUntil([&] { return count(Protocal::Connect) > before; }));
  }
};

TEST_F(WebSocketClientTest, OpensLogsInAndSendsOneBinaryMapPerMessage) {
  WsPeer peer;
  connect(peer);
  ASSERT_TRUE(peer.waitConnections(1));
  // The first delivery is the 101, and loggedIn is the flag as recorded with it, so it was set
  // before the scripts heard of the connection.
  EXPECT_TRUE(delivered[0].loggedIn);
  EXPECT_TRUE(client().isOpen());
  EXPECT_TRUE(log.contains("websocket connecting..." + peer.url()));
  EXPECT_TRUE(waitFor([&] { return log.contains("websocket connect success"); }));

  client().SendMsgPack(R"({"c":10001,"n":3,"ok":true})");
  client().SendMsgPack(R"({"c":10229})");
  ASSERT_TRUE(peer.waitMessages(0, 2));
  // The message is the packed map alone, without the 0D 0D 0A that the TCP client appends.
  EXPECT_EQ(peer.messages(0)[0], MsgpackJson::PackStringMap({{"c", "10001"}, {"n", "3"}, {"ok", "true"}}));
  EXPECT_EQ(peer.messages(0)[1], MsgpackJson::PackStringMap({{"c", "10229"}}));
  EXPECT_TRUE(log.contains(" web 发送消息 ----->> 10001"));
  EXPECT_FALSE(log.contains(" web 发送消息 ----->> 10229"));
  // 10229 was sent, as the peer's second message shows, yet it is neither logged nor listed as
  // unanswered.
  EXPECT_EQ(client().GetUnBackMsgs(), (std::vector<std::string>{R"({"c":10001,"n":3,"ok":true})"}));
}

TEST_F(WebSocketClientTest, FramesAreCutAnywhereAcrossMessages) {
  WsPeer peer;
  connect(peer);
  ASSERT_TRUE(peer.waitConnections(1));
  // Two frames in one message.
  peer.send(0, Concat({MessageFrame(10002, "a"), MessageFrame(10004, "b", true)}));
  ASSERT_TRUE(pumpUntil([&] { return has(10004); }));
  // One frame over four messages (the header cut too), a text message in between (ignored).
  const Bytes frame = MessageFrame(10006, std::string(300, 'z'));
  peer.send(0, Bytes(frame.begin(), frame.begin() + 3));
  // Sent while the decoder holds three bytes of a header. If the text were fed to it, the frame
  // would not decode.
  peer.send(0, Bytes{'h', 'i'}, false);
  peer.send(0, Bytes(frame.begin() + 3, frame.begin() + 50));
  peer.send(0, Bytes(frame.begin() + 50, frame.begin() + 100));
  peer.send(0, Bytes(frame.begin() + 100, frame.end()));
  ASSERT_TRUE(pumpUntil([&] { return has(10006); }));
  EXPECT_EQ(events(), (std::vector<int>{101, 10002, 10004, 10006}));
  EXPECT_EQ(delivered[2].text, R"({"m":10004,"s":"b"})");
  // Logged for each piece that leaves the payload incomplete, not for the cut header.
  EXPECT_EQ(log.count("消息包....................."), 2u);
}

TEST_F(WebSocketClientTest, ConnectTwiceLeavesOneConnection) {
  WsPeer peer;
  AppConst::SocketAddress = peer.url();
  client().Connect();
  // Called before any frame was pumped, so the first attempt has to be dropped whether or not it
  // has already opened.
  client().Connect();
  EXPECT_TRUE(log.contains("CloseWebSocket"));
  ASSERT_TRUE(pumpUntil([&] { return has(Protocal::Connect); }));
  // Leaves time for a second 101 from the dropped attempt to appear before the count is checked.
  pumpFor(50);
  EXPECT_EQ(count(Protocal::Connect), 1u);
  // Every connection the peer accepted but the last was closed by the client.
  ASSERT_GE(peer.connections(), 1u);
  // The peer may or may not have finished the first handshake before it was dropped, so the
  // surviving connection is found as the last one and not at a fixed index.
  const size_t last = peer.connections() - 1;
  for (size_t i = 0; i < last; ++i) EXPECT_TRUE(peer.waitClosedByClient(i));
  // Sending and receiving both go through the surviving connection, which shows that the client
  // did not keep the dropped one.
  client().SendMsgPack(R"({"c":1})");
  ASSERT_TRUE(peer.waitMessages(last, 1));
  peer.send(last, MessageFrame(2));
  ASSERT_TRUE(pumpUntil([&] { return has(2); }));
}

TEST_F(WebSocketClientTest, ClosedByTheServerLogsAndKeepsListingSends) {
  WsPeer peer;
  connect(peer);
  ASSERT_TRUE(peer.waitConnections(1));
  peer.close(0);
  // The close raises no script event, so the log line is the sign to wait for.
  ASSERT_TRUE(waitFor([&] { return log.contains("ws closed."); }));
  EXPECT_TRUE(waitFor([&] { return !client().isOpen(); }));
  pumpFor(20);
  EXPECT_EQ(events(), (std::vector<int>{101}));
  // As with the TCP client, a close by the server leaves the flag set.
  EXPECT_TRUE(AppConst::loggedIn);
  client().SendMsgPack(R"({"c":10001})");
  EXPECT_TRUE(log.contains("websocket断开了，消息发送失败！"));
  // The send fails and is logged as failed, yet the request still counts as unanswered.
  EXPECT_TRUE(client().unBackMsg().Contains("10001"));
}

TEST_F(WebSocketClientTest, CloseClearsLoggedInAndDropsLaterMessages) {
  WsPeer peer;
  connect(peer);
  ASSERT_TRUE(peer.waitConnections(1));
  client().Close();
  EXPECT_FALSE(AppConst::loggedIn);
  EXPECT_FALSE(client().hasConnection());
  // Sent after Close() has returned: even if the peer's stream is still open, the message must not
  // reach the scripts.
  peer.send(0, MessageFrame(3));
  ASSERT_TRUE(peer.waitClosedByClient(0));
  pumpFor(30);
  EXPECT_FALSE(has(3));
}

TEST_F(WebSocketClientTest, AMessageOverTheCapIsAnErrorWithoutAnEvent) {
  NetSettings settings;
  settings.maxMessageBytes = 1024;
  NetworkManager::SetClientSettings(settings);
  WsPeer peer;
  connect(peer);
  ASSERT_TRUE(peer.waitConnections(1));
  // 1100 characters of text alone already exceed the cap of 1024.
  peer.send(0, MessageFrame(4, std::string(1100, 'q')));
  ASSERT_TRUE(waitFor([&] { return log.contains("-An error occured: "); }));
  pumpFor(30);
  // Unlike the TCP client, which raises event 102 for bad input, this client reports the error in
  // the log alone.
  EXPECT_EQ(events(), (std::vector<int>{101}));
  EXPECT_FALSE(client().isOpen());
}

TEST_F(WebSocketClientTest, AFrameOverTheCapInsideSmallMessagesIsAnErrorToo) {
  NetSettings settings;
  settings.maxMessageBytes = 1024;
  NetworkManager::SetClientSettings(settings);
  WsPeer peer;
  connect(peer);
  ASSERT_TRUE(peer.waitConnections(1));
  // The message itself is only a header and far below the cap; the length of 5000 that it
  // announces is what is refused, before any body arrives.
  peer.send(0, codec_test::Header(0, 5000));
  ASSERT_TRUE(waitFor([&] { return log.contains("-An error occured: frame length 5000"); }));
  // A valid frame after the error must not be delivered.
  peer.send(0, MessageFrame(5));
  pumpFor(30);
  EXPECT_FALSE(has(5));
}

TEST_F(WebSocketClientTest, ARefusedHandshakeLogsTheServersStatus) {
  TcpPeer http;
  AppConst::SocketAddress = "ws://127.0.0.1:" + std::to_string(http.port()) + "/game";
  client().Connect();
  ASSERT_TRUE(http.waitConnections(1));
  // Waits for the blank line that ends the request header, since the request may arrive in several
  // reads.
  ASSERT_TRUE(waitFor([&] {
    const Bytes got = http.received(0);
    return std::string(got.begin(), got.end()).find("\r\n\r\n") != std::string::npos;
  }));
  const Bytes got = http.received(0);
  const std::string request(got.begin(), got.end());
  EXPECT_NE(request.find("GET /game HTTP/1.1"), std::string::npos);
  EXPECT_NE(request.find("Upgrade: websocket"), std::string::npos);
  const std::string answer = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
  // A complete HTTP answer without an upgrade, so the client has a status and a reason to put into
  // its log line.
  http.send(0, Bytes(answer.begin(), answer.end()));
  ASSERT_TRUE(waitFor([&] {
    return log.contains("-An error occured: Unknown Error Status Code from Server: 404 and Message: Not Found\n");
  }));
  pumpFor(20);
  EXPECT_TRUE(delivered.empty());
  EXPECT_FALSE(AppConst::loggedIn);
}

TEST_F(WebSocketClientTest, AHandshakeCutShortLogsItsErrorNotAStatus) {
  // No response came, so there is no status to report.
  TcpPeer http;
  AppConst::SocketAddress = "ws://127.0.0.1:" + std::to_string(http.port()) + "/game";
  client().Connect();
  // One received byte shows that the client has begun its request, so the close below falls into
  // the handshake and not before it.
  ASSERT_TRUE(http.waitReceived(0, 1));
  http.close(0);
  ASSERT_TRUE(waitFor([&] { return log.contains("-An error occured: end of stream\n"); }));
  EXPECT_FALSE(log.contains("Status Code from Server"));
  pumpFor(20);
  EXPECT_TRUE(delivered.empty());
  EXPECT_FALSE(AppConst::loggedIn);
}

TEST_F(WebSocketClientTest, AnAddressThatIsNoWebSocketURLIsLogged) {
  AppConst::SocketAddress = "http://127.0.0.1:1";
  client().Connect();
  // Checked straight after the call, without a wait: the address is refused before any connection
  // is started.
  EXPECT_TRUE(log.contains("websocket Error:not a ws:// or wss:// address: http://127.0.0.1:1"));
  EXPECT_FALSE(client().hasConnection());
}

TEST_F(WebSocketClientTest, TheManagerForwardsToTheSelectedClient) {
  WsPeer ws;
  TcpPeer tcp;
  NetworkManager& net = manager();
  // Selects which of the manager's two clients SendConnect, SendMsgPack and CloseConnect act on.
  net.SetWebSocketEnable(true);
  AppConst::SocketAddress = ws.url();
  net.SendConnect();
  ASSERT_TRUE(pumpUntil([&] { return has(Protocal::Connect); }));
  net.SendMsgPack(R"({"c":7})");
  ASSERT_TRUE(ws.waitMessages(0, 1));
  EXPECT_EQ(net.GetUnBackMsgs(), (std::vector<std::string>{R"({"c":7})"}));
  // Each client keeps its own list of unanswered requests, so the one sent over the WebSocket does
  // not show up here.
  EXPECT_EQ(net.SocketClient().GetUnBackMsgs().size(), 0u);

  // Switching does not close the other client.
  net.SetWebSocketEnable(false);
  AppConst::SocketAddress = "127.0.0.1";
  AppConst::SocketPort = tcp.port();
  net.SendConnect();
  // The first 101 came from the WebSocket; the second comes from the TCP client.
  ASSERT_TRUE(pumpUntil([&] { return count(Protocal::Connect) == 2; }));
  EXPECT_TRUE(net.webSocketClient().isOpen());
  EXPECT_FALSE(ws.closedByClient(0));
  // Closes the selected client only, here the TCP one, and leaves the WebSocket open.
  net.CloseConnect();
  EXPECT_TRUE(net.webSocketClient().isOpen());
  EXPECT_FALSE(net.SocketClient().hasClient());
}

// The defaults let a case that must be refused give just its address and false.
struct UrlCase {
  const char* url;
  bool ok;
  bool tls = false;
  const char* host = "";
  const char* port = "";
  const char* target = "";
};

class WebSocketUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(WebSocketUrlTest, Parts) {
  const UrlCase& c = GetParam();
  WebSocketClient::Url url;
  ASSERT_EQ(WebSocketClient::ParseUrl(c.url, url), c.ok) << c.url;
  // For a refused address only the return value counts; the parts are not compared.
  if (!c.ok) return;
  EXPECT_EQ(url.tls, c.tls);
  EXPECT_EQ(url.host, c.host);
  EXPECT_EQ(url.port, c.port);
  EXPECT_EQ(url.target, c.target);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, WebSocketUrlTest,
    ::testing::Values(UrlCase{"ws://127.0.0.1:9000/game?x=1", true, false, "127.0.0.1", "9000", "/game?x=1"},
                      UrlCase{"WSS://example.org", true, true, "example.org", "443", "/"},
                      UrlCase{"ws://[::1]:81", true, false, "::1", "81", "/"},
                      UrlCase{"ws://h?q=1#frag", true, false, "h", "80", "/?q=1"},
                      UrlCase{"ws://h:99999/", false}, UrlCase{"ws://:80/", false}, UrlCase{"ws://[::1/", false},
                      UrlCase{"ws://user:pw@h/", false}, UrlCase{"tcp://h:1", false}, UrlCase{"ws://h:8a/", false}));

}  // namespace
