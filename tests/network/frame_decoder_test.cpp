// Frame decoding across read boundaries, gzip bodies and the length caps.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "CodecTestUtil.h"
#include "engine/Log.h"
#include "network/FrameDecoder.h"

namespace {

using namespace codec_test;

using Event = std::pair<int, std::string>;

// A decoder that records what it delivers and what it logs.
class Decoder {
 public:
  // Both the log callback stored in the settings and the event handler in Feed capture `this`. A
  // Decoder must therefore stay where it was built: a copy or a moved object would keep logging
  // into the vector of the first one.
  explicit Decoder(FrameDecoder::LengthField field = FrameDecoder::LengthField::Signed,
                   int maxPayload = FrameDecoder::kDefaultMaxPayload) {
    FrameDecoder::Settings s;
    s.lengthField = field;
    s.maxPayload = maxPayload;
    s.log = [this](const std::string& line) { logs.push_back(line); };
    decoder = FrameDecoder(std::move(s));
  }

  // Events pile up over successive calls, so a test can cut a stream into several reads and still
  // compare one list at the end. The Result describes just the latest call.
  FrameDecoder::Result Feed(const Bytes& chunk) {
    return decoder.Feed(chunk.data(), chunk.size(), [this](int e, std::string t) { events.emplace_back(e, std::move(t)); });
  }

  FrameDecoder decoder;
  std::vector<Event> events;
  std::vector<std::string> logs;
};

// Five header bytes, then the payload. The flag 00 means not gzipped, and 00 00 00 06 is a
// big-endian length of six. The payload reads 81 (map of one entry), A1 6D (the key "m") and CD 27
// 12 (uint16 0x2712, which is 10002).
const Bytes kSmallFrame = Hex("00 00 00 00 06 81 A1 6D CD 27 12");

TEST(FrameDecoderTest, OnePlainFrameGivesItsEventAsJson) {
  Decoder d;
  const auto r = d.Feed(kSmallFrame);
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.frames, 1);
  EXPECT_EQ(d.events, (std::vector<Event>{{10002, R"({"m":10002})"}}));
  // An empty buffer and a cleared isReadHead mean that the decoder is back at a frame boundary,
  // waiting for the next five header bytes.
  EXPECT_TRUE(d.decoder.state().pack.empty());
  EXPECT_FALSE(d.decoder.state().isReadHead);
}

TEST(FrameDecoderTest, TwoFramesInOneRead) {
  Decoder d;
  EXPECT_TRUE(d.Feed(Concat({Frame(MessageBody(1)), Frame(MessageBody(2))})).ok);
  EXPECT_EQ(d.events, (std::vector<Event>{{1, R"({"m":1})"}, {2, R"({"m":2})"}}));
}

// Leftover bytes after whole frames have to be kept as the start of the next header. Three bytes
// are fewer than the five of a header, so they stay in pack and isReadHead remains false until the
// second read brings the rest.
TEST(FrameDecoderTest, TwoFramesAndThreeBytesOfAThird) {
  Decoder d;
  const Bytes third = Frame(MessageBody(3));
  EXPECT_TRUE(d.Feed(Concat({Frame(MessageBody(1)), Frame(MessageBody(2)), Bytes(third.begin(), third.begin() + 3)})).ok);
  EXPECT_EQ(d.events.size(), 2u);
  EXPECT_EQ(d.decoder.state().pack.size(), 3u);
  EXPECT_FALSE(d.decoder.state().isReadHead);
  EXPECT_TRUE(d.Feed(Bytes(third.begin() + 3, third.end())).ok);
  // A fatal check, because the next line indexes events[2].
  ASSERT_EQ(d.events.size(), 3u);
  EXPECT_EQ(d.events[2].first, 3);
}

TEST(FrameDecoderTest, HeaderSplitThreeAndTwo) {
  Decoder d;
  EXPECT_TRUE(d.Feed(Bytes(kSmallFrame.begin(), kSmallFrame.begin() + 3)).ok);
  EXPECT_TRUE(d.events.empty());
  EXPECT_TRUE(d.logs.empty());  // an incomplete header is kept silently
  EXPECT_TRUE(d.Feed(Bytes(kSmallFrame.begin() + 3, kSmallFrame.end())).ok);
  EXPECT_EQ(d.events, (std::vector<Event>{{10002, R"({"m":10002})"}}));
}

