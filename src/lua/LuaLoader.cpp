// LuaLoader: scripts from the Lua bundle or from the search paths.
#include "lua/LuaLoader.h"

#include "engine/Bundle.h"
#include "core/AppConst.h"

// Picks the source of scripts once, when the loader is made, so changing the setting later does
// not affect an existing loader. In bundle mode a lookup drops the folders and reads a text asset.
LuaLoader::LuaLoader() : beZip(AppConst::LuaBundleMode) {}

std::string LuaLoader::AssetName(const std::string& name) {
  const size_t slash = name.find_last_of('/');
  const std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
  return WithLuaExtension(file) + ".bytes";
}

std::optional<std::string> LuaLoader::ReadFile(const std::string& name) {
  if (!beZip) return FileReader::ReadFile(name);
  // An unloaded bundle counts as no bundle.
  if (!luaBunde || luaBunde->isUnloaded()) return std::nullopt;
  auto asset = luaBunde->LoadAsset(AssetName(name), engine::BundleAssetType::Text);
  if (!asset) return std::nullopt;
  return std::string(asset->text());
}
