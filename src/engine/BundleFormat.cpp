// Reader and writer of the bundle file layout described in BundleFormat.h.
#include "engine/BundleFormat.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <tuple>

namespace engine {

namespace {

// Numbers are assembled byte by byte, low byte first (0x34 0x12 reads as 0x1234), so the result
// depends neither on the host's byte order nor on alignment. The caller checks that enough bytes
// exist.
uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
// Each byte is widened before the shift; a byte of 0x80 or more shifted by 24 as a signed int
// would reach the sign bit.
uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
uint64_t get64(const uint8_t* p) { return uint64_t(get32(p)) | (uint64_t(get32(p + 4)) << 32); }

void put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  // Low byte first, the mirror of get32.
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Rounds up to a multiple of 8 and leaves multiples alone: 41 becomes 48, and 48 stays 48.
constexpr uint64_t alignUp8(uint64_t v) { return (v + 7) & ~uint64_t(7); }

bool fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

bool entryLess(const BundleEntry& a, const BundleEntry& b) {
  // The table order: name first, then the numeric type. It is strict, so an equal pair is not
  // "less", which lets the parser catch duplicates with the same test.
  return std::tie(a.name, a.type) < std::tie(b.name, b.type);
}

}  // namespace

const char* bundleAssetTypeName(BundleAssetType type) {
  switch (type) {
    case BundleAssetType::Template: return "template";
    case BundleAssetType::Text: return "text";
    case BundleAssetType::Sprite: return "sprite";
    case BundleAssetType::Texture: return "texture";
    case BundleAssetType::Audio: return "audio";
    case BundleAssetType::Font: return "font";
    case BundleAssetType::Material: return "material";
    case BundleAssetType::Shader: return "shader";
    case BundleAssetType::Manifest: return "manifest";
  }
  return "unknown";
}

bool isKnownBundleAssetType(uint8_t value) {
  // The test treats Template to Manifest as one unbroken range. A type numbered outside it is
  // refused by both the reader and the writer until these bounds change.
  return value >= uint8_t(BundleAssetType::Template) && value <= uint8_t(BundleAssetType::Manifest);
}

bool isValidBundleName(std::string_view name) {
  if (name.empty() || name.size() > kMaxBundleNameLength) return false;
  // Reading as unsigned matters: with a signed char, bytes of 0x80 and up, as in UTF-8 text, would
  // be negative and fail the control character test. Slashes and spaces are allowed.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

// The checks build on each other, so their order matters: the length comes before any header read,
// and each later subtraction is covered by an earlier bound. Names are copied into the layout, but
// payloads remain offsets into `bytes`, which the caller must keep.
std::optional<BundleLayout> parseBundleLayout(std::span<const uint8_t> bytes, std::string* error) {
  auto refuse = [&](std::string text) -> std::optional<BundleLayout> {
    fail(error, "bundle: " + std::move(text));
    return std::nullopt;
  };
  const uint64_t total = bytes.size();
  if (total < kBundleHeaderSize) return refuse(fmt::format("{} bytes is too short for a bundle header", total));
  const uint8_t* p = bytes.data();
  if (std::memcmp(p, kBundleMagic, sizeof kBundleMagic) != 0) {
    if (p[0] != 'U') return refuse(fmt::format("not a bundle (first byte 0x{:02x}; scrambled with another key?)", p[0]));
    return refuse("not a bundle (bad magic)");
  }
  const uint16_t version = get16(p + 8);
  if (version != kBundleFormatVersion)
    return refuse(fmt::format("unsupported format version {} (this build reads {})", version, kBundleFormatVersion));
  if (get16(p + 10) != 0) return refuse(fmt::format("unknown flags 0x{:04x}", get16(p + 10)));
  const uint32_t count = get32(p + 12);
  const uint64_t fileSize = get64(p + 16);
  const uint64_t stringsOffset = get64(p + 24);
  const uint32_t stringsSize = get32(p + 32);
  const uint16_t nameLength = get16(p + 36);
  if (get16(p + 38) != 0) return refuse("reserved header field is not zero");
  // The size must match exactly, so trailing extra bytes are refused as well as a truncated file.
  if (fileSize != total) return refuse(fmt::format("header says {} bytes, {} given (truncated?)", fileSize, total));
  // Dividing the space left after the header avoids a product of untrusted numbers. It also proves
  // that the whole table lies within the file, which the row reads below depend on.
  if (count > kMaxBundleAssets || count > (total - kBundleHeaderSize) / kBundleEntrySize)
    return refuse(fmt::format("asset count {} cannot fit in {} bytes", count, total));
  // The pool must start right where the table ends. With the count already bounded, this also
  // keeps stringsOffset within `total`, so the next subtraction cannot wrap.
  if (stringsOffset != kBundleHeaderSize + uint64_t(count) * kBundleEntrySize)
    return refuse(fmt::format("string pool offset {} does not follow the table", stringsOffset));
  if (stringsSize > total - stringsOffset)
    return refuse(fmt::format("string pool of {} bytes runs past the end", stringsSize));
  const uint64_t dataStart = alignUp8(stringsOffset + stringsSize);
  // The padding after the pool has to be present even when no payload follows: a pool ending at
  // byte 4501 needs a file of at least 4504 bytes.
  if (dataStart > total) return refuse("data area starts past the end");
  const std::string_view pool(reinterpret_cast<const char*>(p + stringsOffset), stringsSize);

  BundleLayout layout;
  // The bundle's name sits at the very start of the pool, so the header stores only its length.
  if (nameLength > stringsSize) return refuse("bundle name runs past the string pool");
  layout.name.assign(pool.substr(0, nameLength));
  if (!isValidBundleName(layout.name)) return refuse("bad bundle name");

  layout.entries.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = p + kBundleHeaderSize + uint64_t(i) * kBundleEntrySize;
    BundleEntry entry;
    entry.offset = get64(e);
    entry.size = get64(e + 8);
    const uint32_t nameOffset = get32(e + 16);
    const uint16_t entryNameLength = get16(e + 20);
    const uint8_t type = e[22];
    if (e[23] != 0) return refuse(fmt::format("asset {}: reserved field is not zero", i));
    if (!isKnownBundleAssetType(type)) return refuse(fmt::format("asset {}: unknown type {}", i, type));
    entry.type = BundleAssetType(type);
    if (entryNameLength == 0 || entryNameLength > kMaxBundleNameLength)
      return refuse(fmt::format("asset {}: name length {} out of range", i, entryNameLength));
    // Comparing with what remains after the offset avoids a 32-bit sum that could wrap. In a pool
    // of 100 bytes, offset 90 with length 10 passes and length 11 is refused.
    if (nameOffset > stringsSize || entryNameLength > stringsSize - nameOffset)
      return refuse(fmt::format("asset {}: name runs past the string pool", i));
    entry.name.assign(pool.substr(nameOffset, entryNameLength));
    if (!isValidBundleName(entry.name)) return refuse(fmt::format("asset {}: bad name", i));
    // The same pattern as for names, in 64 bits: the size is compared with the rest of the file,
    // never added to the offset first. An empty payload may sit exactly at the end.
    if (entry.offset < dataStart || entry.offset > total || entry.size > total - entry.offset)
      return refuse(fmt::format("asset '{}': payload at {}+{} lies outside the data area", entry.name, entry.offset,
                                entry.size));
    if (i > 0) {
      const BundleEntry& prev = layout.entries.back();
      // Each row must be strictly greater than the one before, so a repeated name and type fails
      // just like a misplaced row. Bundle lookups and name listing count on this order.
      if (!entryLess(prev, entry))
        return refuse(fmt::format("asset '{}' ({}): duplicate or out of order", entry.name,
                                  bundleAssetTypeName(entry.type)));
    }
    layout.entries.push_back(std::move(entry));
  }

  // Overlap check on payloads sorted by position; empty payloads occupy nothing.
  std::vector<const BundleEntry*> byOffset;
  // These pointers refer into layout.entries, which must not change until the overlap check is
  // finished.
  byOffset.reserve(layout.entries.size());
  for (const auto& entry : layout.entries) {
    if (entry.size > 0) byOffset.push_back(&entry);
  }
  std::sort(byOffset.begin(), byOffset.end(), [](auto* a, auto* b) { return a->offset < b->offset; });
  for (size_t i = 1; i < byOffset.size(); ++i) {
    // Once sorted, testing neighbours finds any overlap. A payload of 10 bytes at 64 ends at 74,
    // so one at 72 collides and one at 80 does not. Gaps are accepted, and the sum cannot wrap
    // because each payload was bounded by the file size above.
    if (byOffset[i - 1]->offset + byOffset[i - 1]->size > byOffset[i]->offset)
      return refuse(fmt::format("assets '{}' and '{}' overlap", byOffset[i - 1]->name, byOffset[i]->name));
  }
  return layout;
}

std::vector<uint8_t> writeBundle(std::string_view bundleName, std::vector<BundleWriteAsset> assets,
                                 std::string* error) {
  // Each failure returns an empty vector, while a written bundle has at least its header, so
  // emptiness alone tells the caller which happened.
  if (!isValidBundleName(bundleName)) {
    fail(error, fmt::format("bad bundle name '{}'", bundleName));
    return {};
  }
  if (assets.size() > kMaxBundleAssets) {
    fail(error, fmt::format("too many assets ({})", assets.size()));
    return {};
  }
  // The parser demands this order, so callers may pass assets in any order. The vector was taken
  // by value, and sorting it leaves the caller's own copy alone.
  std::stable_sort(assets.begin(), assets.end(), [](const BundleWriteAsset& a, const BundleWriteAsset& b) {
    return std::tie(a.name, a.type) < std::tie(b.name, b.type);
  });
  // The pool is the bundle name followed by the asset names in table order, with no separators or
  // terminators, so its size is the plain sum of the lengths.
  uint64_t poolSize = bundleName.size();
  for (size_t i = 0; i < assets.size(); ++i) {
    const auto& asset = assets[i];
    if (!isValidBundleName(asset.name)) {
      fail(error, fmt::format("bad asset name '{}'", asset.name));
      return {};
    }
    if (!isKnownBundleAssetType(uint8_t(asset.type))) {
      fail(error, fmt::format("asset '{}': unknown type {}", asset.name, int(asset.type)));
      return {};
    }
    // Sorting has made equal pairs neighbours, so one comparison per asset finds every duplicate.
    // The same name with a different type is allowed.
    if (i > 0 && assets[i - 1].name == asset.name && assets[i - 1].type == asset.type) {
      fail(error, fmt::format("duplicate asset '{}' ({})", asset.name, bundleAssetTypeName(asset.type)));
      return {};
    }
    poolSize += asset.name.size();
  }
  // Rows and header store pool positions and size in 32 bits; past this limit the casts below
  // would cut them off.
  if (poolSize > UINT32_MAX) {
    fail(error, "asset names too long in total");
    return {};
  }

  const uint64_t stringsOffset = kBundleHeaderSize + uint64_t(assets.size()) * kBundleEntrySize;
  uint64_t cursor = alignUp8(stringsOffset + poolSize);
  std::vector<uint64_t> offsets(assets.size());
  for (size_t i = 0; i < assets.size(); ++i) {
    offsets[i] = cursor;
    // Each payload starts on a multiple of 8: one of 10 bytes at 64 ends at 74 and the next begins
    // at 80. An empty asset shares its offset with the one after it, which the parser's overlap
    // check permits.
    cursor = alignUp8(cursor + assets[i].bytes.size());
  }
  // The last payload needs no trailing padding.
  uint64_t fileSize = assets.empty() ? alignUp8(stringsOffset + poolSize)
                                     : offsets.back() + assets.back().bytes.size();

  // The zero fill is part of the format: it supplies the flags, the reserved fields in the header
  // and rows, and the padding, none of which is written below. The parser refuses non-zero flags
  // or reserved fields.
  std::vector<uint8_t> out(fileSize, 0);
  uint8_t* p = out.data();
  std::memcpy(p, kBundleMagic, sizeof kBundleMagic);
  put16(p + 8, kBundleFormatVersion);
  put32(p + 12, uint32_t(assets.size()));
  put64(p + 16, fileSize);
  put64(p + 24, stringsOffset);
  put32(p + 32, uint32_t(poolSize));
  put16(p + 36, uint16_t(bundleName.size()));

  uint8_t* pool = p + stringsOffset;
  std::memcpy(pool, bundleName.data(), bundleName.size());
  // Starts just past the bundle name and advances by each asset name, so it ends at poolSize.
  // Names must be copied in the order they were counted.
  uint32_t nameCursor = uint32_t(bundleName.size());
  for (size_t i = 0; i < assets.size(); ++i) {
    const auto& asset = assets[i];
    uint8_t* e = p + kBundleHeaderSize + i * kBundleEntrySize;
    put64(e, offsets[i]);
    put64(e + 8, asset.bytes.size());
    put32(e + 16, nameCursor);
    put16(e + 20, uint16_t(asset.name.size()));
    e[22] = uint8_t(asset.type);
    std::memcpy(pool + nameCursor, asset.name.data(), asset.name.size());
    nameCursor += uint32_t(asset.name.size());
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!asset.bytes.empty()) std::memcpy(p + offsets[i], asset.bytes.data(), asset.bytes.size());
  }
  return out;
}

}  // namespace engine
