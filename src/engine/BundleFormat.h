// The bundle file: our own container of named, typed assets. This header is
// the format's documentation; BundleFormat.cpp holds the only reader and
// writer of the raw layout.
//
// Layout, version 1. All integers little-endian; offsets absolute from byte 0.
//
//   offset size  field
//   0      8     magic "UVBNDL\r\n"  (first byte 'U': plain, unscrambled data
//                                      starts with 'U'; "\r\n" catches text-mode
//                                      mangling)
//   8      2     format version (1)
//   10     2     flags (0; any other value is refused)
//   12     4     asset count N
//   16     8     file size (must equal the number of bytes given)
//   24     8     strings offset S (must be 40 + 24*N: the string pool follows
//                the table)
//   32     4     strings size
//   36     2     bundle name length (the name is the first bytes of the pool)
//   38     2     reserved (0)
//   40     24*N  asset table, one entry per asset:
//                  +0  8  data offset
//                  +8  8  data size
//                  +16 4  name offset, relative to S
//                  +20 2  name length
//                  +22 1  asset type (BundleAssetType)
//                  +23 1  reserved (0)
//   S      ...   string pool: UTF-8 names, not terminated
//   D      ...   data area, D = S + strings size rounded up to 8; payloads
//                start on 8-byte boundaries, zero padding between them
//
// Names are 1..kMaxBundleNameLength bytes without control characters. The
// table is sorted by (name, type); a (name, type) pair occurs once. Payloads
// lie inside the data area and never overlap (empty payloads are allowed).
//
// Payloads by type: object templates, materials and the manifest are JSON
// text; text assets and shaders are their file's bytes; sprites and textures
// are PNG files; audio clips are WAV or Ogg files; fonts are TTF/OTF files.
// The manifest bundle is named "StreamingAssets" and holds one asset,
// "AssetBundleManifest", of type Manifest (see BundleManifest.h).
//
// The writer is deterministic: same name and assets give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class BundleAssetType : uint8_t {
  Template = 1,  // object template (*.prefab.json)
  Text = 2,      // text asset (*.txt, *.bytes, *.json, Lua scripts)
  Sprite = 3,    // PNG shown as a sprite; also loads as a texture
  Texture = 4,   // PNG
  Audio = 5,     // audio clip (WAV, Ogg)
  Font = 6,      // TTF, OTF
  Material = 7,  // *.mat.json
  Shader = 8,    // shader source
  Manifest = 9,  // the bundle manifest
};

// "template", "text", ... ; "unknown" for values outside the enum.
const char* bundleAssetTypeName(BundleAssetType type);
bool isKnownBundleAssetType(uint8_t value);

inline constexpr char kBundleMagic[8] = {'U', 'V', 'B', 'N', 'D', 'L', '\r', '\n'};
inline constexpr uint16_t kBundleFormatVersion = 1;
inline constexpr size_t kBundleHeaderSize = 40;
inline constexpr size_t kBundleEntrySize = 24;
inline constexpr size_t kMaxBundleNameLength = 1024;
inline constexpr uint32_t kMaxBundleAssets = 1u << 20;

// One asset as the table describes it.
struct BundleEntry {
  std::string name;
  BundleAssetType type = BundleAssetType::Text;
  uint64_t offset = 0;
  uint64_t size = 0;
};

struct BundleLayout {
  std::string name;
  std::vector<BundleEntry> entries;  // table order
};

// Checks every field of the header and table against `bytes`. On any lie
// (offsets past the end, counts that cannot fit, overlapping payloads, bad
// names, unknown types, duplicates) returns nullopt and a one-line reason.
std::optional<BundleLayout> parseBundleLayout(std::span<const uint8_t> bytes, std::string* error = nullptr);

// An asset to write. The payload is referenced, not copied, until write().
struct BundleWriteAsset {
  std::string name;
  BundleAssetType type = BundleAssetType::Text;
  std::span<const uint8_t> bytes;
};

// Builds a bundle file. Assets are sorted by (name, type) so that input order
// does not change the output. Returns an empty vector and `error` for a bad
// name, an unknown type or a duplicate (name, type).
std::vector<uint8_t> writeBundle(std::string_view bundleName, std::vector<BundleWriteAsset> assets,
                                 std::string* error = nullptr);

// Whether `name` is acceptable as a bundle or asset name.
bool isValidBundleName(std::string_view name);

}  // namespace engine
