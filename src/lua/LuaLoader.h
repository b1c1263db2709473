// LuaLoader: the script reader of the Lua host. In bundle mode (`beZip`,
// copied from AppConst::LuaBundleMode when the loader is made) every script
// comes from the opened Lua bundle as the text asset "<file>.lua.bytes",
// where <file> is the part of the name after its last "/": script file
// names must be unique across folders. Otherwise scripts are plain files in
// the search paths.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "lua/bind/FileReader.h"

namespace engine {
class AssetBundle;
}

class LuaLoader : public lua::FileReader {
 public:
  LuaLoader();

  bool beZip = false;
  // The opened script bundle (spelled so in the host); null until opened.
  std::shared_ptr<engine::AssetBundle> luaBunde;

  // A name the bundle lacks reads as nothing; so does any name in bundle
  // mode before the bundle is open.
  std::optional<std::string> ReadFile(const std::string& name) override;

  // "Logic/Game" -> "Game.lua.bytes"; "Main.lua" -> "Main.lua.bytes".
  static std::string AssetName(const std::string& name);
};
