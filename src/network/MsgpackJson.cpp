// MessagePack <-> JSON conversions of the game-server messages.
//
// Incoming bodies are untrusted. The usual road reads the bytes once and
// writes the JSON as it goes, checking every length against the bytes left
// (a container whose elements the rest of the body cannot hold is refused
// before its first element, so a five-byte "array of 4 billion" header costs
// nothing) and the nesting against kMaxDepth. Whatever that reader does not
// take on itself (malformed or truncated bodies, keys that are not strings,
// repeated keys, nesting past the limit) goes the tree road instead: a guard
// pass over the bytes (no allocation), msgpack-cxx's object tree and the
// tree renderer, which give the text or the error for every body. Both roads
// give the same text for every body the fast one accepts.
#include "network/MsgpackJson.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <msgpack.hpp>
#include <nlohmann/json.hpp>

#include "engine/Text.h"

namespace {

using ordered_json = nlohmann::ordered_json;

// ---- the writer's form ----

void AppendEscapedChar(std::string& out, unsigned char c) {
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
  }
  if (c < 0x20) {
    static const char kHex[] = "0123456789abcdef";
    out += "\\u00";
    out += kHex[c >> 4];
    out += kHex[c & 0x0F];
  } else {
    out += static_cast<char>(c);
  }
}

// A quoted JSON string: backslash and double quote escaped, control
// characters escaped (raw ones would make the text unreadable to a JSON
// reader), everything else raw UTF-8 with ill-formed bytes as U+FFFD.
// CodecError when that would add more than `limit` bytes.
void AppendString(std::string& out, const char* data, size_t size, size_t limit = SIZE_MAX) {
  const auto* p = reinterpret_cast<const uint8_t*>(data);
  const size_t start = out.size();
  out += '"';
  size_t i = 0;
  while (i < size) {
    if (out.size() - start > limit) throw CodecError("JSON text too long");
    // A run that needs no escaping goes in whole.
    size_t run = i;
    while (run < size && p[run] >= 0x20 && p[run] < 0x80 && p[run] != '"' && p[run] != '\\') ++run;
    if (run > i) {
      out.append(data + i, run - i);
      i = run;
      continue;
    }
    if (p[i] < 0x80) {
      AppendEscapedChar(out, p[i]);
      ++i;
      continue;
    }
    const engine::Utf8Char c = engine::DecodeUtf8(std::string_view(data + i, size - i));
    if (c.valid) {
      out.append(data + i, c.length);
    } else {
      engine::AppendUtf8(out, 0xFFFD);
    }
    i += c.length;
  }
  out += '"';
}

void AppendString(std::string& out, std::string_view s, size_t limit = SIZE_MAX) {
  AppendString(out, s.data(), s.size(), limit);
}

void AppendDouble(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
  out.append(buf, r.ptr);
}

// A float32 reads as the shortest decimal that gives the same float back
// (0.1f is "0.1", not 0.100000001490116); that decimal, as a double, then
// takes the writer's form.
void AppendFloat32(std::string& out, float f) {
  if (!std::isfinite(f)) {
    out += "null";
    return;
  }
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, f);
  double d = 0;
  std::from_chars(buf, r.ptr, d);
  AppendDouble(out, d);
}

template <typename Int>
void AppendInteger(std::string& out, Int v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// ---- nlohmann values (outgoing) ----

// `depth` is the nesting level of `v` within the message (the message is 1).
void WriteJson(std::string& out, const ordered_json& v, int depth) {
  if (v.is_structured() && depth > MsgpackJson::kMaxDepth) {
    throw CodecError("JSON nested deeper than " + std::to_string(MsgpackJson::kMaxDepth));
  }
  switch (v.type()) {
    case ordered_json::value_t::null: out += "null"; return;
    case ordered_json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return;
    case ordered_json::value_t::number_integer: AppendInteger(out, v.get<int64_t>()); return;
    case ordered_json::value_t::number_unsigned: AppendInteger(out, v.get<uint64_t>()); return;
    case ordered_json::value_t::number_float: AppendDouble(out, v.get<double>()); return;
    case ordered_json::value_t::string: AppendString(out, v.get_ref<const std::string&>()); return;
    case ordered_json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ',';
        first = false;
        WriteJson(out, e, depth + 1);
      }
      out += ']';
      return;
    }
    case ordered_json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, value] : v.items()) {
        if (!first) out += ',';
        first = false;
        AppendString(out, key);
        out += ':';
        WriteJson(out, value, depth + 1);
      }
      out += '}';
      return;
    }
    case ordered_json::value_t::binary:
    case ordered_json::value_t::discarded: break;
  }
  out += "null";
}

