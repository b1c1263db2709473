// Tag and layer tables, process-wide.
#include "engine/TagsAndLayers.h"

#include <algorithm>
#include <array>

#include "engine/Log.h"

namespace engine {

namespace {
// Keeps two process-wide tables: a growing list of tags and 32 layer slots, where a layer's number
// is its index. Both start from built-in entries and go back to them on reset. Layer names are
// resolved by searching the slots, and masks are built from those numbers, one bit per layer.
std::vector<std::string> builtinTags() { return {"Untagged", "MainCamera"}; }

std::vector<std::string>& tagList() {
  static std::vector<std::string> tags = builtinTags();
  return tags;
}

std::array<std::string, 32> builtinLayers() {
  std::array<std::string, 32> names;
  names[0] = "Default";
  names[1] = "TransparentFX";
  names[2] = "Ignore Raycast";
  names[4] = "Water";
  names[5] = "UI";
  return names;
}

std::array<std::string, 32>& layerNames() {
  static std::array<std::string, 32> names = builtinLayers();
  return names;
}
}  // namespace

namespace Tags {
bool isDefined(const std::string& tag) {
  auto& t = tagList();
  return std::find(t.begin(), t.end(), tag) != t.end();
}

bool declare(const std::string& tag) {
  if (tag.empty()) {
    Log::error("a tag needs a name");
    return false;
  }
  // Declaring a known tag again succeeds without adding a second entry.
  if (!isDefined(tag)) tagList().push_back(tag);
  return true;
}

std::vector<std::string> all() { return tagList(); }
void reset() { tagList() = builtinTags(); }
}  // namespace Tags

int LayerMask::NameToLayer(const std::string& name) {
  // Unused slots hold empty strings, so without this an empty name would match slot 3.
  if (name.empty()) return -1;
  auto& names = layerNames();
  for (int i = 0; i < 32; ++i)
    if (names[static_cast<size_t>(i)] == name) return i;
  return -1;
}

std::string LayerMask::LayerToName(int layer) {
  if (layer < 0 || layer > 31) return "";
  return layerNames()[static_cast<size_t>(layer)];
}

int LayerMask::GetMask(std::initializer_list<std::string> names) {
  return GetMask(std::vector<std::string>(names));
}

int LayerMask::GetMask(const std::vector<std::string>& names) {
  int mask = 0;
  for (auto& n : names)
    if (int layer = NameToLayer(n); layer >= 0) mask |= 1 << layer;
  return mask;
}

bool LayerMask::define(const std::string& name, int layer) {
  if (layer < 0 || layer > 31 || name.empty()) {
    Log::error("layer \"" + name + "\" needs a name and an index in 0..31, not " + std::to_string(layer));
    return false;
  }
  auto builtin = builtinLayers();
  auto& names = layerNames();
  const size_t at = static_cast<size_t>(layer);
  // Built-in slots cannot be renamed; defining one with its own name succeeds and changes nothing.
  if (!builtin[at].empty()) {
    if (builtin[at] == name) return true;
    Log::error("layer " + std::to_string(layer) + " is the built-in layer \"" + builtin[at] + "\"");
    return false;
  }
  // A name may belong to one layer only, as NameToLayer returns the first match: "UI" at 8 is
  // refused because it is already layer 5.
  if (int existing = NameToLayer(name); existing >= 0 && existing != layer) {
    Log::error("layer name \"" + name + "\" is already layer " + std::to_string(existing));
    return false;
  }
  // Repeating an earlier definition is accepted, but a taken slot does not get a second name.
  if (!names[at].empty() && names[at] != name) {
    Log::error("layer " + std::to_string(layer) + " is already named \"" + names[at] + "\"");
    return false;
  }
  names[at] = name;
  return true;
}

void LayerMask::reset() { layerNames() = builtinLayers(); }

}  // namespace engine
