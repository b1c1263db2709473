// Lightning, camera shake and screen distortion.
#include "battle/VisualEffects.h"

#include "assets/LoadManager.h"
#include "assets/ResourceManager.h"
#include "core/HostLog.h"
#include "engine/ComponentRegistry.h"
#include "engine/GameObject.h"
#include "engine/Material.h"
#include "engine/Shader.h"
#include "engine/Time.h"
#include "lua/Util.h"

// ---- ChainLighting ----

ChainLighting::ChainLighting(const ChainLighting& other)
    : Component(other),
      detail(other.detail),
      displacement(other.displacement),
      yoffset2(other.yoffset2),
      yOffset(other.yOffset) {}

// Remembers the widths the template gave the line, then hides the bolt by setting them to zero.
// Update puts them back once a bolt plays, so the widths must be read before they are cleared.
// Without a line renderer the handle stays empty and Update returns at once.
void ChainLighting::Awake() {
  engine::LineRenderer* line = gameObject().GetComponent<engine::LineRenderer>();
  _lineRender = engine::Handle<engine::LineRenderer>(line);
  if (!line) return;
  _startWidth = line->startWidth;
  _endWidth = line->endWidth;
  line->startWidth = 0;  // unseen until played
  line->endWidth = 0;
}

void ChainLighting::Play(engine::Transform* from, engine::Transform* to) {
  if (!from || !to) return;
  fromAnchor = engine::Handle<engine::Transform>(from);
  toAnchor = engine::Handle<engine::Transform>(to);
  isPlaying = true;
}

// Redraws the whole bolt from the anchors' current positions, so it follows them as they move. If
// an anchor or the line is missing, nothing is touched and the last shape stays on the line.
void ChainLighting::Update() {
  engine::LineRenderer* line = _lineRender.get();
  engine::Transform* from = fromAnchor.get();
  engine::Transform* to = toAnchor.get();
  if (!isPlaying || !from || !to || !line) return;
  if (line->startWidth != _startWidth || line->endWidth != _endWidth) {
    line->startWidth = _startWidth;
    line->endWidth = _endWidth;
  }
  // Steps through quarters of the texture: index runs 1, 2, 3, 0 after the initial 0, giving
  // offsets 0.25, 0.5, 0.75, 0. This comes before the pause test, so the texture keeps flickering
  // at time scale 0.
  index = (index + 1) % 4;
  // The shared material: every bolt drawn with it flickers together.
  if (engine::Material* shared = line->sharedMaterial())
    shared->SetTextureOffset("_MainTex", {0, static_cast<float>(index) * 0.25f});
  if (engine::Time::timeScale() == 0) return;  // paused: the bolt keeps its shape
  const engine::Vector3 up = engine::Vector3::up() * yOffset;
  const engine::Vector3 start = from->position() + up;
  const engine::Vector3 end = to->position() + up;
  _linePosList.clear();
  Subdivide(start, end, displacement);
  // Subdivide stores the start of a segment but not its end, so the last point is added here.
  _linePosList.push_back(end);
  line->SetPositions(_linePosList);
}

// Halves the segment until disp falls below detail, then stores its start, which yields the points
// in order from s to d. With the defaults, disp goes 15, 7.5, 3.75, 1.875, 0.9375: four halvings,
// 16 segments, and 17 points with the end. detail has to be positive for the recursion to end, and
// a smaller one doubles the points per extra level.
void ChainLighting::Subdivide(engine::Vector3 s, engine::Vector3 d, float disp) {
  if (disp < detail) {
    _linePosList.push_back(s);
    return;
  }
  engine::Vector3 mid = (s + d) * 0.5f;
  // The shift is vertical and equally large at each depth: with yoffset2 0.3 it lies within 0.15
  // up or down. disp sets the depth, not the size of the shift. Both halves use the moved point,
  // so the shifts add up.
  mid.y += (Util::Random(0.0f, 1.0f) - 0.5f) * yoffset2;
  Subdivide(s, mid, disp / 2);
  Subdivide(mid, d, disp / 2);
}

void ChainLighting::OnDestroy() {
  fromAnchor.reset();
  toAnchor.reset();
}

// ---- ZShakeCamera ----

ZShakeCamera::ZShakeCamera(const ZShakeCamera& other)
    : Component(other), stime(other.stime), min(other.min), max(other.max), camsSet(other.camsSet),
      camPaths(other.camPaths) {}

// Finds the cameras by path under this object. The copy constructor copies the paths but not the
// handles, so a clone looks up its own children here. A path that finds nothing leaves an empty
// handle, which Update skips. Without paths, cameras given through SetCams are kept.
void ZShakeCamera::Awake() {
  fps = 60;
  frameTime = 0.01f;
  shakeTime = stime;
  shakeDelta = 0.005f;
  if (camPaths.empty()) return;
  cams.clear();
  for (const std::string& path : camPaths) {
    engine::Transform* t = path.empty() ? &transform() : transform().Find(path);
    cams.emplace_back(t ? t->gameObject().GetComponent<engine::Camera>() : nullptr);
  }
}

void ZShakeCamera::SetCams(std::vector<engine::Camera*> cameras) {
  cams.clear();
  for (engine::Camera* c : cameras) cams.emplace_back(c);
  camsSet = true;
}

