// GameObject: creation, activation, tag and layer, components and lookups.
#include "engine/GameObject.h"

#include <algorithm>

#include "engine/Log.h"
#include "engine/TagsAndLayers.h"
#include "engine/UIGeneration.h"
#include "engine/World.h"

namespace engine {

// Builds objects that own their components, the transform always first, and answers queries by
// walking the transform links. The constructor stores the transform directly; later components go
// through attach, which registers them with the World unless the object is an asset. SetActive and
// attach also count up the UI generation, so cached UI state is seen as stale. Lookups by name or
// tag start from the World's scene roots and walk down each tree.
GameObject::GameObject(std::string name, TransformKind kind, bool asset) : name_(std::move(name)), asset_(asset) {
  std::unique_ptr<Transform> t(kind == TransformKind::Rect ? new RectTransform : new Transform);
  t->gameObject_ = this;
  t->size_ = kind == TransformKind::Rect ? sizeof(RectTransform) : sizeof(Transform);
  transform_ = t.get();
  components_.push_back(std::move(t));
}

GameObject::~GameObject() = default;

GameObject* GameObject::Create(std::string name, TransformKind kind) {
  return World::instance().adopt(new GameObject(std::move(name), kind, false));
}

GameObject* GameObject::CreateAsset(std::string name, TransformKind kind) {
  return World::instance().adopt(new GameObject(std::move(name), kind, true));
}

RectTransform* GameObject::rectTransform() const { return dynamic_cast<RectTransform*>(transform_); }

// One inactive ancestor is enough to make the object inactive. An asset is never active, whatever
// its own flag says.
bool GameObject::activeInHierarchy() const {
  if (asset_) return false;
  for (const GameObject* g = this; g; g = g->parentObject())
    if (!g->activeSelf_) return false;
  return true;
}

// Null addresses, empty ranges and ranges beyond the capacity are dropped silently.
void WarmLines::add(const void* at, size_t bytes) {
  if (!at || bytes == 0 || count >= kCapacity) return;
  const auto first = reinterpret_cast<uintptr_t>(at) & ~uintptr_t(63);
  // Rounding down to 64 bytes frees the low six bits of the address, which hold the line count,
  // hence the cap of 63. For 100 bytes at 0x1030, first is 0x1000 and the last byte 0x1093, so
  // lines is 3 and the stored entry 0x1003.
  const uint64_t lines = std::min<uint64_t>((reinterpret_cast<uintptr_t>(at) + bytes - 1 - first) / 64 + 1, 63);
  ranges[count++] = uint64_t(first) | lines;
}

void GameObject::collectWarmLines(WarmLines& out) const {
  out.add(ObjectRegistry::slotAddress(objectId()), 16);  // a slot: pointer and generation
  addWarmLines(out);
}

// Depth first, as the activation walks; stops at the list's capacity.
void GameObject::addWarmLines(WarmLines& out) const {
  if (out.count >= WarmLines::kCapacity) return;
  out.add(this, sizeof(GameObject));
  out.add(components_.data(), components_.size() * sizeof(components_[0]));
  // A component with no recorded size is taken to be 256 bytes.
  for (const auto& c : components_) out.add(c.get(), c->size_ ? c->size_ : 256);
  const auto& children = transform_->children();
  out.add(children.data(), children.size() * sizeof(children[0]));
  for (const Transform* child : children) child->gameObject().addWarmLines(out);
}

void GameObject::SetActive(bool active) {
  if (activeSelf_ == active || isDestroyed()) return;
  activeSelf_ = active;
  UIGeneration::bump();
  // An object already being destroyed only has its flag changed; its lifecycle is not synced
  // again.
  if (!destroying_) World::instance().syncLifecycle(*this);
}

bool GameObject::setTag(const std::string& tag) {
  if (!Tags::isDefined(tag)) {
    Log::error("Tag: " + tag + " is not defined.");
    return false;
  }
  tag_ = tag;
  return true;
}

bool GameObject::setLayer(int layer) {
  if (layer < 0 || layer > 31) {
    Log::error("A game object can only be in one layer. The layer needs to be in the range [0...31]: " +
               std::to_string(layer));
    return false;
  }
  layer_ = layer;
  return true;
}

bool GameObject::setLayerTree(int layer) {
  // The range is checked once, before the tree is touched, so a bad layer changes nothing. The
  // descendants, inactive ones included, are then written directly.
  if (!setLayer(layer)) return false;
  std::vector<GameObject*> tree;
  collectTree(true, tree);
  for (GameObject* g : tree) g->layer_ = layer;
  return true;
}

// Takes ownership of the component. When the object is being destroyed, the component is freed on
// return and the caller gets null.
Component* GameObject::attach(std::unique_ptr<Component> component, ComponentCloner cloner, size_t size) {
  if (destroying_ || isDestroyed()) {
    Log::error("cannot add " + component->typeName() + " to " + name_ + ": the object is being destroyed");
    return nullptr;
  }
  Component* c = component.get();
  // The owner is set before syncObject, because Awake may run there and need its object.
  c->gameObject_ = this;
  c->cloner_ = cloner;
  c->size_ = static_cast<uint32_t>(size);
  components_.push_back(std::move(component));
  UIGeneration::bump();
  World& w = World::instance();
  // An asset only stores the component: it is not registered as a behaviour and no sync runs.
  if (!asset_) {
    w.addBehaviour(c);
    w.syncObject(*this);
  }
  // Awake may have destroyed it already.
  return c->isDestroyed() ? nullptr : c;
}

std::vector<Component*> GameObject::GetComponents() const {
  std::vector<Component*> out;
  for (auto& c : components_)
    if (!c->destroying_) out.push_back(c.get());
  return out;
}

// Parents come before their children, in sibling order. Without includeInactive, an inactive
// object is left out together with its whole subtree.
void GameObject::collectTree(bool includeInactive, std::vector<GameObject*>& out) const {
  if (!includeInactive && !activeInHierarchy()) return;
  out.push_back(const_cast<GameObject*>(this));
  for (Transform* child : transform_->children()) child->gameObject().collectTree(includeInactive, out);
}

GameObject* GameObject::parentObject() const {
  Transform* p = transform_->parent();
  return p ? &p->gameObject() : nullptr;
}

std::string GameObject::path() const {
  std::string p = name_;
  // Names are put in front while climbing: C under B under root A gives "A/B/C", with no leading
  // slash.
  for (const GameObject* g = parentObject(); g; g = g->parentObject()) p = g->name_ + "/" + p;
  return p;
}

namespace {
GameObject* findInScene(const std::string& name, bool includeInactive) {
  if (name.empty()) return nullptr;
  std::string_view path = name;
  if (path.front() == '/') path.remove_prefix(1);
  auto slash = path.find('/');
  // For "/Canvas/Panel/Ok" the leading slash is dropped, first is "Canvas", which must be the name
  // of a root, and that root's Find gets "Panel/Ok". Without a slash, first is the whole name.
  std::string first(path.substr(0, slash));
  for (Transform* root : World::instance().sceneRoots()) {
    GameObject* found = nullptr;
    if (slash == std::string_view::npos) {
      // A plain name: any object in the tree, depth first.
      std::vector<GameObject*> tree;
      root->gameObject().collectTree(includeInactive, tree);
      for (GameObject* g : tree)
        if (g->name() == first && !g->isDestroyed()) {
          found = g;
          break;
        }
    } else if (root->gameObject().name() == first) {
      if (Transform* t = root->Find(path.substr(slash + 1))) found = &t->gameObject();
    }
    // The path branch has not looked at activity, so it is checked here; a rejected object sends
    // the search on to the next root.
    if (found && (includeInactive || found->activeInHierarchy())) return found;
  }
  return nullptr;
}
}  // namespace

GameObject* GameObject::Find(const std::string& name) { return findInScene(name, false); }
GameObject* GameObject::FindIncludingInactive(const std::string& name) { return findInScene(name, true); }

GameObject* GameObject::FindWithTag(const std::string& tag) {
  // Gathers every match and keeps the first, in root order and then depth first.
  auto all = FindGameObjectsWithTag(tag);
  return all.empty() ? nullptr : all.front();
}

std::vector<GameObject*> GameObject::FindGameObjectsWithTag(const std::string& tag) {
  std::vector<GameObject*> out;
  // An undefined tag is logged and gives an empty list, so FindWithTag returns null for it.
  if (!Tags::isDefined(tag)) {
    Log::error("Tag: " + tag + " is not defined.");
    return out;
  }
  for (Transform* root : World::instance().sceneRoots()) {
    std::vector<GameObject*> tree;
    root->gameObject().collectTree(false, tree);
    for (GameObject* g : tree)
      if (g->tag_ == tag) out.push_back(g);
  }
  return out;
}

}  // namespace engine
