// Content folder reader for `velmor pack`: content.json, bundles/, lua/,
// basedata/, scene/ and game/, with the checks that make a bad folder fail
// before anything is written.
#include "tools/PackContent.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "engine/BundleManifest.h"
#include "engine/Log.h"
#include "engine/Text.h"
#include "engine/Texture.h"

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace tools::packing {

namespace {

// Loads a content folder into memory and validates it on the way. readContent() is the entry: it
// reads the settings first, then the bundles and their dependencies, the scripts, tables, scenes
// and game files, with the folder readers taking their files from listFiles(). The JSON checkers
// return a problem text, empty when there is none, and the readers combine it with the file in a
// PackError, so the first problem ends the read. The two JSON builders touch no files and turn the
// finished settings into output text.
constexpr std::string_view kBundleExt = ".varn3d";
// Bounds the recursion of checkObject(). A top-level object has depth 0, so 64 levels of children
// pass and the 65th is refused.
constexpr int kMaxObjectDepth = 64;

std::vector<uint8_t> readFileBytes(const fs::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw PackError(path, fmt::format("cannot read: {}", std::strerror(errno)));
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  bool failed = std::ferror(f) != 0;
  // Taken before fclose(), which may change errno.
  int err = errno;
  std::fclose(f);
  if (failed) throw PackError(path, fmt::format("cannot read: {}", std::strerror(err)));
  return bytes;
}

// A view without a copy: `bytes` must outlive it and must not be resized meanwhile.
std::string_view asText(const std::vector<uint8_t>& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Looks at the last path element only. Files below a hidden folder are left out because
// listFiles() does not enter such a folder.
bool isHidden(const fs::path& p) { return !p.filename().empty() && p.filename().string()[0] == '.'; }

// Works on the path text alone and joins with forward slashes: bundles/ui/main relative to bundles
// gives ui/main.
std::string relativeName(const fs::path& file, const fs::path& root) {
  return file.lexically_relative(root).generic_string();
}

// The regular files under `root` (recursively or not), sorted by relative
// name, hidden files and folders skipped. Folder symlinks are refused: they
// can loop and make the output depend on what lies outside the content.
std::vector<fs::path> listFiles(const fs::path& root, bool recursive, std::vector<fs::path>* dirs = nullptr) {
  std::vector<fs::path> files;
  // A stack of pending folders takes the place of recursion. The order of the visits does not
  // matter because the results are sorted at the end.
  std::vector<fs::path> todo{root};
  while (!todo.empty()) {
    fs::path dir = todo.back();
    todo.pop_back();
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    if (ec) throw PackError(dir, fmt::format("cannot list folder: {}", ec.message()));
    // On an error increment() makes the iterator equal to `end`, so the loop simply stops; the
    // check of `ec` after the loop keeps a half-read folder from passing as a complete one.
    for (; it != end; it.increment(ec)) {
      const fs::path& p = it->path();
      if (isHidden(p)) continue;
      std::error_code sec;
      // Two views of the same entry: symlink_status() describes the link, status() its target. A
      // link to a file is therefore listed like a file, while a link to a folder can be recognised
      // and refused.
      auto linkStatus = fs::symlink_status(p, sec);
      auto status = fs::status(p, sec);
      if (sec) throw PackError(p, fmt::format("cannot read: {}", sec.message()));
      if (fs::is_directory(status)) {
        if (fs::is_symlink(linkStatus)) throw PackError(p, "links to a folder; folder links are not followed");
        if (recursive) todo.push_back(p);
        // Subfolders are reported even when they are not entered; `recursive` decides only whether
        // their content is listed too.
        if (dirs) dirs->push_back(p);
      } else if (fs::is_regular_file(status)) {
        files.push_back(p);
      } else {
        throw PackError(p, "not a regular file");
      }
    }
    if (ec) throw PackError(dir, fmt::format("cannot list folder: {}", ec.message()));
  }
  // Directory order depends on the file system, so it is fixed here. Paths compare element by
  // element, not as text: a/z comes before a-b/c, although "-" sorts before "/".
  std::sort(files.begin(), files.end());
  if (dirs) std::sort(dirs->begin(), dirs->end());
  return files;
}

// --- object template and scene checks -------------------------------------

bool isNumberArray(const json& value, size_t minSize, size_t maxSize) {
  // Both size limits are inclusive.
  if (!value.is_array() || value.size() < minSize || value.size() > maxSize) return false;
  return std::all_of(value.begin(), value.end(), [](const json& v) { return v.is_number(); });
}

std::string checkVectorFields(const json& block, const char* blockName,
                              const std::map<std::string, std::pair<size_t, size_t>>& fields, const std::string& where) {
  if (!block.is_object()) return fmt::format("{}: \"{}\" is not an object", where, blockName);
  // `fields` holds the permitted names with their smallest and largest array lengths; a name that
  // is not in it is an error, which catches misspelt fields.
  for (const auto& [key, value] : block.items()) {
    auto it = fields.find(key);
    if (it == fields.end()) return fmt::format("{}: unknown field \"{}.{}\"", where, blockName, key);
    auto [lo, hi] = it->second;
    if (!isNumberArray(value, lo, hi))
      return fmt::format("{}: \"{}.{}\" must be an array of {} numbers", where, blockName, key,
                         lo == hi ? std::to_string(lo) : fmt::format("{} or {}", lo, hi));
  }
  return "";
}

// Checks one object and, depth first, its children, and returns the first problem or an empty
// text. `where` grows into a path for the message, such as Canvas/Panel/#2, where a child without
// a text name is shown by its position, counted from 0.
std::string checkObject(const json& object, const std::string& parent, size_t index, int depth) {
  std::string where = parent;
  if (object.is_object()) {
    auto name = object.find("name");
    std::string label = (name != object.end() && name->is_string()) ? name->get<std::string>() : fmt::format("#{}", index);
    where = parent.empty() ? label : parent + "/" + label;
  } else {
    return fmt::format("{}: object #{} is not a JSON object", parent.empty() ? "(top)" : parent, index);
  }
  if (depth > kMaxObjectDepth) return fmt::format("{}: children nested deeper than {}", where, kMaxObjectDepth);
  // The pairs are the smallest and largest element counts: {2, 3} lets anchoredPosition be [10,
  // 20] or [10, 20, 0]. Being static, the tables are built once and not for each nested object.
  static const std::map<std::string, std::pair<size_t, size_t>> rectFields = {
      {"anchorMin", {2, 2}}, {"anchorMax", {2, 2}}, {"pivot", {2, 2}}, {"sizeDelta", {2, 2}}, {"anchoredPosition", {2, 3}}};
  static const std::map<std::string, std::pair<size_t, size_t>> transformFields = {
      {"position", {3, 3}}, {"euler", {3, 3}}, {"scale", {3, 3}}};
  // This json type keeps its keys sorted, so of several problems in one object the one under the
  // alphabetically first key is reported, not the first in the file.
  for (const auto& [key, value] : object.items()) {
    std::string problem;
    if (key == "name" || key == "tag") {
      if (!value.is_string()) problem = fmt::format("{}: \"{}\" must be a string", where, key);
    } else if (key == "layer") {
      if (!value.is_string() && !value.is_number_integer()) problem = fmt::format("{}: \"layer\" must be a name or a number", where);
    } else if (key == "active") {
      if (!value.is_boolean()) problem = fmt::format("{}: \"active\" must be true or false", where);
    } else if (key == "rect") {
      problem = checkVectorFields(value, "rect", rectFields, where);
    } else if (key == "transform") {
      problem = checkVectorFields(value, "transform", transformFields, where);
    } else if (key == "components") {
      if (!value.is_array()) {
        problem = fmt::format("{}: \"components\" must be an array", where);
      } else {
        size_t i = 0;
        for (const auto& component : value) {
          // find() is used only on an object; anything else gets end(). The order of the tests
          // below matters, because `type` may be dereferenced only after the first two have ruled
          // that out.
          auto type = component.is_object() ? component.find("type") : component.end();
          if (!component.is_object() || type == component.end() || !type->is_string() || type->get<std::string>().empty()) {
            problem = fmt::format("{}: component #{} needs a \"type\" name", where, i);
            break;
          }
          ++i;
        }
      }
    } else if (key == "children") {
      if (!value.is_array()) {
        problem = fmt::format("{}: \"children\" must be an array", where);
      } else {
        size_t i = 0;
        for (const auto& child : value) {
          problem = checkObject(child, where, i++, depth + 1);
          // Leaves only the loop over the children; the check after the if-chain then returns the
          // problem.
          if (!problem.empty()) break;
        }
      }
    } else {
      problem = fmt::format("{}: unknown field \"{}\"", where, key);
    }
    if (!problem.empty()) return problem;
  }
  return "";
}

// On failure it sets `problem` and returns a null value. The text "null" parses to the same value,
// so callers must test `problem` and not the result.
json parseJson(std::string_view text, std::string* problem) {
  try {
    return json::parse(text);
  } catch (const json::exception& e) {
    *problem = fmt::format("not valid JSON: {}", e.what());
    return json();
  }
}

// --- asset kinds by file name ---------------------------------------------

struct AssetKind {
  std::string_view suffix;
  engine::BundleAssetType type;
  bool keepSuffix;  // text assets are named by their whole file name
};

// readAsset() takes the first row that matches, so a longer suffix must stand before the shorter
// one it ends in: .prefab.json and .mat.json before .json, .tex.png before .png. With .png first,
// icon.tex.png would become a sprite named icon.tex instead of a texture named icon.
constexpr AssetKind kAssetKinds[] = {
    {".prefab.json", engine::BundleAssetType::Template, false},
    {".mat.json", engine::BundleAssetType::Material, false},
    {".tex.png", engine::BundleAssetType::Texture, false},
    {".png", engine::BundleAssetType::Sprite, false},
    {".txt", engine::BundleAssetType::Text, true},
    {".bytes", engine::BundleAssetType::Text, true},
    {".json", engine::BundleAssetType::Text, true},
    {".wav", engine::BundleAssetType::Audio, false},
    {".ogg", engine::BundleAssetType::Audio, false},
    {".mp3", engine::BundleAssetType::Audio, false},
    {".ttf", engine::BundleAssetType::Font, false},
    {".otf", engine::BundleAssetType::Font, false},
    {".shader", engine::BundleAssetType::Shader, false},
};

// The bytes from `at` on start with `magic`.
bool startsWith(const std::vector<uint8_t>& bytes, std::string_view magic, size_t at = 0) {
  const std::string_view text = asText(bytes);
  // The length test must come first, since substr() throws when `at` lies beyond the end. Input
  // that is too short gives false.
  return at <= text.size() && text.substr(at).starts_with(magic);
}

// The payload fits its kind; "" or the problem.
std::string checkPayload(const AssetKind& kind, const std::vector<uint8_t>& bytes) {
  using T = engine::BundleAssetType;
  std::string problem;
  switch (kind.type) {
    case T::Template:
      return checkTemplateJson(asText(bytes));
    case T::Material: {
      json doc = parseJson(asText(bytes), &problem);
      if (problem.empty() && !doc.is_object()) problem = "a material must be a JSON object";
      return problem;
    }
    case T::Sprite:
    case T::Texture: {
      // The size is not used; the call serves only to find out whether the PNG header can be read.
      int w = 0, h = 0;
      if (!engine::readPngSize(bytes.data(), bytes.size(), w, h, &problem)) return problem;
      return "";
    }
    case T::Audio:
      // Other formats begin with RIFF too, so the form name after the four-byte size, at offset 8,
      // has to be WAVE as well.
      if (kind.suffix == ".wav" && !(startsWith(bytes, "RIFF") && startsWith(bytes, "WAVE", 8))) return "not a WAV file";
      if (kind.suffix == ".ogg" && !startsWith(bytes, "OggS")) return "not an Ogg file";
      // An ID3 tag or an MPEG audio frame sync (eleven set bits).
      if (kind.suffix == ".mp3" && !startsWith(bytes, "ID3") &&
          !(bytes.size() >= 2 && bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0))
        return "not an MP3 file";
      return "";
    case T::Font:
      if (kind.suffix == ".otf" && !startsWith(bytes, "OTTO")) return "not an OpenType (CFF) font";
      // The length 4 is given explicitly because the mark begins with a zero byte. As a plain C
      // string it would be empty, and an empty prefix matches every file.
      if (kind.suffix == ".ttf" && !startsWith(bytes, std::string_view("\x00\x01\x00\x00", 4)) && !startsWith(bytes, "true"))
        return "not a TrueType font";
      return "";
    // Text and shader assets pass with any content; a .json text asset is not parsed.
    default:
      return "";
  }
}

// Turns one file into an asset: the first matching row of kAssetKinds decides the type and the
// name, then the bytes are read and checked against that type. A file that matches no row is an
// error, so a stray file cannot slip into a bundle unnoticed.
ContentAsset readAsset(const fs::path& file) {
  std::string fileName = file.filename().string();
  for (const auto& kind : kAssetKinds) {
    if (!engine::EndsWithIgnoreCase(fileName, kind.suffix)) continue;
    ContentAsset asset;
    asset.source = file;
    asset.type = kind.type;
    // hero.prefab.json has 16 characters and its suffix 12, which leaves "hero"; readme.txt keeps
    // its full name.
    asset.name = kind.keepSuffix ? fileName : fileName.substr(0, fileName.size() - kind.suffix.size());
    if (asset.name.empty() || !engine::isValidBundleName(asset.name)) throw PackError(file, "bad asset name");
    asset.bytes = readFileBytes(file);
    std::string problem = checkPayload(kind, asset.bytes);
    if (!problem.empty()) throw PackError(file, problem);
    return asset;
  }
  throw PackError(file,
                  "unsupported asset file (known: .prefab.json .mat.json .png .tex.png .txt .bytes .json .wav .ogg .mp3 .ttf "
                  ".otf .shader)");
}

// --- content.json ----------------------------------------------------------

template <class Check>
const json* field(const json& doc, const char* key, bool required, Check isRightType, const char* what,
                  const fs::path& file) {
  // Returns a pointer into `doc`, valid as long as `doc` is. It is null only for an absent
  // optional key, so the result for a required key can be dereferenced directly. A key that is
  // present must have the right type even when it is optional; a JSON null counts as a wrong type.
  auto it = doc.find(key);
  if (it == doc.end()) {
    if (required) throw PackError(file, fmt::format("missing \"{}\" ({})", key, what));
    return nullptr;
  }
  if (!isRightType(*it)) throw PackError(file, fmt::format("\"{}\" must be {}", key, what));
  return &*it;
}

bool isInt32(const json& v) {
  return v.is_number_integer() && v.get<int64_t>() >= INT32_MIN && v.get<int64_t>() <= INT32_MAX;
}

ContentSettings readSettings(const fs::path& file) {
  if (!fs::exists(file)) throw PackError(file, "missing (every content folder needs content.json)");
  auto bytes = readFileBytes(file);
  std::string problem;
  json doc = parseJson(asText(bytes), &problem);
  if (!problem.empty()) throw PackError(file, problem);
  if (!doc.is_object()) throw PackError(file, "must be a JSON object");
  auto isString = [](const json& v) { return v.is_string(); };
  auto isInt = [](const json& v) { return v.is_number_integer(); };

  ContentSettings s;
  // cdn_dir and abkey may come from the command line instead; checked by pack().
  if (auto v = field(doc, "cdn_dir", false, isString, "a folder name", file)) s.cdnDir = v->get<std::string>();
  if (auto v = field(doc, "abkey", false, isInt32, "a 32-bit integer", file)) s.abkey = v->get<int32_t>();
  s.resVer = field(doc, "res_ver", true, isInt, "an integer", file)->get<int64_t>();
  s.ver = field(doc, "ver", true, isString, "a version text such as \"1.0.0\"", file)->get<std::string>();
  // The default for app_version, so "ver" has to be read before it.
  s.appVersion = s.ver;
  if (auto v = field(doc, "app_version", false, isString, "a version text", file)) s.appVersion = v->get<std::string>();
  s.identifier = "com.velmor.game";
  if (auto v = field(doc, "identifier", false, isString, "a package identifier", file)) s.identifier = v->get<std::string>();
  if (auto v = field(doc, "versionCode", false, isInt, "an integer", file)) s.versionCode = v->get<int64_t>();
  if (auto v = field(doc, "package", false, [](const json& x) { return x.is_array(); }, "an array of resource names", file)) {
    std::vector<std::string> names;
    for (const auto& name : *v) {
      if (!name.is_string()) throw PackError(file, "\"package\" must list resource names (strings)");
      names.push_back(name.get<std::string>());
    }
    // Assigned only when the key is present, so that pack() can tell a missing list from an empty
    // one.
    s.package = std::move(names);
  }

  // Status payload keys passed through as given.
  ordered_json extras = ordered_json::object();
  auto isStringArray = [](const json& v) {
    // all_of() is true for an empty array, so [] is accepted.
    return v.is_array() && std::all_of(v.begin(), v.end(), [](const json& x) { return x.is_string(); });
  };
  if (auto v = field(doc, "error", false, isString, "a text", file)) extras["error"] = *v;
  if (auto v = field(doc, "r_ver", false, isString, "a text", file)) extras["r_ver"] = *v;
  if (auto v = field(doc, "content", false, isString, "a text", file)) extras["content"] = *v;
  // The payload carries this value as text: an object is dumped into a string, and a string is
  // taken as it is without checking that it holds JSON.
  if (auto v = field(doc, "loading", false, [](const json& x) { return x.is_string() || x.is_object(); },
                     "a JSON object of loading texts (or its text)", file))
    extras["loading"] = v->is_string() ? v->get<std::string>() : v->dump();
  if (auto v = field(doc, "cdn_status", false, isInt, "an integer", file)) extras["cdn_status"] = *v;
  if (auto v = field(doc, "trial_ver", false, isString, "a \"|\"-separated text", file)) extras["trial_ver"] = *v;
  if (auto v = field(doc, "cdn_domain", false, isStringArray, "an array of host addresses", file)) extras["cdn_domain"] = *v;
  if (auto v = field(doc, "open_gameload", false, isInt, "an integer", file)) extras["open_gameload"] = *v;
  s.statusExtras = extras.dump();
  return s;
}

// Resolves a bundle name from content.json ("common" or "common.varn3d").
ContentBundle* findBundle(std::vector<ContentBundle>& bundles, std::string name) {
  // Bundle paths are held without the extension, so it is removed before comparing; a name
  // consisting of nothing but the extension is left alone. The returned pointer leads into
  // `bundles` and is valid only while that vector is not resized.
  if (name.size() > kBundleExt.size() && name.ends_with(kBundleExt)) name.resize(name.size() - kBundleExt.size());
  for (auto& bundle : bundles) {
    if (bundle.path == name) return &bundle;
  }
  return nullptr;
}

// Fills in the dependencies of bundles that are already read, so it must run after readBundles():
// both sides of each entry are looked up in `bundles`, and an unknown name is an error.
void readDeps(const fs::path& file, std::vector<ContentBundle>& bundles) {
  auto bytes = readFileBytes(file);
  // Parses without exceptions. readSettings() has already read this file and rejected broken JSON
  // and anything but an object.
  json doc = json::parse(asText(bytes), nullptr, false);
  auto deps = doc.find("deps");
  if (deps == doc.end()) return;
  if (!deps->is_object()) throw PackError(file, "\"deps\" must map bundle names to arrays of bundle names");
  std::set<std::string> listed;
  for (const auto& [name, list] : deps->items()) {
    ContentBundle* bundle = findBundle(bundles, name);
    if (!bundle) throw PackError(file, fmt::format("deps: no bundle \"{}\" (no folder bundles/{}/)", name, name));
    if (!list.is_array()) throw PackError(file, fmt::format("deps: \"{}\" must be an array of bundle names", name));
    ContentBundle& target = *bundle;
    // Compares the resolved path, because "common" and "common.varn3d" are two different JSON keys
    // for the same bundle.
    if (!listed.insert(target.path).second) throw PackError(file, fmt::format("deps: bundle \"{}\" is listed twice", name));
    for (const auto& dep : list) {
      if (!dep.is_string()) throw PackError(file, fmt::format("deps: \"{}\" lists something that is not a name", name));
      const ContentBundle* depBundle = findBundle(bundles, dep.get<std::string>());
      if (!depBundle)
        throw PackError(file, fmt::format("deps: \"{}\" depends on \"{}\", which is missing (no folder bundles/{}/)", name,
                                          dep.get<std::string>(), dep.get<std::string>()));
      // Stored as fileName(), the same form under which the bundles themselves are added to the
      // manifest.
      target.deps.push_back(depBundle->fileName());
    }
  }
  // A throwaway manifest, built only for validate(), so that bad dependencies fail during reading;
  // pack() builds the one that is stored.
  engine::AssetBundleManifest manifest;
  for (const auto& bundle : bundles) manifest.addBundle(bundle.fileName(), bundle.deps);
  std::string problem = manifest.validate();
  if (!problem.empty()) throw PackError(file, "deps: " + problem);
}

// --- folders ---------------------------------------------------------------

std::vector<ContentBundle> readBundles(const fs::path& root) {
  std::vector<ContentBundle> bundles;
  // The folder is optional: without it there are simply no bundles.
  if (!fs::exists(root)) return bundles;
  if (!fs::is_directory(root)) throw PackError(root, "must be a folder");
  std::vector<fs::path> dirs;
  listFiles(root, true, &dirs);  // walks and checks the whole tree
  // Every folder that directly holds visible files becomes one bundle, at any depth. With only
  // bundles/ui/main/a.png there is a bundle ui/main with the sprite a, and none for ui, which
  // holds just a folder.
  for (const auto& dir : dirs) {
    auto files = listFiles(dir, false);
    if (files.empty()) continue;
    ContentBundle bundle;
    bundle.path = relativeName(dir, root);
    if (!isSafeRelativeName(bundle.path)) throw PackError(dir, "folder name cannot be a bundle name");
    // Refused anywhere in the path and not just at its end.
    if (bundle.path.find(kBundleExt) != std::string::npos)
      throw PackError(dir, "a bundle folder name must not contain \".varn3d\" (it is stripped from bundle names)");
    // Keyed by name and type together: hero.prefab.json and hero.png can share a bundle, while
    // hero.wav and hero.ogg collide, both being the audio asset hero.
    std::map<std::pair<std::string, engine::BundleAssetType>, fs::path> seen;
    for (const auto& file : files) {
      ContentAsset asset = readAsset(file);
      auto [it, added] = seen.emplace(std::make_pair(asset.name, asset.type), file);
      if (!added)
        throw PackError(file, fmt::format("gives the same {} asset \"{}\" as {}", engine::bundleAssetTypeName(asset.type),
                                          asset.name, it->second.filename().string()));
      bundle.assets.push_back(std::move(asset));
    }
    bundles.push_back(std::move(bundle));
  }
  // The folders came sorted as paths, element by element; the bundles are put in plain text order
  // of their names.
  std::sort(bundles.begin(), bundles.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  for (const auto& file : listFiles(root, false)) throw PackError(file, "files directly in bundles/ belong to no bundle; put them in a folder");
  // Bundles are also addressed by file name alone; a later one shadows an earlier one.
  std::map<std::string, std::string> shortNames;
  for (const auto& bundle : bundles) {
    // The last path element: ui/icons and battle/icons both shorten to icons. This gives a warning
    // and no error, since the full names still differ.
    std::string shortName = fs::path(bundle.path).filename().string();
    auto [it, added] = shortNames.emplace(shortName, bundle.path);
    if (!added)
      engine::Log::warning(fmt::format("pack: bundles {} and {} share the short name \"{}\"; loads by short name get {}",
                                       it->second, bundle.path, shortName, bundle.path));
  }
  return bundles;
}

std::vector<ContentAsset> readLua(const fs::path& root) {
  std::vector<ContentAsset> scripts;
  std::map<std::string, fs::path> byFileName;
  // `root` must exist, because listFiles() throws for a missing folder; readContent() tests for it
  // first.
  for (const auto& file : listFiles(root, true)) {
    if (!engine::EndsWithIgnoreCase(file.filename().string(), ".lua")) throw PackError(file, "not a Lua script (.lua)");
    ContentAsset asset;
    asset.source = file;
    asset.type = engine::BundleAssetType::Text;
    // The folder is kept in the name: lua/ui/main.lua becomes ui/main.lua.bytes.
    asset.name = relativeName(file, root) + ".bytes";
    if (!isSafeRelativeName(asset.name) || !engine::isValidBundleName(asset.name)) throw PackError(file, "bad script name");
    asset.bytes = readFileBytes(file);
    // The script loader finds scripts by file name alone.
    auto [it, added] = byFileName.emplace(file.filename().string(), file);
    // Only a warning, as the asset names still differ: ui/main.lua and battle/main.lua are both
    // packed.
    if (!added)
      engine::Log::warning(fmt::format("pack: {} and {} have the same file name; scripts load one of them for both",
                                       it->second.string(), file.string()));
    scripts.push_back(std::move(asset));
  }
  return scripts;
}

std::vector<ContentFile> readTables(const fs::path& root) {
  std::vector<ContentFile> tables;
  // Not recursive: files in visible subfolders are passed over without a message, whereas a file
  // of another kind in the folder itself is an error.
  for (const auto& file : listFiles(root, false)) {
    std::string name = file.filename().string();
    // Case counts here, so a file ending in .DAT is refused.
    if (!name.ends_with(".dat")) throw PackError(file, "not a base-data table (.dat)");
    if (!isSafeRelativeName(name)) throw PackError(file, "bad table name");
    ContentFile table{name, readFileBytes(file)};
    // The client stops reading the archive at an empty entry.
    if (table.bytes.empty()) throw PackError(file, "empty table (the client stops reading base data at an empty entry)");
    tables.push_back(std::move(table));
  }
  return tables;
}

std::vector<ContentFile> readScenes(const fs::path& root) {
  std::vector<ContentFile> scenes;
  // Having no scene folder is allowed; pack() then has to supply the first scene from its options.
  if (!fs::exists(root)) return scenes;
  for (const auto& file : listFiles(root, false)) {
    std::string name = file.filename().string();
    if (!name.ends_with(".scene.json")) throw PackError(file, "not a scene file (.scene.json)");
    if (!isSafeRelativeName(name)) throw PackError(file, "bad scene file name");
    // The scene keeps its whole file name, which pack() compares with kFirstSceneName to see
    // whether the content brings its own first scene.
    ContentFile scene{name, readFileBytes(file)};
    std::string problem = checkSceneJson(asText(scene.bytes));
    if (!problem.empty()) throw PackError(file, problem);
    scenes.push_back(std::move(scene));
  }
  return scenes;
}

std::vector<ContentFile> readGameFiles(const fs::path& root) {
  std::vector<ContentFile> files;
  if (!fs::exists(root)) return files;
  // Files of any type are taken unchanged, with their subfolder in the name: game/maps/a.bin is
  // listed as maps/a.bin.
  for (const auto& file : listFiles(root, true)) {
    std::string name = relativeName(file, root);
    if (!isSafeRelativeName(name)) throw PackError(file, "bad file name");
    files.push_back({name, readFileBytes(file)});
  }
  return files;
}

}  // namespace

// Accepts names that stay below the folder they are appended to: a/b.txt passes, while /a, ../a,
// a//b and a/ do not. Spaces are refused only at the two ends of the whole name.
bool isSafeRelativeName(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == ' ' || name.back() == ' ') return false;
  size_t start = 0;
  // The comparison includes the end so that a trailing slash is seen: for "a/" the second round
  // starts at 2, the size of the name, and finds an empty segment.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view segment = name.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    start = end + 1;
  }
  // Read as unsigned so that bytes from 0x80 up, as in UTF-8 names, do not turn negative and fall
  // under the control-character test. "|" is refused because it separates the fields in files.txt.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F || c == '|' || c == '\\') return false;
  }
  return true;
}

