// AssetBundleManifest: dependency queries and its JSON payload.
#include "engine/BundleManifest.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "engine/BundleFormat.h"

namespace engine {

namespace {
// serialize() writes this number and parse() accepts no other, so raising it makes every payload
// already written unreadable unless parse() learns to take both.
constexpr int kManifestFormat = 1;
}

void AssetBundleManifest::addBundle(std::string name, std::vector<std::string> deps) {
  // Indexing the map replaces the list of a name that is already there, so a repeated name leaves
  // no trace for validate() to find. parse() therefore tests for repeats itself before it inserts.
  bundles_[std::move(name)] = std::move(deps);
}

std::string AssetBundleManifest::validate() const {
  for (const auto& [name, deps] : bundles_) {
    if (!isValidBundleName(name)) return fmt::format("bad bundle name '{}'", name);
    // Holds views into the strings of `deps`, which stay put during the loop. It starts empty for
    // each bundle, so two bundles may share a dependency.
    std::set<std::string_view> seen;
    for (const auto& dep : deps) {
      if (dep == name) return fmt::format("bundle '{}' depends on itself", name);
      // Once this loop has passed, every dependency is a key of bundles_. The cycle search relies
      // on that when it dereferences find(dep) without testing for end().
      if (!bundles_.count(dep)) return fmt::format("bundle '{}' depends on '{}', which is not in the set", name, dep);
      if (!seen.insert(dep).second) return fmt::format("bundle '{}' lists '{}' twice", name, dep);
    }
  }
  // Cycle check: iterative depth-first search (a hostile manifest may chain
  // many bundles; no recursion). The stack of active bundles names the cycle.
  enum class Mark { None, Active, Done };
  // Indexing an absent name creates Mark::None, because None is the enumerator with value 0. Keep
  // it first.
  std::map<std::string_view, Mark> marks;
  struct Frame {
    std::string_view name;
    const std::vector<std::string>* deps;
    // Index of the dependency to look at next, so a frame resumes where it stopped when the bundle
    // above it is finished.
    size_t next;
  };
  for (const auto& [start, startDeps] : bundles_) {
    // The stack is empty between rounds, so a start is either unvisited or Done here. Skipping
    // Done ones means each bundle's list is walked once in all.
    if (marks[start] == Mark::Done) continue;
    std::vector<Frame> stack{{start, &startDeps, 0}};
    marks[start] = Mark::Active;
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next == top.deps->size()) {
        marks[top.name] = Mark::Done;
        stack.pop_back();
        continue;
      }
      // The index moves on before anything is pushed, because push_back may reallocate the stack
      // and leave `top` dangling. `mark` stays usable, since map references survive insertions.
      std::string_view dep = (*top.deps)[top.next++];
      Mark& mark = marks[dep];
      if (mark == Mark::Done) continue;
      // An active dependency is still on the stack, so the frames from it to the top form the
      // cycle. With a -> b -> c -> b the search starts at b, and the text reads "b -> c -> b",
      // leaving out a.
      if (mark == Mark::Active) {
        std::string cycle;
        auto it = std::find_if(stack.begin(), stack.end(), [&](const Frame& f) { return f.name == dep; });
        for (; it != stack.end(); ++it) cycle += std::string(it->name) + " -> ";
        return fmt::format("circular dependency: {}{}", cycle, dep);
      }
      mark = Mark::Active;
      stack.push_back({dep, &bundles_.find(dep)->second, 0});
    }
  }
  return "";
}

std::string AssetBundleManifest::serialize(std::string* error) const {
  std::string problem = validate();
  if (!problem.empty()) {
    if (error) *error = problem;
    return "";
  }
  nlohmann::ordered_json doc;
  doc["format"] = kManifestFormat;
  auto list = nlohmann::ordered_json::array();
  // Map order sorts the bundles and ordered_json keeps the keys as inserted, so the text does not
  // depend on the order of the addBundle() calls.
  for (const auto& [name, deps] : bundles_) {
    nlohmann::ordered_json entry;
    entry["name"] = name;
    entry["deps"] = deps;
    list.push_back(std::move(entry));
  }
  doc["bundles"] = std::move(list);
  return doc.dump(1) + "\n";
}