std::string TextForm(const ordered_json& v) {
  if (v.is_string()) return v.get<std::string>();
  std::string out;
  WriteJson(out, v, 2);
  return out;
}

// ---- MessagePack objects (incoming) ----

struct Guard : msgpack::null_visitor {
  explicit Guard(size_t size) : budget(size) {}

  bool Enter(uint64_t elements) {
    if (++depth > MsgpackJson::kMaxDepth) {
      error = "MessagePack nested deeper than " + std::to_string(MsgpackJson::kMaxDepth);
      return false;
    }
    // Every element takes at least one byte of the body.
    if (elements > budget) {
      error = "MessagePack container of " + std::to_string(elements) + " elements with " +
              std::to_string(budget) + " bytes left";
      return false;
    }
    budget -= elements;
    return true;
  }
  bool start_array(uint32_t n) { return Enter(n); }
  bool start_map(uint32_t n) { return Enter(uint64_t(n) * 2); }
  bool end_array() { --depth; return true; }
  bool end_map() { --depth; return true; }
  void parse_error(size_t, size_t offset) {
    if (error.empty()) error = "malformed MessagePack at byte " + std::to_string(offset);
  }
  void insufficient_bytes(size_t, size_t) {
    if (error.empty()) error = "incomplete MessagePack body";
  }

  uint64_t budget;
  int depth = 0;
  std::string error;
};

// The object lives in this thread's zone until the next Unpack on the
// thread: reusing the zone's first chunk saves an allocation per message.
msgpack::object Unpack(const uint8_t* body, size_t size) {
  if (body == nullptr || size == 0) throw CodecError("empty MessagePack body");
  const char* data = reinterpret_cast<const char*>(body);
  Guard guard(size);
  try {
    size_t off = 0;
    if (!msgpack::parse(data, size, off, guard)) {
      throw CodecError(guard.error.empty() ? "malformed MessagePack body" : guard.error);
    }
    off = 0;
    thread_local msgpack::zone zone;
    zone.clear();
    return msgpack::unpack(zone, data, size, off);
  } catch (const CodecError&) {
    throw;
  } catch (const std::exception& e) {
    throw CodecError(std::string("malformed MessagePack body: ") + e.what());
  }
}

void AppendBinText(std::string& out, const msgpack::object& o) {
  out += "BIN(size:";
  AppendInteger(out, o.via.bin.size);
  out += ')';
}

void AppendExtText(std::string& out, const msgpack::object& o) {
  out += "EXT(type:";
  AppendInteger(out, static_cast<int>(o.via.ext.type()));
  out += ",size:";
  AppendInteger(out, o.via.ext.size);
  out += ')';
}

// One-pass rendering. A container used as a key becomes the string of its
// JSON text, and a key inside such a key is escaped once more per level, so
// a body of a few hundred bytes could ask for 2^500 bytes of text. Key texts
// therefore draw on a budget proportional to the body; the rest of the text
// grows linearly with the body.
class Renderer {
 public:
  explicit Renderer(size_t bodySize) : keyBudget_(16 * bodySize + 4096) {}