std::string checkTemplateJson(std::string_view text) {
  std::string problem;
  json doc = parseJson(text, &problem);
  if (!problem.empty()) return problem;
  if (!doc.is_object()) return "an object template must be one JSON object";
  // The scene form with one object, as the engine reads templates: a template
  // may declare the tags and layers it uses.
  if (doc.contains("objects")) {
    if (auto objects = doc.find("objects"); !objects->is_array() || objects->size() != 1)
      return "an object template in the scene form holds exactly one object";
    // Hands over the whole text, which is parsed a second time, so that tags, layers and the
    // object get the same checks as in a scene.
    return checkSceneJson(text);
  }
  // The bare form starts like a top-level scene object, so a template without a name appears as #0
  // in messages.
  return checkObject(doc, "", 0, 0);
}

// Used for scene files, for templates in the scene form and by pack() for the host's first scene.
// An empty "objects" array passes.
std::string checkSceneJson(std::string_view text) {
  std::string problem;
  json doc = parseJson(text, &problem);
  if (!problem.empty()) return problem;
  if (!doc.is_object()) return "a scene must be a JSON object {\"objects\": [...]}";
  for (const auto& [key, value] : doc.items()) {
    // Only the container type of "tags" and "layers" is tested here, not what they contain.
    if (key == "tags" && !value.is_array()) return "\"tags\" must be an array of tag names";
    if (key == "layers" && !value.is_object()) return "\"layers\" must map layer names to numbers";
    if (key != "objects" && key != "tags" && key != "layers")
      return fmt::format("unknown field \"{}\" (a scene holds \"objects\", \"tags\" and \"layers\")", key);
  }
  auto objects = doc.find("objects");
  if (objects == doc.end() || !objects->is_array()) return "\"objects\" must be an array of objects";
  size_t i = 0;
  for (const auto& object : *objects) {
    problem = checkObject(object, "", i++, 0);
    if (!problem.empty()) return problem;
  }
  return "";
}

