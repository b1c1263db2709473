// Building object trees from the JSON scene and template form.
#include "engine/SceneLoader.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "engine/ComponentRegistry.h"
#include "engine/Lifetime.h"
#include "engine/TagsAndLayers.h"

namespace engine {

namespace {

// Turns JSON text into trees of game objects, for scenes and for templates. SceneLoader::build
// parses the text, has the Builder declare tags and layers, then builds each entry of "objects"
// depth first. The Builder reports failure as null or false with the message in error, so the
// first failure unwinds the whole recursion. Every object made is also noted in one shared list,
// which SceneLoader::build uses to destroy partial trees. Scene roots come back inactive, and the
// caller must call activate once it is ready for them; LoadTemplate takes the same path with asset
// objects.
class Builder {
 public:
  Builder(const std::string& source, bool asAsset) : source_(source), asset_(asAsset) {}

  std::string error;

  // Has to run before the first object is built, because objects look up their tag and layer names
  // as they are read. What it declares stays declared when a later object fails.
  bool declare(const Json& doc) {
    if (auto it = doc.find("tags"); it != doc.end()) {
      if (!it->is_array()) return failTop("\"tags\" must be an array of names");
      for (auto& t : *it)
        if (!t.is_string() || !Tags::declare(t.get<std::string>())) return failTop("bad tag in \"tags\": " + t.dump());
    }
    if (auto it = doc.find("layers"); it != doc.end()) {
      if (!it->is_object()) return failTop("\"layers\" must be an object of name: index");
      for (auto& [name, index] : it->items()) {
        if (!index.is_number_integer() || !LayerMask::define(name, index.get<int>()))
          return failTop("cannot declare layer \"" + name + "\" as " + index.dump());
      }
    }
    return true;
  }

  // Builds `desc` under `parent`; null on failure (error set). A scene root is
  // left inactive and its written flag goes to *rootActive.
  GameObject* build(const Json& desc, Transform* parent, const std::string& parentPath, bool* rootActive,
                    std::vector<Handle<GameObject>>& created) {
    // Stands in for the path until the name is known: a nameless child of "Menu" is reported as
    // "Menu/?", a nameless root as "?".
    const std::string unnamed = parentPath.empty() ? "?" : parentPath + "/?";
    if (!desc.is_object()) return failAt(unnamed, "expected an object, found " + desc.dump());
    std::string name = "GameObject";
    if (auto it = desc.find("name"); it != desc.end()) {
      if (!it->is_string()) return failAt(unnamed, "\"name\" must be a string");
      name = it->get<std::string>();
    }
    const std::string path = parentPath.empty() ? name : parentPath + "/" + name;
    // A new key must be added here as well as read below, or every description using it is
    // refused.
    static const std::set<std::string> keys = {"name",      "tag",        "layer",   "active",
                                               "rect",      "transform",  "components", "children"};
    for (auto& [key, value] : desc.items())
      if (!keys.count(key)) return failAt(path, "unknown key \"" + key + "\"");

    bool active = true;
    if (auto it = desc.find("active"); it != desc.end() && !readInto(*it, active, path, "active")) return nullptr;

    const bool rect = desc.contains("rect");
    const TransformKind kind = rect ? TransformKind::Rect : TransformKind::Plain;
    GameObject* g = asset_ ? GameObject::CreateAsset(name, kind) : GameObject::Create(name, kind);
    // Noted before any of the checks below can fail, so the clean-up in SceneLoader::build also
    // finds an object that was only half read.
    created.emplace_back(g);
    if (parent) {
      // In a scene, a child can take its written flag at once, since the root above it is still
      // inactive and holds the whole tree back.
      g->transform().SetParent(parent, false);
      g->SetActive(active);
    } else if (asset_) {
      g->SetActive(active);
    } else {
      // Must come before readComponents, which would otherwise add components to an active object
      // whose fields and children are not there yet.
      g->SetActive(false);
      if (rootActive) *rootActive = active;
    }

    if (auto it = desc.find("tag"); it != desc.end()) {
      if (!it->is_string()) return failAt(path, "\"tag\" must be a string");
      std::string tag = it->get<std::string>();
      if (!Tags::isDefined(tag)) return failAt(path, "tag \"" + tag + "\" is not defined");
      g->setTag(tag);
    }
    if (auto it = desc.find("layer"); it != desc.end() && !readLayer(*it, *g, path)) return nullptr;
    if (auto it = desc.find("transform"); it != desc.end() && !readTransform(*it, g->transform(), path))
      return nullptr;
    // desc is const, so [] cannot add a missing key; rect has already shown that this one exists.
    if (rect && !readRect(desc["rect"], *g->rectTransform(), path)) return nullptr;
    if (auto it = desc.find("components"); it != desc.end() && !readComponents(*it, *g, path)) return nullptr;
    // Children come last, when this object has its transform and components. They pass no
    // rootActive because the branch for parented objects above sets their flag directly. A failed
    // child fails its parents as well, and nothing is destroyed at this level.
    if (auto it = desc.find("children"); it != desc.end()) {
      if (!it->is_array()) return failAt(path, "\"children\" must be an array");
      for (auto& child : *it)
        if (!build(child, &g->transform(), path, nullptr, created)) return nullptr;
    }
    return g;
  }

