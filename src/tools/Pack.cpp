// `velmor pack`: builds the resources from a content folder and writes the
// CDN tree, the package folder, the .apk and the status payload into a
// temporary folder beside OUT, which then takes OUT's place.
#include "tools/Pack.h"

#include "lua/bind/Bootstrap.h"

#include <fmt/format.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "engine/BundleFormat.h"
#include "engine/BundleManifest.h"
#include "engine/BundleScramble.h"
#include "engine/Log.h"
#include "tools/PackContent.h"
#include "tools/PackCrypto.h"
#include "tools/PackZip.h"

namespace fs = std::filesystem;

namespace tools {

namespace {

using packing::PackError;
using Bytes = std::vector<uint8_t>;

// Builds the complete output tree from a content folder. pack() checks options and paths, has
// readContent() load the folder, and collects the resources in one name-to-bytes map; the file
// lists, the CDN tree, the package folder and the archive are all written from that map, so their
// names, hashes and sizes agree. TreeWriter writes below a TempFolder, and moveIntoPlace() puts
// the finished tree at the output path at the end. The helpers report failure by throwing
// PackError, which pack() turns into result.error.
constexpr char kLuaBundle[] = "lua/game_lua.varn3d";
constexpr char kLuaSignature[] = "lua/game_lua.varn3d.sig";
constexpr char kBaseData[] = "basedata.txt";

// The result is a view into `text`, so the string must outlive it. A temporary lasts until the end
// of the full expression, which is enough for a direct tree.write() call.
std::span<const uint8_t> asBytes(const std::string& text) {
  return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Removes the temporary folder unless it was moved into place.
class TempFolder {
 public:
  // Made in the output's own parent folder so that the final rename stays within one file system;
  // the parent must already exist. mkdtemp() fills in the six X characters in place, so `pattern`
  // holds the real name afterwards: for /a/game that is /a/.game.pack- and six characters.
  explicit TempFolder(const fs::path& out) {
    std::string pattern = (out.parent_path() / ("." + out.filename().string() + ".pack-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw PackError(out.parent_path(), fmt::format("cannot create a temporary folder: {}", std::strerror(errno)));
    path_ = pattern;
  }
  // Also runs while a PackError unwinds the stack, so it uses the non-throwing remove_all() and
  // ignores a failed cleanup.
  ~TempFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  void release() { path_.clear(); }

 private:
  // Empty after release(), which turns the destructor into a no-op.
  fs::path path_;
};

// Writes into the temporary tree; errors name the file as it would appear in OUT.
class TreeWriter {
 public:
  TreeWriter(fs::path temp, fs::path out) : temp_(std::move(temp)), out_(std::move(out)) {}

  fs::path temp(const std::string& relative) const { return temp_ / relative; }
  // Swaps the temporary root for the output root, so a failure on status.json in the temporary
  // folder is reported as status.json under OUT.
  fs::path shown(const fs::path& tempPath) const { return out_ / tempPath.lexically_relative(temp_); }

  void write(const std::string& relative, std::span<const uint8_t> bytes) const {
    fs::path path = temp(relative);
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) throw PackError(shown(path.parent_path()), fmt::format("cannot create folder: {}", ec.message()));
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw PackError(shown(path), fmt::format("cannot write: {}", std::strerror(errno)));
    // An empty span may carry a null pointer, so fwrite() is skipped; the file is still created,
    // with no content.
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The call stands left of && so that it runs even when `ok` is already false. The same holds
    // for fclose() below, which must run in every case to release the handle.
    ok = std::fflush(f) == 0 && ok;
    int err = errno;
    ok = std::fclose(f) == 0 && ok;
    if (!ok) throw PackError(shown(path), fmt::format("cannot write: {}", std::strerror(err ? err : errno)));
  }

  void zip(const std::string& relative, std::vector<packing::ZipEntry> entries) const {
    fs::path path = temp(relative);
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::string problem = packing::writeZip(path.string(), std::move(entries));
    if (!problem.empty()) throw PackError(shown(path), "cannot write zip: " + problem);
  }

 private:
  fs::path temp_;
  fs::path out_;
};

Bytes readWhole(const fs::path& path, const fs::path& shownAs) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw PackError(shownAs, fmt::format("cannot read: {}", std::strerror(errno)));
  Bytes bytes;
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  // fread() returns 0 at the end of the file and on an error alike; ferror() tells them apart and
  // has to be asked before the handle is closed.
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) throw PackError(shownAs, "cannot read");
  return bytes;
}

Bytes buildBundle(const std::string& name, const std::vector<engine::BundleWriteAsset>& assets, const fs::path& shownAs) {
  std::string problem;
  Bytes bytes = engine::writeBundle(name, assets, &problem);
  if (bytes.empty()) throw PackError(shownAs, "cannot build bundle: " + problem);
  return bytes;
}

std::vector<engine::BundleWriteAsset> writeAssets(const std::vector<packing::ContentAsset>& assets) {
  std::vector<engine::BundleWriteAsset> out;
  for (const auto& asset : assets) out.push_back({asset.name, asset.type, asset.bytes});
  return out;
}

// One line per resource: name, MD5 of the stored bytes and size, separated by "|". The map keeps
// the lines in name order, which makes the text repeatable. A non-null `only` restricts the lines
// to the names it holds.
std::string filesTxt(const std::map<std::string, Bytes>& resources, const std::set<std::string>* only) {
  std::string text;
  for (const auto& [name, bytes] : resources) {
    if (only && !only->count(name)) continue;
    text += fmt::format("{}|{}|{}\n", name, packing::md5Hex(bytes), bytes.size());
  }
  return text;
}

// An existing OUT is replaced only when it is empty or a previous pack output:
// pointing --out at some other folder must not delete it.
void checkReplaceable(const fs::path& out) {
  std::error_code ec;
  // symlink_status() looks at the entry itself: a dangling link counts as existing, and a link to
  // a folder is refused by the next test instead of being replaced.
  if (!fs::exists(fs::symlink_status(out, ec))) return;
  if (!fs::is_directory(fs::symlink_status(out, ec))) throw PackError(out, "exists and is not a folder");
  if (fs::is_empty(out, ec)) return;
  // Every finished pack has these three entries at its top level, so together they identify an
  // earlier output.
  if (fs::is_regular_file(out / "status.json") && fs::is_directory(out / "cdn") && fs::is_directory(out / "package")) return;
  throw PackError(out, "exists and is not a pack output; refusing to replace it");
}

// Puts the finished tree in OUT's place: one atomic swap where the file
// system allows it, else two renames.
void moveIntoPlace(TempFolder& temp, const fs::path& out) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(out, ec))) {
    // With nothing at the output path a plain rename is enough. Afterwards the temporary path is
    // gone, so the guard has nothing left to remove.
    if (::rename(temp.path().c_str(), out.c_str()) != 0) throw PackError(out, fmt::format("cannot create: {}", std::strerror(errno)));
    temp.release();
    return;
  }
  if (::renameat2(AT_FDCWD, temp.path().c_str(), AT_FDCWD, out.c_str(), RENAME_EXCHANGE) == 0) {
    return;  // the temporary path now holds the old output; TempFolder removes it
  }
  // The fallback when the exchange is not possible. The old output has to step aside first because
  // rename() cannot replace a folder that is not empty; between the two renames the output path
  // does not exist for a moment.
  fs::path old = temp.path().string() + ".old";
  if (::rename(out.c_str(), old.c_str()) != 0) throw PackError(out, fmt::format("cannot replace: {}", std::strerror(errno)));
  if (::rename(temp.path().c_str(), out.c_str()) != 0) {
    // Saved before the rename that puts the old output back, since that call may overwrite errno.
    int err = errno;
    ::rename(old.c_str(), out.c_str());
    throw PackError(out, fmt::format("cannot replace: {}", std::strerror(err)));
  }
  temp.release();
  // The new tree is already in place, so a failure to delete the old one is not reported as a
  // failed pack.
  fs::remove_all(old, ec);
}

