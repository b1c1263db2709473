// libFuzzer target: the MessagePack <-> JSON conversions on arbitrary bytes.
//
// The bytes go in as a MessagePack body and as the scripts' JSON text.
// Incoming, the rendered text must be JSON a reader accepts (apart from
// numbers that 15 digits round past the double range) and rendering must be
// idempotent: the text read back, packed again and rendered gives itself.
// Outgoing, the packed map must carry every field's text form unchanged.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <msgpack.hpp>
#include <nlohmann/json.hpp>

#include "network/MsgpackJson.h"

namespace {

using ordered_json = nlohmann::ordered_json;
using Packer = msgpack::packer<msgpack::sbuffer>;

void Str(Packer& pk, const std::string& s) {
  pk.pack_str(static_cast<uint32_t>(s.size()));
  pk.pack_str_body(s.data(), static_cast<uint32_t>(s.size()));
}

void Repack(Packer& pk, const ordered_json& v) {
  switch (v.type()) {
    case ordered_json::value_t::null: pk.pack_nil(); return;
    case ordered_json::value_t::boolean: v.get<bool>() ? pk.pack_true() : pk.pack_false(); return;
    case ordered_json::value_t::number_integer: pk.pack_int64(v.get<int64_t>()); return;
    case ordered_json::value_t::number_unsigned: pk.pack_uint64(v.get<uint64_t>()); return;
    case ordered_json::value_t::number_float: {
      // Raw float64: the packer would turn integral values into integers.
      const auto bits = std::bit_cast<uint64_t>(v.get<double>());
      char raw[9] = {char(0xCB)};
      for (int i = 0; i < 8; ++i) raw[1 + i] = char(bits >> (56 - 8 * i));
      pk.pack_str_body(raw, sizeof raw);
      return;
    }
    case ordered_json::value_t::string: Str(pk, v.get<std::string>()); return;
    case ordered_json::value_t::array:
      pk.pack_array(static_cast<uint32_t>(v.size()));
      for (const auto& e : v) Repack(pk, e);
      return;
    case ordered_json::value_t::object:
      pk.pack_map(static_cast<uint32_t>(v.size()));
      for (const auto& [k, e] : v.items()) {
        Str(pk, k);
        Repack(pk, e);
      }
      return;
    default: std::abort();
  }
}

bool HasNegativeZero(const std::string& text) {
  for (size_t at = text.find("-0"); at != std::string::npos; at = text.find("-0", at + 1)) {
    const char next = at + 2 < text.size() ? text[at + 2] : ',';
    if (!(next >= '0' && next <= '9') && next != '.' && next != 'e' && next != 'E') return true;
  }
  return false;
}

void CheckIncoming(const uint8_t* data, size_t size) {
  std::string text;
  try {
    text = MsgpackJson::ToJson(data, size);
  } catch (const CodecError&) {
    return;
  }
  ordered_json doc;
  try {
    doc = ordered_json::parse(text);
  } catch (const ordered_json::out_of_range&) {
    return;  // a number rounded past the double range
  } catch (const std::exception&) {
    std::abort();
  }
  msgpack::sbuffer buffer;
  Packer pk(&buffer);
  Repack(pk, doc);
  std::string again;
  try {
    again = MsgpackJson::ToJson(reinterpret_cast<const uint8_t*>(buffer.data()), buffer.size());
  } catch (const CodecError&) {
    std::abort();
  }
  // A JSON reader reads "-0" as the integer 0, so a negative zero cannot come
  // back with its sign: compare only texts without one.
  if (again != text && !HasNegativeZero(text)) std::abort();
}

void CheckOutgoing(const uint8_t* data, size_t size) {
  std::vector<MsgpackJson::Field> fields;
  try {
    fields = MsgpackJson::TextFields(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const CodecError&) {
    return;
  }
  const std::vector<uint8_t> packed = MsgpackJson::PackStringMap(fields);
  const ordered_json back = ordered_json::parse(MsgpackJson::ToJson(packed.data(), packed.size()));
  if (!back.is_object() || back.size() != fields.size()) std::abort();
  for (const auto& f : fields) {
    const auto it = back.find(f.key);
    if (it == back.end() || !it->is_string() || it->get<std::string>() != f.text) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckIncoming(data, size);
  CheckOutgoing(data, size);
  return 0;
}
