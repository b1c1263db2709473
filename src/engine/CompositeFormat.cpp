// .NET composite formatting over string arguments.
#include "engine/CompositeFormat.h"

#include <cctype>

namespace engine {

// Expands {index,width:format} items in one left-to-right pass, with the helper lambdas moving the
// shared position i. Any malformed item or index beyond the arguments makes the whole result
// empty, so no partly formatted text gets out.
std::optional<std::string> CompositeFormat(std::string_view format, const std::vector<std::string>& args) {
  std::string out;
  size_t i = 0;
  const size_t n = format.size();
  auto readInt = [&](long& value) {
    size_t start = i;
    value = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(format[i]))) {
      value = value * 10 + (format[i] - '0');
      if (value > 1000000) return false;  // .NET's limit is far lower; this only stops overflow
      ++i;
    }
    // At least one digit is required, so "{}" and "{0,}" both fail.
    return i > start;
  };
  auto skipSpaces = [&] {
    while (i < n && format[i] == ' ') ++i;
  };
  while (i < n) {
    char c = format[i];
    if (c == '}') {
      // A doubled brace stands for one literal brace; a single closing brace outside an item is an
      // error.
      if (i + 1 < n && format[i + 1] == '}') {
        out += '}';
        i += 2;
        continue;
      }
      return std::nullopt;
    }
    if (c != '{') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 < n && format[i + 1] == '{') {
      out += '{';
      i += 2;
      continue;
    }
    ++i;
    long index = 0;
    if (!readInt(index) || index >= static_cast<long>(args.size())) return std::nullopt;
    skipSpaces();
    long width = 0;
    bool left = false;
    if (i < n && format[i] == ',') {
      ++i;
      skipSpaces();
      if (i < n && format[i] == '-') {
        left = true;
        ++i;
      }
      if (!readInt(width)) return std::nullopt;
      skipSpaces();
    }
    if (i < n && format[i] == ':') {
      // The arguments are already strings, so the format part is skipped unused: "{0:F2}" inserts
      // argument 0 as it is.
      while (i < n && format[i] != '}') {
        if (format[i] == '{') return std::nullopt;
        ++i;
      }
    }
    if (i >= n || format[i] != '}') return std::nullopt;
    ++i;
    const std::string& value = args[static_cast<size_t>(index)];
    // Width is a minimum counted in bytes, and longer values are not cut. For "abc", {0,5} puts
    // two spaces before it and {0,-5} puts them after.
    std::string pad(value.size() < static_cast<size_t>(width) ? static_cast<size_t>(width) - value.size() : 0, ' ');
    out += left ? value + pad : pad + value;
  }
  return out;
}

std::string CompositeFormatOrVerbatim(std::string_view format, const std::vector<std::string>& args) {
  // On failure the caller gets the format text itself, placeholders included.
  if (auto text = CompositeFormat(format, args)) return *text;
  return std::string(format);
}

}  // namespace engine
