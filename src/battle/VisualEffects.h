// Three self-contained effect components that templates and cameras carry
// and the scripts drive: ChainLighting draws a flickering bolt between two
// moving anchors on its line renderer, ZShakeCamera shakes cameras for a
// moment by jittering their viewports, PostEffectDistort is a full-screen
// distortion pass on its camera. Numbers not set by the template keep the
// defaults below. Main thread only; the bolt reuses its point list.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/Camera.h"
#include "engine/Component.h"
#include "engine/ImageEffect.h"
#include "engine/LineRenderer.h"
#include "engine/Math.h"
#include "engine/Object.h"
#include "engine/Transform.h"

namespace engine {
class ComponentRegistry;
class Material;
class Shader;
}  // namespace engine

class ChainLighting : public engine::Component {
 public:
  ChainLighting() = default;
  ChainLighting(const ChainLighting& other);

  float detail = 1;
  float displacement = 15;
  engine::Handle<engine::Transform> toAnchor, fromAnchor;
  float yoffset2 = 0.3f;
  float yOffset = 0;
  bool isPlaying = false;
  int index = 0;

  // Ignored when either anchor is missing.
  void Play(engine::Transform* from, engine::Transform* to);
  const std::vector<engine::Vector3>& points() const { return _linePosList; }
  float startWidth() const { return _startWidth; }
  float endWidth() const { return _endWidth; }

 protected:
  void Awake() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void Subdivide(engine::Vector3 s, engine::Vector3 d, float disp);

  engine::Handle<engine::LineRenderer> _lineRender;
  std::vector<engine::Vector3> _linePosList;
  float _startWidth = 0, _endWidth = 0;
};

class ZShakeCamera : public engine::Component {
 public:
  ZShakeCamera() = default;
  ZShakeCamera(const ZShakeCamera& other);

  float stime = 0.3f;
  float min = -1, max = 1;
  float shakeTime = 0.3f;
  float fps = 60;
  float frameTime = 0.01f;
  float shakeDelta = 0.005f;
  bool isshakeCamera = false;
  float startTime = 0;
  // The cameras to shake; camsSet is false while no array was given.
  std::vector<engine::Handle<engine::Camera>> cams;
  bool camsSet = false;
  // Scene files name the cameras by path under this object ("" for itself).
  std::vector<std::string> camPaths;

  // Ignored while a shake runs.
  void StartShake();
  void SetCams(std::vector<engine::Camera*> cameras);

 protected:
  void Awake() override;
  void Update() override;
};

class PostEffectDistort : public engine::ImageEffect {
 public:
  PostEffectDistort() = default;
  PostEffectDistort(const PostEffectDistort& other);

  std::shared_ptr<engine::Shader> shader;
  std::shared_ptr<engine::Material> _Material;
  float distortFactor = 2;
  float distortStrength = 0;
  engine::Vector2 distortCenter{0.5f, 0.5f};

  // Made on first use from `shader`, or "Posteffect_Distort" of the load
  // unit "shader"; null while neither is there or the device cannot run it.
  engine::Material* material();
  void OnRenderImage(const engine::RenderImage& source, engine::RenderImage& destination) override;
};

// "ChainLighting" (detail, displacement, yoffset2, yOffset), "ZShakeCamera"
// (stime, min, max, cams: paths), "PostEffectDistort" (distortFactor,
// distortStrength, distortCenter).
void registerVisualEffects(engine::ComponentRegistry& registry);
