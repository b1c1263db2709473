// The slot table behind handles: a slot is reused only after its generation
// moved on, so a stale handle can never see the next tenant.
#include "engine/Object.h"

#include <vector>

namespace engine {

namespace {
struct Slot {
  Object* object = nullptr;
  uint32_t generation = 1;
};

struct Table {
  std::vector<Slot> slots{Slot{}};  // slot 0 stays empty: the null handle
  std::vector<uint32_t> freeList;
  size_t live = 0;

  ObjectId take(Object* o) {
    uint32_t index;
    if (!freeList.empty()) {
      index = freeList.back();
      freeList.pop_back();
    } else {
      index = static_cast<uint32_t>(slots.size());
      slots.push_back(Slot{});
    }
    slots[index].object = o;
    ++live;
    return {index, slots[index].generation};
  }

  void give(ObjectId id) {
    if (id.index == 0 || id.index >= slots.size()) return;
    Slot& s = slots[id.index];
    if (s.generation != id.generation || !s.object) return;
    s.object = nullptr;
    ++s.generation;
    freeList.push_back(id.index);
    --live;
  }
};

// Never destroyed: objects freed by other statics at exit still give their slot back.
Table& table() {
  static Table* t = new Table;
  return *t;
}
}  // namespace

Object::Object() : id_(table().take(this)) {}
Object::Object(const Object&) : Object() {}
Object::~Object() { releaseSlot(); }

void Object::releaseSlot() {
  if (released_) return;
  released_ = true;
  table().give(id_);
}

namespace ObjectRegistry {
Object* resolve(ObjectId id) {
  auto& t = table();
  if (id.index == 0 || id.index >= t.slots.size()) return nullptr;
  const Slot& s = t.slots[id.index];
  return s.generation == id.generation ? s.object : nullptr;
}

const void* slotAddress(ObjectId id) {
  auto& t = table();
  return id.index < t.slots.size() ? &t.slots[id.index] : nullptr;
}

size_t liveCount() { return table().live; }
}  // namespace ObjectRegistry

}  // namespace engine
