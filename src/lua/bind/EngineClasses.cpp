// The engine's scene classes as scripts see them: objects, their components
// and the transform tree, with the members a mobile engine gives them.
//
// Component classes are named by scripts either by their registered name
// (`obj:GetComponent("Image")`) or by their class table (`obj:GetComponent(Image)`);
// a lookup finds the class or any class derived from it. AddComponent makes
// the component the scene files know by that name.
#include <optional>
#include <string>
#include <vector>

#include "engine/Animator.h"
#include "engine/ComponentRegistry.h"
#include "engine/GameObject.h"
#include "engine/Lifetime.h"
#include "engine/Transform.h"
#include "lua/bind/Class.h"
#include "lua/bind/Registry.h"

namespace lua {

namespace {

// A component class as a script names it; `cls` is null for a name no class has.
struct ClassArg {
  // Null is a legal state here, not an error: the lookups treat it as a class nothing matches, and
  // addComponent ignores it and goes by `name` alone.
  const ClassInfo* cls = nullptr;
  std::string name;
};

// The Space global: the two spaces a translation or rotation is measured in.
struct SpaceNames {};

}  // namespace

// Lets a bound function take a ClassArg straight from the Lua stack. score looks only at the Lua
// type of the argument, while check does the real work of finding the class, so a table can score
// 2 and still be refused by check.
template <>
struct Type<ClassArg> {
  static constexpr bool optional = false;
  // `i` has to be an absolute stack index, because the table search pushes a value while it still
  // reads slot `i`, and a negative index would then point at another slot.
  static ClassArg check(lua_State* L, int i) {
    State* state = State::from(L);
    // The exact type is tested instead of lua_isstring, which also accepts numbers; a number such
    // as 5 therefore ends in the type error below.
    if (lua_type(L, i) == LUA_TSTRING && state) {
      ClassArg arg;
      arg.name = lua_tostring(L, i);
      // An unknown name leaves `cls` null and raises nothing at this point, so
      // GetComponent("NoSuchClass") answers nil where a wrong argument type is an error.
      arg.cls = state->classes().findByName(arg.name);
      return arg;
    }
    if (lua_istable(L, i) && state) {
      // A class table is recognised by identity: each registered class's table is fetched from the
      // Lua registry and compared with the argument. The cost grows with the number of classes,
      // unlike a single lookup by name.
      for (const ClassInfo* c : state->classes().all()) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, c->tableRef);
        // The raw comparison keeps an __eq metamethod from running, so only the very same table
        // matches.
        const bool same = lua_rawequal(L, -1, i) != 0;
        // The pop comes before the return, so the stack is balanced on a match as well as on a
        // miss.
        lua_pop(L, 1);
        // The registered name goes along with the class, so AddComponent(Image) and
        // AddComponent("Image") reach addComponent with the same `name`.
        if (same) return {c, c->name};
      }
    }
    // Reached for any other Lua type, for a table that is no class's table, and when there is no
    // State. The function has no return after this call, so TypeError must not come back.
    TypeError(L, i, "class name or class table");
  }
  // Strings and tables give 2 and everything else -1, nil included, without a look at the
  // contents.
  static int score(lua_State* L, int i) {
    const int t = lua_type(L, i);
    return t == LUA_TSTRING || t == LUA_TTABLE ? 2 : -1;
  }
};

