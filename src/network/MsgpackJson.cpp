// MessagePack <-> JSON conversions of the game-server messages.
//
// Incoming bodies are untrusted: a guard pass over the bytes (no allocation)
// refuses truncated or malformed input, nesting beyond kMaxDepth and
// container sizes that the remaining bytes cannot hold, before the library
// builds its object tree. That keeps a five-byte "array of 4 billion" header
// from turning into a 100 GB allocation.
#include "network/MsgpackJson.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_map>

#include <msgpack.hpp>
#include <nlohmann/json.hpp>

#include "network/BinaryReader2.h"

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
    const Utf8Char c = DecodeUtf8Char(p + i, size - i);
    if (c.valid) {
      out.append(data + i, c.length);
    } else {
      AppendUtf8(out, 0xFFFD);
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
        return ToValidUtf8(key);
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
  const msgpack::object root = Unpack(body, size);
  std::string out;
  out.reserve(2 * size + 16);
  Renderer(size).Render(out, root, 1);
  return out;
}

MsgpackJson::Message MsgpackJson::ToMessage(const uint8_t* body, size_t size) {
  const msgpack::object root = Unpack(body, size);
  if (root.type != msgpack::type::MAP) throw CodecError("message body is not a MessagePack map");
  // The last "m" wins, as in the rendered text.
  const msgpack::object* m = nullptr;
  for (uint32_t i = 0; i < root.via.map.size; ++i) {
    const msgpack::object& k = root.via.map.ptr[i].key;
    if (k.type == msgpack::type::STR && k.via.str.size == 1 && k.via.str.ptr[0] == 'm') m = &root.via.map.ptr[i].val;
  }
  if (m == nullptr) throw CodecError("message has no \"m\"");
  Message message;
  if (!ReadInt32(*m, message.event)) throw CodecError("message \"m\" is not a 32-bit integer");
  message.text.reserve(2 * size + 16);
  Renderer(size).Render(message.text, root, 1);
  return message;
}
