// Util gzip and Base64 texts of gzip, and MessagePack reads, through the
// host API and as scripts see them.
#include <stdexcept>
#include <string>
#include <vector>

#include "startup/ScriptBindings.h"
#include "lua/Util.h"
#include "network/CodecUtil.h"
#include "lua_fixture.h"
#include "support/TestFiles.h"

namespace {

// Copies by length, so a std::string with NUL bytes comes through whole; a bare literal would end
// at its first NUL.
std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(UtilGzip, TextsRoundTripWhateverTheyHold) {
  // The length 10 is needed for the text with a NUL inside: 3 letters, the NUL and 6 letters.
  // Without it the string would end after "nul".
  const std::string cases[] = {
      "a",
      "hello, velmor",
      "h\xC3\xA9llo \xE4\xB8\x96\xE7\x95\x8C \xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xF0\x9F\x8E\xAE",
      std::string("nul\0inside", 10),
      std::string(100000, 'x'),
      testsupport::bytesOf(5000, 7),  // incompressible, many 1024-byte chunks
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text.substr(0, 20));
    const std::string packed = CodecUtil::GZipCompressString(text);
    EXPECT_NE(packed, text);
    // Only the plain Base64 alphabet and padding may appear, so line breaks are ruled out too.
    EXPECT_EQ(packed.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    EXPECT_EQ(CodecUtil::GZipDecompressString(packed), text);
  }
  // Empty text maps to empty text in both directions instead of to an encoded empty gzip stream.
  EXPECT_EQ(CodecUtil::GZipCompressString(""), "");
  EXPECT_EQ(CodecUtil::GZipDecompressString(""), "");
}

// A round trip alone would also pass with a private format, so this checks texts packed elsewhere
// and the gzip signature of our own output.
TEST(UtilGzip, ReadsAndWritesRealGzipStreams) {
  // Made by another gzip writer (Python's gzip module).
  EXPECT_EQ(CodecUtil::GZipDecompressString("H4sIAAAAAAACA8tIzcnJ11EoS83JzS8CAAnV5nkNAAAA"), "hello, velmor");
  EXPECT_EQ(CodecUtil::GZipDecompressString("H4sIAAAAAAACA8s4vDInJ1/hyY5pz6f2AAARD6gwDQAAAA=="),
            "h\xC3\xA9llo \xE4\xB8\x96\xE7\x95\x8C");
  const auto packed = CodecUtil::Compress(bytes("payload"));
  // A gzip stream has a 10-byte header and an 8-byte trailer, so nothing shorter than 18 bytes can
  // be one.
  ASSERT_GE(packed.size(), 18u);
  EXPECT_EQ(packed[0], 0x1f);
  EXPECT_EQ(packed[1], 0x8b);
  EXPECT_EQ(CodecUtil::Decompress(packed), bytes("payload"));
  // On the byte level, empty input does become a real stream, which unpacks to no bytes.
  EXPECT_EQ(CodecUtil::Decompress(CodecUtil::Compress({})), std::vector<uint8_t>{});
}

TEST(UtilGzip, BrokenInputIsAnErrorNotAPartialText) {
  auto packed = CodecUtil::Compress(bytes(std::string(4000, 'q') + "tail"));
  auto cut = packed;
  // Half the stream loses the trailer and part of the data, so the reader runs out of input after
  // a valid header.
  cut.resize(packed.size() / 2);
  auto flipped = packed;
  // The last 8 bytes are the checksum followed by the length, 4 bytes each, so the sixth byte from
  // the end lies in the checksum.
  flipped[packed.size() - 6] ^= 0xff;  // the CRC no longer matches
  // The empty vector is an error here, although the string function accepts an empty text.
  const std::vector<std::vector<uint8_t>> cases = {bytes("not gzip at all"), cut, flipped, {}};
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_THROW(CodecUtil::Decompress(cases[i]), std::runtime_error);
  }
  EXPECT_THROW(CodecUtil::GZipDecompressString("@@not base64@@"), std::runtime_error);
}

TEST(UtilMsgpack, JsonIsTheLibrarysRenderingOfTheFirstObject) {
  struct Case {
    std::string bytes;
    std::string json;
  };
  // In the first case 81 opens a map of one pair, A1 a one-letter string and CD a 16-bit number:
  // 0x2712 is 10002. The literals in the second case are split because "a" is a hex digit and
  // would otherwise be read as part of the escape before it.
  const Case cases[] = {
      {"\x81\xA1m\xCD\x27\x12", R"({"m":10002})"},
      {"\x82\xA1" "a\x01\xA1" "a\x02", R"({"a":1,"a":2})"},  // no merging pass
      {"\x93\x01\xC3\xC0", "[1,true,null]"},
      {"\xA2hi\xFF\xFF", R"("hi")"},  // bytes after the object are ignored
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(CodecUtil::GetJsonFromMsgpackBytes(bytes(c.bytes)), c.json);
  }
}

TEST(UtilMsgpack, BytesWithoutAWholeObjectAreAnError) {
  const std::string deep(600, '\x91');  // arrays nested past the depth limit
  // In turn: no bytes, a map of two pairs that ends after its first key, a byte MessagePack never
  // assigns, and 600 nested one-element arrays around a 1, which is well formed but too deep.
  const std::string cases[] = {"", "\x82\xA1m", "\xC1", deep + "\x01"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size());
    EXPECT_THROW(CodecUtil::GetJsonFromMsgpackBytes(bytes(c)), std::runtime_error);
    EXPECT_THROW(CodecUtil::GetFromMsgpackBytes(bytes(c)), std::runtime_error);
  }
}

class UtilCodecScript : public luatest::LuaFixture {
 protected:
  void SetUp() override {
    LuaFixture::SetUp();
    // Needs the Lua state, which the base SetUp has to provide first.
    lua::RegisterAll(*state);
  }
};

TEST_F(UtilCodecScript, ScriptsSeeTextsBytesAndAnOpaqueValue) {
  // Lua escapes are decimal, so '\129\161m\205\039\018' is the same map holding 10002 as in the
  // host test. GetFromMsgpackBytes hands scripts a userdata rather than a table, so they cannot
  // index it like one.
  run(R"(
    local t = 'h\195\169llo \228\184\150\231\149\140 \216\185\216\177\216\168\217\138'
    local z = Util.GZipCompressString(t)
    assert(type(z) == 'string' and z ~= t)
    assert(Util.GZipDecompressString(z) == t)
    assert(Util.GZipCompressString('') == '' and Util.GZipDecompressString('') == '')
    local plain = Util.Decompress(
      '\031\139\008\000\000\000\000\000\002\003\203\072\205\201\201\007\000\134\166\016\054\005\000\000\000')
    assert(plain == 'hello', plain)
    assert(Util.GetJsonFromMsgpackBytes('\129\161m\205\039\018') == '{"m":10002}')
    local v = Util.GetFromMsgpackBytes('\129\161m\205\039\018')
    assert(type(v) == 'userdata')
  )");
  EXPECT_FALSE(failure("Util.GZipDecompressString('%%%')").empty());
  // The doubled backslash leaves the escape to Lua, which turns \193 into the unassigned byte C1.
  EXPECT_FALSE(failure("Util.GetJsonFromMsgpackBytes('\\193')").empty());
}

}  // namespace
