// The manifest entry, its table, and the "files.txt" readers and writer.
#include "update/UpdateResInfo.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "engine/Text.h"
#include "core/HostLog.h"
#include "update/FileDigest.h"
#include "update/FileSafety.h"

// Reads and writes manifests whose lines have the form name|md5|size. Dict holds each entry
// through shared pointers in both order_, which keeps insertion order, and index_, which finds it
// by name, so set and erase must change the two together. Local text goes through
// GetAllResInfoDict and ParseLocal into a Dict, while server text goes through ParseServer into a
// vector. Both parsers share firstThree and parseSize, and both refuse unsafe names and the
// manifest's own name. SavePath turns a Dict back into text.
UpdateResInfo::Ptr UpdateResInfo::Dict::find(const std::string& name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : it->second;
}

UpdateResInfo::Ptr UpdateResInfo::Dict::set(const std::string& name, const std::string& md5, int size) {
  // A known name is changed in place, so it keeps its position in order_ and pointers handed out
  // earlier see the new md5 and size.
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

bool UpdateResInfo::Dict::erase(const std::string& name) {
  auto it = index_.find(name);
  if (it == index_.end()) return false;
  // The search compares pointers and walks order_, so its cost grows with the table. It needs
  // it->second, which is why the index entry is erased afterwards.
  order_.erase(std::find(order_.begin(), order_.end(), it->second));
  index_.erase(it);
  return true;
}

UpdateResInfo::UpdateResInfo(std::string name, std::string md5, int size)
    : name(std::move(name)), md5(std::move(md5)), size(size) {}

std::string UpdateResInfo::ToString() const {
  return "name = " + name + " md5 = " + md5 + " size = " + std::to_string(size);
}

namespace {

// A decimal 32-bit integer with an optional sign and white space around it.
std::optional<int> parseSize(std::string_view field) {
  std::string_view text = engine::Trim(field);
  if (text.empty()) return std::nullopt;
  bool negative = text[0] == '-';
  size_t at = (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (at == text.size()) return std::nullopt;
  long long v = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    // Checking after each digit keeps v far from overflowing. One more than INT_MAX is let through
    // because "-2147483648" needs it; the same digits without the minus are refused by the range
    // check after the loop.
    if (v > static_cast<long long>(INT_MAX) + 1) return std::nullopt;
  }
  if (negative) v = -v;
  if (v < INT_MIN || v > INT_MAX) return std::nullopt;
  return static_cast<int>(v);
}

// The first three "|"-fields of a line, without building a list; false when
// there are fewer. Further fields are ignored.
bool firstThree(std::string_view line, std::string_view& a, std::string_view& b, std::string_view& c) {
  // "a.ab|9f|120|x" yields "a.ab", "9f" and "120", while "a.ab|9f" is refused. Fields may be
  // empty, so "a.ab|9f|" passes here and parseSize rejects its size.
  size_t first = line.find('|');
  if (first == std::string_view::npos) return false;
  size_t second = line.find('|', first + 1);
  if (second == std::string_view::npos) return false;
  size_t third = line.find('|', second + 1);
  a = line.substr(0, first);
  b = line.substr(first + 1, second - first - 1);
  c = third == std::string_view::npos ? line.substr(second + 1) : line.substr(second + 1, third - second - 1);
  return true;
}

void addLocalLine(UpdateResInfo::Dict& dict, std::string_view line) {
  if (line.empty()) return;
  std::string_view nameField, md5Field, sizeField;
  // A line with too few fields is dropped without a log line, unlike one with a bad size.
  if (!firstThree(line, nameField, md5Field, sizeField)) return;
  auto size = parseSize(sizeField);
  if (!size) {
    HostLog::LogWarning("files.txt: skipped a line whose size is not a number: " + std::string(line));
    return;
  }
  std::string name(nameField);
  if (!update::CheckResName(name, "files.txt")) return;
  if (update::IsManifestName(name)) {
    HostLog::LogWarning("files.txt: skipped an entry for the manifest itself: " + std::string(line));
    return;
  }
  // The later line wins, as it does on the server side.
  if (dict.contains(name)) HostLog::LogWarning("files.txt: " + name + " is listed twice; the later line wins");
  dict.set(name, std::string(md5Field), *size);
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
    // Steps over both characters of "\r\n" so that the pair ends one line; a lone '\r' or '\n'
    // also ends one.
    if (text[end] == '\r' && from < text.size() && text[from] == '\n') ++from;
  }
  return dict;
}

UpdateResInfo::Dict UpdateResInfo::GetAllResInfoDict(const std::string& filePath) {
  if (!FileDigest::Exists(filePath)) return {};
  std::ifstream in(filePath, std::ios::binary | std::ios::ate);
  if (!in) {
    HostLog::LogError("cannot read " + filePath);
    return {};
  }
  std::string text;
  // The stream was opened at its end, so the position is the file's length. An empty file or a
  // failed tellg (-1) leaves text empty and gives an empty table.
  const std::streamoff length = in.tellg();
  if (length > 0) {
    text.resize(static_cast<size_t>(length));
    in.seekg(0);
    in.read(text.data(), length);
    // Cut to what was really read, so a short read leaves no trailing NUL characters for the
    // parser.
    text.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  }
  return ParseLocal(text);
}

std::vector<UpdateResInfo> UpdateResInfo::ParseServer(std::string_view text) {
  std::vector<UpdateResInfo> out;
  // The number of newlines plus one is an upper bound on the entries, so neither the vector nor
  // the map has to grow while parsing.
  out.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  // The keys are views into `text`, which outlives the map, so no name is copied for the lookup.
  std::unordered_map<std::string_view, size_t> at;  // name -> its entry in `out`
  at.reserve(out.capacity());
  size_t from = 0;
  // The last piece ends at text.size(), which puts from one past it and ends the loop. After a
  // final newline, one empty piece is still visited and skipped.
  while (from <= text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string_view::npos) end = text.size();
    std::string_view piece = text.substr(from, end - from);
    from = end + 1;
    if (piece.empty() || engine::Trim(piece).empty()) continue;
    std::string_view name, md5, sizeField;
    auto size = firstThree(piece, name, md5, sizeField) ? parseSize(sizeField) : std::nullopt;
    if (!size) {
      HostLog::LogWarning("remote files.txt: skipped a malformed line: " + std::string(piece));
      continue;
    }
    name = engine::Trim(name);
    if (!update::CheckResName(name, "remote files.txt")) continue;
    if (update::IsManifestName(name)) {
      HostLog::LogWarning("remote files.txt: skipped an entry for the manifest itself: " + std::string(piece));
      continue;
    }
    // One entry per name: the later line wins (as the local reader and the
    // server table take it), in the place of the first.
    if (auto seen = at.find(name); seen != at.end()) {
      // The lines a|x|1, b|y|2, a|z|3 give a with z and 3, followed by b with y and 2.
      UpdateResInfo& entry = out[seen->second];
      HostLog::LogWarning("remote files.txt: " + entry.name + " is listed twice; the later line wins");
      entry.md5 = std::string(engine::Trim(md5));
      entry.size = *size;
      continue;
    }
    at.emplace(name, out.size());
    out.emplace_back(std::string(name), std::string(engine::Trim(md5)), *size);
  }
  return out;
}

