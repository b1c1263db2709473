// The battle scene manager. For now it carries only what other managers
// read: the forward layer that top-layer panels open on.
#pragma once

#include "engine/Object.h"
#include "engine/Transform.h"
#include "core/Manager.h"

class BattleManager : public Manager {
 public:
  // The battle scene's forward layer; null until the battle scene sets it.
  static inline engine::Handle<engine::Transform> ForwardParent;
};