  // `depth` is the nesting level of `o` (the root is 1); it counts
  // containers, as the guard does.
  void Render(std::string& out, const msgpack::object& o, int depth) {
    if ((o.type == msgpack::type::ARRAY || o.type == msgpack::type::MAP) && depth > MsgpackJson::kMaxDepth) {
      throw CodecError("MessagePack nested too deep");
    }
    switch (o.type) {
      case msgpack::type::NIL: out += "null"; return;
      case msgpack::type::BOOLEAN: out += o.via.boolean ? "true" : "false"; return;
      case msgpack::type::POSITIVE_INTEGER: AppendInteger(out, o.via.u64); return;
      case msgpack::type::NEGATIVE_INTEGER: AppendInteger(out, o.via.i64); return;
      case msgpack::type::FLOAT32: AppendFloat32(out, static_cast<float>(o.via.f64)); return;
      case msgpack::type::FLOAT64: AppendDouble(out, o.via.f64); return;
      case msgpack::type::STR: AppendString(out, o.via.str.ptr, o.via.str.size); return;
      case msgpack::type::BIN:
        out += '"';
        AppendBinText(out, o);
        out += '"';
        return;
      case msgpack::type::EXT:
        out += '"';
        AppendExtText(out, o);
        out += '"';
        return;
      case msgpack::type::ARRAY: {
        out += '[';
        for (uint32_t i = 0; i < o.via.array.size; ++i) {
          if (i > 0) out += ',';
          Render(out, o.via.array.ptr[i], depth + 1);
        }
        out += ']';
        return;
      }
      case msgpack::type::MAP: RenderMap(out, o.via.map, depth); return;
    }
    out += "null";
  }

