// The per-client codec: outgoing bytes, the unanswered-request list and how
// replies clear it.
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <string>
#include <vector>

#include "CodecTestUtil.h"
#include "network/MessageCodec.h"

namespace {

using namespace codec_test;
using Transport = MessageCodec::Transport;

// The conversion doubles as a check: msgpack throws a type error if a value is, say, an integer,
// so a result proves that no number or nested map was packed. The strings are copied into the map
// before the handle that owns the unpacked data goes away.
std::map<std::string, std::string> Unpacked(const Bytes& bytes) {
  const msgpack::object_handle h = msgpack::unpack(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return h.get().as<std::map<std::string, std::string>>();
}

TEST(EncodeTest, ExampleMessageExactBytes) {
  MessageCodec codec(Transport::Tcp);
  const std::string json = R"({"c":10001,"n":3,"ok":true})";
  const auto out = codec.Encode(json);
  // 83 opens a map of three. A1 63 and A5 31 30 30 30 31 are "c" and "10001", A1 6E and A1 33 are
  // "n" and "3", A2 6F 6B and A4 74 72 75 65 are "ok" and "true". The final 0D 0D 0A is the
  // terminator added for TCP.
  EXPECT_EQ(out.bytes, Hex("83 A1 63 A5 31 30 30 30 31 A1 6E A1 33 A2 6F 6B A4 74 72 75 65 0D 0D 0A"));
  EXPECT_EQ(out.command, "10001");
  EXPECT_TRUE(out.listed);
  // The list keeps the original JSON text, not the packed bytes.
  EXPECT_EQ(codec.unBackMsg.Texts(), std::vector<std::string>{json});
}

TEST(EncodeTest, WebSocketSendsTheMapAlone) {
  MessageCodec codec(Transport::WebSocket);
  EXPECT_EQ(codec.Encode(R"({"c":1})").bytes, Hex("81 A1 63 A1 31"));
}

TEST(EncodeTest, EveryValueGoesAsAString) {
  MessageCodec codec(Transport::WebSocket);
  const auto out = codec.Encode(R"({"c":1,"d":{"a":1},"l":[1,"x"],"f":0.5,"s":"txt","z":null})");
  const std::map<std::string, std::string> expected = {
      {"c", "1"}, {"d", R"({"a":1})"}, {"l", R"([1,"x"])"}, {"f", "0.5"}, {"s", "txt"}, {"z", "null"}};
  EXPECT_EQ(Unpacked(out.bytes), expected);
}

TEST(EncodeTest, UnlistedCommandIsSentButNotListed) {
  // The command is compared in its text form, so the number 10229 and the string "10229" are both
  // left off the list.
  for (const char* json : {R"({"c":10229})", R"({"c":"10229","x":1})"}) {
    MessageCodec codec(Transport::Tcp);
    const auto out = codec.Encode(json);
    EXPECT_FALSE(out.listed) << json;
    EXPECT_FALSE(out.bytes.empty());
    EXPECT_EQ(codec.unBackMsg.Count(), 0u);
  }
}

TEST(EncodeTest, RefusedMessagesListNothing) {
  MessageCodec codec(Transport::Tcp);
  // In turn: an object without "c", an array, a bare string, cut-off JSON and empty text. Each
  // must throw before anything is stored, or the list would hold a request that was never sent.
  for (const char* json : {R"({"n":1})", "[1]", R"("c")", "{", ""}) {
    EXPECT_THROW(codec.Encode(json), CodecError) << json;
  }
  EXPECT_EQ(codec.unBackMsg.Count(), 0u);
}

// A reply's number is its request's number plus one, so Answer(n) removes the entry stored under n
// - 1 and returns whether there was one.
TEST(UnBackMsgTest, LatestTextPerCommandInFirstStoredOrder) {
  UnBackMsgList list;
  list.Store("3", "a3");
  list.Store("1", "a1");
  list.Store("2", "a2");
  list.Store("1", "b1");  // replaces in place
  EXPECT_EQ(list.Texts(), (std::vector<std::string>{"a3", "b1", "a2"}));
  EXPECT_TRUE(list.Answer(2));  // reply 2 answers request 1
  EXPECT_FALSE(list.Answer(2));
  EXPECT_EQ(list.Texts(), (std::vector<std::string>{"a3", "a2"}));
  list.Store("1", "c1");  // stored again after its answer: now last
  EXPECT_EQ(list.Texts(), (std::vector<std::string>{"a3", "a2", "c1"}));
  EXPECT_TRUE(list.Answer(3));
  EXPECT_EQ(list.Texts(), (std::vector<std::string>{"a3", "c1"}));
}

TEST(UnBackMsgTest, EventNumberEdges) {
  UnBackMsgList list;
  list.Store("2147483647", "x");
  list.Store("-1", "y");
  // Taking 1 from the smallest int would overflow, and a wrapped result of 2147483647 would
  // wrongly remove "x". Zero is an ordinary case: it answers request -1, which is "y".
  EXPECT_FALSE(list.Answer(std::numeric_limits<int>::min()));  // no wrap-around to INT_MAX
  EXPECT_TRUE(list.Answer(0));
  EXPECT_EQ(list.Texts(), std::vector<std::string>{"x"});
}

// GoogleTest builds a new fixture object for each test, so the codec, its list and the recorded
// events start empty every time.
class ReceiveTest : public ::testing::Test {
 protected:
  FrameDecoder::Result Receive(const Bytes& chunk) {
    return codec.Receive(chunk.data(), chunk.size(), [this](int e, std::string t) { events.emplace_back(e, std::move(t)); });
  }

  MessageCodec codec{Transport::Tcp};
  std::vector<std::pair<int, std::string>> events;
};

TEST_F(ReceiveTest, ReplyClearsItsRequest) {
  codec.Encode(R"({"c":10001,"n":3,"ok":true})");
  codec.Encode(R"({"c":20001})");
  // The frame carries event 10002, which clears request 10001 and leaves 20001 waiting.
  EXPECT_TRUE(Receive(Hex("00 00 00 00 06 81 A1 6D CD 27 12")).ok);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], std::make_pair(10002, std::string(R"({"m":10002})")));
  EXPECT_FALSE(codec.unBackMsg.Contains("10001"));
  EXPECT_TRUE(codec.unBackMsg.Contains("20001"));
}