  bool failTop(const std::string& what) {
    error = source_ + ": " + what;
    return false;
  }

 private:
  // Returns nullptr_t so that build can report and return in one statement; failed does the same
  // for the readers that return bool.
  std::nullptr_t failAt(const std::string& path, const std::string& what) {
    error = source_ + ": object \"" + path + "\": " + what;
    return nullptr;
  }

  bool failed(const std::string& path, const std::string& what) {
    failAt(path, what);
    return false;
  }

  // The type of out selects the conversion in readValue. The reason it gives is prefixed with the
  // field, as in "transform.position: " followed by the reason.
  template <class T>
  bool readInto(const Json& j, T& out, const std::string& path, const std::string& what) {
    std::string why;
    if (readValue(j, out, why)) return true;
    return failed(path, what + ": " + why);
  }

  bool readLayer(const Json& j, GameObject& g, const std::string& path) {
    // Both forms end as an index: a name goes through LayerMask, where a negative result means
    // unknown, and a number is checked directly, so 31 passes while 32 and -1 are refused.
    int layer = -1;
    if (j.is_string()) {
      layer = LayerMask::NameToLayer(j.get<std::string>());
      if (layer < 0) return failed(path, "layer \"" + j.get<std::string>() + "\" is not defined");
    } else if (j.is_number_integer()) {
      layer = j.get<int>();
      if (layer < 0 || layer > 31) return failed(path, "layer " + j.dump() + " is outside 0..31");
    } else {
      return failed(path, "\"layer\" must be a layer name or an index");
    }
    g.setLayer(layer);
    return true;
  }

  bool readTransform(const Json& j, Transform& t, const std::string& path) {
    if (!j.is_object()) return failed(path, "\"transform\" must be an object");
    for (auto& [key, value] : j.items()) {
      Vector3 v;
      // The name is checked before the value is read, so a misspelt field is reported as unknown
      // and not as a bad vector.
      if (key != "position" && key != "euler" && key != "scale")
        return failed(path, "transform has no field \"" + key + "\"");
      if (!readInto(value, v, path, "transform." + key)) return false;
      if (key == "position") t.setLocalPosition(v);
      else if (key == "euler") t.setLocalEulerAngles(v);
      else t.setLocalScale(v);
    }
    return true;
  }