 private:
  // The text a key stands for: a string's characters, a binary or extension
  // value's library text, anything else its normalised JSON text.
  std::string KeyText(const msgpack::object& k, int depth) {
    std::string text;
    switch (k.type) {
      case msgpack::type::STR: {
        const std::string_view key(k.via.str.ptr, k.via.str.size);
        if (std::all_of(key.begin(), key.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
          return std::string(key);
        return engine::ToValidUtf8(key);
      }
      case msgpack::type::BIN: AppendBinText(text, k); break;
      case msgpack::type::EXT: AppendExtText(text, k); break;
      default: Render(text, k, depth); break;
    }
    Spend(text.size());
    return text;
  }

  void AppendKey(std::string& out, const std::string& key) {
    const size_t before = out.size();
    AppendString(out, key, key.size() + keyBudget_);
    Spend(out.size() - before - key.size());  // what escaping added
  }

  void Spend(size_t n) {
    if (n > keyBudget_) throw CodecError("MessagePack keys expand past their budget");
    keyBudget_ -= n;
  }

  void RenderMap(std::string& out, const msgpack::object_map& m, int depth) {
    out += '{';
    if (m.size == 1) {
      AppendKey(out, KeyText(m.ptr[0].key, depth + 1));
      out += ':';
      Render(out, m.ptr[0].val, depth + 1);
    } else if (m.size <= kSmallMap) {
      // As a JSON reader reads it: a repeated key keeps its first place and
      // takes its last value. Small maps (most messages) stay on the stack
      // and are searched linearly.
      std::string keys[kSmallMap];
      std::pair<uint32_t, uint32_t> order[kSmallMap];  // (first place, last value)
      uint32_t distinct = 0;
      for (uint32_t i = 0; i < m.size; ++i) {
        keys[i] = KeyText(m.ptr[i].key, depth + 1);
        uint32_t d = 0;
        while (d < distinct && keys[order[d].first] != keys[i]) ++d;
        if (d == distinct) {
          order[distinct++] = {i, i};
        } else {
          order[d].second = i;
        }
      }
      RenderPairs(out, m, keys, order, distinct, depth);
    } else {
      std::vector<std::string> keys;
      keys.reserve(m.size);
      for (uint32_t i = 0; i < m.size; ++i) keys.push_back(KeyText(m.ptr[i].key, depth + 1));
      std::vector<std::pair<uint32_t, uint32_t>> order;
      order.reserve(m.size);
      std::unordered_map<std::string_view, uint32_t> slot;
      slot.reserve(m.size);
      for (uint32_t i = 0; i < m.size; ++i) {
        auto [it, inserted] = slot.try_emplace(keys[i], static_cast<uint32_t>(order.size()));
        if (inserted) {
          order.emplace_back(i, i);
        } else {
          order[it->second].second = i;
        }
      }
      RenderPairs(out, m, keys.data(), order.data(), static_cast<uint32_t>(order.size()), depth);
    }
    out += '}';
  }

  void RenderPairs(std::string& out, const msgpack::object_map& m, const std::string* keys,
                   const std::pair<uint32_t, uint32_t>* order, uint32_t count, int depth) {
    for (uint32_t i = 0; i < count; ++i) {
      if (i > 0) out += ',';
      AppendKey(out, keys[order[i].first]);
      out += ':';
      Render(out, m.ptr[order[i].second].val, depth + 1);
    }
  }

  static constexpr uint32_t kSmallMap = 8;
  size_t keyBudget_;
};

bool ReadInt32(const msgpack::object& v, int& out) {
  switch (v.type) {
    case msgpack::type::POSITIVE_INTEGER:
      if (v.via.u64 > uint64_t(std::numeric_limits<int32_t>::max())) return false;
      out = static_cast<int>(v.via.u64);
      return true;
    case msgpack::type::NEGATIVE_INTEGER:
      if (v.via.i64 < std::numeric_limits<int32_t>::min()) return false;
      out = static_cast<int>(v.via.i64);
      return true;
    case msgpack::type::STR: {
      const char* b = v.via.str.ptr;
      const char* e = b + v.via.str.size;
      if (b != e && *b == '+') ++b;
      int32_t value = 0;
      const auto r = std::from_chars(b, e, value);
      if (r.ec != std::errc() || r.ptr != e) return false;
      out = value;
      return true;
    }
    default: return false;
  }
}


// ---- one pass over the bytes (the usual road) ----

// What a byte needs inside a JSON string: 0 nothing, 1 a backslash escape
// (the second character given), 2 a \u00XX escape, 3 UTF-8 checking.
struct EscapeTable {
  uint8_t kind[256];
  char second[256];
  constexpr EscapeTable() : kind(), second() {
    for (int c = 0; c < 256; ++c) {
      kind[c] = c < 0x20 ? 2 : c >= 0x80 ? 3 : 0;
      second[c] = 0;
    }
    const char pairs[][2] = {{'"', '"'}, {'\\', '\\'}, {'\b', 'b'}, {'\f', 'f'}, {'\n', 'n'}, {'\r', 'r'}, {'\t', 't'}};
    for (const auto& pair : pairs) {
      kind[static_cast<unsigned char>(pair[0])] = 1;
      second[static_cast<unsigned char>(pair[0])] = pair[1];
    }
  }
};
constexpr EscapeTable kEscape;

// Reads one MessagePack object straight from the bytes and writes its
// normalised JSON into `out`. Returns false (with `out` in any state) for
// every body it leaves to the tree road; only running out of memory throws.
class OnePass {
 public:
  OnePass(const uint8_t* body, size_t size, std::string& out)
      : p_(body), end_(body + size), out_(out) {
    out_.resize(2 * size + 64);
    w_ = out_.data();
    wend_ = w_ + out_.size();
  }

  // The root value; `mValue` (when asked) receives where the root map's "m"
  // value starts.
  bool Run(const uint8_t** mValue = nullptr) {
    mValue_ = mValue;
    if (!Value(1)) return false;
    out_.resize(static_cast<size_t>(w_ - out_.data()));
    return true;
  }

 private:
  // Room for `n` more bytes of text.
  void Ensure(size_t n) {
    if (static_cast<size_t>(wend_ - w_) < n) [[unlikely]] Grow(n);
  }
  [[gnu::noinline]] void Grow(size_t n) {
    const size_t used = static_cast<size_t>(w_ - out_.data());
    out_.resize(std::max(2 * out_.size(), used + n));
    w_ = out_.data() + used;
    wend_ = out_.data() + out_.size();
  }
  void Put(char c) {
    Ensure(1);
    *w_++ = c;
  }
  void Put(std::string_view s) {
    Ensure(s.size());
    std::memcpy(w_, s.data(), s.size());
    w_ += s.size();
  }
  template <typename Int>
  void PutInteger(Int v) {
    Ensure(24);
    w_ = std::to_chars(w_, w_ + 24, v).ptr;
  }
  void PutDouble(double v) {
    if (!std::isfinite(v)) return Put("null");
    Ensure(40);
    w_ = std::to_chars(w_, w_ + 40, v, std::chars_format::general, 15).ptr;
  }
  // As AppendFloat32: the float's shortest decimal, read as a double.
  void PutFloat32(float f) {
    if (!std::isfinite(f)) return Put("null");
    char buf[40];
    const auto r = std::to_chars(buf, buf + sizeof buf, f);
    double d = 0;
    std::from_chars(buf, r.ptr, d);
    PutDouble(d);
  }

  size_t Left() const { return static_cast<size_t>(end_ - p_); }
  template <typename UInt>
  bool Read(UInt& v) {
    if (Left() < sizeof(UInt)) return false;
    UInt raw;
    std::memcpy(&raw, p_, sizeof raw);
    p_ += sizeof raw;
    if constexpr (sizeof(UInt) == 1) {
      v = raw;
    } else if constexpr (sizeof(UInt) == 2) {
      v = __builtin_bswap16(raw);
    } else if constexpr (sizeof(UInt) == 4) {
      v = __builtin_bswap32(raw);
    } else {
      v = __builtin_bswap64(raw);
    }
    return true;
  }
  template <typename UInt>
  bool ReadLength(uint32_t& n) {
    UInt v;
    if (!Read(v)) return false;
    n = v;
    return true;
  }

  // The quoted string of `n` bytes at the cursor, as AppendString writes it.
  bool String(uint32_t n) {
    if (Left() < n) return false;
    const uint8_t* s = p_;
    const uint8_t* const e = p_ + n;
    p_ = e;
    // The quotes, the bytes as they are and a word of slack for CopyPlain;
    // an escape makes room for more.
    Ensure(size_t(n) + 2 + 8);
    *w_++ = '"';
    for (;;) {
      s = CopyPlain(s, e);
      if (s == e) break;
      // Up to six bytes for this one, at least one for each after it, the
      // closing quote and the slack.
      Ensure(6 + static_cast<size_t>(e - s) + 8);
      switch (kEscape.kind[*s]) {
        case 1:
          *w_++ = '\\';
          *w_++ = kEscape.second[*s];
          ++s;
          break;
        case 2: {
          static const char kHex[] = "0123456789abcdef";
          std::memcpy(w_, "\\u00", 4);
          w_[4] = kHex[*s >> 4];
          w_[5] = kHex[*s & 0x0F];
          w_ += 6;
          ++s;
          break;
        }
        default: {
          const std::string_view rest(reinterpret_cast<const char*>(s), static_cast<size_t>(e - s));
          const engine::Utf8Char c = engine::DecodeUtf8(rest);
          if (c.valid) {
            std::memcpy(w_, s, c.length);
            w_ += c.length;
          } else {
            std::memcpy(w_, "\xEF\xBF\xBD", 3);
            w_ += 3;
          }
          s += c.length;
          break;
        }
      }
    }
    *w_++ = '"';
    return true;
  }

  // Copies the bytes from `s` that go into a JSON string as they are and
  // returns where they end. Eight at a time: a whole word is stored (the
  // output has a word of slack) and the cursor moves past its plain bytes.
  // A word may be read past `e` while it stays inside the body. The lowest
  // flagged byte of a word is exact (borrows only run upwards).
  const uint8_t* CopyPlain(const uint8_t* s, const uint8_t* e) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    if constexpr (std::endian::native == std::endian::little) {
      while (s < e && end_ - s >= 8) {
        uint64_t x;
        std::memcpy(&x, s, 8);
        std::memcpy(w_, &x, 8);
        const uint64_t quote = x ^ (kOnes * '"');
        const uint64_t slash = x ^ (kOnes * '\\');
        const uint64_t control = (x - kOnes * 0x20) & ~x;
        uint64_t flags = (control | ((quote - kOnes) & ~quote) | ((slash - kOnes) & ~slash) | x) & kHigh;
        const size_t left = static_cast<size_t>(e - s);
        if (left < 8) flags |= uint64_t(0x80) << (8 * left);  // stop at the end
        if (flags != 0) {
          const size_t plain = static_cast<size_t>(std::countr_zero(flags) >> 3);
          w_ += plain;
          return s + plain;
        }
        w_ += 8;
        s += 8;
      }
    }
    while (s < e && kEscape.kind[*s] == 0) *w_++ = static_cast<char>(*s++);
    return s;
  }

  bool Bin(uint32_t n) {
    if (Left() < n) return false;
    p_ += n;
    Put("\"BIN(size:");
    PutInteger(n);
    Put(")\"");
    return true;
  }

  bool Ext(uint32_t n) {
    uint8_t type;
    if (!Read(type) || Left() < n) return false;
    p_ += n;
    Put("\"EXT(type:");
    PutInteger(static_cast<int>(static_cast<int8_t>(type)));
    Put(",size:");
    PutInteger(n);
    Put(")\"");
    return true;
  }

  bool Array(uint32_t n, int depth) {
    // Every element takes at least one byte.
    if (depth > MsgpackJson::kMaxDepth || n > Left()) return false;
    Put('[');
    for (uint32_t i = 0; i < n; ++i) {
      if (i > 0) Put(',');
      if (!Value(depth + 1)) return false;
    }
    Put(']');
    return true;
  }

  // A key is (offset, length) of its quoted text in `out_`: equal texts are
  // equal keys, whatever bytes they were rendered from.
  struct Span {
    size_t at;
    size_t size;
  };
  bool SameKey(Span a, Span b) const {
    return a.size == b.size && std::memcmp(out_.data() + a.at, out_.data() + b.at, a.size) == 0;
  }

  struct SpanHash {
    const OnePass* self;
    size_t operator()(Span s) const { return std::hash<std::string_view>()(self->Text(s)); }
  };
  struct SpanEq {
    const OnePass* self;
    bool operator()(Span a, Span b) const { return self->SameKey(a, b); }
  };
  std::string_view Text(Span s) const { return std::string_view(out_.data() + s.at, s.size); }

  // Only string keys: what other keys stand for is left to the tree road.
  // The root map's "m" value is noted.
  bool Key(int depth, Span& key) {
    uint8_t b;
    if (!Read(b)) return false;
    uint32_t len;
    if (b >= 0xa0 && b <= 0xbf) {
      len = b & 0x1f;
    } else if (b == 0xd9) {
      if (!ReadLength<uint8_t>(len)) return false;
    } else if (b == 0xda) {
      if (!ReadLength<uint16_t>(len)) return false;
    } else if (b == 0xdb) {
      if (!ReadLength<uint32_t>(len)) return false;
    } else {
      return false;
    }
    const bool isM = depth == 1 && len == 1 && Left() >= 1 && *p_ == 'm';
    key.at = static_cast<size_t>(w_ - out_.data());
    if (!String(len)) return false;
    key.size = static_cast<size_t>(w_ - out_.data()) - key.at;
    Put(':');
    if (isM && mValue_ != nullptr) *mValue_ = p_;
    return true;
  }

  // No key may come twice: a repeated key keeps its first place and takes
  // its last value, which the tree road does.
  bool Map(uint32_t n, int depth) {
    if (depth > MsgpackJson::kMaxDepth || uint64_t(n) * 2 > Left()) return false;
    if (n > kSmallMap) return LargeMap(n, depth);
    Put('{');
    Span keys[kSmallMap];
    for (uint32_t i = 0; i < n; ++i) {
      if (i > 0) Put(',');
      if (!Key(depth, keys[i])) return false;
      for (uint32_t k = 0; k < i; ++k)
        if (SameKey(keys[k], keys[i])) return false;
      if (!Value(depth + 1)) return false;
    }
    Put('}');
    return true;
  }

  bool LargeMap(uint32_t n, int depth) {
    Put('{');
    std::unordered_set<Span, SpanHash, SpanEq> keys(n, SpanHash{this}, SpanEq{this});
    for (uint32_t i = 0; i < n; ++i) {
      if (i > 0) Put(',');
      Span key;
      if (!Key(depth, key) || !keys.insert(key).second) return false;
      if (!Value(depth + 1)) return false;
    }
    Put('}');
    return true;
  }

  bool Value(int depth) {
    uint8_t b;
    if (!Read(b)) return false;
    if (b <= 0x7f) {
      PutInteger(unsigned(b));
      return true;
    }
    if (b >= 0xe0) {
      PutInteger(int(int8_t(b)));
      return true;
    }
    if (b <= 0x8f) return Map(b & 0x0f, depth);
    if (b <= 0x9f) return Array(b & 0x0f, depth);
    if (b <= 0xbf) return String(b & 0x1f);
    uint32_t n;
    switch (b) {
      case 0xc0: Put("null"); return true;
      case 0xc2: Put("false"); return true;
      case 0xc3: Put("true"); return true;
      case 0xc4: return ReadLength<uint8_t>(n) && Bin(n);
      case 0xc5: return ReadLength<uint16_t>(n) && Bin(n);
      case 0xc6: return ReadLength<uint32_t>(n) && Bin(n);
      case 0xc7: return ReadLength<uint8_t>(n) && Ext(n);
      case 0xc8: return ReadLength<uint16_t>(n) && Ext(n);
      case 0xc9: return ReadLength<uint32_t>(n) && Ext(n);
      case 0xca: {
        uint32_t bits;
        if (!Read(bits)) return false;
        PutFloat32(std::bit_cast<float>(bits));
        return true;
      }
      case 0xcb: {
        uint64_t bits;
        if (!Read(bits)) return false;
        PutDouble(std::bit_cast<double>(bits));
        return true;
      }
      case 0xcc: return Unsigned<uint8_t>();
      case 0xcd: return Unsigned<uint16_t>();
      case 0xce: return Unsigned<uint32_t>();
      case 0xcf: return Unsigned<uint64_t>();
      case 0xd0: return Signed<uint8_t, int8_t>();
      case 0xd1: return Signed<uint16_t, int16_t>();
      case 0xd2: return Signed<uint32_t, int32_t>();
      case 0xd3: return Signed<uint64_t, int64_t>();
      case 0xd4: return Ext(1);
      case 0xd5: return Ext(2);
      case 0xd6: return Ext(4);
      case 0xd7: return Ext(8);
      case 0xd8: return Ext(16);
      case 0xd9: return ReadLength<uint8_t>(n) && String(n);
      case 0xda: return ReadLength<uint16_t>(n) && String(n);
      case 0xdb: return ReadLength<uint32_t>(n) && String(n);
      case 0xdc: return ReadLength<uint16_t>(n) && Array(n, depth);
      case 0xdd: return ReadLength<uint32_t>(n) && Array(n, depth);
      case 0xde: return ReadLength<uint16_t>(n) && Map(n, depth);
      case 0xdf: return ReadLength<uint32_t>(n) && Map(n, depth);
      default: return false;  // 0xc1, never used
    }
  }

  template <typename UInt>
  bool Unsigned() {
    UInt v;
    if (!Read(v)) return false;
    PutInteger(uint64_t(v));
    return true;
  }
  template <typename UInt, typename Int>
  bool Signed() {
    UInt v;
    if (!Read(v)) return false;
    PutInteger(int64_t(static_cast<Int>(v)));
    return true;
  }

  static constexpr uint32_t kSmallMap = 16;

  const uint8_t* p_;
  const uint8_t* const end_;
  std::string& out_;
  char* w_;
  char* wend_;
  const uint8_t** mValue_ = nullptr;
};

// ReadInt32 of the MessagePack value at `v` (the body's bytes were checked).
bool ReadInt32At(const uint8_t* v, int& out) {
  auto be = [&](int n) {
    uint64_t x = 0;
    for (int i = 1; i <= n; ++i) x = (x << 8) | v[i];
    return x;
  };
  const uint8_t b = *v;
  uint64_t u;
  int64_t s;
  if (b <= 0x7f) {
    out = b;
    return true;
  }
  if (b >= 0xe0) {
    out = int8_t(b);
    return true;
  }
  uint32_t len;
  const uint8_t* text;
  switch (b) {
    case 0xcc: u = be(1); goto unsigned_value;
    case 0xcd: u = be(2); goto unsigned_value;
    case 0xce: u = be(4); goto unsigned_value;
    case 0xcf: u = be(8); goto unsigned_value;
    case 0xd0: s = int8_t(be(1)); goto signed_value;
    case 0xd1: s = int16_t(be(2)); goto signed_value;
    case 0xd2: s = int32_t(be(4)); goto signed_value;
    case 0xd3: s = int64_t(be(8)); goto signed_value;
    case 0xd9: len = uint32_t(be(1)), text = v + 2; break;
    case 0xda: len = uint32_t(be(2)), text = v + 3; break;
    case 0xdb: len = uint32_t(be(4)), text = v + 5; break;
    default:
      if (b >= 0xa0 && b <= 0xbf) {
        len = b & 0x1f, text = v + 1;
        break;
      }
      return false;
  }
  {
    const char* first = reinterpret_cast<const char*>(text);
    const char* last = first + len;
    if (first != last && *first == '+') ++first;
    int32_t value = 0;
    const auto r = std::from_chars(first, last, value);
    if (r.ec != std::errc() || r.ptr != last) return false;
    out = value;
    return true;
  }
unsigned_value:
  if (u > uint64_t(std::numeric_limits<int32_t>::max())) return false;
  out = static_cast<int>(u);
  return true;
signed_value:
  if (s < std::numeric_limits<int32_t>::min() || s > std::numeric_limits<int32_t>::max()) return false;
  out = static_cast<int>(s);
  return true;
}

}  // namespace