TEST_F(ReceiveTest, UnlistedRequestsReplyIsStillDelivered) {
  codec.Encode(R"({"c":10229})");
  // Request 10229 was never listed, so its reply 10230 finds nothing to remove; it must reach the
  // handler all the same.
  EXPECT_TRUE(Receive(Frame(MessageBody(MessageCodec::kUnloggedReply))).ok);
  EXPECT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, 10230);
  EXPECT_EQ(codec.unBackMsg.Count(), 0u);
}

// Unanswered requests belong to the codec and not to its decoder. A bad frame and the ResetDecoder
// call that follows leave request 5 listed, and reply 6 can still clear it.
TEST_F(ReceiveTest, ListSurvivesDecoderResetAndErrors) {
  codec.Encode(R"({"c":5})");
  EXPECT_FALSE(Receive(Frame(Hex("c1"))).ok);
  EXPECT_TRUE(codec.decoder().failed());
  codec.ResetDecoder();
  EXPECT_EQ(codec.unBackMsg.Count(), 1u);
  EXPECT_TRUE(Receive(Frame(MessageBody(6))).ok);
  EXPECT_EQ(codec.unBackMsg.Count(), 0u);
}

// The transport chosen at construction decides how the frame length is read, and the optional
// second argument is handed on as the payload cap.
TEST(CodecTransportTest, LengthFieldFollowsTheTransport) {
  EXPECT_EQ(MessageCodec(Transport::Tcp).decoder().settings().lengthField, FrameDecoder::LengthField::Signed);
  EXPECT_EQ(MessageCodec(Transport::WebSocket).decoder().settings().lengthField, FrameDecoder::LengthField::Unsigned);
  EXPECT_EQ(MessageCodec(Transport::Tcp, 1234).decoder().settings().maxPayload, 1234);
}

}  // namespace