bool UpdateResInfo::SavePath(const std::string& path, const Dict& map) {
  HostLog::LogOnScreen("save file:" + path);
  // What the manifest records must be on disk before the manifest is.
  const std::vector<std::string> unsynced = update::SyncDeferredWrites();
  // For "/data/files.txt" this is "/data/", so the entry "ui/a.ab" is compared as "/data/ui/a.ab"
  // with the unsynced paths. Without a slash, npos + 1 wraps to 0 and the folder is empty.
  const std::string folder = path.substr(0, path.find_last_of('/') + 1);
  auto lost = [&](const std::string& name) {
    return !unsynced.empty() && std::find(unsynced.begin(), unsynced.end(), folder + name) != unsynced.end();
  };
  std::string text;
  for (const auto& e : map.entries()) {
    // The entry is left out of the file only; map is const and keeps it. Md5Manager::SaveLocal
    // syncs beforehand and erases such names from its table itself.
    if (lost(e->name)) continue;
    text += e->name;
    text += '|';
    text += e->md5;
    text += '|';
    text += std::to_string(e->size);
    text += '\n';
  }
  // Uses the default Durability::Now, so the manifest is itself synced before the rename makes it
  // visible.
  auto result = update::WriteFileAtomic(path, text);
  if (!result.ok) {
    HostLog::LogError(result.message);
    return false;
  }
  return true;
}