std::string MsgpackJson::FormatDouble(double value) {
  std::string out;
  AppendDouble(out, value);
  return out;
}

std::vector<MsgpackJson::Field> MsgpackJson::TextFields(std::string_view json) {
  ordered_json doc;
  try {
    doc = ordered_json::parse(json.begin(), json.end());
  } catch (const std::exception& e) {
    throw CodecError(std::string("message is not JSON: ") + e.what());
  }
  if (!doc.is_object()) throw CodecError("message is not a JSON object");
  std::vector<Field> fields;
  fields.reserve(doc.size());
  for (const auto& [key, value] : doc.items()) fields.push_back({key, TextForm(value)});
  return fields;
}

std::vector<uint8_t> MsgpackJson::PackStringMap(const std::vector<Field>& fields) {
  constexpr size_t kMax = std::numeric_limits<uint32_t>::max();
  if (fields.size() > kMax) throw CodecError("message has too many fields");
  msgpack::sbuffer buffer;
  msgpack::packer<msgpack::sbuffer> packer(&buffer);
  packer.pack_map(static_cast<uint32_t>(fields.size()));
  for (const Field& f : fields) {
    if (f.key.size() > kMax || f.text.size() > kMax) throw CodecError("message field too long");
    packer.pack_str(static_cast<uint32_t>(f.key.size()));
    packer.pack_str_body(f.key.data(), static_cast<uint32_t>(f.key.size()));
    packer.pack_str(static_cast<uint32_t>(f.text.size()));
    packer.pack_str_body(f.text.data(), static_cast<uint32_t>(f.text.size()));
  }
  const auto* p = reinterpret_cast<const uint8_t*>(buffer.data());
  return std::vector<uint8_t>(p, p + buffer.size());
}