  bool readRect(const Json& j, RectTransform& r, const std::string& path) {
    if (!j.is_object()) return failed(path, "\"rect\" must be an object");
    // Each entry sets exactly one of the two pointers, and that choice decides whether the field
    // is read as a Vector2 or a Vector3.
    struct Setter {
      const char* key;
      void (RectTransform::*planar)(Vector2);
      void (RectTransform::*spatial)(Vector3);
    };
    // In this order: the offsets are measured against anchors, size and position.
    static const Setter setters[] = {{"anchorMin", &RectTransform::setAnchorMin, nullptr},
                                     {"anchorMax", &RectTransform::setAnchorMax, nullptr},
                                     {"pivot", &RectTransform::setPivot, nullptr},
                                     {"sizeDelta", &RectTransform::setSizeDelta, nullptr},
                                     {"anchoredPosition", nullptr, &RectTransform::setAnchoredPosition3D},
                                     {"offsetMin", &RectTransform::setOffsetMin, nullptr},
                                     {"offsetMax", &RectTransform::setOffsetMax, nullptr},
                                     {"euler", nullptr, &RectTransform::setLocalEulerAngles},
                                     {"scale", nullptr, &RectTransform::setLocalScale}};
    // Two passes: this one goes over the written keys to refuse unknown ones, the next goes over
    // the table to apply them in its order. A file that writes offsetMax before anchorMin still
    // gets its anchors set first.
    for (auto& [key, value] : j.items()) {
      bool known = false;
      for (auto& s : setters) known = known || key == s.key;
      if (!known) return failed(path, "rect has no field \"" + key + "\"");
    }
    for (auto& s : setters) {
      auto it = j.find(s.key);
      if (it == j.end()) continue;
      const std::string field = std::string("rect.") + s.key;
      if (s.planar) {
        Vector2 v;
        if (!readInto(*it, v, path, field)) return false;
        (r.*s.planar)(v);
      } else {
        Vector3 v;
        if (!readInto(*it, v, path, field)) return false;
        (r.*s.spatial)(v);
      }
    }
    return true;
  }

  bool readComponents(const Json& j, GameObject& g, const std::string& path) {
    if (!j.is_array()) return failed(path, "\"components\" must be an array");
    auto& registry = ComponentRegistry::instance();
    // Components are added in written order, and each has its fields set before the next one is
    // added.
    for (auto& desc : j) {
      if (!desc.is_object() || !desc.contains("type") || !desc["type"].is_string())
        return failed(path, "a component needs a \"type\": " + desc.dump());
      const std::string typeName = desc["type"].get<std::string>();
      const ComponentType* type = registry.find(typeName);
      if (!type) return failed(path, "unknown component type \"" + typeName + "\"");
      Component* c = type->add(g);
      if (!c) return failed(path, "cannot add component " + typeName);
      for (auto& [key, value] : desc.items()) {
        // "type" and "enabled" are handled here for every component, so a type's own field table
        // is never asked for these two names.
        if (key == "type") continue;
        if (key == "enabled") {
          bool enabled = true;
          if (!readInto(value, enabled, path, typeName + ".enabled")) return false;
          c->setEnabled(enabled);
          continue;
        }
        auto field = type->fields.find(key);
        if (field == type->fields.end())
          return failed(path, "component " + typeName + " has no field \"" + key + "\"");
        std::string why;
        if (!field->second(*c, value, why)) return failed(path, typeName + "." + key + ": " + why);
      }
    }
    return true;
  }

