// Reading the JSON description of objects: scene files (*.scene.json, top
// level {"objects": [...], "tags": [...], "layers": {"Name": 8}}) and object
// templates (*.prefab.json: one object, or the scene form with one object).
//
// An object: {"name", "tag", "layer" (name or 0..31), "active", "rect" or
// "transform", "components": [{"type": "Text", field: value...}],
// "children": [...]}. Any key or field nobody knows is an error naming the
// file and the object's path; so are bad JSON, unknown component types and
// undeclared tags or layers. Nothing throws: failures come back as results,
// and whatever was built before the failure is destroyed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/GameObject.h"

namespace engine {

// Objects built from a description but not yet switched on: scene roots are
// held inactive until activate(), so no component wakes before the whole
// tree with its fields exists.
struct BuiltObjects {
  bool ok = false;
  std::string error;
  std::vector<Handle<GameObject>> roots;
  std::vector<bool> activeFlags;  // the roots' "active" as written

  // Gives each root its written active flag (Awake/OnEnable follow).
  void activate();
  // Destroys what was built.
  void discard();
};

namespace SceneLoader {
// The scene form; `source` names the file in errors. asAsset builds template objects.
BuiltObjects build(std::string_view text, const std::string& source, bool asAsset);
// Reads the whole file; a missing or unreadable file is an error naming it.
bool readFile(const std::string& path, std::string& text, std::string& error);
}  // namespace SceneLoader

struct TemplateResult {
  bool ok = false;
  std::string error;
  Handle<GameObject> root;  // a template object: copy it with Instantiate
  explicit operator bool() const { return ok; }
};

TemplateResult LoadTemplate(std::string_view text, const std::string& source);
TemplateResult LoadTemplateFile(const std::string& path);

}  // namespace engine