std::optional<AssetBundleManifest> AssetBundleManifest::parse(std::span<const uint8_t> payload, std::string* error) {
  auto refuse = [&](std::string text) -> std::optional<AssetBundleManifest> {
    if (error) *error = "bundle manifest: " + std::move(text);
    return std::nullopt;
  };
  // The last argument turns exceptions off; malformed text gives a discarded value, tested on the
  // next line.
  nlohmann::json doc = nlohmann::json::parse(payload.begin(), payload.end(), nullptr, false);
  if (doc.is_discarded()) return refuse("not JSON");
  if (!doc.is_object()) return refuse("not a JSON object");
  auto format = doc.find("format");
  // The integer test comes before get(), so a string or a fractional number such as 1.0 is refused
  // and not converted.
  if (format == doc.end() || !format->is_number_integer() || format->get<int64_t>() != kManifestFormat)
    return refuse("missing or unsupported \"format\"");
  auto bundles = doc.find("bundles");
  if (bundles == doc.end() || !bundles->is_array()) return refuse("\"bundles\" is not an array");
  AssetBundleManifest manifest;
  for (const auto& entry : *bundles) {
    if (!entry.is_object()) return refuse("a bundle entry is not an object");
    auto name = entry.find("name");
    auto deps = entry.find("deps");
    if (name == entry.end() || !name->is_string()) return refuse("a bundle entry has no \"name\"");
    if (deps == entry.end() || !deps->is_array()) return refuse(fmt::format("bundle '{}' has no \"deps\" array", name->get<std::string>()));
    std::vector<std::string> depNames;
    for (const auto& dep : *deps) {
      if (!dep.is_string()) return refuse(fmt::format("bundle '{}' has a dependency that is not a string", name->get<std::string>()));
      depNames.push_back(dep.get<std::string>());
    }
    std::string bundleName = name->get<std::string>();
    // This must come before emplace(), which would keep the first entry and silently drop the
    // second.
    if (manifest.bundles_.count(bundleName)) return refuse(fmt::format("bundle '{}' is listed twice", bundleName));
    manifest.bundles_.emplace(std::move(bundleName), std::move(depNames));
  }
  // Checks between bundles wait until all are stored, since an entry may name a dependency that is
  // listed further down.
  std::string problem = manifest.validate();
  if (!problem.empty()) return refuse(problem);
  return manifest;
}

std::vector<std::string> AssetBundleManifest::GetAllAssetBundles() const {
  std::vector<std::string> out;
  out.reserve(bundles_.size());
  for (const auto& [name, deps] : bundles_) out.push_back(name);
  return out;
}

std::vector<std::string> AssetBundleManifest::GetDirectDependencies(std::string_view path) const {
  auto it = bundles_.find(path);
  return it == bundles_.end() ? std::vector<std::string>{} : it->second;
}

// With main needing [ui, common] and ui needing [common], the walk goes down main, ui, common and
// emits common, then ui; main's own mention of common is then skipped as seen.
std::vector<std::string> AssetBundleManifest::GetAllDependencies(std::string_view path) const {
  std::vector<std::string> out;
  auto root = bundles_.find(path);
  if (root == bundles_.end()) return out;
  // Iterative post-order walk; `seen` also guards against cycles in a manifest
  // built by addBundle() and never validated.
  std::set<std::string_view> seen{root->first};
  struct Frame {
    const std::vector<std::string>* deps;
    size_t next;
  };
  std::vector<Frame> stack{{&root->second, 0}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.deps->size()) {
      stack.pop_back();
      // The parent's index was advanced before the child was pushed, so next - 1 is the child that
      // has just finished. The root has no parent frame, which keeps it out of the result.
      if (!stack.empty()) out.push_back(stack.back().deps->at(stack.back().next - 1));
      continue;
    }
    const std::string& dep = (*top.deps)[top.next++];
    if (!seen.insert(dep).second) continue;
    auto it = bundles_.find(dep);
    if (it != bundles_.end()) {
      stack.push_back({&it->second, 0});
    } else {
      // A dependency that is not a listed bundle has nothing below it, so it is emitted at once as
      // a leaf. This happens only in a manifest that was not validated.
      out.push_back(dep);
    }
  }
  return out;
}

}  // namespace engine
