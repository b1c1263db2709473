// The tag list and the layer names. "Untagged" and "MainCamera" are built
// in; layers 0, 1, 2, 4 and 5 are the built-in "Default", "TransparentFX",
// "Ignore Raycast", "Water" and "UI". Scenes declare the rest.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace engine {

namespace Tags {
bool isDefined(const std::string& tag);
// Adds a tag; true when it exists afterwards (an empty name is refused).
bool declare(const std::string& tag);
std::vector<std::string> all();
void reset();  // back to the built-in tags
}  // namespace Tags

class LayerMask {
 public:
  constexpr LayerMask() = default;
  constexpr explicit LayerMask(int bits) : value(bits) {}
  int value = 0;

  bool contains(int layer) const { return layer >= 0 && layer < 32 && (value & (1 << layer)) != 0; }

  // -1 for an unknown name.
  static int NameToLayer(const std::string& name);
  // "" for an unnamed layer or an index outside 0..31.
  static std::string LayerToName(int layer);
  // Bits of the named layers; unknown names add nothing.
  static int GetMask(std::initializer_list<std::string> names);
  static int GetMask(const std::vector<std::string>& names);

  // Names a user layer. Refused (logged, false) for an index outside 0..31,
  // a built-in layer, or a name already given to another layer.
  static bool define(const std::string& name, int layer);
  static void reset();  // back to the built-in layers
};

}  // namespace engine