// The 20-byte frame is cut at 9 and 15. After the first read the header is consumed and 9 - 5 = 4
// payload bytes are held; after the second, 15 - 5 = 10. Each read that leaves the payload short
// logs "length_held_gzip", hence 15_4_False and 15_10_False. The last read completes the frame and
// logs nothing.
TEST(FrameDecoderTest, PayloadOverThreeReadsLogsTwiceAndDeliversOnce) {
  Decoder d;
  const Bytes frame = Frame(MessageBody(10002, "abcdef"));  // payload 15 bytes
  ASSERT_EQ(frame.size(), 20u);
  EXPECT_TRUE(d.Feed(Bytes(frame.begin(), frame.begin() + 9)).ok);
  EXPECT_TRUE(d.decoder.state().isReadHead);
  // packageLen holds the payload length alone, without the five header bytes: 20 - 5 = 15.
  EXPECT_EQ(d.decoder.state().packageLen, 15);
  EXPECT_TRUE(d.Feed(Bytes(frame.begin() + 9, frame.begin() + 15)).ok);
  EXPECT_TRUE(d.events.empty());
  EXPECT_TRUE(d.Feed(Bytes(frame.begin() + 15, frame.end())).ok);
  EXPECT_EQ(d.events, (std::vector<Event>{{10002, R"({"m":10002,"s":"abcdef"})"}}));
  EXPECT_EQ(d.logs, (std::vector<std::string>{"消息包.....................15_4_False", "消息包.....................15_10_False"}));
}

TEST(FrameDecoderTest, IncompleteLineGoesToTheEngineLogByDefault) {
  engine::LogCapture capture;
  FrameDecoder decoder;
  const Bytes frame = Frame(Gzip(MessageBody(5)), 1);
  // The last byte is held back, so the frame stays incomplete and no event is due, which is why a
  // null handler will do here. Of the size - 1 bytes fed, five are header, leaving size - 6 held
  // out of a payload of size - 5.
  decoder.Feed(frame.data(), frame.size() - 1, nullptr);
  EXPECT_TRUE(capture.contains("消息包....................." + std::to_string(frame.size() - 5) + "_" +
                               std::to_string(frame.size() - 6) + "_True"));
}

// Every way of cutting a stream gives the same events: at each single cut,
// byte by byte, and in seeded random chunks around the size of one socket read.
TEST(FrameDecoderTest, AnySplitGivesTheSameEvents) {
  const std::string big(9000, 'x');  // the frame spans more than one 8192-byte read
  const Bytes stream = Concat({
      Frame(MessageBody(10002, "plain")),
      Frame(Gzip(MessageBody(10230, "zipped")), 1),
      Frame(MessageBody(7, big)),
      Frame(Gzip(MessageBody(8, big)), 0x7F),
      Frame(MessageBody(9, "ünï")),
  });
  // The uncut stream sets the expected events. The count is asserted first, so that the
  // comparisons below cannot succeed on two equally short lists.
  Decoder whole;
  ASSERT_TRUE(whole.Feed(stream).ok);
  ASSERT_EQ(whole.events.size(), 5u);

  // The bounds are inclusive on purpose: a cut at 0 or at stream.size() makes one of the two reads
  // empty, and an empty read must succeed without changing what is delivered.
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    Decoder d;
    ASSERT_TRUE(d.Feed(Bytes(stream.begin(), stream.begin() + cut)).ok) << cut;
    ASSERT_TRUE(d.Feed(Bytes(stream.begin() + cut, stream.end())).ok) << cut;
    ASSERT_EQ(d.events, whole.events) << "cut at " << cut;
  }

  Decoder bytewise;
  for (uint8_t b : stream) ASSERT_TRUE(bytewise.Feed({b}).ok);
  EXPECT_EQ(bytewise.events, whole.events);

  // The fixed seed makes a failing round repeatable with the same standard library.
  std::mt19937 rng(20240611);
  for (int round = 0; round < 50; ++round) {
    Decoder d;
    std::uniform_int_distribution<size_t> size(0, 12000);
    for (size_t at = 0; at < stream.size();) {
      // A draw of 0 feeds an empty chunk and leaves `at` where it was, so the loop simply draws
      // again. Sizes up to 12000 let one chunk hold several frames or end inside a 9000-character
      // body.
      const size_t n = std::min(size(rng), stream.size() - at);
      ASSERT_TRUE(d.Feed(Bytes(stream.begin() + at, stream.begin() + at + n)).ok);
      at += n;
    }
    ASSERT_EQ(d.events, whole.events) << "round " << round;
  }
}

