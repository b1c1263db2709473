// `velmor pack`: turns a content folder into what the host consumes: bundles
// in our format (scrambled with the bundle key), the bundle manifest, the Lua
// bundle, the base-data zip, files.txt, the CDN tree, the package folder and
// its .apk, and the status payload.
//
//   OUT/cdn/assets/<cdn_dir>/StreamingAssets/   files.txt and every resource
//   OUT/package/                                 app.json, the first scene main.scene.json,
//                                                content/scene/*.scene.json,
//                                                StreamingAssets/ (files.txt, the packaged
//                                                resources, content/game/** as game/)
//   OUT/package.apk                              app.json, scenes, assets/<the same StreamingAssets>
//   OUT/status.json                              the status payload (the map served under "d"):
//                                                r_ver (res_ver as text unless given), abkey, ver,
//                                                res_ver, cdn_dir, and the optional payload keys
//                                                content.json gives (error, content, loading,
//                                                cdn_status, trial_ver, cdn_domain, open_gameload)
//
// Resources: "<path>.varn3d" per bundles/<path>/ folder, "lua/game_lua.varn3d"
// (from lua/**, assets "<relative path>.lua.bytes"), the manifest bundle
// "StreamingAssets", "basedata.txt", and with a signing key
// "lua/game_lua.varn3d.sig": the 64-byte Ed25519 signature of the Lua bundle
// file exactly as stored (scrambled). The manifest bundle is stored plain: it
// is loaded without descrambling.
//
// Assets of a bundle folder, by file name (the asset name drops the suffix,
// except for text assets, which keep their whole file name):
//   *.prefab.json template (checked as JSON of the OBJECT form), *.mat.json
//   material, *.png sprite, *.tex.png texture, *.txt/*.bytes/*.json text,
//   *.wav/*.ogg audio, *.ttf/*.otf font, *.shader shader.
// Other files are an error; hidden files (".name") are skipped everywhere.
//
// The first scene belongs to the host: every package gets the host's own
// main.scene.json (FirstScene.h) unless content/scene/ has a main.scene.json,
// which then replaces it; other scene files join it. A package without a
// first scene is refused.
//
// The output is deterministic, and written into a temporary folder beside OUT
// that replaces OUT only when everything succeeded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/FirstScene.h"

namespace tools {

struct PackOptions {
  std::string contentDir;              // CONTENT (positional)
  std::string outDir;                  // --out OUT
  std::optional<int32_t> key;          // --key N: bundle key (low 8 bits used); default content.json "abkey"
  std::string cdnDir;                  // --cdn-dir NAME; default content.json "cdn_dir"
  std::string signKeyFile;             // --sign-key FILE: Ed25519 private key, PEM
  // Extra text assets for the Lua bundle (name, text), e.g. the binding
  // layer's bootstrap script; a name that content/lua also produces is an error.
  std::vector<std::pair<std::string, std::string>> extraLuaAssets;
  // The first scene packed when content/scene/ has no main.scene.json: the
  // host's own. Empty: none, and such a content is refused.
  std::string firstScene = std::string(hostFirstScene());
};

struct PackResult {
  bool ok = false;
  std::string error;  // names the offending file
  // The resource names that files.txt lists.
  std::vector<std::string> resources;
};

PackResult pack(const PackOptions& options);

// pack() for the CLI: logs the outcome; 0 on success, 1 on failure.
int runPack(const PackOptions& options);

}  // namespace tools
