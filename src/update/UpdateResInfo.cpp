// The manifest entry, its table, and the "files.txt" readers and writer.
#include "update/UpdateResInfo.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "lua/Util.h"
#include "update/FileSafety.h"

UpdateResInfo::Ptr UpdateResInfo::Dict::find(const std::string& name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : it->second;
}

UpdateResInfo::Ptr UpdateResInfo::Dict::set(const std::string& name, const std::string& md5, int size) {
  if (auto it = index_.find(name); it != index_.end()) {
    it->second->md5 = md5;
    it->second->size = size;
    return it->second;
  }
  auto entry = std::make_shared<UpdateResInfo>(name, md5, size);
  order_.push_back(entry);
  index_.emplace(name, entry);
  return entry;
}

UpdateResInfo::UpdateResInfo(std::string name, std::string md5, int size)
    : name(std::move(name)), md5(std::move(md5)), size(size) {}

std::string UpdateResInfo::ToString() const {
  return "name = " + name + " md5 = " + md5 + " size = " + std::to_string(size);
}

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// A decimal 32-bit integer with an optional sign and white space around it.
std::optional<int> parseSize(std::string_view field) {
  std::string text(trim(field));
  if (text.empty()) return std::nullopt;
  size_t digitsAt = (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (digitsAt == text.size()) return std::nullopt;
  for (size_t i = digitsAt; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  errno = 0;
  long long v = std::strtoll(text.c_str(), nullptr, 10);
  if (errno == ERANGE || v < INT_MIN || v > INT_MAX) return std::nullopt;
  return static_cast<int>(v);
}

std::vector<std::string_view> splitBar(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t from = 0;
  for (;;) {
    size_t bar = line.find('|', from);
    if (bar == std::string_view::npos) {
      fields.push_back(line.substr(from));
      return fields;
    }
    fields.push_back(line.substr(from, bar - from));
    from = bar + 1;
  }
}

void addLocalLine(UpdateResInfo::Dict& dict, std::string_view line) {
  if (line.empty()) return;
  auto fields = splitBar(line);
  if (fields.size() < 3) return;
  auto size = parseSize(fields[2]);
  if (!size) {
    Util::LogWarning("files.txt: skipped a line whose size is not a number: " + std::string(line));
    return;
  }
  std::string name(fields[0]);
  if (!update::CheckResName(name, "files.txt")) return;
  dict.set(name, std::string(fields[1]), *size);
}

}  // namespace

UpdateResInfo::Dict UpdateResInfo::ParseLocal(std::string_view text) {
  Dict dict;
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find_first_of("\r\n", from);
    if (end == std::string_view::npos) {
      addLocalLine(dict, text.substr(from));
      break;
    }
    addLocalLine(dict, text.substr(from, end - from));
    from = end + 1;
    if (text[end] == '\r' && from < text.size() && text[from] == '\n') ++from;
  }
  return dict;
}

UpdateResInfo::Dict UpdateResInfo::GetAllResInfoDict(const std::string& filePath) {
  if (!Util::Exists(filePath)) return {};
  std::ifstream in(filePath, std::ios::binary);
  if (!in) {
    Util::LogError("cannot read " + filePath);
    return {};
  }
  std::ostringstream text;
  text << in.rdbuf();
  return ParseLocal(text.str());
}

std::vector<UpdateResInfo> UpdateResInfo::ParseServer(std::string_view text) {
  std::vector<UpdateResInfo> out;
  size_t from = 0;
  while (from <= text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string_view::npos) end = text.size();
    std::string_view piece = text.substr(from, end - from);
    from = end + 1;
    if (piece.empty() || trim(piece).empty()) continue;
    auto fields = splitBar(piece);
    auto size = fields.size() >= 3 ? parseSize(fields[2]) : std::nullopt;
    if (!size) {
      Util::LogWarning("remote files.txt: skipped a malformed line: " + std::string(piece));
      continue;
    }
    std::string name(trim(fields[0]));
    if (!update::CheckResName(name, "remote files.txt")) continue;
    out.emplace_back(name, std::string(trim(fields[1])), *size);
  }
  return out;
}

bool UpdateResInfo::SavePath(const std::string& path, const Dict& map) {
  Util::LogOnScreen("save file:" + path);
  std::string text;
  for (const auto& e : map.entries()) text += e->name + "|" + e->md5 + "|" + std::to_string(e->size) + "\n";
  auto result = update::WriteFileAtomic(path, text);
  if (!result.ok) {
    Util::LogError(result.message);
    return false;
  }
  return true;
}