void ZShakeCamera::StartShake() {
  if (isshakeCamera) return;
  isshakeCamera = true;
  shakeTime = stime;
}

void ZShakeCamera::Update() {
  if (!isshakeCamera || !camsSet) return;
  // Reached when stime is not positive, or when the camera list is empty, as the loop below then
  // never gets to end the shake.
  if (shakeTime <= 0) {
    HostLog::Log("1111111111111111111111111111111");
    isshakeCamera = false;
    return;
  }
  const float dt = engine::Time::deltaTime();
  shakeTime -= dt;
  for (auto& handle : cams) {
    // Time ran out in this frame: the timers go back to their start values and all cameras get the
    // full viewport again, so no offset is left behind. One pass does this for the whole list,
    // hence the break.
    if (shakeTime <= 0) {
      isshakeCamera = false;
      fps = 60;
      frameTime = 0.01f;
      shakeTime = stime;
      shakeDelta = 0.005f;
      for (auto& each : cams)
        if (engine::Camera* c = each.get()) c->rect = engine::Rect(0, 0, 1, 1);
      break;
    }
    frameTime += dt;
    // Limits the jitter to about fps changes a second. With one camera and frames of 0.01 s,
    // frameTime starts at 0.01 and reaches 0.02, above 1/60, so the viewport moves; the next frame
    // reaches 0.01 and does not.
    if (1 / fps < frameTime) {
      frameTime = 0;
      if (engine::Camera* c = handle.get()) {
        const float r1 = Util::Random(0.0f, 1.0f), r2 = Util::Random(0.0f, 1.0f);
        // Moves the viewport's corner and keeps its size at 1. With min -1, max 1 and shakeDelta
        // 0.005 the offset stays within 0.005 of the screen on both axes.
        c->rect = engine::Rect(shakeDelta * (min + (max - min) * r1), shakeDelta * (min + (max - min) * r2), 1, 1);
      }
    }
  }
}

// ---- PostEffectDistort ----

PostEffectDistort::PostEffectDistort(const PostEffectDistort& other)
    : ImageEffect(other),
      shader(other.shader),
      distortFactor(other.distortFactor),
      distortStrength(other.distortStrength),
      distortCenter(other.distortCenter) {}

// Builds the material once and keeps it in _Material, so a later change of shader has no effect
// until _Material is cleared, as the script setter does.
engine::Material* PostEffectDistort::material() {
  if (_Material) return _Material.get();
  std::shared_ptr<engine::Shader> use = shader;
  if (!use)
    if (ResourceManager* resources = ResourceManager::current())
      if (LoadUnit* unit = resources->GetLoadUnit("shader"))
        if (engine::Shader* found = unit->LoadAsset<engine::Shader>("Posteffect_Distort")) {
          // The loaded asset is a bare pointer, while the material needs shared ownership. The
          // registered shader of that name is preferred; otherwise an owned copy is made.
          use = engine::Shader::Find(found->name());
          if (!use) {
            use = std::make_shared<engine::Shader>(found->name(), found->properties());
            use->isSupported = found->isSupported;
          }
        }
  // Tried again with the next picture while there is none to be had.
  if (use && use->isSupported) _Material = std::make_shared<engine::Material>(use);
  return _Material.get();
}

// Without a material the picture is copied through unchanged, so the camera still shows its image.
// The settings are uploaded with each picture, so a script's change shows in the next one.
void PostEffectDistort::OnRenderImage(const engine::RenderImage& source, engine::RenderImage& destination) {
  engine::Material* m = material();
  if (!m) {
    engine::Graphics::Blit(source, destination);
    return;
  }
  m->SetFloat("_DistortFactor", distortFactor);
  m->SetVector("_DistortCenter", {distortCenter.x, distortCenter.y, 0, 0});
  m->SetFloat("_DistortStrength", distortStrength);
  engine::Graphics::Blit(source, destination, *m);
}

void registerVisualEffects(engine::ComponentRegistry& registry) {
  registry.add<ChainLighting>("ChainLighting")
      .field("detail", &ChainLighting::detail)
      .field("displacement", &ChainLighting::displacement)
      .field("yoffset2", &ChainLighting::yoffset2)
      .field("yOffset", &ChainLighting::yOffset);
  registry.add<ZShakeCamera>("ZShakeCamera")
      .field("stime", &ZShakeCamera::stime)
      .field("min", &ZShakeCamera::min)
      .field("max", &ZShakeCamera::max)
      .custom("cams", [](ZShakeCamera& z, const engine::Json& j, std::string& why) {
        if (!j.is_array()) {
          why = "expected an array of paths under the object (\"\" for itself)";
          return false;
        }
        std::vector<std::string> paths;
        for (const engine::Json& p : j) {
          std::string path;
          if (!engine::readValue(p, path, why)) return false;
          paths.push_back(path);
        }
        // Stored after all elements have been read, so a bad one leaves the earlier paths in
        // place. The paths become cameras in Awake, so they have to be set before it runs.
        z.camPaths = std::move(paths);
        z.camsSet = true;
        return true;
      });
  registry.add<PostEffectDistort>("PostEffectDistort")
      .field("distortFactor", &PostEffectDistort::distortFactor)
      .field("distortStrength", &PostEffectDistort::distortStrength)
      .field("distortCenter", &PostEffectDistort::distortCenter);
}