TEST(FrameDecoderTest, GzipAndPlainBodies) {
  struct C {
    const char* name;
    Bytes frame;
    bool ok;
  };
  const Bytes body = MessageBody(42, "hello");
  const Bytes zipped = Gzip(body);
  // The flag counts as gzip for 1 and 255 alike, not for 1 alone. Gzip data sent under flag 0
  // starts with 0x1F, which MessagePack reads as the integer 31, so it fails as a message that is
  // not a map. The truncated case loses the 8-byte gzip trailer and the last byte of compressed
  // data.
  const std::vector<C> cases = {
      {"plain", Frame(body, 0), true},
      {"gzip flag 1", Frame(zipped, 1), true},
      {"gzip flag 255", Frame(zipped, 255), true},
      {"gzip flag on a plain body", Frame(body, 1), false},
      {"gzip body without the flag", Frame(zipped, 0), false},
      {"truncated gzip", Frame(Bytes(zipped.begin(), zipped.end() - 9), 1), false},
      {"gzip of garbage", Frame(Gzip(Hex("c1")), 1), false},
      {"empty payload", Frame({}, 0), false},
      {"empty gzip payload", Frame({}, 1), false},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(c.name);
    Decoder d;
    const auto r = d.Feed(c.frame);
    EXPECT_EQ(r.ok, c.ok) << r.error;
    const std::vector<Event> expected =
        c.ok ? std::vector<Event>{{42, R"({"m":42,"s":"hello"})"}} : std::vector<Event>{};
    // A refused frame must deliver nothing at all, not a partial event, so the expected list is
    // empty whenever ok is false.
    EXPECT_EQ(d.events, expected);
  }
}

TEST(FrameDecoderTest, LengthCaps) {
  using LF = FrameDecoder::LengthField;
  struct C {
    const char* name;
    LF field;
    uint32_t length;
    bool refused;
  };
  // The cap is inclusive: 64 is accepted and 65 refused. Under the signed reading 0x80000000 and
  // 0xFFFFFFFF are negative (the latter is -1), so comparing with the upper cap alone would let
  // them through; the unsigned reading sees the same bits as huge values.
  const int cap = 64;
  const std::vector<C> cases = {
      {"signed negative", LF::Signed, 0x80000000u, true},
      {"signed minus one", LF::Signed, 0xFFFFFFFFu, true},
      {"signed int max", LF::Signed, 0x7FFFFFFFu, true},
      {"signed over cap", LF::Signed, cap + 1, true},
      {"signed at cap", LF::Signed, cap, false},
      {"unsigned top bit", LF::Unsigned, 0x80000000u, true},
      {"unsigned max", LF::Unsigned, 0xFFFFFFFFu, true},
      {"unsigned over cap", LF::Unsigned, cap + 1, true},
      {"unsigned at cap", LF::Unsigned, cap, false},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(c.name);
    Decoder d(c.field, cap);
    // Only the header: a refused length fails before any payload arrives.
    const auto r = d.Feed(Header(0, c.length));
    EXPECT_EQ(r.ok, !c.refused) << r.error;
    if (c.refused) {
      EXPECT_NE(r.error.find("frame length"), std::string::npos);
      // The refused header is not left in the buffer, and no incomplete-packet line is logged for
      // it.
      EXPECT_TRUE(d.decoder.state().pack.empty());
      EXPECT_TRUE(d.logs.empty());
    } else {
      // An accepted length with no payload yet leaves the decoder waiting, with the header already
      // read.
      EXPECT_TRUE(d.decoder.state().isReadHead);
    }
  }
}

// LengthCaps stops at the header; here the payload arrives too, with the cap set to exactly the
// body's size.
TEST(FrameDecoderTest, BodyAtTheCapIsDelivered) {
  const Bytes body = MessageBody(3, std::string(100, 'a'));
  Decoder atCap(FrameDecoder::LengthField::Signed, static_cast<int>(body.size()));
  EXPECT_TRUE(atCap.Feed(Frame(body)).ok);
  EXPECT_EQ(atCap.events.size(), 1u);
}

