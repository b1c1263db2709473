// The battle components that scene and template files may name.
#pragma once

namespace engine {
class ComponentRegistry;
}

// ParticleLoopSet, ParticleAutoDestruction, AnimtorTimeCtrl, AnimationEvent,
// ModelMgr, UVImage, ChainLighting, ZShakeCamera and PostEffectDistort.
void registerBattleComponents(engine::ComponentRegistry& registry);
