// MessagePack -> JSON rendering against a two-pass reference (render loosely,
// read with a JSON reader, write back in the writer's form), the outgoing
// text forms, and what an untrusted body may not do.
#include <gtest/gtest.h>

#include <bit>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <msgpack.hpp>
#include <nlohmann/json.hpp>

#include "CodecTestUtil.h"
#include "network/MsgpackJson.h"

namespace {

using namespace codec_test;
using ordered_json = nlohmann::ordered_json;
using Packer = msgpack::packer<msgpack::sbuffer>;

// ---- the two-pass reference ----

std::string TwoPass(const msgpack::object& o);

// The writer's form of a JSON value, written independently of the codec.
std::string Write(const ordered_json& v) {
  switch (v.type()) {
    case ordered_json::value_t::number_float: {
      char buf[64];
      // Fifteen significant digits, trailing zeros dropped: 3.0 becomes 3 and 0.1 + 0.2 becomes
      // 0.3. dump() would print the shortest text that reads back exactly, 0.30000000000000004 for
      // the latter.
      std::snprintf(buf, sizeof buf, "%.15g", v.get<double>());
      return buf;
    }
    case ordered_json::value_t::array: {
      std::string out = "[";
      for (size_t i = 0; i < v.size(); ++i) out += (i ? "," : "") + Write(v[i]);
      return out + "]";
    }
    case ordered_json::value_t::object: {
      std::string out = "{";
      bool first = true;
      // ordered_json keeps members in the order first seen, and a repeated key takes its last
      // value at its first place, so merging duplicates has already happened when this loop runs.
      for (const auto& [k, e] : v.items()) {
        out += (first ? "" : ",") + ordered_json(k).dump() + ":" + Write(e);
        first = false;
      }
      return out + "}";
    }
    default: return v.dump();  // null, bools, integers, strings (raw UTF-8)
  }
}

// Shortest "%.Ng" that reads back as the same float.
std::string FloatText(float f) {
  // Nine significant digits are enough to restore any finite float, so the loop finds a match for
  // what callers pass. 0.1f stops at one digit; 1/3 needs eight and gives 0.33333334.
  char buf[64];
  for (int p = 1; p <= 9; ++p) {
    std::snprintf(buf, sizeof buf, "%.*g", p, double(f));
    if (std::strtof(buf, nullptr) == f) break;
  }
  return buf;
}

// A key whose JSON text is a string contributes its contents, and any other key the text itself.
// Binary of two bytes gives BIN(size:2) without quotes, while the array [1,"x"] gives those very
// characters. This calls back into TwoPass, so a map used as a key is fully rendered before it
// becomes one.
std::string KeyString(const msgpack::object& k) {
  const std::string text = TwoPass(k);
  const ordered_json parsed = ordered_json::parse(text);
  return parsed.is_string() ? parsed.get<std::string>() : text;
}

// First pass: loose JSON text, with whitespace and escapes the second pass removes.
std::string FirstPass(const msgpack::object& o) {
  std::ostringstream library;
  switch (o.type) {
    case msgpack::type::NIL: return "null";
    case msgpack::type::BOOLEAN: return o.via.boolean ? "true" : "false";
    case msgpack::type::POSITIVE_INTEGER: return std::to_string(o.via.u64);
    case msgpack::type::NEGATIVE_INTEGER: return std::to_string(o.via.i64);
    // The JSON library writes NaN and the infinities as null, so this case needs no check of its
    // own.
    case msgpack::type::FLOAT64: return ordered_json(o.via.f64).dump();
    case msgpack::type::FLOAT32: {
      // msgpack keeps a float32 widened to double; narrowing it again loses nothing. Going through
      // the short decimal matters: 0.1f widened directly would print as 0.100000001490116 at 15
      // digits, not as 0.1.
      const float f = static_cast<float>(o.via.f64);
      return std::isfinite(f) ? ordered_json(std::stod(FloatText(f))).dump() : "null";
    }
    case msgpack::type::STR:
      return ordered_json(std::string(o.via.str.ptr, o.via.str.size))
          .dump(-1, ' ', true, ordered_json::error_handler_t::replace);
    case msgpack::type::BIN:
    case msgpack::type::EXT:
      // This text arrives with its quotes, as in "BIN(size:3)", so the second pass parses it as a
      // JSON string.
      library << o;  // the library's own text
      return library.str();
    case msgpack::type::ARRAY: {
      std::string out = "[ ";
      for (uint32_t i = 0; i < o.via.array.size; ++i) out += (i ? " , " : "") + FirstPass(o.via.array.ptr[i]);
      return out + " ]";
    }
    case msgpack::type::MAP: {
      std::string out = "{ ";
      for (uint32_t i = 0; i < o.via.map.size; ++i) {
        const msgpack::object& k = o.via.map.ptr[i].key;
        // A string key is quoted once by FirstPass. Any other key is rendered to its final text
        // first and then quoted as a whole, so quotes inside it gain one more layer of escapes at
        // each level of nesting.
        const std::string key = k.type == msgpack::type::STR ? FirstPass(k) : ordered_json(KeyString(k)).dump();
        out += (i ? " , " : "") + key + " : " + FirstPass(o.via.map.ptr[i].val);
      }
      return out + " }";
    }
  }
  return "?";
}

// Parsing the loose text is what removes whitespace, decodes escapes and merges equal keys; Write
// then fixes the number format.
std::string TwoPass(const msgpack::object& o) { return Write(ordered_json::parse(FirstPass(o))); }

std::string TwoPass(const Bytes& body) {
  // The handle owns the memory the object points into, so it has to live until the rendering is
  // done.
  const msgpack::object_handle h = msgpack::unpack(reinterpret_cast<const char*>(body.data()), body.size());
  return TwoPass(h.get());
}

std::string OnePass(const Bytes& body) { return MsgpackJson::ToJson(body.data(), body.size()); }

// ---- cases ----

struct Case {
  // Used both as the test's name and as a key in EveryKindInOneMessage, so names must stay
  // distinct, even after punctuation is turned into underscores.
  const char* name;
  std::function<void(Packer&)> pack;
  // Expected text where it shows a rule; empty: only compared with the reference.
  std::string expected;
  // False where the rendered text is right by the rules but a JSON reader refuses it as out of
  // range.
  bool strictJson = true;
};

void Str(Packer& pk, std::string_view s) { PackStr(pk, s); }

// Raw float64 and float32 (the packer would turn integral values into integers).
void F64(Packer& pk, double v) {
  const auto bits = std::bit_cast<uint64_t>(v);
  char raw[9] = {char(0xCB)};
  // MessagePack stores numbers most significant byte first, whatever the host's order: the shifts
  // run 56, 48, down to 0. 1.5 thus becomes CB 3F F8 followed by six zero bytes.
  for (int i = 0; i < 8; ++i) raw[1 + i] = char(bits >> (56 - 8 * i));
  // pack_str_body appends bytes as they are, without a string header, which lets it write a
  // hand-made value.
  pk.pack_str_body(raw, sizeof raw);
}

// Same layout with the tag CA and four bytes; 2.0f becomes CA 40 00 00 00.
void F32(Packer& pk, float v) {
  const auto bits = std::bit_cast<uint32_t>(v);
  char raw[5] = {char(0xCA)};
  for (int i = 0; i < 4; ++i) raw[1 + i] = char(bits >> (24 - 8 * i));
  pk.pack_str_body(raw, sizeof raw);
}

void Bin(Packer& pk, std::string_view s) {
  // The header announces the size and the body must supply exactly that many bytes, or whatever is
  // packed next would be read as part of this value.
  pk.pack_bin(static_cast<uint32_t>(s.size()));
  pk.pack_bin_body(s.data(), static_cast<uint32_t>(s.size()));
}

void Ext(Packer& pk, int8_t type, std::string_view s) {
  pk.pack_ext(s.size(), type);
  pk.pack_ext_body(s.data(), static_cast<uint32_t>(s.size()));
}

// Each pack function has to write exactly one complete object. Some callers put these values
// inside a larger map, where an extra or missing object would shift everything after it.
std::vector<Case> Cases() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  return {
      {"nil", [](Packer& pk) { pk.pack_nil(); }, "null"},
      {"true", [](Packer& pk) { pk.pack_true(); }, "true"},
      {"false", [](Packer& pk) { pk.pack_false(); }, "false"},
      {"fixint", [](Packer& pk) { pk.pack_fix_uint8(7); }, "7"},
      {"uint8", [](Packer& pk) { pk.pack_uint8(200); }, "200"},
      {"uint16", [](Packer& pk) { pk.pack_uint16(10002); }, "10002"},
      {"uint32", [](Packer& pk) { pk.pack_uint32(4294967295u); }, "4294967295"},
      {"uint64 max", [](Packer& pk) { pk.pack_uint64(std::numeric_limits<uint64_t>::max()); }, "18446744073709551615"},
      {"negative fixint", [](Packer& pk) { pk.pack_fix_int8(-32); }, "-32"},
      {"int8", [](Packer& pk) { pk.pack_int8(-128); }, "-128"},
      {"int32 min", [](Packer& pk) { pk.pack_int32(std::numeric_limits<int32_t>::min()); }, "-2147483648"},
      {"int64 min", [](Packer& pk) { pk.pack_int64(std::numeric_limits<int64_t>::min()); }, "-9223372036854775808"},
      {"float64 1.5", [](Packer& pk) { F64(pk, 1.5); }, "1.5"},
      {"float64 integral", [](Packer& pk) { F64(pk, 3.0); }, "3"},
      {"float64 15 digits", [](Packer& pk) { F64(pk, 0.1 + 0.2); }, "0.3"},
      {"float64 long", [](Packer& pk) { F64(pk, 123456789.123456789); }, "123456789.123457"},
      {"float64 large", [](Packer& pk) { F64(pk, 1e20); }, "1e+20"},
      {"float64 small", [](Packer& pk) { F64(pk, 1e-5); }, "1e-05"},
      {"float64 negative zero", [](Packer& pk) { F64(pk, -0.0); }, "-0"},
      // 15 digits round the largest double up past the range: readers take it as infinity.
      {"float64 max", [](Packer& pk) { F64(pk, std::numeric_limits<double>::max()); }, "1.79769313486232e+308", false},
      {"float64 large finite", [](Packer& pk) { F64(pk, 1.5e308); }, "1.5e+308"},
      {"float64 denormal", [](Packer& pk) { F64(pk, 5e-324); }, ""},
      {"float64 NaN", [nan](Packer& pk) { F64(pk, nan); }, "null"},
      {"float64 -inf", [inf](Packer& pk) { F64(pk, -inf); }, "null"},
      {"float32 0.1", [](Packer& pk) { F32(pk, 0.1f); }, "0.1"},
      {"float32 integral", [](Packer& pk) { F32(pk, 2.0f); }, "2"},
      {"float32 1/3", [](Packer& pk) { F32(pk, 1.0f / 3.0f); }, "0.33333334"},
      {"float32 large", [](Packer& pk) { F32(pk, 3.4e38f); }, "3.4e+38"},
      {"float32 inf", [](Packer& pk) { F32(pk, std::numeric_limits<float>::infinity()); }, "null"},
      {"empty string", [](Packer& pk) { Str(pk, ""); }, R"("")"},
      {"escapes", [](Packer& pk) { Str(pk, "q\"b\\s/"); }, R"("q\"b\\s/")"},
      {"controls", [](Packer& pk) { Str(pk, std::string("\n\t\r\b\f\x01\x1f\x7f", 8)); }, "\"\\n\\t\\r\\b\\f\\u0001\\u001f\x7f\""},
      {"nul byte", [](Packer& pk) { Str(pk, std::string("a\0b", 3)); }, R"("a\u0000b")"},
      {"utf-8", [](Packer& pk) { Str(pk, "ñ中😀"); }, "\"ñ中😀\""},
      {"invalid byte", [](Packer& pk) { Str(pk, "a\xff" "b"); }, "\"a\xEF\xBF\xBD" "b\""},
      {"cut sequence", [](Packer& pk) { Str(pk, "x\xe2\x82y"); }, "\"x\xEF\xBF\xBDy\""},
      {"truncated at end", [](Packer& pk) { Str(pk, "\xf0\x9f\x98"); }, "\"\xEF\xBF\xBD\""},
      {"surrogate", [](Packer& pk) { Str(pk, "\xed\xa0\x80"); }, ""},
      {"overlong", [](Packer& pk) { Str(pk, "\xc0\xaf"); }, ""},
      {"str16", [](Packer& pk) { Str(pk, std::string(300, 'z')); }, ""},
      {"binary", [](Packer& pk) { Bin(pk, "abc"); }, R"j("BIN(size:3)")j"},
      {"empty binary", [](Packer& pk) { Bin(pk, ""); }, R"j("BIN(size:0)")j"},
      {"ext", [](Packer& pk) { Ext(pk, 5, "abcd"); }, R"j("EXT(type:5,size:4)")j"},
      {"ext negative type", [](Packer& pk) { Ext(pk, -1, "x"); }, R"j("EXT(type:-1,size:1)")j"},
      {"ext empty", [](Packer& pk) { Ext(pk, 9, ""); }, R"j("EXT(type:9,size:0)")j"},
      {"empty array", [](Packer& pk) { pk.pack_array(0); }, "[]"},
      {"empty map", [](Packer& pk) { pk.pack_map(0); }, "{}"},
      {"array", [](Packer& pk) {
         // The header promises four elements, and the four calls below must match it, since the
         // packer does not count them.
         pk.pack_array(4);
         pk.pack(1), Str(pk, "a"), pk.pack_nil(), F64(pk, 2.5);
       }, R"([1,"a",null,2.5])"},
      {"nested", [](Packer& pk) {
         pk.pack_map(2);
         Str(pk, "m"), pk.pack(10002);
         Str(pk, "d"), pk.pack_map(1), Str(pk, "list"), pk.pack_array(2), pk.pack_array(0), pk.pack_map(1),
             Str(pk, "k"), pk.pack_false();
       }, R"({"m":10002,"d":{"list":[[],{"k":false}]}})"},
      {"array16", [](Packer& pk) {
         // More than 15 elements do not fit the one-byte array header, so this takes the form with
         // a 16-bit count.
         pk.pack_array(40);
         for (int i = 0; i < 40; ++i) pk.pack(i * 1000);
       }, ""},
      {"map16 keys in order", [](Packer& pk) {
         // The keys run from k20 down to k1, so an output sorted by key would differ from the
         // reference.
         pk.pack_map(20);
         for (int i = 20; i > 0; --i) Str(pk, "k" + std::to_string(i)), pk.pack(i);
       }, ""},
      {"duplicate keys", [](Packer& pk) {
         // The second "a" overwrites the value but not the place: a is still ahead of b, now with
         // 3.
         pk.pack_map(3);
         Str(pk, "a"), pk.pack(1), Str(pk, "b"), pk.pack(2), Str(pk, "a"), pk.pack(3);
       }, R"({"a":3,"b":2})"},
      {"non-string keys", [](Packer& pk) {
         // One entry for each kind of key: scalars use their JSON text, containers their whole
         // rendered text, and binary the library's description.
         pk.pack_map(8);
         pk.pack(1), Str(pk, "int");
         pk.pack(-2), Str(pk, "neg");
         pk.pack_true(), Str(pk, "bool");
         pk.pack_nil(), Str(pk, "nil");
         F64(pk, 1.5), Str(pk, "float");
         pk.pack_array(2), pk.pack(1), Str(pk, "x"), Str(pk, "array");
         pk.pack_map(1), Str(pk, "k"), pk.pack(1), Str(pk, "map");
         Bin(pk, "ab"), Str(pk, "bin");
       }, R"j({"1":"int","-2":"neg","true":"bool","null":"nil","1.5":"float","[1,\"x\"]":"array","{\"k\":1}":"map","BIN(size:2)":"bin"})j"},
      {"ext key", [](Packer& pk) {
         pk.pack_map(1);
         Ext(pk, 3, "z"), pk.pack(0);
       }, R"j({"EXT(type:3,size:1)":0})j"},
      {"int key meets string key", [](Packer& pk) {
         // Keys are compared by their final text, so the integer 1 and the string "1" are one
         // member and the later value wins.
         pk.pack_map(2);
         pk.pack(1), Str(pk, "int");
         Str(pk, "1"), Str(pk, "str");
       }, R"({"1":"str"})"},
      {"keys equal after repair", [](Packer& pk) {
         // FF and FE are each invalid UTF-8 and both turn into U+FFFD. They must be compared after
         // that repair, otherwise the object would carry the same key twice.
         pk.pack_map(2);
         Str(pk, "\xff"), pk.pack(1);
         Str(pk, "\xfe"), pk.pack(2);
       }, "{\"\xEF\xBF\xBD\":2}"},
      {"key with escapes", [](Packer& pk) {
         pk.pack_map(1);
         Str(pk, "q\"k\n"), pk.pack(1);
       }, R"({"q\"k\n":1})"},
      {"key inside a key", [](Packer& pk) {
         // The outer key is a map whose own key is the map {"a":1}. The inner text is escaped once
         // as a key and again when the map around it becomes one, giving \\\" around the a.
         pk.pack_map(1);
         pk.pack_map(1), pk.pack_map(1), Str(pk, "a"), pk.pack(1), pk.pack(2);
         pk.pack(3);
       }, R"j({"{\"{\\\"a\\\":1}\":2}":3})j"},
      {"float32 key", [](Packer& pk) {
         pk.pack_map(1);
         F32(pk, 0.1f), pk.pack(1);
       }, R"({"0.1":1})"},
  };
}

