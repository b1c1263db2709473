// Registration of the built-in components for scene and template files.
#include "engine/Animator.h"
#include "engine/Audio.h"
#include "engine/Camera.h"
#include "engine/Canvas.h"
#include "engine/CanvasGroup.h"
#include "engine/Layout.h"
#include "engine/LineRenderer.h"
#include "engine/ParticleSystem.h"
#include "engine/UVTextureAnimator.h"
#include "engine/ComponentRegistry.h"
#include "engine/MaterialRenderer.h"
#include "engine/TagsAndLayers.h"
#include "engine/UIComponents.h"
#include "engine/UIEffects.h"
#include "engine/UIRegistry.h"

namespace engine {

namespace {
// An integer mask, a layer name, "Everything", "Nothing", or an array of layer names.
bool readCullingMask(Camera& camera, const Json& j, std::string& why) {
  // A number is taken as the finished bit mask and goes straight into the camera, so -1 selects
  // every layer and 0 selects none. A fractional number is not an integer and falls through to the
  // error at the end.
  if (j.is_number_integer()) return readValue(j, camera.cullingMask, why);
  // Adds one name's bits to `mask` and leaves the bits already there, so a single string and an
  // array of names share the same path. On failure it fills `why` and returns false.
  auto oneName = [&](const Json& n, int& mask) {
    // Matters for array elements: 5 on its own is a valid mask, but [5] is refused, because inside
    // an array only names are accepted.
    if (!n.is_string()) {
      why = "expected layer names";
      return false;
    }
    std::string name = n.get<std::string>();
    // The two special words are compared exactly, before any layer lookup, so "everything" in
    // lower case is looked up as a layer name. -1 has all bits set and later ORs cannot clear any,
    // so "Everything" wins wherever it stands in an array. "Nothing" adds no bits and does not
    // clear earlier ones. A layer with index 5 adds 1 << 5 = 32; together with layer 0 the mask is
    // 33. Repeating a name changes nothing.
    if (name == "Everything") mask = -1;
    else if (name == "Nothing") mask |= 0;
    else if (int layer = LayerMask::NameToLayer(name); layer >= 0) mask |= 1 << layer;
    else {
      // Reached when the lookup gives a negative index. Failing here keeps a misspelt layer from
      // quietly dropping out of the mask.
      why = "unknown layer \"" + name + "\"";
      return false;
    }
    return true;
  };
  // Collected in a local, so a bad name halfway through an array leaves the camera's mask as it
  // was. It starts at 0, which is also the result for an empty array.
  int mask = 0;
  if (j.is_string()) {
    if (!oneName(j, mask)) return false;
  } else if (j.is_array()) {
    // Stops at the first bad element, so `why` describes that one.
    for (auto& n : j)
      if (!oneName(n, mask)) return false;
  } else {
    // Fractions, booleans, null and objects end here.
    why = "expected an integer or layer names";
    return false;
  }
  camera.cullingMask = mask;
  return true;
}
}  // namespace

// The quoted strings are the names that scene and template files use, tied here to C++ members. A
// member can be renamed freely if its pointer is updated, but changing a string changes what
// existing files must say.
void registerBuiltinComponents(ComponentRegistry& registry) {
  registerAnimator(registry);
  registerParticleComponents(registry);
  registerLineRenderer(registry);
  registerUVTextureAnimator(registry);
  registerLayoutComponents(registry);
  // The culling mask needs a custom reader because it may be given as layer names as well as a
  // number; the other entries bind members directly.
  registry.add<Camera>("Camera")
      .enumField("clearFlags", &Camera::clearFlags,
                 {{"Skybox", CameraClearFlags::Skybox},
                  {"SolidColor", CameraClearFlags::SolidColor},
                  {"Depth", CameraClearFlags::Depth},
                  {"Nothing", CameraClearFlags::Nothing}})
      .field("backgroundColor", &Camera::backgroundColor)
      .field("depth", &Camera::depth)
      .custom("cullingMask", readCullingMask)
      .field("orthographic", &Camera::orthographic)
      .field("orthographicSize", &Camera::orthographicSize)
      .field("fieldOfView", &Camera::fieldOfView)
      // In viewport units.
      .field("rect", &Camera::rect);

  // The key "worldCamera" fills `worldCameraName`, so the key and the member differ in name on
  // purpose.
  registry.add<Canvas>("Canvas")
      .enumField("renderMode", &Canvas::renderMode,
                 {{"ScreenSpaceOverlay", RenderMode::ScreenSpaceOverlay},
                  {"ScreenSpaceCamera", RenderMode::ScreenSpaceCamera},
                  {"WorldSpace", RenderMode::WorldSpace}})
      .field("overrideSorting", &Canvas::overrideSorting)
      .field("sortingOrder", &Canvas::sortingOrder)
      .field("planeDistance", &Canvas::planeDistance)
      .field("worldCamera", &Canvas::worldCameraName);  // the name of the camera's object

  // "MatchWidthOrHeight" is a value of `screenMatchMode`, while "matchWidthOrHeight" is a field of
  // its own; they differ only in the first letter's case.
  registry.add<CanvasScaler>("CanvasScaler")
      .enumField("uiScaleMode", &CanvasScaler::uiScaleMode,
                 {{"ConstantPixelSize", ScaleMode::ConstantPixelSize},
                  {"ScaleWithScreenSize", ScaleMode::ScaleWithScreenSize},
                  {"ConstantPhysicalSize", ScaleMode::ConstantPhysicalSize}})
      .field("scaleFactor", &CanvasScaler::scaleFactor)
      .field("referenceResolution", &CanvasScaler::referenceResolution)
      .enumField("screenMatchMode", &CanvasScaler::screenMatchMode,
                 {{"MatchWidthOrHeight", ScreenMatchMode::MatchWidthOrHeight},
                  {"Expand", ScreenMatchMode::Expand},
                  {"Shrink", ScreenMatchMode::Shrink}})
      .field("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight);

  // Each enum field has its own list of names, so "Overflow" can appear under both overflow fields
  // and stand for a different enum type in each.
  registry.add<Text>("Text")
      .field("text", &Text::text)
      .field("font", &Text::font)
      .field("fontSize", &Text::fontSize)
      .enumField("fontStyle", &Text::fontStyle,
                 {{"Normal", FontStyle::Normal},
                  {"Bold", FontStyle::Bold},
                  {"Italic", FontStyle::Italic},
                  {"BoldAndItalic", FontStyle::BoldAndItalic}})
      .enumField("alignment", &Text::alignment,
                 {{"UpperLeft", TextAnchor::UpperLeft},
                  {"UpperCenter", TextAnchor::UpperCenter},
                  {"UpperRight", TextAnchor::UpperRight},
                  {"MiddleLeft", TextAnchor::MiddleLeft},
                  {"MiddleCenter", TextAnchor::MiddleCenter},
                  {"MiddleRight", TextAnchor::MiddleRight},
                  {"LowerLeft", TextAnchor::LowerLeft},
                  {"LowerCenter", TextAnchor::LowerCenter},
                  {"LowerRight", TextAnchor::LowerRight}})
      .field("lineSpacing", &Text::lineSpacing)
      .field("supportRichText", &Text::supportRichText)
      .enumField("horizontalOverflow", &Text::horizontalOverflow,
                 {{"Wrap", HorizontalWrapMode::Wrap}, {"Overflow", HorizontalWrapMode::Overflow}})
      .enumField("verticalOverflow", &Text::verticalOverflow,
                 {{"Truncate", VerticalWrapMode::Truncate}, {"Overflow", VerticalWrapMode::Overflow}})
      .field("color", &Text::color)
      .field("raycastTarget", &Text::raycastTarget);

  // The fill amount is the one entry here that goes through a setter instead of a member pointer.
  registry.add<Image>("Image")
      .field("sprite", &Image::sprite)
      .field("color", &Image::color)
      .field("raycastTarget", &Image::raycastTarget)
      // "type" names the component itself in scene files.
      .enumField("imageType", &Image::type,
                 {{"Simple", ImageType::Simple},
                  {"Sliced", ImageType::Sliced},
                  {"Tiled", ImageType::Tiled},
                  {"Filled", ImageType::Filled}})
      .enumField("fillMethod", &Image::fillMethod,
                 {{"Horizontal", FillMethod::Horizontal},
                  {"Vertical", FillMethod::Vertical},
                  {"Radial90", FillMethod::Radial90},
                  {"Radial180", FillMethod::Radial180},
                  {"Radial360", FillMethod::Radial360}})
      .field("fillOrigin", &Image::fillOrigin)
      .field("fillClockwise", &Image::fillClockwise)
      .field("preserveAspect", &Image::preserveAspect)
      .field("alphaHitTestMinimumThreshold", &Image::alphaHitTestMinimumThreshold)
      .custom("fillAmount", [](Image& image, const Json& j, std::string& why) {
        // The initial 1 never reaches the image by itself: a failed read returns before the setter
        // is called, and the image keeps its amount.
        float amount = 1;
        if (!readValue(j, amount, why)) return false;
        image.setFillAmount(amount);
        return true;
      });

  registry.add<RawImage>("RawImage")
      .field("texture", &RawImage::texture)
      .field("color", &RawImage::color)
      .field("raycastTarget", &RawImage::raycastTarget)
      .field("uvRect", &RawImage::uvRect);

  registry.add<Mask>("Mask").field("showMaskGraphic", &Mask::showMaskGraphic);
  // No fields to read, but the name still has to be registered for files to use the component.
  registry.add<RectMask2D>("RectMask2D");
  registry.add<Shadow>("Shadow")
      .field("effectColor", &Shadow::effectColor)
      .field("effectDistance", &Shadow::effectDistance)
      .field("useGraphicAlpha", &Shadow::useGraphicAlpha);
  // Has the same three keys as Shadow, listed again with Outline's own member pointers; a key
  // meant for both belongs in both lists.
  registry.add<Outline>("Outline")
      .field("effectColor", &Outline::effectColor)
      .field("effectDistance", &Outline::effectDistance)
      .field("useGraphicAlpha", &Outline::useGraphicAlpha);

  registerCanvasGroup(registry);

  // The controls ("Button" is the clickable one) and the material holders.
  registerUIComponents(registry);
  registerMaterialComponents(registry);

  // `clip` and `time` are not bound, so this entry sets how a source plays, not what it plays.
  // Volume is bound as a plain field with no range check at this point; the 0..1 limit belongs to
  // playing.
  registry.add<AudioSource>("AudioSource").field("loop", &AudioSource::loop).field("volume", &AudioSource::volume).field("spatialBlend", &AudioSource::spatialBlend).field("playOnAwake", &AudioSource::playOnAwake);
}

}  // namespace engine
