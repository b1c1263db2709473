// Registration of the battle components for scene and template files.
#include "battle/BattleComponents.h"

#include "battle/AnimationEvent.h"
#include "battle/EffectComponents.h"
#include "battle/VisualEffects.h"
#include "engine/ComponentRegistry.h"

// Registers the battle component types under the names that scene and template files use,
// delegating the effect families to their own functions and exposing UVImage's colour and sprite
// as loadable fields.
void registerBattleComponents(engine::ComponentRegistry& registry) {
  registerEffectComponents(registry);
  registry.add<AnimationEvent>("AnimationEvent");
  registry.add<ModelMgr>("ModelMgr");
  registerVisualEffects(registry);
  registry.add<UVImage>("UVImage").field("color", &UVImage::color).field("sprite", &UVImage::sprite);
}