TEST(FrameDecoderTest, GzipBombIsAReceiveError) {
  const int cap = 4096;
  // The 16 bytes left below the cap make room for the map byte, the keys, the event number and the
  // string header, so the inflated body still fits.
  const Bytes within = MessageBody(1, std::string(cap - 16, 'a'));
  ASSERT_LE(within.size(), size_t(cap));
  Decoder ok(FrameDecoder::LengthField::Signed, cap);
  EXPECT_TRUE(ok.Feed(Frame(Gzip(within), 1)).ok);

  // 16 MiB of zeros packs into a few KiB: small on the wire, refused inflated.
  const Bytes bomb = Gzip(Bytes(16 * 1024 * 1024, 0));
  // The compressed frame has to pass the wire cap of 32768 bytes; otherwise the refusal below
  // would come from the length check and say nothing about the inflated size.
  ASSERT_LT(bomb.size(), size_t(cap) * 8);
  Decoder d(FrameDecoder::LengthField::Signed, cap * 8);
  const auto r = d.Feed(Frame(bomb, 1));
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("inflates past"), std::string::npos) << r.error;
  // Gunzip enforces the limit it is given by itself, here 1 MiB against 16 MiB of output, with no
  // decoder around it.
  EXPECT_THROW(FrameDecoder::Gunzip(bomb.data(), bomb.size(), 1024 * 1024), CodecError);
}

TEST(FrameDecoderTest, AfterAnErrorNothingMoreUntilReset) {
  Decoder d;
  // C1 is a byte MessagePack never uses, so the middle frame is well framed but its body cannot be
  // decoded. The valid third frame in the same read must not be delivered.
  const auto r = d.Feed(Concat({Frame(MessageBody(1)), Frame(Hex("c1")), Frame(MessageBody(2))}));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.frames, 1);  // frames before the bad one were delivered
  EXPECT_EQ(d.events.size(), 1u);
  EXPECT_TRUE(d.decoder.failed());

  // The failure is sticky: even a valid frame is refused until Reset, since the position in the
  // stream can no longer be relied on.
  EXPECT_FALSE(d.Feed(Frame(MessageBody(3))).ok);
  EXPECT_EQ(d.events.size(), 1u);

  d.decoder.Reset();
  EXPECT_TRUE(d.Feed(Frame(MessageBody(4))).ok);
  EXPECT_EQ(d.events.back().first, 4);
}

TEST(FrameDecoderTest, ResetDropsAPendingFrame) {
  Decoder d;
  // Seven bytes are the five of the header and two of the payload, so both the buffer and the
  // header state hold something for Reset to clear. Had either survived, the full frame fed
  // afterwards would be taken for the rest of the old payload.
  d.Feed(Bytes(kSmallFrame.begin(), kSmallFrame.begin() + 7));
  ASSERT_TRUE(d.decoder.state().isReadHead);
  d.decoder.Reset();
  EXPECT_FALSE(d.decoder.state().isReadHead);
  EXPECT_EQ(d.decoder.state().packageLen, 0);
  EXPECT_TRUE(d.decoder.state().pack.empty());
  EXPECT_TRUE(d.Feed(kSmallFrame).ok);
  EXPECT_EQ(d.events.size(), 1u);
}

// The bodies are valid MessagePack, but each lacks a usable number: an array instead of a map, a
// map without "m", and an "m" whose text is not a decimal number.
TEST(FrameDecoderTest, MessagesWithoutAnEventNumberAreReceiveErrors) {
  const std::vector<Bytes> bodies = {
      Pack([](auto& pk) { pk.pack_array(1), pk.pack(1); }),
      Pack([](auto& pk) { pk.pack_map(1), PackStr(pk, "c"), pk.pack(1); }),
      Pack([](auto& pk) { pk.pack_map(1), PackStr(pk, "m"), PackStr(pk, "x"); }),
  };
  for (const Bytes& body : bodies) {
    Decoder d;
    EXPECT_FALSE(d.Feed(Frame(body)).ok);
    EXPECT_TRUE(d.events.empty());
  }
}

TEST(FrameDecoderTest, GarbageNeverCrashes) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 300; ++round) {
    // Rounds alternate between the two length readings, under a cap of 65536.
    Decoder d(round % 2 ? FrameDecoder::LengthField::Signed : FrameDecoder::LengthField::Unsigned, 1 << 16);
    Bytes junk(static_cast<size_t>(round * 7 % 600));
    for (auto& b : junk) b = static_cast<uint8_t>(byte(rng));
    // Small lengths, so the junk is read as frames and not only refused.
    if (junk.size() > 5) junk[1] = junk[2] = 0;
    // Reads of 37 bytes also exercise the path that resumes a pending frame. Results are ignored,
    // as either outcome is fine for junk; the test fails on a crash or an escaping exception.
    for (size_t at = 0; at < junk.size(); at += 37) d.Feed(Bytes(junk.begin() + at, junk.begin() + std::min(at + 37, junk.size())));
  }
}

}  // namespace