// A trailing slash survives normalisation as an empty file name, so /a/out/ is cut to /a/out;
// TempFolder needs both the name and the parent. The root folder stays the root and is refused by
// pack().
fs::path normalOut(const std::string& outDir) {
  fs::path out = fs::absolute(outDir).lexically_normal();
  if (out.filename().empty()) out = out.parent_path();
  return out;
}

// Compares path text only, so both paths must be resolved beforehand. /a/b against /a gives "b"
// and counts as inside, /c against /a gives "../c" and does not; equal paths give "." and count as
// inside.
bool inside(const fs::path& child, const fs::path& parent) {
  auto rel = child.lexically_relative(parent);
  return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

// Works in stages: options and paths, content, resources in memory, then the temporary tree.
// Whatever stands at the output path is changed only by moveIntoPlace(), so an error before that
// leaves an earlier output as it was, and result.ok is set only after the move.
PackResult pack(const PackOptions& options) {
  PackResult result;
  try {
    if (options.contentDir.empty()) throw PackError("CONTENT", "no content folder given");
    if (options.outDir.empty()) throw PackError("--out", "no output folder given");
    const fs::path contentDir = fs::absolute(options.contentDir).lexically_normal();
    const fs::path out = normalOut(options.outDir);
    if (out == out.root_path()) throw PackError(out, "cannot be the root folder");
    std::error_code ec;
    // Resolves links in the part of each path that exists, so an output reached through a link
    // into the content is still noticed. The output itself need not exist yet.
    const fs::path realContent = fs::weakly_canonical(contentDir, ec);
    const fs::path realOut = fs::weakly_canonical(out, ec);
    // Both directions matter: an output inside the content could be read as input by the next
    // pack, and content inside the output would be deleted when the output is replaced.
    if (inside(realOut, realContent) || inside(realContent, realOut))
      throw PackError(out, fmt::format("output and content folder {} must not contain each other", contentDir.string()));

    packing::Content content = packing::readContent(contentDir);
    const fs::path settingsFile = contentDir / "content.json";
    const auto& settings = content.settings;

    if (!options.key && !settings.abkey) throw PackError(settingsFile, "missing \"abkey\" (or give --key)");
    const int32_t key = options.key ? *options.key : *settings.abkey;
    std::string cdnDir = options.cdnDir.empty() ? settings.cdnDir : options.cdnDir;
    if (cdnDir.empty()) throw PackError(settingsFile, "missing \"cdn_dir\" (or give --cdn-dir)");
    // The name becomes part of the path under cdn/assets/, where a ".." segment would lead the
    // writes out of the tree.
    if (!packing::isSafeRelativeName(cdnDir))
      throw PackError(options.cdnDir.empty() ? settingsFile : fs::path("--cdn-dir"), fmt::format("bad CDN folder name \"{}\"", cdnDir));

    std::string signingKey;
    if (!options.signKeyFile.empty()) {
      Bytes pem = readWhole(options.signKeyFile, options.signKeyFile);
      signingKey.assign(pem.begin(), pem.end());
    }

    // Resources by their manifest name, as stored.
    std::map<std::string, Bytes> resources;
    engine::AssetBundleManifest manifest;
    for (const auto& bundle : content.bundles) {
      Bytes bytes = buildBundle(bundle.fileName(), writeAssets(bundle.assets), contentDir / "bundles" / bundle.path);
      // Scrambling comes before the bytes enter the map, so the hash and size in files.txt
      // describe the stored form.
      engine::ScrambleInPlace(bytes, key);
      manifest.addBundle(bundle.fileName(), bundle.deps);
      resources[bundle.fileName()] = std::move(bytes);
    }

    if (content.hasLua) {
      auto assets = writeAssets(content.lua);
      std::set<std::string> names;
      for (const auto& asset : assets) names.insert(asset.name);
      for (const auto& [name, text] : options.extraLuaAssets) {
        // `names` starts with the content's own scripts, so a failed insert means either a clash
        // with one of them or a name given twice in extraLuaAssets.
        if (!names.insert(name).second) throw PackError(contentDir / "lua" / name, "collides with a script the packer adds");
        assets.push_back({name, engine::BundleAssetType::Text, asBytes(text)});
      }
      Bytes bytes = buildBundle(kLuaBundle, assets, contentDir / "lua");
      engine::ScrambleInPlace(bytes, key);
      manifest.addBundle(kLuaBundle, {});
      if (!signingKey.empty()) {
        std::string problem;
        // Must stay between the scrambling and the std::move() below: earlier it would sign the
        // plain bytes, later `bytes` would already be moved from. The signature becomes a resource
        // but gets no manifest entry.
        Bytes signature = packing::signEd25519(signingKey, bytes, &problem);
        if (signature.empty()) throw PackError(options.signKeyFile, problem);
        resources[kLuaSignature] = std::move(signature);
      }
      resources[kLuaBundle] = std::move(bytes);
    } else if (!signingKey.empty()) {
      throw PackError(contentDir / "lua", "missing: --sign-key signs the Lua bundle, and there are no scripts");
    }

    {
      std::string problem;
      // Serialized after the last addBundle() call, so the manifest covers the content bundles and
      // the Lua bundle but not itself.
      std::string payload = manifest.serialize(&problem);
      if (payload.empty()) throw PackError(settingsFile, "deps: " + problem);
      // Stored plain: the manifest bundle is loaded without descrambling.
      resources[engine::kManifestBundleName] = buildBundle(
          engine::kManifestBundleName,
          {{engine::kManifestAssetName, engine::BundleAssetType::Manifest, asBytes(payload)}}, settingsFile);
    }

    // The package's scenes: the content's, and the host's first scene unless
    // the content replaces it. Without one the package could not boot.
    std::vector<packing::ContentFile> scenes = content.scenes;
    const bool ownFirstScene = std::any_of(scenes.begin(), scenes.end(),
                                           [](const packing::ContentFile& scene) { return scene.name == kFirstSceneName; });
    if (!ownFirstScene) {
      if (options.firstScene.empty())
        throw PackError(contentDir / "scene", fmt::format("no first scene {}: the package could not boot", kFirstSceneName));
      if (std::string problem = packing::checkSceneJson(options.firstScene); !problem.empty())
        throw PackError(fmt::format("the first scene {}", kFirstSceneName), problem);
      scenes.push_back({kFirstSceneName, Bytes(options.firstScene.begin(), options.firstScene.end())});
      // The scenes read from the content are already sorted; sorting again gives the added scene
      // its place by name, so the archive order does not depend on where a scene came from.
      std::sort(scenes.begin(), scenes.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    }

    const fs::path parent = out.parent_path();
    fs::create_directories(parent, ec);
    if (ec) throw PackError(parent, fmt::format("cannot create folder: {}", ec.message()));
    // Checked before the temporary folder is made, so a refused output leaves nothing to clean up.
    checkReplaceable(out);
    // From here on, any exception removes the partial tree as this object goes out of scope.
    TempFolder temp(out);
    TreeWriter tree(temp.path(), out);

    if (content.hasBasedata) {
      std::vector<packing::ZipEntry> entries;
      for (const auto& table : content.tables) entries.push_back({table.name, table.bytes});
      // The archive is written to a scratch file and read back because the resource map needs its
      // bytes. The work folder must be gone before the move, or it would end up in the output.
      tree.zip("work/basedata.txt", std::move(entries));
      resources[kBaseData] = readWhole(tree.temp("work/basedata.txt"), contentDir / "basedata");
      fs::remove_all(tree.temp("work"), ec);
    }

    for (const auto& [name, bytes] : resources) {
      if (bytes.size() > size_t(INT32_MAX)) throw PackError(name, "larger than files.txt sizes can carry (2 GiB)");
    }

    // Which resources ship in the package.
    std::set<std::string> packaged;
    // No list ships every resource; an empty list ships none.
    if (settings.package) {
      for (const auto& name : *settings.package) {
        if (!resources.count(name)) throw PackError(settingsFile, fmt::format("package: no resource \"{}\"", name));
        packaged.insert(name);
        // Naming the Lua bundle brings its signature along, so the package never carries the
        // bundle without the signature that was made for it.
        if (name == kLuaBundle && resources.count(kLuaSignature)) packaged.insert(kLuaSignature);
      }
    } else {
      for (const auto& [name, bytes] : resources) packaged.insert(name);
    }
    for (const auto& file : content.gameFiles) {
      // Game files and resources meet in the same StreamingAssets folder: a bundle folder game/x
      // and a game file x.varn3d would both become game/x.varn3d. Resources left out of the
      // package count too.
      if (resources.count("game/" + file.name)) throw PackError(contentDir / "game" / file.name, "collides with a resource of the same name");
    }

    const std::string cdnFiles = filesTxt(resources, nullptr);
    const std::string packageFiles = filesTxt(resources, &packaged);
    const std::string cdnRoot = "cdn/assets/" + cdnDir + "/StreamingAssets/";
    tree.write(cdnRoot + "files.txt", asBytes(cdnFiles));
    for (const auto& [name, bytes] : resources) tree.write(cdnRoot + name, bytes);

    const std::string appJson = packing::buildAppJson(settings);
    tree.write("package/app.json", asBytes(appJson));
    for (const auto& scene : scenes) tree.write("package/" + scene.name, scene.bytes);
    tree.write("package/StreamingAssets/files.txt", asBytes(packageFiles));
    // operator[] adds nothing here, since every name in `packaged` was taken from the map or
    // checked against it.
    for (const auto& name : packaged) tree.write("package/StreamingAssets/" + name, resources[name]);
    for (const auto& file : content.gameFiles) tree.write("package/StreamingAssets/game/" + file.name, file.bytes);

    // Repeats the package folder written above with assets/ in place of StreamingAssets/, so a
    // change to one list has to be made in the other.
    std::vector<packing::ZipEntry> apk;
    apk.push_back({"app.json", asBytes(appJson)});
    for (const auto& scene : scenes) apk.push_back({scene.name, scene.bytes});
    apk.push_back({"assets/files.txt", asBytes(packageFiles)});
    for (const auto& name : packaged) apk.push_back({"assets/" + name, resources[name]});
    for (const auto& file : content.gameFiles) apk.push_back({"assets/game/" + file.name, file.bytes});
    tree.zip("package.apk", std::move(apk));

    tree.write("status.json", asBytes(packing::buildStatusJson(settings, key, cdnDir)));

    moveIntoPlace(temp, out);
    result.ok = true;
    for (const auto& [name, bytes] : resources) result.resources.push_back(name);
  } catch (const PackError& e) {
    result.error = e.what();
  } catch (const std::exception& e) {
    result.error = fmt::format("pack: {}", e.what());
  }
  return result;
}

// Works on a copy because the bootstrap scripts are appended to the options; a direct call of
// pack() does not add them.
int runPack(const PackOptions& given) {
  // Every Lua bundle the client runs carries the binding layer's bootstrap.
  PackOptions options = given;
  for (auto& asset : lua::BootstrapLuaAssets()) options.extraLuaAssets.push_back(std::move(asset));
  PackResult result = pack(options);
  if (!result.ok) {
    engine::Log::error("pack failed: " + result.error);
    return 1;
  }
  engine::Log::info(fmt::format("pack: wrote {} ({} resources)", normalOut(options.outDir).string(), result.resources.size()));
  return 0;
}

}  // namespace tools
