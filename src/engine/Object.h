// The base of everything that lives in a scene (game objects and their
// components) and the handles that outside holders keep to them.
//
// Every Object takes a slot in a process-wide table when it is made; a
// Handle is (slot, generation). Destroying an object bumps the slot's
// generation, so every handle to it resolves to null from then on, however
// many copies exist and wherever they are kept (managers, routines, Lua).
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace engine {

struct ObjectId {
  uint32_t index = 0;  // 0 is never a live slot
  uint32_t generation = 0;
  bool operator==(const ObjectId&) const = default;
};

class Object {
 public:
  virtual ~Object();
  Object(const Object&);  // a copy is a new object with its own slot
  Object& operator=(const Object&) = delete;

  ObjectId objectId() const { return id_; }
  int GetInstanceID() const { return static_cast<int>(id_.index); }
  // True once destroyed: handles to it are already null.
  bool isDestroyed() const { return released_; }

 protected:
  Object();

 private:
  friend class World;
  void releaseSlot();  // called when the object is destroyed

  ObjectId id_;
  bool released_ = false;
};

namespace ObjectRegistry {
// The live object in that slot, or null when it was destroyed.
Object* resolve(ObjectId id);
// Where the slot of `id` is kept (null when out of range): for a prefetch
// ahead of resolving it.
const void* slotAddress(ObjectId id);
// How many live objects exist; for leak checks in tests.
size_t liveCount();
}  // namespace ObjectRegistry

template <class T>
class Handle {
 public:
  Handle() = default;
  Handle(std::nullptr_t) {}
  Handle(const T* object) : id_(object ? object->objectId() : ObjectId{}) {}
  template <class U, class = std::enable_if_t<std::is_base_of_v<T, U>>>
  Handle(const Handle<U>& other) : id_(other.id()) {}

  // Null once the object is destroyed.
  T* get() const {
    Object* o = ObjectRegistry::resolve(id_);
    if constexpr (std::is_same_v<T, Object>) return o;
    else return static_cast<T*>(o);
  }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool alive() const { return get() != nullptr; }

  ObjectId id() const { return id_; }
  void reset() { id_ = {}; }

  // Checked downcast: null when the object is not a U (or is gone).
  template <class U>
  Handle<U> as() const {
    return Handle<U>(dynamic_cast<U*>(get()));
  }

  // Handles to the same slot and generation are equal. A handle to a
  // destroyed object equals nullptr (as a destroyed object equals nil in Lua).
  template <class U>
  bool operator==(const Handle<U>& o) const { return id_ == o.id(); }
  bool operator==(std::nullptr_t) const { return get() == nullptr; }

 private:
  ObjectId id_;
};

}  // namespace engine
