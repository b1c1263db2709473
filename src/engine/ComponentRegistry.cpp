// The registry table and the JSON readers of the plain field types.
#include "engine/ComponentRegistry.h"

#include <cstdint>

#include "engine/Collider2D.h"
#include "engine/Physics2D.h"

namespace engine {

// Maps type names to their component entries and converts JSON values into plain field types. The
// table is built on the first call, with the registration functions receiving the new registry as
// an argument, because calling instance() from inside them would re-enter this initialisation.
// Every reader returns false with a reason in `why` when the value does not fit, and writes `out`
// only on success.
ComponentRegistry& ComponentRegistry::instance() {
  static ComponentRegistry* r = [] {
    auto* registry = new ComponentRegistry;
    registerBuiltinComponents(*registry);
    registerColliders2D(*registry);
    registerRigidbody2D(*registry);
    return registry;
  }();
  return *r;
}

const ComponentType* ComponentRegistry::find(const std::string& name) const {
  auto it = types_.find(name);
  // Map entries do not move when others are added, so the pointer stays valid; registering the
  // same name again replaces the contents behind it.
  return it == types_.end() ? nullptr : &it->second;
}

std::vector<std::string> ComponentRegistry::names() const {
  // Names come out in the map's sorted order, not in registration order.
  std::vector<std::string> out;
  for (auto& [name, type] : types_) out.push_back(name);
  return out;
}

bool readValue(const Json& j, bool& out, std::string& why) {
  if (!j.is_boolean()) {
    why = "expected true or false";
    return false;
  }
  out = j.get<bool>();
  return true;
}

bool readValue(const Json& j, int& out, std::string& why) {
  if (j.is_number_integer()) {
    auto v = j.get<int64_t>();
    // The value is read as 64 bits first, so 2147483648 is refused instead of wrapping to a
    // negative int.
    if (v >= INT32_MIN && v <= INT32_MAX) {
      out = static_cast<int>(v);
      return true;
    }
  } else if (j.is_number_float()) {
    double v = j.get<double>();
    // Whole numbers written as floats are accepted: 3.0 reads as 3, while 3.5 is refused.
    if (v == static_cast<double>(static_cast<int64_t>(v)) && v >= INT32_MIN && v <= INT32_MAX) {
      out = static_cast<int>(v);
      return true;
    }
  }
  why = "expected an integer";
  return false;
}

bool readValue(const Json& j, double& out, std::string& why) {
  if (!j.is_number()) {
    why = "expected a number";
    return false;
  }
  out = j.get<double>();
  return true;
}

bool readValue(const Json& j, float& out, std::string& why) {
  double d = 0;
  // Reads through the double overload and then narrows, so a float may lose precision.
  if (!readValue(j, d, why)) return false;
  out = static_cast<float>(d);
  return true;
}

bool readValue(const Json& j, std::string& out, std::string& why) {
  if (!j.is_string()) {
    why = "expected a string";
    return false;
  }
  out = j.get<std::string>();
  return true;
}

namespace {
bool readNumbers(const Json& j, size_t minCount, size_t maxCount, float* out, std::string& why) {
  bool fits = j.is_array() && j.size() >= minCount && j.size() <= maxCount;
  // `fits` is tested before j.size() and stops at the first non-number. Nothing is written to
  // `out` until the whole array has passed.
  for (size_t i = 0; fits && i < j.size(); ++i) fits = j[i].is_number();
  if (!fits) {
    why = minCount == maxCount ? "expected an array of " + std::to_string(minCount) + " numbers"
                               : "expected an array of " + std::to_string(minCount) + " to " +
                                     std::to_string(maxCount) + " numbers";
    return false;
  }
  for (size_t i = 0; i < j.size(); ++i) out[i] = j[i].get<float>();
  return true;
}
}  // namespace

bool readValue(const Json& j, Vector2& out, std::string& why) {
  float v[2];
  if (!readNumbers(j, 2, 2, v, why)) return false;
  out = {v[0], v[1]};
  return true;
}

bool readValue(const Json& j, Vector3& out, std::string& why) {
  // The zeros supply a missing z: [1, 2] reads as (1, 2, 0).
  float v[3] = {0, 0, 0};
  if (!readNumbers(j, 2, 3, v, why)) return false;
  out = {v[0], v[1], v[2]};
  return true;
}

bool readValue(const Json& j, Color& out, std::string& why) {
  // Alpha defaults to 1, so a three-number colour is opaque.
  float v[4] = {0, 0, 0, 1};
  if (!readNumbers(j, 3, 4, v, why)) return false;
  out = {v[0], v[1], v[2], v[3]};
  return true;
}

bool readValue(const Json& j, Rect& out, std::string& why) {
  if (!j.is_array() || j.size() != 4) {
    why = "expected [x, y, width, height]";
    return false;
  }
  // Elements go into a local array first, so a bad third value does not leave a half-changed
  // rectangle.
  float v[4];
  for (size_t i = 0; i < 4; ++i)
    if (!readValue(j[i], v[i], why)) return false;
  out = Rect(v[0], v[1], v[2], v[3]);
  return true;
}

}  // namespace engine