  // A reference, not a copy: the string passed to the constructor must outlive the Builder.
  const std::string& source_;
  bool asset_;
};

}  // namespace

void BuiltObjects::activate() {
  // Each handle is looked up only when its turn comes, because waking one root may destroy a later
  // one. A root without a stored flag is switched on, and asset objects are left alone.
  for (size_t i = 0; i < roots.size(); ++i)
    if (GameObject* g = roots[i].get(); g && !g->isAsset()) g->SetActive(i < activeFlags.size() ? activeFlags[i] : true);
}

// Roots that are already gone are skipped. The lists are emptied, so a second call does nothing;
// ok and error keep their values.
void BuiltObjects::discard() {
  for (auto& r : roots)
    if (GameObject* g = r.get()) DestroyImmediate(g);
  roots.clear();
  activeFlags.clear();
}

namespace SceneLoader {

BuiltObjects build(std::string_view text, const std::string& source, bool asAsset) {
  BuiltObjects out;
  // Holds children and unfinished roots too, while out.roots gets a root only after its whole tree
  // was built.
  std::vector<Handle<GameObject>> created;
  try {
    Json doc;
    // The inner try gives syntax errors their own wording; anything thrown later reaches the outer
    // catch, which still runs the clean-up below.
    try {
      doc = Json::parse(text.begin(), text.end());
    } catch (const Json::parse_error& e) {
      out.error = source + ": bad JSON: " + e.what();
      return out;
    }
    Builder builder(source, asAsset);
    if (!doc.is_object()) {
      builder.failTop("the top level must be an object");
    } else {
      bool fine = true;
      for (auto& [key, value] : doc.items())
        if (key != "objects" && key != "tags" && key != "layers") fine = builder.failTop("unknown key \"" + key + "\"");
      auto objects = doc.find("objects");
      if (fine && (objects == doc.end() || !objects->is_array()))
        fine = builder.failTop("\"objects\" must be an array of objects");
      if (fine) fine = builder.declare(doc);
      // fine is tested first, so objects is not touched when the key was absent or not an array.
      for (size_t i = 0; fine && i < objects->size(); ++i) {
        bool active = true;
        GameObject* root = builder.build((*objects)[i], nullptr, "", &active, created);
        fine = root != nullptr;
        if (fine) {
          out.roots.emplace_back(root);
          out.activeFlags.push_back(active);
        }
      }
      out.ok = fine;
    }
    out.error = builder.error;
  } catch (const std::exception& e) {
    out.ok = false;
    out.error = source + ": " + e.what();
  }
  if (!out.ok) {
    // Only objects without a parent are destroyed here, as their children go with them. With root
    // A, its child B and root C in the list, destroying A takes B along, B's handle then gives
    // null, and C is destroyed in its turn.
    for (auto& h : created)
      if (GameObject* g = h.get(); g && !g->parentObject()) DestroyImmediate(g);
    out.roots.clear();
    out.activeFlags.clear();
  }
  return out;
}

bool readFile(const std::string& path, std::string& text, std::string& error) {
  // Binary mode keeps the bytes as they are, with no line-ending conversion on Windows.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot open";
    return false;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  // Tests the input stream, not buffer: an empty file sets the fail bit of buffer only, and so is
  // read successfully as empty text.
  if (in.bad()) {
    error = path + ": cannot read";
    return false;
  }
  text = buffer.str();
  return true;
}

}  // namespace SceneLoader

TemplateResult LoadTemplate(std::string_view text, const std::string& source) {
  TemplateResult out;
  // One object, or the scene form with one object: wrap the former.
  std::string wrapped;
  try {
    Json doc = Json::parse(text.begin(), text.end());
    if (doc.is_object() && !doc.contains("objects")) {
      // {"name": "A"} becomes {"objects": [{"name": "A"}]}. Text that is not an object is passed
      // on unchanged, and SceneLoader::build refuses it.
      wrapped = Json{{"objects", Json::array({doc})}}.dump();
      // text is only a view, so wrapped is declared outside the try block to keep these bytes
      // alive for the build below.
      text = wrapped;
    }
  } catch (const std::exception&) {
    // SceneLoader::build reports the parse error with the file name.
  }
  BuiltObjects built = SceneLoader::build(text, source, true);
  if (!built.ok) {
    out.error = built.error;
    return out;
  }
  if (built.roots.size() != 1) {
    out.error = source + ": a template holds exactly one object, found " + std::to_string(built.roots.size());
    // The result holds only handles, so dropping it would leave the built template objects behind.
    built.discard();
    return out;
  }
  out.ok = true;
  out.root = built.roots.front();
  return out;
}

TemplateResult LoadTemplateFile(const std::string& path) {
  TemplateResult out;
  std::string text;
  // readFile writes its message straight into out.error, and ok is still false at this point.
  if (!SceneLoader::readFile(path, text, out.error)) return out;
  return LoadTemplate(text, path);
}

}  // namespace engine
