// The conversions between the scripts' JSON text and the game server's
// MessagePack: outgoing, a flat JSON object becomes a map of strings;
// incoming, one MessagePack object becomes normalised JSON text (compact,
// numbers in the writer's form, duplicate keys merged as a JSON reader merges
// them), rendered in one pass. Used by the socket clients and by the HTTP
// requests of the network manager.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A message that cannot be encoded or decoded. The clients report it (event
// 102 on receive); the script binding turns it into a Lua error on send.
class CodecError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class MsgpackJson {
 public:
  // Deeper nesting is refused: rendering recurses once per level.
  static constexpr int kMaxDepth = 512;

  struct Field {
    std::string key;
    std::string text;
  };

  struct Message {
    int event = 0;
    std::string text;
  };

  // The members of a JSON object in its key order, each value in its text
  // form: a string without quotes, a number in the writer's form, "true",
  // "false", "null", a nested object or array as compact JSON text.
  // CodecError when `json` is not a JSON object.
  static std::vector<Field> TextFields(std::string_view json);

  // One MessagePack map with every key and value as a MessagePack string.
  static std::vector<uint8_t> PackStringMap(const std::vector<Field>& fields);

  // The MessagePack object at the start of `body` as normalised JSON text;
  // bytes after it are ignored. CodecError when there is no whole object.
  //
  // Values JSON cannot hold: binary "BIN(size:N)" and extension
  // "EXT(type:T,size:N)" strings (the MessagePack library's own rendering),
  // non-finite floats null, ill-formed UTF-8 replaced by U+FFFD. A key that
  // is not a string becomes the string of its text form.
  static std::string ToJson(const uint8_t* body, size_t size);

  // A server message: ToJson of a map whose "m" reads as a 32-bit integer
  // (an integer, or a string of decimal digits), which is the event number.
  static Message ToMessage(const uint8_t* body, size_t size);

  // The writer's form of a number: at most 15 significant digits, shortest
  // of fixed and exponent notation ("%.15g"); non-finite values are "null".
  static std::string FormatDouble(double value);
};