// The key and the folder name are separate arguments because the command line may override them;
// settings.abkey may even be unset.
std::string buildStatusJson(const ContentSettings& settings, int32_t key, const std::string& cdnDir) {
  ordered_json extras = ordered_json::parse(settings.statusExtras);
  ordered_json payload = ordered_json::object();
  // Keys in the order the client applies them.
  auto copy = [&](const char* name) {
    // A key that was not given is left out of the payload instead of being written as null.
    if (extras.contains(name)) payload[name] = extras[name];
  };
  copy("error");
  // Falls back to the resource version as text: a res_ver of 42 gives r_ver "42", while res_ver
  // itself stays a number.
  payload["r_ver"] = extras.contains("r_ver") ? extras["r_ver"] : ordered_json(std::to_string(settings.resVer));
  copy("content");
  copy("loading");
  copy("cdn_status");
  payload["abkey"] = key;
  copy("trial_ver");
  payload["ver"] = settings.ver;
  payload["res_ver"] = settings.resVer;
  copy("cdn_domain");
  copy("open_gameload");
  payload["cdn_dir"] = cdnDir;
  return payload.dump(2) + "\n";
}

std::string buildAppJson(const ContentSettings& settings) {
  ordered_json app;
  app["version"] = settings.appVersion;
  app["identifier"] = settings.identifier;
  app["versionCode"] = settings.versionCode;
  return app.dump(2) + "\n";
}

