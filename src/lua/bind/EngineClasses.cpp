// The engine's scene classes as scripts see them: the members every script
// needs to hold, name and walk objects. Richer engine bindings join here.
#include "engine/Animator.h"
#include "engine/GameObject.h"
#include "engine/Lifetime.h"
#include "engine/Transform.h"
#include "lua/bind/Class.h"
#include "lua/bind/Registry.h"

namespace lua {

namespace {

// obj:GetComponent("Button"): the first component of the object that is of
// the class registered under that name or of a class derived from it; nil
// when there is none or no such class.
int GetComponentByName(lua_State* L) {
  bool isHandle = false;
  const ClassInfo* held = nullptr;
  engine::Object* self = ToObject(L, 1, &isHandle, &held);
  if (!isHandle) return luaL_argerror(L, 1, "GameObject or Component expected");
  auto* object = dynamic_cast<engine::GameObject*>(self);
  if (auto* component = dynamic_cast<engine::Component*>(self)) object = &component->gameObject();
  const char* name = luaL_checkstring(L, 2);
  const ClassInfo* cls = State::from(L)->classes().findByName(name);
  if (object && cls && cls->sceneObject && cls->accepts) {
    for (engine::Component* c : object->GetComponents()) {
      if (cls->accepts(c)) {
        PushObject(L, c);
        return 1;
      }
    }
  }
  lua_pushnil(L);
  return 1;
}

}  // namespace

void RegisterEngineClasses(State& state) {
  using engine::Component;
  using engine::GameObject;
  using engine::Object;
  using engine::Transform;

  Class<Object>(state, "Object")
      .method("GetInstanceID", &Object::GetInstanceID)
      .method("Destroy", [](Object* o) { engine::Destroy(o); }, [](Object* o, float delay) { engine::Destroy(o, delay); })
      .method("DestroyImmediate", [](Object* o) { engine::DestroyImmediate(o); });

  Class<GameObject>(state, "GameObject")
      .base<Object>()
      .method("New", [](std::optional<std::string> name) { return GameObject::Create(name.value_or("GameObject")); })
      .method("Find", [](const std::string& name) { return GameObject::Find(name); })
      .method("FindWithTag", [](const std::string& tag) { return GameObject::FindWithTag(tag); })
      .method("SetActive", &GameObject::SetActive)
      .method("CompareTag", &GameObject::CompareTag)
      .property("name", &GameObject::name, &GameObject::setName)
      .property("tag", &GameObject::tag, [](GameObject& g, const std::string& tag) { g.setTag(tag); })
      .property("layer", &GameObject::layer, [](GameObject& g, int layer) { g.setLayer(layer); })
      .property("activeSelf", &GameObject::activeSelf)
      .property("activeInHierarchy", &GameObject::activeInHierarchy)
      .property("transform", [](GameObject& g) { return &g.transform(); })
      .raw("GetComponent", GetComponentByName);

  Class<Component>(state, "Component")
      .base<Object>()
      .property("gameObject", [](Component& c) { return &c.gameObject(); })
      .property("transform", [](Component& c) { return &c.transform(); })
      .property("name", [](Component& c) { return c.name(); })
      .property("enabled", &Component::enabled, &Component::setEnabled)
      .raw("GetComponent", GetComponentByName);

  Class<Transform>(state, "Transform")
      .base<Component>()
      .method("Find", [](Transform& t, const std::string& path) { return t.Find(path); })
      .method("GetChild", &Transform::GetChild)
      .method("SetParent", [](Transform& t, Transform* parent) { t.SetParent(parent); },
              [](Transform& t, Transform* parent, bool worldPositionStays) { t.SetParent(parent, worldPositionStays); })
      .method("SetAsLastSibling", &Transform::SetAsLastSibling)
      .property("parent", &Transform::parent, [](Transform& t, Transform* p) { t.SetParent(p); })
      .property("childCount", &Transform::childCount)
      .property("localPosition", &Transform::localPosition, &Transform::setLocalPosition)
      .property("position", &Transform::position, &Transform::setPosition)
      .property("localScale", &Transform::localScale, &Transform::setLocalScale)
      .property("localEulerAngles", &Transform::localEulerAngles, &Transform::setLocalEulerAngles);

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