class RenderTest : public ::testing::TestWithParam<Case> {};

TEST_P(RenderTest, OnePassEqualsTwoPass) {
  const Case& c = GetParam();
  const Bytes body = Pack(c.pack);
  const std::string one = OnePass(body);
  // The reference is compared for all cases, while the literal text guards against the codec and
  // the reference sharing the same mistake.
  EXPECT_EQ(one, TwoPass(body));
  if (!c.expected.empty()) {
    EXPECT_EQ(one, c.expected);
  }
  // Whatever the rendering, the scripts get JSON a strict reader accepts.
  if (c.strictJson) {
    EXPECT_TRUE(ordered_json::accept(one)) << one;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, RenderTest, ::testing::ValuesIn(Cases()), [](const auto& info) {
  std::string name;
  // GoogleTest allows just letters, digits and underscores here, so "float64 1.5" becomes
  // float64_1_5. The cast is needed because isalnum is undefined for negative char values.
  for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
});

TEST(RenderTest, EveryKindInOneMessage) {
  // Puts all the cases into one map under their names, so that a value which reads too many or too
  // few bytes disturbs its neighbours and shows up here.
  const std::vector<Case> cases = Cases();
  const Bytes body = Pack([&](Packer& pk) {
    pk.pack_map(static_cast<uint32_t>(cases.size()));
    for (const Case& c : cases) {
      Str(pk, c.name);
      c.pack(pk);
    }
  });
  EXPECT_EQ(OnePass(body), TwoPass(body));
}

TEST(RenderTest, BytesAfterTheObjectAreIgnored) {
  // C1 on its own is refused as malformed, so this passes only if decoding stops after the first
  // complete object.
  const Bytes body = Concat({MessageBody(7), Hex("c1 ff 00")});
  EXPECT_EQ(OnePass(body), R"({"m":7})");
}

// ---- untrusted bodies ----

struct BadBody {
  const char* name;
  Bytes body;
  const char* error;  // a fragment of the message
};

// Nested(2) is 91 91 C0, which reads as [[null]]. Each level costs a single byte, so a small body
// can ask for very deep recursion.
Bytes Nested(int levels) {
  Bytes b(static_cast<size_t>(levels), 0x91);  // one-element arrays
  b.push_back(0xC0);
  return b;
}

TEST(UntrustedBodyTest, RefusedWithoutAllocatingWhatTheyClaim) {
  // Counts are checked against the bytes present: dd ff ff ff ff claims 4294967295 elements with
  // one byte behind it. In the nested claims, two arrays of ten need 20 elements from a body of 16
  // bytes. The last case has 60 maps, each the key of the one around it, then the innermost key
  // and 60 values, so 121 bytes in all.
  const std::vector<BadBody> cases = {
      {"empty", {}, "empty"},
      {"never-used byte", Hex("c1"), "malformed"},
      {"truncated array", Hex("93 01 02"), "incomplete"},
      {"truncated string", Hex("a5 61 62"), "incomplete"},
      {"array32 of 4 billion", Hex("dd ff ff ff ff c0"), "elements"},
      {"map32 of 4 billion", Hex("df ff ff ff ff c0 c0"), "elements"},
      {"str32 of 4 GiB", Hex("db ff ff ff ff 61"), "incomplete"},
      {"bin32 of 4 GiB", Hex("c6 ff ff ff ff 61"), "incomplete"},
      // Each claim fits the body alone; together they cannot.
      {"nested claims", Concat({Hex("dc 00 0a dc 00 0a"), Bytes(10, 0xC0)}), "elements"},
      {"too deep", Nested(MsgpackJson::kMaxDepth + 1), "deeper"},
      // Each level escapes the key text below it again: 2^60 bytes of text.
      {"keys inside keys", Concat({Bytes(60, 0x81), Bytes(61, 0xC0)}), "budget"},
  };
  for (const BadBody& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      MsgpackJson::ToJson(c.body.data(), c.body.size());
      // Reached only when nothing was thrown. The failure is not fatal, so the remaining cases
      // still run; an exception of another type is not caught here and fails the test.
      ADD_FAILURE() << "accepted";
    } catch (const CodecError& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
}

TEST(UntrustedBodyTest, NestingUpToTheLimitIsRendered) {
  // The limit is inclusive: exactly kMaxDepth arrays are rendered, while Nested(kMaxDepth + 1) in
  // the test above is refused.
  const int limit = MsgpackJson::kMaxDepth;
  EXPECT_EQ(OnePass(Nested(limit)), std::string(limit, '[') + "null" + std::string(limit, ']'));

  // {"k":{"k":...null}}
  auto maps = [](int levels) {
    Bytes b;
    // One level is three bytes: 81 for a map of one, then A1 'k' for its key. Maps count towards
    // the depth just as arrays do, so the same limit holds for them.
    for (int i = 0; i < levels; ++i) b.insert(b.end(), {0x81, 0xA1, 'k'});
    b.push_back(0xC0);
    return b;
  };
  EXPECT_NO_THROW(OnePass(maps(limit)));
  EXPECT_THROW(OnePass(maps(limit + 1)), CodecError);
}

// ---- server messages ----

TEST(ToMessageTest, EventNumberForms) {
  struct M {
    const char* name;
    std::function<void(Packer&)> value;
    bool ok;
    int event;
  };
  // The accepted range is exactly that of a 32-bit int, tested at both ends and one past each.
  // Decimal text is accepted when the whole string is a number in range. A float is refused even
  // when integral, so 1.0 does not pass for 1. The event value of a refused case is never read.
  const std::vector<M> cases = {
      {"positive", [](Packer& pk) { pk.pack(10002); }, true, 10002},
      {"negative", [](Packer& pk) { pk.pack(-5); }, true, -5},
      {"int32 max", [](Packer& pk) { pk.pack_uint32(2147483647u); }, true, 2147483647},
      {"int32 min", [](Packer& pk) { pk.pack_int64(-2147483648LL); }, true, std::numeric_limits<int>::min()},
      {"over int32", [](Packer& pk) { pk.pack_uint32(2147483648u); }, false, 0},
      {"under int32", [](Packer& pk) { pk.pack_int64(-2147483649LL); }, false, 0},
      {"decimal text", [](Packer& pk) { Str(pk, "10002"); }, true, 10002},
      {"signed text", [](Packer& pk) { Str(pk, "-7"); }, true, -7},
      {"text with junk", [](Packer& pk) { Str(pk, "12a"); }, false, 0},
      {"text over int32", [](Packer& pk) { Str(pk, "99999999999"); }, false, 0},
      {"float", [](Packer& pk) { F64(pk, 1.0); }, false, 0},
      {"fraction", [](Packer& pk) { F64(pk, 1.5); }, false, 0},
      {"nil", [](Packer& pk) { pk.pack_nil(); }, false, 0},
  };
  for (const M& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes body = Pack([&](Packer& pk) {
      pk.pack_map(1);
      Str(pk, "m");
      c.value(pk);
    });
    if (c.ok) {
      EXPECT_EQ(MsgpackJson::ToMessage(body.data(), body.size()).event, c.event);
    } else {
      EXPECT_THROW(MsgpackJson::ToMessage(body.data(), body.size()), CodecError);
    }
  }
}

// "m" must be a key of a top-level map; an array holding the number, or the bare string "m", does
// not count.
TEST(ToMessageTest, NeedsAMapWithM) {
  const std::vector<Bytes> bodies = {
      Pack([](Packer& pk) { pk.pack_array(1), pk.pack(10002); }),
      Pack([](Packer& pk) { Str(pk, "m"); }),
      Pack([](Packer& pk) { pk.pack_map(1), Str(pk, "n"), pk.pack(1); }),
      Pack([](Packer& pk) { pk.pack_map(0); }),
  };
  for (const Bytes& b : bodies) EXPECT_THROW(MsgpackJson::ToMessage(b.data(), b.size()), CodecError);
}

// The event number and the text handed on with it must agree. Both use the last "m", here 2, and
// the text keeps the first one's place ahead of x.
TEST(ToMessageTest, RepeatedMTakesTheLastAsTheTextDoes) {
  const Bytes body = Pack([](Packer& pk) {
    pk.pack_map(3);
    Str(pk, "m"), pk.pack(1), Str(pk, "x"), pk.pack(0), Str(pk, "m"), pk.pack(2);
  });
  const MsgpackJson::Message m = MsgpackJson::ToMessage(body.data(), body.size());
  EXPECT_EQ(m.event, 2);
  EXPECT_EQ(m.text, R"({"m":2,"x":0})");
}

// ---- outgoing text forms ----

TEST(TextFieldsTest, ValuesInTheirTextFormInKeyOrder) {
  // Top-level strings lose their quotes and have their escapes decoded, while objects and arrays
  // keep their JSON text, with inner quotes escaped. Floats use 15 digits, so 0.30000000000000004
  // becomes 0.3. The JSON reader takes -0 as an integer and gives 0, unlike a MessagePack float of
  // -0.0, which renders as -0.
  const auto fields = MsgpackJson::TextFields(
      R"({"z":"plain","n":3,"f":1.5,"sum":0.30000000000000004,"big":1e20,"neg":-0,"u":18446744073709551615,)"
      R"("t":true,"no":false,"nil":null,"d":{"a":1,"q":"x\"y"},"arr":[1,"a",{"b":null}],"s":"\u00f1\n"})");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"z", "plain"}, {"n", "3"}, {"f", "1.5"}, {"sum", "0.3"}, {"big", "1e+20"}, {"neg", "0"},
      {"u", "18446744073709551615"}, {"t", "true"}, {"no", "false"}, {"nil", "null"},
      {"d", R"({"a":1,"q":"x\"y"})"}, {"arr", R"([1,"a",{"b":null}])"}, {"s", "ñ\n"},
  };
  // A fatal check, since the loop indexes `expected` by the size of `fields`.
  ASSERT_EQ(fields.size(), expected.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    EXPECT_EQ(fields[i].key, expected[i].first);
    EXPECT_EQ(fields[i].text, expected[i].second) << fields[i].key;
  }
}