std::string MsgpackJson::ToJson(const uint8_t* body, size_t size) {
  std::string out;
  if (body != nullptr && size > 0 && OnePass(body, size, out).Run()) return out;
  const msgpack::object root = Unpack(body, size);
  out.clear();
  out.reserve(2 * size + 16);
  Renderer(size).Render(out, root, 1);
  return out;
}

MsgpackJson::Message MsgpackJson::ToMessage(const uint8_t* body, size_t size) {
  Message message;
  if (body != nullptr && size > 0) {
    const uint8_t* m = nullptr;
    if (OnePass(body, size, message.text).Run(&m) && m != nullptr && ReadInt32At(m, message.event)) return message;
  }
  // The tree road gives the text or the error of every other body.
  const msgpack::object root = Unpack(body, size);
  if (root.type != msgpack::type::MAP) throw CodecError("message body is not a MessagePack map");
  // The last "m" wins, as in the rendered text.
  const msgpack::object* m = nullptr;
  for (uint32_t i = 0; i < root.via.map.size; ++i) {
    const msgpack::object& k = root.via.map.ptr[i].key;
    if (k.type == msgpack::type::STR && k.via.str.size == 1 && k.via.str.ptr[0] == 'm') m = &root.via.map.ptr[i].val;
  }
  if (m == nullptr) throw CodecError("message has no \"m\"");
  if (!ReadInt32(*m, message.event)) throw CodecError("message \"m\" is not a 32-bit integer");
  message.text.clear();
  message.text.reserve(2 * size + 16);
  Renderer(size).Render(message.text, root, 1);
  return message;
}
