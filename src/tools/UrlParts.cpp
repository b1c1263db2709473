// URL pieces of the development servers; see UrlParts.h.
#include "tools/UrlParts.h"

#include "engine/Text.h"

namespace tools {

// Turns a bound address into the host text of a URL and takes request targets apart. The functions
// keep no state. PathSegments does no decoding itself, so it needs the output of PercentDecode:
// only then does an escaped "%2e%2e" reach its check as "..".
std::string UrlHost(const boost::asio::ip::address& bound) {
  if (bound.is_unspecified()) return bound.is_v6() ? "[::1]" : "127.0.0.1";
  if (bound.is_v6()) return "[" + bound.to_string() + "]";
  return bound.to_string();
}

std::string_view TargetPath(std::string_view target) { return target.substr(0, target.find('?')); }

bool PercentDecode(std::string_view in, std::string& out) {
  out.clear();
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '%') {
      // Both digits must lie inside the input: "%4" is refused, while "%41" gives 4 * 16 + 1 = 65,
      // 'A'.
      if (i + 2 >= in.size()) return false;
      const int hi = engine::HexDigitValue(in[i + 1]), lo = engine::HexDigitValue(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    if (c == '\0') return false;
    out.push_back(c);
  }
  return true;
}

bool PathSegments(std::string_view path, std::vector<std::string>& out) {
  out.clear();
  while (!path.empty()) {
    const size_t slash = path.find('/');
    const std::string_view segment = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (segment.empty() || segment == ".") continue;
    // On this return out still holds the segments before the refused one.
    if (segment == ".." || segment.find('\\') != std::string_view::npos) return false;
    out.emplace_back(segment);
  }
  return true;
}

}  // namespace tools