namespace {

using engine::Component;
using engine::GameObject;
using engine::Object;
using engine::Transform;
using engine::Vector3;

// The object a member was reached through: itself, or a component's object.
GameObject* ownerOf(Object* o) {
  // dynamic_cast of a null pointer gives null, so a null `o` falls through both tests and answers
  // nullptr; callers must test the result.
  if (auto* g = dynamic_cast<GameObject*>(o)) return g;
  if (auto* c = dynamic_cast<Component*>(o)) return &c->gameObject();
  return nullptr;
}

// Guards every call to collect, which uses `cls` and `accepts` without testing them. An unknown
// name or a class that is no scene object fails here, and the lookup then finds nothing.
bool isComponentClass(const ClassArg& c) { return c.cls && c.cls->sceneObject && c.cls->accepts; }

// Appends to `out` without clearing it, which lets getComponentsInChildren gather a whole tree
// into one list. With firstOnly it adds at most one component.
void collect(const GameObject& g, const ClassArg& c, std::vector<Component*>& out, bool firstOnly) {
  for (Component* component : g.GetComponents()) {
    if (!c.cls->accepts(component)) continue;
    out.push_back(component);
    if (firstOnly) return;
  }
}

// The order of `objects` decides the winner: every component of an earlier object is tried before
// any of a later one. Given a parent and a child that both match, the one listed first answers.
Component* firstOf(const std::vector<GameObject*>& objects, const ClassArg& c) {
  std::vector<Component*> found;
  for (const GameObject* g : objects) {
    // `found` is still empty at the start of each round, since the first hit returns at once.
    collect(*g, c, found, true);
    if (!found.empty()) return found.front();
  }
  return nullptr;
}

// obj:GetComponent(class): the first component of that class or one derived from it.
Component* getComponent(Object* self, const ClassArg& c) {
  GameObject* g = ownerOf(self);
  if (!g || !isComponentClass(c)) return nullptr;
  return firstOf({g}, c);
}

// An unknown class or a missing object gives an empty list, never null, so scripts can loop over
// the result unchecked.
std::vector<Component*> getComponents(Object* self, const ClassArg& c) {
  std::vector<Component*> out;
  GameObject* g = ownerOf(self);
  if (g && isComponentClass(c)) collect(*g, c, out, false);
  return out;
}

// Self first, then descendants depth-first; inactive objects only when asked.
std::vector<GameObject*> tree(const GameObject& g, bool includeInactive) {
  std::vector<GameObject*> out;
  g.collectTree(includeInactive, out);
  return out;
}

Component* getComponentInChildren(Object* self, const ClassArg& c, std::optional<bool> includeInactive) {
  GameObject* g = ownerOf(self);
  if (!g || !isComponentClass(c)) return nullptr;
  // Leaving the flag out counts as false. The whole tree is listed before the search starts, even
  // if the first object already matches.
  return firstOf(tree(*g, includeInactive.value_or(false)), c);
}

std::vector<Component*> getComponentsInChildren(Object* self, const ClassArg& c, std::optional<bool> includeInactive) {
  std::vector<Component*> out;
  GameObject* g = ownerOf(self);
  if (!g || !isComponentClass(c)) return out;
  // Results keep the tree's order, and within one object the order of GetComponents.
  for (const GameObject* o : tree(*g, includeInactive.value_or(false))) collect(*o, c, out, false);
  return out;
}

Component* getComponentInParent(Object* self, const ClassArg& c) {
  GameObject* g = ownerOf(self);
  if (!g || !isComponentClass(c)) return nullptr;
  std::vector<GameObject*> chain;
  // The chain starts with the object itself, so its own components win over those of its parents.
  // Unlike the search through children, nothing here filters out inactive objects.
  for (GameObject* o = g; o; o = o->parentObject()) chain.push_back(o);
  return firstOf(chain, c);
}

// obj:AddComponent(class): a new component of the type the scene files know
// by the class's name.
Component* addComponent(GameObject& g, const ClassArg& c) {
  // The type is looked up by name in the engine's registry and `cls` is not consulted, so a name
  // without a script class still works if the registry knows it, and a script class the registry
  // lacks does not.
  const engine::ComponentType* type = engine::ComponentRegistry::instance().find(c.name);
  // Raises an error where the lookups would answer nil.
  if (!type) throw std::runtime_error("no component class '" + c.name + "' to add");
  return type->add(g);
}

// One set of bindings serves both GameObject and Component, because the functions take an Object*
// and let ownerOf work out which object is meant.
template <class Self>
Class<Self>& componentLookups(Class<Self>& cls) {
  return cls.method("GetComponent", &getComponent)
      .method("GetComponents", &getComponents)
      .method("GetComponentInChildren", &getComponentInChildren)
      .method("GetComponentsInChildren", &getComponentsInChildren)
      .method("GetComponentInParent", &getComponentInParent);
}

// Object.Instantiate: a copy of a scene object or template (a component's
// object, answering the copy's matching component), under `parent` keeping
// its local placement or, with worldPositionStays, its world placement.
Object* instantiate(Object* original, Transform* parent, std::optional<bool> worldPositionStays) {
  if (!original) throw std::runtime_error("the object to instantiate is nil or destroyed");
  // A destroyed parent can still arrive as a non-null pointer; it is treated as no parent at all.
  if (parent && parent->isDestroyed()) parent = nullptr;
  const bool stays = worldPositionStays.value_or(false);
  if (auto* g = dynamic_cast<GameObject*>(original)) return engine::Instantiate(*g, parent, stays);
  if (auto* c = dynamic_cast<Component*>(original)) return engine::InstantiateOwnerOf(*c, parent, stays);
  throw std::runtime_error("only a GameObject or a component can be instantiated");
}

// Object.Instantiate(original, position, rotation[, parent]): the copy at
// that world position and rotation.
Object* instantiateAt(Object* original, Vector3 position, engine::Quaternion rotation, Transform* parent) {
  // The placement chosen here doesn't matter, as both position and rotation are overwritten below.
  // They are set after parenting because they are world values, to be measured with the parent in
  // place.
  Object* copy = instantiate(original, parent, false);
  Transform* t = nullptr;
  if (auto* g = dynamic_cast<GameObject*>(copy)) t = &g->transform();
  else if (auto* c = dynamic_cast<Component*>(copy)) t = &c->transform();
  // `t` stays null when no copy came back, and that null is then returned as it is.
  if (t) {
    t->setPosition(position);
    t->setRotation(rotation);
  }
  return copy;
}

void registerObjects(State& state) {
  // Instantiate's two forms part at the second argument: an optional parent in one, a position in
  // the other.
  Class<Object>(state, "Object")
      .method("GetInstanceID", &Object::GetInstanceID)
      .method("Instantiate", &instantiate, &instantiateAt)
      .method("Destroy", [](Object* o) { engine::Destroy(o); }, [](Object* o, float delay) { engine::Destroy(o, delay); })
      .method("DestroyImmediate", [](Object* o) { engine::DestroyImmediate(o); })
      .method("DontDestroyOnLoad", [](Object* o) { engine::DontDestroyOnLoad(o); });

  // Kept in a variable because componentLookups takes a non-const reference. Note that activeSelf
  // has no setter, so scripts change it through SetActive.
  Class<GameObject> gameObject(state, "GameObject");
  gameObject.base<Object>()
      .method("New", [](std::optional<std::string> name) { return GameObject::Create(name.value_or("GameObject")); })
      .method("Find", [](const std::string& name) { return GameObject::Find(name); })
      .method("FindWithTag", [](const std::string& tag) { return GameObject::FindWithTag(tag); })
      .method("FindGameObjectsWithTag", [](const std::string& tag) { return GameObject::FindGameObjectsWithTag(tag); })
      .method("SetActive", &GameObject::SetActive)
      .method("CompareTag", &GameObject::CompareTag)
      .method("AddComponent", &addComponent)
      .property("name", &GameObject::name, &GameObject::setName)
      .property("tag", &GameObject::tag, [](GameObject& g, const std::string& tag) { g.setTag(tag); })
      .property("layer", &GameObject::layer, [](GameObject& g, int layer) { g.setLayer(layer); })
      .property("activeSelf", &GameObject::activeSelf)
      .property("activeInHierarchy", &GameObject::activeInHierarchy)
      .property("transform", [](GameObject& g) { return &g.transform(); })
      .property("gameObject", [](GameObject& g) { return &g; });
  componentLookups(gameObject);

  // Here `name` and `tag` are read-only views, the tag being that of the owning object; to change
  // either, a script goes through gameObject.
  Class<Component> component(state, "Component");
  component.base<Object>()
      .property("gameObject", [](Component& c) { return &c.gameObject(); })
      .property("transform", [](Component& c) { return &c.transform(); })
      .property("name", [](Component& c) { return c.name(); })
      .property("tag", [](Component& c) { return c.gameObject().tag(); })
      .property("enabled", &Component::enabled, &Component::setEnabled)
      .property("isActiveAndEnabled", &Component::isActiveAndEnabled)
      .method("CompareTag", [](Component& c, const std::string& tag) { return c.gameObject().CompareTag(tag); });
  componentLookups(component);
}

// transform:Translate(v[, relativeTo]): relativeTo is a Space (Self when
// left out) or a Transform whose axes to move along (a destroyed one: the
// world's). One parameter for both, so leaving it out is never read as a
// missing transform.
void translate(Transform& t, Vector3 v, const Value& relativeTo, int index) {
  // Nil, or an argument left out, takes the engine's default space. `index` serves only to name
  // the argument in the error.
  if (relativeTo.isNil()) return t.Translate(v);
  if (const std::string* space = relativeTo.get<std::string>()) {
    if (*space == "World") return t.Translate(v, engine::Space::World);
    // Any other string, such as "world" in lower case, matches neither test and drops to the error
    // at the end.
    if (*space == "Self") return t.Translate(v, engine::Space::Self);
  } else if (const Value::Object* o = relativeTo.get<Value::Object>()) {
    engine::Object* target = o->get();
    auto* other = dynamic_cast<Transform*>(target);
    // A destroyed object gives a null target, so `other` is null too and the move follows the
    // world's axes. A live object that is no Transform, such as a GameObject, has a target but a
    // null `other` and is refused.
    if (!target || other) return t.Translate(v, other);
  }
  throw ArgError(index, "Space or Transform expected");
}

void registerTransform(State& state) {
  using engine::Space;
  // The constants are plain strings, which is what translate compares against, so Translate(v,
  // "World") equals Translate(v, Space.World).
  Class<SpaceNames>(state, "Space").constant("World", "World").constant("Self", "Self");

  // Null transforms are handled in the bindings: IsChildOf answers false and LookAt leaves the
  // rotation alone. Assigning `parent` does the same as SetParent with one argument.
  Class<Transform>(state, "Transform")
      .base<Component>()
      .method("Find", [](Transform& t, const std::string& path) { return t.Find(path); })
      .method("GetChild", &Transform::GetChild)
      .method("SetParent", [](Transform& t, Transform* parent) { t.SetParent(parent); },
              [](Transform& t, Transform* parent, bool worldPositionStays) { t.SetParent(parent, worldPositionStays); })
      .method("GetSiblingIndex", &Transform::GetSiblingIndex)
      .method("SetSiblingIndex", &Transform::SetSiblingIndex)
      .method("SetAsFirstSibling", &Transform::SetAsFirstSibling)
      .method("SetAsLastSibling", &Transform::SetAsLastSibling)
      .method("DetachChildren", &Transform::DetachChildren)
      .method("IsChildOf", [](Transform& t, Transform* parent) { return parent && t.IsChildOf(parent); })
      .method("Translate", [](Transform& t, Vector3 v, const Value& relativeTo) { translate(t, v, relativeTo, 3); },
              [](Transform& t, float x, float y, float z, const Value& relativeTo) {
                // The transform is argument 1 and x, y, z are 2 to 4, which makes relativeTo
                // number 5; in the vector form it is number 3.
                translate(t, {x, y, z}, relativeTo, 5);
              })
      .method("Rotate", [](Transform& t, Vector3 eulers) { t.Rotate(eulers); },
              [](Transform& t, Vector3 eulers, Space space) { t.Rotate(eulers, space); },
              [](Transform& t, float x, float y, float z) { t.Rotate(Vector3{x, y, z}); },
              [](Transform& t, float x, float y, float z, Space space) { t.Rotate(Vector3{x, y, z}, space); },
              [](Transform& t, Vector3 axis, float angle) { t.Rotate(axis, angle); },
              [](Transform& t, Vector3 axis, float angle, Space space) { t.Rotate(axis, angle, space); })
      .method("LookAt", [](Transform& t, Transform* target) { if (target) t.LookAt(target->position()); },
              [](Transform& t, Transform* target, Vector3 up) { if (target) t.LookAt(target->position(), up); },
              [](Transform& t, Vector3 point) { t.LookAt(point); },
              [](Transform& t, Vector3 point, Vector3 up) { t.LookAt(point, up); })
      .method("TransformPoint", [](Transform& t, Vector3 v) { return t.TransformPoint(v); },
              [](Transform& t, float x, float y, float z) { return t.TransformPoint({x, y, z}); })
      .method("InverseTransformPoint", [](Transform& t, Vector3 v) { return t.InverseTransformPoint(v); },
              [](Transform& t, float x, float y, float z) { return t.InverseTransformPoint({x, y, z}); })
      .method("TransformDirection", [](Transform& t, Vector3 v) { return t.TransformDirection(v); })
      .method("InverseTransformDirection", [](Transform& t, Vector3 v) { return t.InverseTransformDirection(v); })
      .property("parent", &Transform::parent, [](Transform& t, Transform* p) { t.SetParent(p); })
      .property("root", &Transform::root)
      .property("childCount", &Transform::childCount)
      .plainProperty("localPosition", &Transform::localPosition, &Transform::setLocalPosition)
      .plainProperty("position", &Transform::position, &Transform::setPosition)
      .plainProperty("localRotation", &Transform::localRotation, &Transform::setLocalRotation)
      .plainProperty("rotation", &Transform::rotation, &Transform::setRotation)
      .plainProperty("localEulerAngles", &Transform::localEulerAngles, &Transform::setLocalEulerAngles)
      .plainProperty("eulerAngles", &Transform::eulerAngles, &Transform::setEulerAngles)
      .plainProperty("localScale", &Transform::localScale, &Transform::setLocalScale)
      .property("lossyScale", &Transform::lossyScale)
      .property("forward", &Transform::forward)
      .property("right", &Transform::right)
      .property("up", &Transform::up);
}

}  // namespace

// Runs from base to derived: Object, then GameObject and Component, then Transform and Animator,
// so each class named in base<>() is registered before the classes built on it. Keep that order
// when adding a class.
void RegisterEngineClasses(State& state) {
  registerObjects(state);
  registerTransform(state);

  // Of the values here scripts get `controller`, `currentState` and `stateTime` without a setter,
  // while `speed` is bound directly to the member.
  Class<engine::Animator>(state, "Animator")
      .base<Component>()
      .method("Play", &engine::Animator::Play)
      .method("HasState", &engine::Animator::HasState)
      .field("speed", &engine::Animator::speed)
      .property("controller", [](engine::Animator& a) { return a.controller; })
      .property("currentState", [](engine::Animator& a) { return a.currentState(); })
      .property("stateTime", &engine::Animator::stateTime);
}

}  // namespace lua