TEST(TextFieldsTest, OnlyJsonObjects) {
  // Besides the values that are not objects, this covers cut-off text, empty text and a string
  // holding a byte that is not valid UTF-8.
  for (const char* text : {"[1,2]", "\"c\"", "12", "null", "{\"c\":1", "", "{\"a\":\"\xff\"}"}) {
    EXPECT_THROW(MsgpackJson::TextFields(text), CodecError) << text;
  }
  // The object itself counts as a level, so kMaxDepth arrays inside it make one too many. The
  // brackets are balanced, so depth is the only ground for refusing it.
  const std::string deep = "{\"d\":" + std::string(MsgpackJson::kMaxDepth, '[') + std::string(MsgpackJson::kMaxDepth, ']') + "}";
  EXPECT_THROW(MsgpackJson::TextFields(deep), CodecError);
}

TEST(TextFieldsTest, PackedAsAMapOfStrings) {
  // Forty characters exceed the 31 that fit a one-byte string header, so the longer form is packed
  // as well as the short one.
  const Bytes bytes = MsgpackJson::PackStringMap({{"c", "10001"}, {"n", std::string(40, 'x')}});
  const msgpack::object_handle h = msgpack::unpack(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  ASSERT_EQ(h.get().type, msgpack::type::MAP);
  for (uint32_t i = 0; i < h.get().via.map.size; ++i) {
    EXPECT_EQ(h.get().via.map.ptr[i].key.type, msgpack::type::STR);
    EXPECT_EQ(h.get().via.map.ptr[i].val.type, msgpack::type::STR);
  }
  // Reading the bytes back with the decoder's renderer shows that the string lengths are right and
  // that the keys kept their order.
  EXPECT_EQ(OnePass(bytes), R"({"c":"10001","n":")" + std::string(40, 'x') + "\"}");
}

}  // namespace