// The order of the calls matters: readDeps() and the Lua collision check both need the finished
// bundle list. Only content.json is required; each folder may be missing and then leaves its part
// empty.
Content readContent(const fs::path& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) throw PackError(dir, "not a content folder");
  Content content;
  content.dir = dir;
  const fs::path settingsFile = dir / "content.json";
  content.settings = readSettings(settingsFile);
  content.bundles = readBundles(dir / "bundles");
  readDeps(settingsFile, content.bundles);
  if (fs::exists(dir / "lua")) {
    // Set by the folder and not by its scripts, so an empty lua/ still takes pack() into its Lua
    // branch, where extraLuaAssets are added.
    content.hasLua = true;
    content.lua = readLua(dir / "lua");
    for (const auto& bundle : content.bundles) {
      // Such a folder would produce the resource name lua/game_lua.varn3d, the same as the Lua
      // bundle, and one would overwrite the other in the resource map of pack().
      if (bundle.path == "lua/game_lua") throw PackError(dir / "bundles" / "lua" / "game_lua", "collides with the Lua bundle built from lua/");
    }
  }
  if (fs::exists(dir / "basedata")) {
    // pack() goes by this flag and not by the number of tables.
    content.hasBasedata = true;
    content.tables = readTables(dir / "basedata");
  }
  content.scenes = readScenes(dir / "scene");
  content.gameFiles = readGameFiles(dir / "game");
  return content;
}

}  // namespace tools::packing
